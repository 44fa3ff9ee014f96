-- Who may do what: every case runs once as the family's owner, a plain member, the member of
-- another family and a signed-out client, and is undone again. "allowed" means the statement
-- succeeded and returned or touched at least one row; a refusal may be an error or zero rows.
\ir support/harness.sql
\ir support/families.sql

create table test.cases (label text, statement text, allowed text[]);

insert into test.cases (label, statement, allowed) values
  -- profiles
  ('profiles: read a fellow member''s profile',
   $$select 1 from public.profiles where id = test.id('member')$$, '{owner,member}'),
  ('profiles: read one''s own profile',
   $$select 1 from public.profiles where id = auth.uid()$$, '{owner,member,outsider}'),
  ('profiles: insert',
   $$insert into public.profiles (id, display_name) values (gen_random_uuid(), 'X')$$, '{}'),
  ('profiles: rename a member',
   $$update public.profiles set display_name = 'X' where id = test.id('member')$$, '{member}'),
  ('profiles: delete one''s own',
   $$delete from public.profiles where id = auth.uid()$$, '{}'),
  -- families
  ('families: read famA (with its invite code)',
   $$select invite_code from public.families where id = test.id('famA')$$, '{owner,member}'),
  ('families: insert directly',
   $$insert into public.families (name, invite_code) values ('X', 'ABCDEFGHJK')$$, '{}'),
  ('families: rename famA',
   $$update public.families set name = 'Neu' where id = test.id('famA')$$, '{owner}'),
  ('families: change famA''s invite code',
   $$update public.families set invite_code = 'ABCDEFGHJK' where id = test.id('famA')$$, '{}'),
  ('families: delete famA',
   $$delete from public.families where id = test.id('famA')$$, '{owner}'),
  -- family_members
  ('family_members: read famA''s members',
   $$select 1 from public.family_members where family_id = test.id('famA')$$, '{owner,member}'),
  ('family_members: add someone directly',
   $$insert into public.family_members (family_id, user_id)
     values (test.id('famA'), test.id('outsider'))$$, '{}'),
  ('family_members: make oneself owner',
   $$update public.family_members set role = 'owner' where user_id = auth.uid()$$, '{}'),
  ('family_members: remove member (the member leaves)',
   $$delete from public.family_members
     where family_id = test.id('famA') and user_id = test.id('member')$$, '{owner,member}'),
  ('family_members: remove member2',
   $$delete from public.family_members
     where family_id = test.id('famA') and user_id = test.id('member2')$$, '{owner}'),
  ('family_members: remove the owner',
   $$delete from public.family_members
     where family_id = test.id('famA') and user_id = test.id('owner')$$, '{}'),
  -- recipes
  ('recipes: read famA''s recipe',
   $$select 1 from public.recipes where id = test.id('r_member')$$, '{owner,member}'),
  ('recipes: add to famA',
   $$insert into public.recipes (family_id, title, created_by)
     values (test.id('famA'), 'Suppe', auth.uid())$$, '{owner,member}'),
  ('recipes: add to famA in member2''s name',
   $$insert into public.recipes (family_id, title, created_by)
     values (test.id('famA'), 'Suppe', test.id('member2'))$$, '{}'),
  ('recipes: edit member''s recipe',
   $$update public.recipes set title = 'Crêpes' where id = test.id('r_member')$$, '{owner,member}'),
  ('recipes: edit owner''s recipe',
   $$update public.recipes set title = 'Gulasch II' where id = test.id('r_owner')$$, '{owner}'),
  ('recipes: move member''s recipe into famB',
   $$update public.recipes set family_id = test.id('famB') where id = test.id('r_member')$$, '{}'),
  ('recipes: hand member''s recipe to member2',
   $$update public.recipes set created_by = test.id('member2') where id = test.id('r_member')$$, '{}'),
  ('recipes: delete member''s recipe',
   $$delete from public.recipes where id = test.id('r_member')$$, '{owner,member}'),
  ('recipes: delete owner''s recipe',
   $$delete from public.recipes where id = test.id('r_owner')$$, '{owner}'),
  -- recipe_favorites
  ('recipe_favorites: read member''s favourite',
   $$select 1 from public.recipe_favorites where user_id = test.id('member')$$, '{member}'),
  ('recipe_favorites: favour a recipe of famA',
   $$insert into public.recipe_favorites (user_id, recipe_id)
     values (auth.uid(), test.id('r_owner'))$$, '{owner,member}'),
  ('recipe_favorites: favour a recipe of famB',
   $$insert into public.recipe_favorites (user_id, recipe_id)
     values (auth.uid(), test.id('r_b'))$$, '{outsider}'),
  ('recipe_favorites: favour for member2',
   $$insert into public.recipe_favorites (user_id, recipe_id)
     values (test.id('member2'), test.id('r_owner'))$$, '{}'),
  ('recipe_favorites: upsert r_member (a repeat for member)',
   $$insert into public.recipe_favorites (user_id, recipe_id)
     values (auth.uid(), test.id('r_member'))
     on conflict (user_id, recipe_id) do update
       set user_id = excluded.user_id, recipe_id = excluded.recipe_id$$, '{owner,member}'),
  ('recipe_favorites: change member''s favourite',
   $$update public.recipe_favorites set recipe_id = test.id('r_owner')
     where user_id = test.id('member')$$, '{member}'),
  ('recipe_favorites: delete member''s favourite',
   $$delete from public.recipe_favorites where user_id = test.id('member')$$, '{member}'),
  -- meal_plan_entries
  ('meal_plan_entries: read famA''s plan',
   $$select 1 from public.meal_plan_entries where family_id = test.id('famA')$$, '{owner,member}'),
  ('meal_plan_entries: plan a famA recipe in famA',
   $$insert into public.meal_plan_entries (family_id, recipe_id, plan_date, created_by)
     values (test.id('famA'), test.id('r_owner'), '2024-03-06', auth.uid())$$, '{owner,member}'),
  ('meal_plan_entries: plan a famA recipe in famB',
   $$insert into public.meal_plan_entries (family_id, recipe_id, plan_date, created_by)
     values (test.id('famB'), test.id('r_owner'), '2024-03-06', auth.uid())$$, '{}'),
  ('meal_plan_entries: plan in famA in member2''s name',
   $$insert into public.meal_plan_entries (family_id, recipe_id, plan_date, created_by)
     values (test.id('famA'), test.id('r_owner'), '2024-03-06', test.id('member2'))$$, '{}'),
  ('meal_plan_entries: move an entry to another day',
   $$update public.meal_plan_entries set plan_date = '2024-03-07' where id = test.id('pA')$$,
   '{owner,member}'),
  ('meal_plan_entries: move an entry into famB',
   $$update public.meal_plan_entries set family_id = test.id('famB') where id = test.id('pA')$$,
   '{}'),
  ('meal_plan_entries: hand an entry to member2',
   $$update public.meal_plan_entries set created_by = test.id('member2') where id = test.id('pA')$$,
   '{}'),
  ('meal_plan_entries: delete an entry',
   $$delete from public.meal_plan_entries where id = test.id('pA')$$, '{owner,member}'),
  -- shopping_list_items
  ('shopping_list_items: read famA''s list',
   $$select 1 from public.shopping_list_items where family_id = test.id('famA')$$, '{owner,member}'),
  ('shopping_list_items: add to famA',
   $$insert into public.shopping_list_items (family_id, text, amount, source_recipe_id, created_by)
     values (test.id('famA'), 'Eier', null, null, auth.uid())$$, '{owner,member}'),
  ('shopping_list_items: add to famB citing a famA recipe',
   $$insert into public.shopping_list_items (family_id, text, source_recipe_id, created_by)
     values (test.id('famB'), 'Mehl', test.id('r_member'), auth.uid())$$, '{}'),
  ('shopping_list_items: add to famA in member2''s name',
   $$insert into public.shopping_list_items (family_id, text, created_by)
     values (test.id('famA'), 'Eier', test.id('member2'))$$, '{}'),
  ('shopping_list_items: check an item',
   $$update public.shopping_list_items set is_checked = true where id = test.id('lA')$$,
   '{owner,member}'),
  ('shopping_list_items: move an item into famB',
   $$update public.shopping_list_items set family_id = test.id('famB'), source_recipe_id = null
     where id = test.id('lA')$$, '{}'),
  ('shopping_list_items: delete an item',
   $$delete from public.shopping_list_items where id = test.id('lA')$$, '{owner,member}'),
  -- app_versions
  ('app_versions: read the windows row',
   $$select 1 from public.app_versions where platform = 'windows'$$,
   '{owner,member,outsider,anon}'),
  ('app_versions: publish',
   $$insert into public.app_versions (platform, latest_version, download_url)
     values ('linux', '9.9.9', 'https://example.test/x')$$, '{}'),
  ('app_versions: change',
   $$update public.app_versions set latest_version = '9.9.9'$$, '{}'),
  ('app_versions: delete',
   $$delete from public.app_versions$$, '{}'),
  -- procedures
  ('rpc: create_family',
   $$select public.create_family('Neue Familie')$$, '{owner,member,outsider}');

do $$
declare
  c record;
  actor text;
  outcome text;
  allowed boolean;
  failures text[] := '{}';
  total integer := 0;
begin
  for c in select * from test.cases loop
    foreach actor in array array['owner', 'member', 'outsider', 'anon'] loop
      outcome := test.try_as(actor, c.statement);
      allowed := outcome ~ '^rows [1-9]';
      total := total + 1;
      if allowed <> (actor = any (c.allowed)) then
        failures := failures || format('%s | as %s: expected %s, got "%s"', c.label, actor,
                                       case when allowed then 'refusal' else 'success' end,
                                       outcome);
      end if;
    end loop;
  end loop;
  if cardinality(failures) > 0 then
    raise exception E'FAILED % of % row-rule cases:\n%', cardinality(failures), total,
      array_to_string(failures, E'\n');
  end if;
end $$;

-- Refusals that must come as errors the app can show, not as silently ignored writes.
select test.expect_error('member',
  $$insert into public.recipes (family_id, title, created_by)
    values (test.id('famA'), 'Suppe', test.id('member2'))$$,
  '42501', 'row-level security', 'a recipe in someone else''s name');
select test.expect_error('owner',
  $$update public.recipes set created_by = auth.uid() where id = test.id('r_member')$$,
  '42501', 'Der Autor eines Eintrags kann nicht geändert werden', 'taking over an author');
select test.expect_error('member',
  $$insert into public.recipe_favorites (user_id, recipe_id) values (auth.uid(), test.id('r_b'))$$,
  '42501', 'row-level security', 'a favourite of an invisible recipe');
select test.expect_error('anon', $$select * from public.recipes$$,
  '42501', 'permission denied', 'signed-out read');

-- What one sees of profiles through the member list embed: names of fellow members only.
begin;
select test.act_as('member');
select test.expect_eq((select array_agg(p.display_name order by p.display_name)
                       from public.family_members m
                       left join public.profiles p on p.id = m.user_id
                       where m.family_id = test.id('famA')),
                      array['Max', 'Olga', 'member2'], 'member list names');
rollback;

begin;
select test.act_as('outsider');
select test.expect_eq((select count(*) from public.profiles), 1::bigint,
                      'an outsider sees only their own profile');
rollback;
