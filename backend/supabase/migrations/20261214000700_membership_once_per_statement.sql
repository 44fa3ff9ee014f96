-- The row rules looked up the caller's membership once per row: a family's recipe list of
-- 1,000 rows ran 1,000 look-ups. These helpers answer with all of the caller's families at once;
-- the policies call them inside a scalar subquery, which PostgreSQL evaluates once per
-- statement (the cast makes it an array, not a row source), and compare each row's family
-- against the result.

create function public.member_family_ids() returns uuid[]
language sql stable security definer set search_path = '' as $$
  select coalesce(array_agg(m.family_id), '{}')
  from public.family_members m
  where m.user_id = (select auth.uid())
$$;

create function public.owned_family_ids() returns uuid[]
language sql stable security definer set search_path = '' as $$
  select coalesce(array_agg(m.family_id), '{}')
  from public.family_members m
  where m.user_id = (select auth.uid()) and m.role = 'owner'
$$;

revoke all on function public.member_family_ids(), public.owned_family_ids() from public, anon;
grant execute on function public.member_family_ids(), public.owned_family_ids()
  to authenticated;

-- families
alter policy "families: members read" on public.families
  using (id = any ((select public.member_family_ids())::uuid[]));

alter policy "families: owner renames" on public.families
  using (id = any ((select public.owned_family_ids())::uuid[]))
  with check (id = any ((select public.owned_family_ids())::uuid[]));

alter policy "families: owner deletes" on public.families
  using (id = any ((select public.owned_family_ids())::uuid[]));

-- family_members
alter policy "family_members: members read" on public.family_members
  using (family_id = any ((select public.member_family_ids())::uuid[]));

alter policy "family_members: leave or be removed by the owner" on public.family_members
  using (role <> 'owner'
         and (user_id = (select auth.uid())
              or family_id = any ((select public.owned_family_ids())::uuid[])));

-- recipes
alter policy "recipes: members read" on public.recipes
  using (family_id = any ((select public.member_family_ids())::uuid[]));

alter policy "recipes: members add their own" on public.recipes
  with check (family_id = any ((select public.member_family_ids())::uuid[])
              and created_by = (select auth.uid()));

alter policy "recipes: author or owner edits" on public.recipes
  using (family_id = any ((select public.member_family_ids())::uuid[])
         and (created_by = (select auth.uid())
              or family_id = any ((select public.owned_family_ids())::uuid[])))
  with check (family_id = any ((select public.member_family_ids())::uuid[]));

alter policy "recipes: author or owner deletes" on public.recipes
  using (family_id = any ((select public.member_family_ids())::uuid[])
         and (created_by = (select auth.uid())
              or family_id = any ((select public.owned_family_ids())::uuid[])));

-- meal_plan_entries
alter policy "meal_plan_entries: members read" on public.meal_plan_entries
  using (family_id = any ((select public.member_family_ids())::uuid[]));

alter policy "meal_plan_entries: members add their own" on public.meal_plan_entries
  with check (family_id = any ((select public.member_family_ids())::uuid[])
              and created_by = (select auth.uid()));

alter policy "meal_plan_entries: members edit" on public.meal_plan_entries
  using (family_id = any ((select public.member_family_ids())::uuid[]))
  with check (family_id = any ((select public.member_family_ids())::uuid[]));

alter policy "meal_plan_entries: members delete" on public.meal_plan_entries
  using (family_id = any ((select public.member_family_ids())::uuid[]));

-- shopping_list_items
alter policy "shopping_list_items: members read" on public.shopping_list_items
  using (family_id = any ((select public.member_family_ids())::uuid[]));

alter policy "shopping_list_items: members add their own" on public.shopping_list_items
  with check (family_id = any ((select public.member_family_ids())::uuid[])
              and created_by = (select auth.uid()));

alter policy "shopping_list_items: members edit" on public.shopping_list_items
  using (family_id = any ((select public.member_family_ids())::uuid[]))
  with check (family_id = any ((select public.member_family_ids())::uuid[]));

alter policy "shopping_list_items: members delete" on public.shopping_list_items
  using (family_id = any ((select public.member_family_ids())::uuid[]));

-- Recipe photos: the first folder is compared as text with the canonical form of the
-- caller's family ids. The old rule accepted a uuid in either case, hence lower().
alter policy "recipe photos: members read" on storage.objects
  using (bucket_id = 'recipe-photos'
         and lower((storage.foldername(name))[1])
             = any ((select public.member_family_ids())::text[]));

alter policy "recipe photos: members upload" on storage.objects
  with check (bucket_id = 'recipe-photos'
              and lower((storage.foldername(name))[1])
                  = any ((select public.member_family_ids())::text[]));

alter policy "recipe photos: members replace" on storage.objects
  using (bucket_id = 'recipe-photos'
         and lower((storage.foldername(name))[1])
             = any ((select public.member_family_ids())::text[]))
  with check (bucket_id = 'recipe-photos'
              and lower((storage.foldername(name))[1])
                  = any ((select public.member_family_ids())::text[]));

alter policy "recipe photos: members delete" on storage.objects
  using (bucket_id = 'recipe-photos'
         and lower((storage.foldername(name))[1])
             = any ((select public.member_family_ids())::text[]));
