-- What the prelude provides (roles, auth claim functions, storage helpers) and the privileges,
-- definer hygiene and publication that the migrations leave behind.
\ir support/harness.sql

-- Roles ------------------------------------------------------------------------

-- name:login/inherit/bypassrls
select test.expect_eq((select array_agg(format('%s:%s/%s/%s', rolname, rolcanlogin, rolinherit,
                                               rolbypassrls) order by rolname)
                       from pg_roles
                       where rolname in ('anon', 'authenticated', 'authenticator', 'service_role')),
                      array['anon:f/f/f', 'authenticated:f/f/f', 'authenticator:t/f/f',
                            'service_role:f/f/t'],
                      'role attributes');
select test.expect(pg_has_role('authenticator', r, 'member'), 'authenticator may become ' || r)
from unnest(array['anon', 'authenticated', 'service_role']) r;

-- Claims -----------------------------------------------------------------------

create table test.claims (label text, claims text, uid uuid, role text, email text);
insert into test.claims values
  ('a user', '{"sub":"6f1c2b1e-8a8e-4c4b-9d43-1f2a3b4c5d6e","role":"authenticated","email":"a@b.de"}',
   '6f1c2b1e-8a8e-4c4b-9d43-1f2a3b4c5d6e', 'authenticated', 'a@b.de'),
  ('signed out', '{"role":"anon"}', null, 'anon', null),
  ('empty claims', '', null, null, null),
  ('no claims', null, null, null, null);

do $$
declare
  c record;
begin
  for c in select * from test.claims loop
    perform set_config('request.jwt.claims', coalesce(c.claims, ''), true);
    perform test.expect_eq(auth.uid(), c.uid, c.label || ': auth.uid()');
    perform test.expect_eq(auth.role(), c.role, c.label || ': auth.role()');
    perform test.expect_eq(auth.email(), c.email, c.label || ': auth.email()');
    perform test.expect_eq(auth.jwt(), nullif(c.claims, '')::jsonb, c.label || ': auth.jwt()');
  end loop;
end $$;

-- Storage ----------------------------------------------------------------------

create table test.paths (name text, folders text[], file text, ext text);
insert into test.paths values
  ('fam/rec/photo.jpg', '{fam,rec}', 'photo.jpg', 'jpg'),
  ('photo.png', '{}', 'photo.png', 'png'),
  ('fam/rec/archive.tar.gz', '{fam,rec}', 'archive.tar.gz', 'gz'),
  ('fam/rec/photo', '{fam,rec}', 'photo', 'photo');

select test.expect_eq(array[storage.foldername(name)::text, storage.filename(name),
                            storage.extension(name)],
                      array[folders::text, file, ext], 'storage helpers on ' || name)
from test.paths;

insert into storage.objects (bucket_id, name) values ('recipe-photos', 'fam/rec/photo.jpg');
select test.expect_eq((select path_tokens from storage.objects where name = 'fam/rec/photo.jpg'),
                      '{fam,rec,photo.jpg}'::text[], 'path tokens');
select test.expect_eq((select array[public::text, name] from storage.buckets
                       where id = 'recipe-photos'), array['false', 'recipe-photos'],
                      'the private photo bucket');
select test.expect((select bool_and(relrowsecurity) from pg_class
                    where oid in ('storage.objects'::regclass, 'storage.buckets'::regclass)),
                   'storage tables have row-level security');
select test.expect(has_table_privilege('authenticated', 'storage.objects', p),
                   'authenticated may ' || p || ' storage objects under policies')
from unnest(array['SELECT', 'INSERT', 'UPDATE', 'DELETE']) p;

-- Privileges -------------------------------------------------------------------

select test.expect_eq((select array_agg(relname order by relname) from pg_class
                       where relnamespace = 'public'::regnamespace and relkind = 'r'
                         and not relrowsecurity),
                      null::name[], 'every public table has row-level security');

-- Signed-out clients may read app_versions and nothing else; nobody may truncate or add
-- triggers or references.
select test.expect_eq((select array_agg(format('%s %s %s', r, p, c.relname) order by c.relname, p)
                       from pg_class c,
                            unnest(array['anon', 'authenticated']) r,
                            unnest(array['SELECT', 'INSERT', 'UPDATE', 'DELETE', 'TRUNCATE',
                                         'REFERENCES', 'TRIGGER']) p
                       where c.relnamespace = 'public'::regnamespace and c.relkind = 'r'
                         and (has_table_privilege(r, c.oid, p)
                              or (p in ('SELECT', 'INSERT', 'UPDATE', 'REFERENCES')
                                  and has_any_column_privilege(r, c.oid, p)))
                         and (r = 'anon' or p in ('TRUNCATE', 'REFERENCES', 'TRIGGER'))),
                      array['anon SELECT app_versions'], 'client table privileges');

-- Definer functions: fixed empty search path, and callable only where meant to be.
select test.expect_eq((select array_agg(proname order by proname) from pg_proc
                       where pronamespace = 'public'::regnamespace and prosecdef
                         and not coalesce('search_path=""' = any (proconfig), false)),
                      null::name[], 'definer functions have an empty search path');
select test.expect_eq((select array_agg(proname order by proname) from pg_proc
                       where pronamespace = 'public'::regnamespace
                         and has_function_privilege('anon', oid, 'EXECUTE')),
                      null::name[], 'signed-out clients execute no public function');
select test.expect_eq((select array_agg(proname order by proname) from pg_proc
                       where pronamespace = 'public'::regnamespace
                         and has_function_privilege('authenticated', oid, 'EXECUTE')),
                      array['create_family', 'is_family_member', 'is_family_owner',
                            'join_family_by_code', 'member_family_ids', 'owned_family_ids',
                            'shares_family_with']::name[],
                      'functions signed-in clients may call');
select test.expect(not has_schema_privilege(r, 'private', 'USAGE'), r || ' cannot reach private')
from unnest(array['anon', 'authenticated']) r;

-- Realtime ---------------------------------------------------------------------

select test.expect_eq((select array_agg(tablename::text order by tablename)
                       from pg_publication_tables where pubname = 'supabase_realtime'),
                      array['meal_plan_entries', 'recipes', 'shopping_list_items'],
                      'published tables');
select test.expect_eq((select array_agg(relname::text || ':' || relreplident::text order by relname)
                       from pg_class
                       where oid in ('public.recipes'::regclass, 'public.meal_plan_entries'::regclass,
                                     'public.shopping_list_items'::regclass)),
                      array['meal_plan_entries:f', 'recipes:f', 'shopping_list_items:f'],
                      'published tables carry full old rows');
