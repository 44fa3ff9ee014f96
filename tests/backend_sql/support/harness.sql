-- Shared helpers of the SQL tests; each test file includes this first (\ir).
-- The tests run as the superuser and act as a user inside a transaction, the way the REST
-- server does: role authenticated (or anon) plus the JWT claims.
-- Query results are dropped; a failing check raises, and psql prints the error.
\o /dev/null

create schema test;
grant usage on schema test to anon, authenticated;

-- Fixture ids by name, readable whatever role is active.
create table test.ids (name text primary key, id uuid not null);

create function test.id(fixture text) returns uuid
language sql stable security definer set search_path = '' as $$
  select i.id from test.ids i where i.name = $1
$$;

create function test.remember(fixture text, value uuid) returns uuid
language sql security definer set search_path = '' as $$
  insert into test.ids (name, id) values ($1, $2)
  on conflict (name) do update set id = excluded.id
  returning id
$$;

-- Signs a user up the way the auth server does: one row in auth.users.
create function test.sign_up(fixture text, meta jsonb default '{}') returns uuid
language plpgsql as $$
declare
  uid uuid;
begin
  insert into auth.users (email, raw_user_meta_data, raw_app_meta_data, aud, role)
  values (fixture || '@example.test', meta, '{"provider":"email","providers":["email"]}',
          'authenticated', 'authenticated')
  returning id into uid;
  return test.remember(fixture, uid);
end $$;

-- Acts as the named user (or as a signed-out client for 'anon') until the transaction ends.
-- A name without a fixture gives a signed-in role whose claims lack a user id.
create function test.act_as(fixture text) returns void
language plpgsql as $$
begin
  if fixture = 'anon' then
    perform set_config('request.jwt.claims', '{"role":"anon"}', true);
    perform set_config('role', 'anon', true);
  else
    perform set_config('request.jwt.claims',
                       json_build_object('sub', test.id(fixture), 'role', 'authenticated')::text,
                       true);
    perform set_config('role', 'authenticated', true);
  end if;
end $$;

-- Runs one statement as the named user and undoes it again. Gives 'rows N' (rows returned or
-- touched) or 'error SQLSTATE: message'.
create function test.try_as(fixture text, statement text) returns text
language plpgsql as $$
declare
  n bigint;
begin
  begin
    perform test.act_as(fixture);
    execute statement;
    get diagnostics n = row_count;
    raise exception using errcode = 'ZT001', message = n::text;
  exception
    when sqlstate 'ZT001' then
      return 'rows ' || sqlerrm;
    when others then
      return 'error ' || sqlstate || ': ' || sqlerrm;
  end;
end $$;

create function test.expect_eq(got anyelement, want anyelement, label text) returns void
language plpgsql as $$
begin
  if got is distinct from want then
    raise exception 'FAILED %: expected %, got %', label, coalesce(want::text, 'NULL'),
      coalesce(got::text, 'NULL');
  end if;
end $$;

create function test.expect(condition boolean, label text) returns void
language plpgsql as $$
begin
  if condition is not true then
    raise exception 'FAILED %', label;
  end if;
end $$;

-- Fails unless the statement, run as the named user, fails with this SQLSTATE and a message
-- containing the given text.
create function test.expect_error(fixture text, statement text, state text, message text,
                                  label text) returns void
language plpgsql as $$
declare
  outcome text := test.try_as(fixture, statement);
begin
  if outcome not like 'error ' || state || ': %' || message || '%' then
    raise exception 'FAILED %: expected error % "%", got %', label, state, message, outcome;
  end if;
end $$;

grant execute on all functions in schema test to anon, authenticated;
