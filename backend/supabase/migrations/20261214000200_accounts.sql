-- What every account gets when it is created: a profile, and the two counters that limit
-- wrong invite codes (see join_family_by_code).

-- The counters are sequences because nextval/setval survive the rollback that a failing
-- join_family_by_code causes; a row in a table would vanish with it. They must exist before
-- the first attempt, so they are made here and not on first use.
create function private.join_counter(kind text, user_id uuid) returns text
language sql immutable set search_path = '' as $$
  select format('private.%I', 'join_' || kind || '_' || replace(user_id::text, '-', ''))
$$;

create function private.create_join_counters(user_id uuid) returns void
language plpgsql set search_path = '' as $$
begin
  -- wrong codes in the current window
  execute format('create sequence if not exists %s minvalue 0 start 0',
                 private.join_counter('fails', user_id));
  -- the window's start, in seconds since the epoch
  execute format('create sequence if not exists %s minvalue 0 start 0',
                 private.join_counter('window', user_id));
end $$;

create function private.drop_join_counters(user_id uuid) returns void
language plpgsql set search_path = '' as $$
begin
  execute format('drop sequence if exists %s', private.join_counter('fails', user_id));
  execute format('drop sequence if exists %s', private.join_counter('window', user_id));
end $$;

-- Never fails: a failure here would abort the sign-up itself.
create function private.display_name_for(email text, meta jsonb) returns text
language sql immutable set search_path = '' as $$
  select coalesce(nullif(btrim(meta ->> 'display_name'), ''),
                  nullif(split_part(email, '@', 1), ''))
$$;

revoke all on function private.join_counter(text, uuid), private.create_join_counters(uuid),
  private.drop_join_counters(uuid), private.display_name_for(text, jsonb) from public;

-- Runs as the auth server's database user, which has no rights on public tables.
create function public.handle_new_user() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  insert into public.profiles (id, display_name)
  values (new.id, private.display_name_for(new.email, new.raw_user_meta_data))
  on conflict (id) do nothing;
  perform private.create_join_counters(new.id);
  return new;
end $$;

create function private.handle_deleted_user() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  perform private.drop_join_counters(old.id);
  return old;
end $$;

revoke all on function public.handle_new_user() from public, anon, authenticated;
revoke all on function private.handle_deleted_user() from public;

create trigger on_auth_user_created after insert on auth.users
  for each row execute function public.handle_new_user();
create trigger on_auth_user_deleted after delete on auth.users
  for each row execute function private.handle_deleted_user();

-- Accounts that existed before this migration.
insert into public.profiles (id, display_name)
select u.id, private.display_name_for(u.email, u.raw_user_meta_data)
from auth.users u
on conflict (id) do nothing;

do $$
begin
  perform private.create_join_counters(u.id) from auth.users u;
end $$;
