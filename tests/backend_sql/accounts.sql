-- What a new account gets from the sign-up trigger: a profile named from the metadata (or the
-- e-mail), and no catalog objects of its own. The trigger must never make a sign-up fail.
\ir support/harness.sql

create table test.signups (label text, email text, meta jsonb, want text);

insert into test.signups (label, email, meta, want) values
  ('display name given', 'anna@example.test', '{"display_name":"Anna"}', 'Anna'),
  ('display name with blanks', 'bernd@example.test', '{"display_name":"  Bernd Müller "}',
   'Bernd Müller'),
  ('other metadata only', 'carla.k@example.test', '{"theme":"dark"}', 'carla.k'),
  ('empty display name', 'dora@example.test', '{"display_name":""}', 'dora'),
  ('blank display name', 'emil@example.test', '{"display_name":"   "}', 'emil'),
  ('no metadata', 'fritz@example.test', null, 'fritz'),
  ('metadata not an object', 'gina@example.test', '["display_name"]', 'gina'),
  ('display name not a string', 'hans@example.test', '{"display_name":42}', '42'),
  ('neither e-mail nor name', null, '{}', null);

do $$
declare
  s record;
  uid uuid;
begin
  for s in select * from test.signups loop
    insert into auth.users (email, raw_user_meta_data) values (s.email, s.meta) returning id into uid;
    perform test.expect((select count(*) = 1 from public.profiles where id = uid),
                        s.label || ': a profile exists');
    perform test.expect_eq((select display_name from public.profiles where id = uid), s.want,
                           s.label || ': display name');
  end loop;
end $$;

-- Signing up creates no relation, function or other catalog object.
do $$
declare
  before bigint := (select count(*) from pg_class) + (select count(*) from pg_proc);
begin
  insert into auth.users (email) values ('ivo@example.test');
  perform test.expect_eq((select count(*) from pg_class) + (select count(*) from pg_proc), before,
                         'a sign-up adds nothing to the catalog');
end $$;

-- Deleting an account takes its profile along.
do $$
declare
  uid uuid := (select id from auth.users where email = 'anna@example.test');
begin
  delete from auth.users where id = uid;
  perform test.expect(not exists (select 1 from public.profiles where id = uid), 'profile deleted');
end $$;
