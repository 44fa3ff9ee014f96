-- Timestamps and authors set by the database, row checks, and what a deletion takes along.
\ir support/harness.sql
\ir support/families.sql

-- Timestamps -------------------------------------------------------------------

-- The client's own times are ignored on insert ...
begin;
select test.act_as('member');
with r as (insert into public.recipes (family_id, title, created_by, created_at, updated_at)
           values (test.id('famA'), 'Eintopf', auth.uid(), '2000-01-01T00:00:00',
                   '2000-01-01T00:00:00') returning id)
select test.remember('r_new', id) from r;
select test.expect_eq((select array[created_at, updated_at] from public.recipes
                       where id = test.id('r_new')), array[now(), now()],
                      'recipe times on insert');
with l as (insert into public.shopping_list_items (family_id, text, created_by, created_at)
           values (test.id('famA'), 'Salz', auth.uid(), '2000-01-01T00:00:00') returning created_at)
select test.expect_eq((select created_at from l), now(), 'list item time on insert');
commit;

select created_at as r_new_created from public.recipes where id = test.id('r_new') \gset

-- ... and on update, where the app sends a zone-less local "updated_at".
begin;
select test.act_as('member');
update public.recipes set title = 'Eintopf II', updated_at = '2999-05-01T18:30:05.123'
where id = test.id('r_new');
select test.expect_eq((select updated_at from public.recipes where id = test.id('r_new')), now(),
                      'updated_at follows the database clock');
select test.expect_eq((select created_at from public.recipes where id = test.id('r_new')),
                      :'r_new_created'::timestamptz, 'created_at kept on update');
commit;

select test.expect_error('member',
  $$update public.recipes set created_at = '2000-01-01' where id = test.id('r_new')$$,
  '42501', 'permission denied', 'a client cannot write created_at');
update public.recipes set created_at = '2000-01-01' where id = test.id('r_new');
select test.expect_eq((select created_at from public.recipes where id = test.id('r_new')),
                      :'r_new_created'::timestamptz, 'created_at never changes, even for admins');

-- Authors ----------------------------------------------------------------------

create table test.authored (tbl text, row_fixture text, insert_without_author text);
insert into test.authored values
  ('recipes', 'r_member',
   $$insert into public.recipes (family_id, title) values (test.id('famA'), 'Salat')
     returning created_by$$),
  ('meal_plan_entries', 'pA',
   $$insert into public.meal_plan_entries (family_id, recipe_id, plan_date)
     values (test.id('famA'), test.id('r_owner'), '2024-03-08') returning created_by$$),
  ('shopping_list_items', 'lA',
   $$insert into public.shopping_list_items (family_id, text) values (test.id('famA'), 'Öl')
     returning created_by$$);

do $$
declare
  a record;
  author uuid;
begin
  for a in select * from test.authored loop
    perform test.expect_error('member',
      format('update public.%I set created_by = test.id(%L) where id = test.id(%L)',
             a.tbl, 'member2', a.row_fixture),
      '42501', 'Der Autor eines Eintrags kann nicht geändert werden', a.tbl || ': change of author');
    perform test.act_as('member2');
    execute a.insert_without_author into author;
    perform test.expect_eq(author, test.id('member2'), a.tbl || ': insert without author');
    reset role;
  end loop;
end $$;

-- The app's update body repeats the author: unchanged, it passes for the owner's edit.
begin;
select test.act_as('owner');
update public.recipes set title = 'Crêpes', created_by = test.id('member')
where id = test.id('r_member');
select test.expect_eq((select created_by from public.recipes where id = test.id('r_member')),
                      test.id('member'), 'the owner edits without becoming the author');
commit;

-- A recipe whose author's account is gone: the owner's edit claims it, but for themself only.
with r as (insert into public.recipes (family_id, title, created_by)
           values (test.id('famA'), 'Waise', null) returning id)
select test.remember('r_orphan', id) from r;
select test.expect_error('owner',
  $$update public.recipes set created_by = test.id('member') where id = test.id('r_orphan')$$,
  '42501', 'Der Autor eines Eintrags kann nicht geändert werden', 'giving an orphan to another');
begin;
select test.act_as('owner');
update public.recipes set created_by = auth.uid() where id = test.id('r_orphan');
select test.expect_eq((select created_by from public.recipes where id = test.id('r_orphan')),
                      auth.uid(), 'the owner claims an orphan');
rollback;

-- Row checks -------------------------------------------------------------------

begin;
select test.act_as('member');
with r as (insert into public.recipes (family_id, title) values (test.id('famA'), 'Nur Titel')
           returning servings, ingredients, steps, categories)
select test.expect_eq((select row(servings, ingredients, steps, categories)::text from r),
                      '(4,[],[],[])', 'recipe defaults');
rollback;

select test.expect_error('member',
  format('insert into public.recipes (family_id, title, %I) values (test.id(%L), %L, %L)',
         col, 'famA', 'X', '{"name":"Mehl"}'),
  '23514', col, col || ' must be an array')
from unnest(array['ingredients', 'steps', 'categories']) col;
select test.expect_error('member',
  $$insert into public.recipes (family_id, title) values (test.id('famA'), '  ')$$,
  '23514', 'title', 'a blank title');

-- Deletions --------------------------------------------------------------------

-- A recipe takes its favourites and plan entries along; list items keep their text.
begin;
select test.act_as('owner');
delete from public.recipes where id = test.id('r_member');
reset role;
select test.expect(not exists (select 1 from public.recipe_favorites
                               where recipe_id = test.id('r_member')), 'favourites go');
select test.expect(not exists (select 1 from public.meal_plan_entries where id = test.id('pA')),
                   'plan entries go');
select test.expect_eq((select row(text, amount, source_recipe_id)::text
                       from public.shopping_list_items where id = test.id('lA')),
                      '(Mehl,"200 g",)', 'list items stay without their source');
rollback;

-- A family takes everything of its own along, and nothing else.
begin;
select test.act_as('owner');
delete from public.families where id = test.id('famA');
reset role;
select test.expect_eq((select array[
                         (select count(*) from public.family_members where family_id = test.id('famA')),
                         (select count(*) from public.recipes where family_id = test.id('famA')),
                         (select count(*) from public.meal_plan_entries where family_id = test.id('famA')),
                         (select count(*) from public.shopping_list_items where family_id = test.id('famA')),
                         (select count(*) from public.recipe_favorites where recipe_id = test.id('r_member'))]),
                      array[0, 0, 0, 0, 0]::bigint[], 'famA''s rows are gone');
select test.expect_eq((select count(*) from public.recipes where id = test.id('r_b')), 1::bigint,
                      'famB keeps its recipe');
rollback;

-- An account takes its profile, memberships and favourites along; what it wrote stays,
-- without an author.
begin;
delete from auth.users where id = test.id('member');
select test.expect_eq((select array[
                         (select count(*) from public.profiles where id = test.id('member')),
                         (select count(*) from public.family_members where user_id = test.id('member')),
                         (select count(*) from public.recipe_favorites where user_id = test.id('member'))]),
                      array[0, 0, 0]::bigint[], 'the account''s own rows are gone');
select test.expect_eq((select array[
                         (select created_by from public.recipes where id = test.id('r_member')),
                         (select created_by from public.meal_plan_entries where id = test.id('pA')),
                         (select created_by from public.shopping_list_items where id = test.id('lA'))]::text),
                      '{NULL,NULL,NULL}', 'its recipes and list rows stay, without author');
rollback;

begin;
delete from auth.users where id = test.id('owner');
select test.expect_eq((select created_by from public.families where id = test.id('famA')), null::uuid,
                      'a family outlives its founder''s account');
rollback;

-- A recipe may move to another family of its editor only while no plan entry or list item of
-- the old family refers to it.
begin;
select test.act_as('member');
select test.remember('famC', public.create_family('Familie C')::uuid);
commit;
select test.expect_error('member',
  $$update public.recipes set family_id = test.id('famC') where id = test.id('r_member')$$,
  '23503', 'meal_plan_entries', 'moving a planned recipe');
select test.expect_eq(test.try_as('member',
  $$update public.recipes set family_id = test.id('famC') where id = test.id('r_new')$$),
  'rows 1', 'moving an unreferenced recipe');
