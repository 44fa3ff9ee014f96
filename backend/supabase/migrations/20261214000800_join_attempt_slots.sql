-- Wrong invite codes were counted in two sequences per account, made by the sign-up trigger:
-- DDL on every sign-up and two catalog objects per user. The count now lives in a fixed set of
-- sequences made once, here. (Sequences still, because a failing join_family_by_code rolls back
-- its transaction and a row written by it would vanish; setval survives.)
--
-- Each user maps to one slot in each of two pools of 128 (by two independent hashes). A slot
-- holds the start of its window and its wrong codes in one value: start * 65536 + count. Every
-- wrong code counts in both of the user's slots; the user's count is the smaller of the two.
-- Users who share one slot therefore do not lock each other out; only users who share both
-- could, which one in 16,384 pairs does. (A window another user opened in a shared slot may end
-- early, which at worst gives a user a few more tries in that quarter hour.)

do $$
begin
  for pool in 0..1 loop
    for slot in 0..127 loop
      execute format('create sequence if not exists private.%I minvalue 0 start 0',
                     format('join_attempts_%s_%s', pool, slot));
    end loop;
  end loop;
end $$;

create function private.join_attempt_slot(pool integer, user_id uuid) returns regclass
language sql stable set search_path = '' as $$
  select format('private.%I',
                format('join_attempts_%s_%s', pool,
                       abs(hashtextextended(user_id::text, pool) % 128)))::regclass
$$;

revoke all on function private.join_attempt_slot(integer, uuid) from public;

-- Wrong codes are limited per user: after 10 within a window of 15 minutes every attempt, a
-- right code included, is refused until the window has passed. The window opens with the first
-- wrong code after the previous one ended. A success does not reset the count, or a known code
-- could be used to earn fresh guesses.
create or replace function public.join_family_by_code(code text) returns text
language plpgsql security definer set search_path = '' as $$
declare
  max_wrong constant integer := 10;
  window_seconds constant integer := 900;
  caller uuid := auth.uid();
  wanted text := upper(btrim(coalesce(code, ''), E' \t\r\n'));
  now_s bigint := extract(epoch from now())::bigint;
  slots regclass[];
  packed bigint;
  started bigint;
  wrong bigint;
  fewest bigint;
  reopens bigint;
  family uuid;
begin
  if caller is null then
    raise exception 'Nicht angemeldet' using errcode = '42501';
  end if;

  slots := array[private.join_attempt_slot(0, caller), private.join_attempt_slot(1, caller)];
  -- One attempt per slot at a time, so that the check and the count below cannot interleave;
  -- always in pool order, so two callers never wait for each other in a circle.
  for i in 1..2 loop
    perform pg_advisory_xact_lock(hashtextextended('join_family_by_code:' || slots[i]::text, 0));
  end loop;

  fewest := null;
  reopens := null;
  for i in 1..2 loop
    packed := coalesce(pg_sequence_last_value(slots[i]), 0);
    started := packed / 65536;
    wrong := case when now_s - started >= window_seconds then 0 else packed % 65536 end;
    if fewest is null or wrong < fewest then
      fewest := wrong;
    end if;
    if wrong >= max_wrong then
      reopens := least(coalesce(reopens, started + window_seconds), started + window_seconds);
    end if;
  end loop;

  if fewest >= max_wrong then
    raise exception 'Zu viele ungültige Einladungscodes – bitte in % Min. erneut versuchen',
      ceil((reopens - now_s) / 60.0)::integer
      using errcode = 'P0001';
  end if;

  select f.id into family from public.families f where f.invite_code = wanted;

  if family is null then
    -- Sequences keep these values although the raise below rolls the transaction back.
    for i in 1..2 loop
      packed := coalesce(pg_sequence_last_value(slots[i]), 0);
      started := packed / 65536;
      wrong := packed % 65536;
      if wrong = 0 or now_s - started >= window_seconds then
        perform setval(slots[i], now_s * 65536 + 1);
      else
        perform setval(slots[i], started * 65536 + least(wrong + 1, 65535));
      end if;
    end loop;
    raise exception 'Ungültiger Einladungscode' using errcode = 'P0001';
  end if;

  insert into public.family_members (family_id, user_id, role)
  values (family, caller, 'member')
  on conflict (family_id, user_id) do nothing;
  return family::text;
end $$;

-- Sign-ups make no counters any more; the profile is all they get.
create or replace function public.handle_new_user() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  insert into public.profiles (id, display_name)
  values (new.id, private.display_name_for(new.email, new.raw_user_meta_data))
  on conflict (id) do nothing;
  return new;
end $$;

drop trigger if exists on_auth_user_deleted on auth.users;
drop function if exists private.handle_deleted_user();

-- The per-user counters of the earlier scheme.
do $$
declare
  counter regclass;
begin
  for counter in
    select c.oid::regclass from pg_catalog.pg_class c
    where c.relnamespace = 'private'::regnamespace and c.relkind = 'S'
      and c.relname ~ '^join_(fails|window)_[0-9a-f]{32}$'
  loop
    execute format('drop sequence %s', counter);
  end loop;
end $$;

drop function if exists private.create_join_counters(uuid);
drop function if exists private.drop_join_counters(uuid);
drop function if exists private.join_counter(text, uuid);
