-- The household's shared data: families, their members, recipes, meal plan, shopping list,
-- per-user favourites, and the published app versions. Row rules follow in a later migration.

-- Internals that no client may reach: trigger bodies and the join-attempt counters.
create schema if not exists private;
revoke all on schema private from public;

create table public.profiles (
  id uuid primary key references auth.users (id) on delete cascade,
  display_name text,
  created_at timestamptz not null default now()
);

create table public.families (
  id uuid primary key default gen_random_uuid(),
  name text not null check (btrim(name) <> ''),
  invite_code text not null unique
    check (invite_code ~ '^[ABCDEFGHJKMNPQRSTUVWXYZ23456789]{10}$'),
  created_by uuid references public.profiles (id) on delete set null,
  created_at timestamptz not null default now()
);

-- user_id points at profiles (not auth.users) so that a member row can embed the name.
create table public.family_members (
  family_id uuid not null references public.families (id) on delete cascade,
  user_id uuid not null references public.profiles (id) on delete cascade,
  role text not null default 'member' check (role in ('owner', 'member')),
  joined_at timestamptz not null default now(),
  primary key (family_id, user_id)
);

create unique index family_members_one_owner on public.family_members (family_id)
  where role = 'owner';
create index family_members_user_id_idx on public.family_members (user_id);

create table public.recipes (
  id uuid primary key default gen_random_uuid(),
  family_id uuid not null references public.families (id) on delete cascade,
  title text not null check (btrim(title) <> ''),
  ingredients jsonb not null default '[]' check (jsonb_typeof(ingredients) = 'array'),
  steps jsonb not null default '[]' check (jsonb_typeof(steps) = 'array'),
  photo_path text,
  categories jsonb not null default '[]' check (jsonb_typeof(categories) = 'array'),
  servings integer not null default 4,
  calories_kcal integer,
  protein_g integer,
  carbs_g integer,
  fat_g integer,
  prep_time_minutes integer,
  created_by uuid references public.profiles (id) on delete set null,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  -- Target of the (recipe, family) keys below: a plan entry or list item can only point at a
  -- recipe of its own family.
  unique (id, family_id)
);

create index recipes_family_created_idx on public.recipes (family_id, created_at desc);
create index recipes_created_by_idx on public.recipes (created_by);

create table public.recipe_favorites (
  user_id uuid not null references public.profiles (id) on delete cascade,
  recipe_id uuid not null references public.recipes (id) on delete cascade,
  created_at timestamptz not null default now(),
  primary key (user_id, recipe_id)
);

create index recipe_favorites_recipe_id_idx on public.recipe_favorites (recipe_id);

create table public.meal_plan_entries (
  id uuid primary key default gen_random_uuid(),
  family_id uuid not null references public.families (id) on delete cascade,
  recipe_id uuid not null,
  plan_date date not null,
  created_by uuid references public.profiles (id) on delete set null,
  created_at timestamptz not null default now(),
  foreign key (recipe_id, family_id) references public.recipes (id, family_id) on delete cascade
);

create index meal_plan_entries_family_date_idx on public.meal_plan_entries (family_id, plan_date);
create index meal_plan_entries_recipe_idx on public.meal_plan_entries (recipe_id, family_id);
create index meal_plan_entries_created_by_idx on public.meal_plan_entries (created_by);

-- A list item outlives the recipe it was taken from: only the reference is cleared.
create table public.shopping_list_items (
  id uuid primary key default gen_random_uuid(),
  family_id uuid not null references public.families (id) on delete cascade,
  text text not null,
  amount text,
  is_checked boolean not null default false,
  source_recipe_id uuid,
  created_by uuid references public.profiles (id) on delete set null,
  created_at timestamptz not null default now(),
  foreign key (source_recipe_id, family_id) references public.recipes (id, family_id)
    on delete set null (source_recipe_id)
);

create index shopping_list_items_family_created_idx
  on public.shopping_list_items (family_id, created_at desc);
create index shopping_list_items_source_idx
  on public.shopping_list_items (source_recipe_id, family_id);
create index shopping_list_items_created_by_idx on public.shopping_list_items (created_by);

create table public.app_versions (
  platform text primary key,
  latest_version text not null,
  download_url text not null,
  release_notes text
);

-- Timestamps and authors ------------------------------------------------------

-- The database's clock decides; whatever a client sends for created_at is ignored, and the
-- value never changes afterwards.
create function private.stamp_created_at() returns trigger
language plpgsql set search_path = '' as $$
begin
  if tg_op = 'INSERT' then
    new.created_at := now();
  else
    new.created_at := old.created_at;
  end if;
  return new;
end $$;

-- The app's update body carries a zone-less local time that would be read as UTC.
create function private.stamp_updated_at() returns trigger
language plpgsql set search_path = '' as $$
begin
  new.updated_at := now();
  return new;
end $$;

-- An insert without an author is the caller's own. A client may not re-assign a row's author,
-- only claim one whose author's account is gone. Deleting an account clears created_by as the
-- table owner, which this does not stop.
create function private.guard_created_by() returns trigger
language plpgsql set search_path = '' as $$
begin
  if tg_op = 'INSERT' then
    new.created_by := coalesce(new.created_by, auth.uid());
  elsif new.created_by is distinct from old.created_by
        and current_user in ('anon', 'authenticated')
        and not (old.created_by is null and new.created_by = auth.uid()) then
    raise exception 'Der Autor eines Eintrags kann nicht geändert werden'
      using errcode = '42501';
  end if;
  return new;
end $$;

revoke all on function private.stamp_created_at(), private.stamp_updated_at(),
  private.guard_created_by() from public;

create trigger stamp_created_at before insert or update on public.recipes
  for each row execute function private.stamp_created_at();
create trigger stamp_updated_at before insert or update on public.recipes
  for each row execute function private.stamp_updated_at();
create trigger guard_created_by before insert or update on public.recipes
  for each row execute function private.guard_created_by();

create trigger stamp_created_at before insert or update on public.meal_plan_entries
  for each row execute function private.stamp_created_at();
create trigger guard_created_by before insert or update on public.meal_plan_entries
  for each row execute function private.guard_created_by();

create trigger stamp_created_at before insert or update on public.shopping_list_items
  for each row execute function private.stamp_created_at();
create trigger guard_created_by before insert or update on public.shopping_list_items
  for each row execute function private.guard_created_by();

create trigger stamp_created_at before insert or update on public.recipe_favorites
  for each row execute function private.stamp_created_at();
