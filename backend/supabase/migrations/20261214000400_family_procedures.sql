-- Founding and joining a family. Both write rows that the row rules keep from clients, so they
-- run as definer, with an empty search path and fully qualified names.

-- Ten characters of an alphabet without look-alikes (no 0/O, 1/I/L): about 49 random bits.
-- The bytes come from gen_random_uuid(), which draws on the server's strong random source;
-- only the bytes that carry no version or variant bits are used, and bytes >= 248 are
-- skipped so that each of the 31 characters is equally likely.
create function private.new_invite_code() returns text
language plpgsql volatile set search_path = '' as $$
declare
  alphabet constant text := 'ABCDEFGHJKMNPQRSTUVWXYZ23456789';
  pool bytea := ''::bytea;
  used integer := 0;
  b integer;
  code text := '';
begin
  while length(code) < 10 loop
    if used >= length(pool) then
      pool := substring(uuid_send(gen_random_uuid()) from 1 for 6)
              || substring(uuid_send(gen_random_uuid()) from 10 for 7);
      used := 0;
    end if;
    b := get_byte(pool, used);
    used := used + 1;
    if b < 248 then
      code := code || substr(alphabet, b % 31 + 1, 1);
    end if;
  end loop;
  return code;
end $$;

revoke all on function private.new_invite_code() from public;

create function public.create_family(family_name text) returns text
language plpgsql security definer set search_path = '' as $$
declare
  caller uuid := auth.uid();
  clean_name text := btrim(family_name, E' \t\r\n');
  family uuid;
  tries integer := 0;
begin
  if caller is null then
    raise exception 'Nicht angemeldet' using errcode = '42501';
  end if;
  if clean_name is null or clean_name = '' then
    raise exception 'Der Familienname darf nicht leer sein' using errcode = '22023';
  end if;

  -- A fresh code can still collide with one taken a moment ago; draw again.
  loop
    begin
      insert into public.families (name, invite_code, created_by)
      values (clean_name, private.new_invite_code(), caller)
      returning id into family;
      exit;
    exception when unique_violation then
      tries := tries + 1;
      if tries >= 5 then
        raise;
      end if;
    end;
  end loop;

  insert into public.family_members (family_id, user_id, role)
  values (family, caller, 'owner');
  return family::text;
end $$;

-- Wrong codes are limited per user: after 10 within a window of 15 minutes every attempt, a
-- right code included, is refused until the window has passed. The window opens with the first
-- wrong code after the previous one ended. A success does not reset the count, or a known code
-- could be used to earn fresh guesses.
create function public.join_family_by_code(code text) returns text
language plpgsql security definer set search_path = '' as $$
declare
  max_wrong constant integer := 10;
  window_seconds constant integer := 900;
  caller uuid := auth.uid();
  wanted text := upper(btrim(coalesce(code, ''), E' \t\r\n'));
  fails regclass;
  window_start regclass;
  now_s bigint := extract(epoch from now())::bigint;
  started bigint;
  wrong bigint;
  family uuid;
begin
  if caller is null then
    raise exception 'Nicht angemeldet' using errcode = '42501';
  end if;

  fails := to_regclass(private.join_counter('fails', caller));
  window_start := to_regclass(private.join_counter('window', caller));
  if fails is null or window_start is null then
    -- Without counters the limit could not hold; refuse rather than allow endless guesses.
    raise exception 'Beitritt nicht möglich: Konto unvollständig eingerichtet'
      using errcode = '55000';
  end if;

  -- One attempt per user at a time, so that the check and the count below cannot interleave.
  perform pg_advisory_xact_lock(hashtextextended('join_family_by_code:' || caller::text, 0));

  started := coalesce(pg_sequence_last_value(window_start), 0);
  wrong := coalesce(pg_sequence_last_value(fails), 0);
  if now_s - started >= window_seconds then
    wrong := 0;
  end if;

  if wrong >= max_wrong then
    raise exception 'Zu viele ungültige Einladungscodes – bitte in % Min. erneut versuchen',
      ceil((started + window_seconds - now_s) / 60.0)::integer
      using errcode = 'P0001';
  end if;

  select f.id into family from public.families f where f.invite_code = wanted;

  if family is null then
    -- Sequences keep these values although the raise below rolls the transaction back.
    if wrong = 0 then
      perform setval(window_start, now_s);
    end if;
    perform setval(fails, wrong + 1);
    raise exception 'Ungültiger Einladungscode' using errcode = 'P0001';
  end if;

  insert into public.family_members (family_id, user_id, role)
  values (family, caller, 'member')
  on conflict (family_id, user_id) do nothing;
  return family::text;
end $$;

revoke all on function public.create_family(text), public.join_family_by_code(text)
  from public, anon;
grant execute on function public.create_family(text), public.join_family_by_code(text)
  to authenticated;
