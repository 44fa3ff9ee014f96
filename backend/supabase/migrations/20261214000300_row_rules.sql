-- Who may read and write which rows. Grants are explicit and minimal: newer hosted projects
-- grant nothing by default, older ones grant everything, and both must end up the same.

-- Membership look-ups for the policies. As definer they read family_members without its own
-- policy, which would otherwise recurse.
create function public.is_family_member(target_family uuid) returns boolean
language sql stable security definer set search_path = '' as $$
  select exists (
    select 1 from public.family_members m
    where m.family_id = target_family and m.user_id = (select auth.uid()))
$$;

create function public.is_family_owner(target_family uuid) returns boolean
language sql stable security definer set search_path = '' as $$
  select exists (
    select 1 from public.family_members m
    where m.family_id = target_family and m.user_id = (select auth.uid()) and m.role = 'owner')
$$;

create function public.shares_family_with(other_user uuid) returns boolean
language sql stable security definer set search_path = '' as $$
  select exists (
    select 1
    from public.family_members mine
    join public.family_members theirs on theirs.family_id = mine.family_id
    where mine.user_id = (select auth.uid()) and theirs.user_id = other_user)
$$;

revoke all on function public.is_family_member(uuid), public.is_family_owner(uuid),
  public.shares_family_with(uuid) from public, anon;
grant execute on function public.is_family_member(uuid), public.is_family_owner(uuid),
  public.shares_family_with(uuid) to authenticated;

alter table public.profiles enable row level security;
alter table public.families enable row level security;
alter table public.family_members enable row level security;
alter table public.recipes enable row level security;
alter table public.recipe_favorites enable row level security;
alter table public.meal_plan_entries enable row level security;
alter table public.shopping_list_items enable row level security;
alter table public.app_versions enable row level security;

revoke all on public.profiles, public.families, public.family_members, public.recipes,
  public.recipe_favorites, public.meal_plan_entries, public.shopping_list_items,
  public.app_versions from anon, authenticated;

grant all on public.profiles, public.families, public.family_members, public.recipes,
  public.recipe_favorites, public.meal_plan_entries, public.shopping_list_items,
  public.app_versions to service_role;

-- profiles: made by the sign-up trigger; visible to oneself and to people one shares a family
-- with.
grant select on public.profiles to authenticated;
grant update (display_name) on public.profiles to authenticated;

create policy "profiles: read own and fellow members" on public.profiles
  for select to authenticated
  using (id = (select auth.uid()) or public.shares_family_with(id));

create policy "profiles: edit own" on public.profiles
  for update to authenticated
  using (id = (select auth.uid()))
  with check (id = (select auth.uid()));

-- families: founded only through create_family; the owner renames and deletes.
grant select, delete on public.families to authenticated;
grant update (name) on public.families to authenticated;

create policy "families: members read" on public.families
  for select to authenticated
  using (public.is_family_member(id));

create policy "families: owner renames" on public.families
  for update to authenticated
  using (public.is_family_owner(id))
  with check (public.is_family_owner(id));

create policy "families: owner deletes" on public.families
  for delete to authenticated
  using (public.is_family_owner(id));

-- family_members: rows come only from the procedures. A member may leave, the owner may remove
-- others; the owner's own row stays, so a family always has its owner.
grant select, delete on public.family_members to authenticated;

create policy "family_members: members read" on public.family_members
  for select to authenticated
  using (public.is_family_member(family_id));

create policy "family_members: leave or be removed by the owner" on public.family_members
  for delete to authenticated
  using (role <> 'owner'
         and (user_id = (select auth.uid()) or public.is_family_owner(family_id)));

-- recipes: shared within the family; changed or deleted by their author or the family's owner.
grant select, insert, delete on public.recipes to authenticated;
grant update (family_id, title, ingredients, steps, photo_path, categories, servings,
              calories_kcal, protein_g, carbs_g, fat_g, prep_time_minutes, created_by,
              updated_at) on public.recipes to authenticated;

create policy "recipes: members read" on public.recipes
  for select to authenticated
  using (public.is_family_member(family_id));

create policy "recipes: members add their own" on public.recipes
  for insert to authenticated
  with check (public.is_family_member(family_id) and created_by = (select auth.uid()));

create policy "recipes: author or owner edits" on public.recipes
  for update to authenticated
  using (public.is_family_member(family_id)
         and (created_by = (select auth.uid()) or public.is_family_owner(family_id)))
  with check (public.is_family_member(family_id));

create policy "recipes: author or owner deletes" on public.recipes
  for delete to authenticated
  using (public.is_family_member(family_id)
         and (created_by = (select auth.uid()) or public.is_family_owner(family_id)));

-- recipe_favorites: private to their user, and only for recipes the user can see. The upsert
-- that adds a favourite takes its update path on a repeated pair.
grant select, insert, update, delete on public.recipe_favorites to authenticated;

create policy "recipe_favorites: own read" on public.recipe_favorites
  for select to authenticated
  using (user_id = (select auth.uid()));

create policy "recipe_favorites: own add" on public.recipe_favorites
  for insert to authenticated
  with check (user_id = (select auth.uid())
              and exists (select 1 from public.recipes r
                          where r.id = recipe_favorites.recipe_id));

create policy "recipe_favorites: own change" on public.recipe_favorites
  for update to authenticated
  using (user_id = (select auth.uid()))
  with check (user_id = (select auth.uid())
              and exists (select 1 from public.recipes r
                          where r.id = recipe_favorites.recipe_id));

create policy "recipe_favorites: own delete" on public.recipe_favorites
  for delete to authenticated
  using (user_id = (select auth.uid()));

-- meal_plan_entries and shopping_list_items: any member reads and writes the family's lists.
-- The (recipe, family) foreign keys keep references inside the family.
grant select, insert, delete on public.meal_plan_entries to authenticated;
grant update (family_id, recipe_id, plan_date, created_by)
  on public.meal_plan_entries to authenticated;

create policy "meal_plan_entries: members read" on public.meal_plan_entries
  for select to authenticated
  using (public.is_family_member(family_id));

create policy "meal_plan_entries: members add their own" on public.meal_plan_entries
  for insert to authenticated
  with check (public.is_family_member(family_id) and created_by = (select auth.uid()));

create policy "meal_plan_entries: members edit" on public.meal_plan_entries
  for update to authenticated
  using (public.is_family_member(family_id))
  with check (public.is_family_member(family_id));

create policy "meal_plan_entries: members delete" on public.meal_plan_entries
  for delete to authenticated
  using (public.is_family_member(family_id));

grant select, insert, delete on public.shopping_list_items to authenticated;
grant update (family_id, text, amount, is_checked, source_recipe_id, created_by)
  on public.shopping_list_items to authenticated;

create policy "shopping_list_items: members read" on public.shopping_list_items
  for select to authenticated
  using (public.is_family_member(family_id));

create policy "shopping_list_items: members add their own" on public.shopping_list_items
  for insert to authenticated
  with check (public.is_family_member(family_id) and created_by = (select auth.uid()));

create policy "shopping_list_items: members edit" on public.shopping_list_items
  for update to authenticated
  using (public.is_family_member(family_id))
  with check (public.is_family_member(family_id));

create policy "shopping_list_items: members delete" on public.shopping_list_items
  for delete to authenticated
  using (public.is_family_member(family_id));

-- app_versions: public read, written only with the service key or in the SQL editor.
grant select on public.app_versions to anon, authenticated;

create policy "app_versions: everyone reads" on public.app_versions
  for select to anon, authenticated
  using (true);
