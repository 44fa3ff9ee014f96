-- Two families built through the procedures, as the app builds them:
--   famA: owner (founder), member, member2;  famB: outsider (founder).
-- Rows in famA: r_owner (by owner), r_member (by member) with member's favourite, plan entry
-- pA and list item lA (both of r_member, by member). In famB: r_b. Plus the windows version.

select test.sign_up('owner', '{"display_name":"Olga"}'), test.sign_up('member', '{"display_name":"Max"}'),
       test.sign_up('member2'), test.sign_up('outsider') \gset

begin;
select test.act_as('owner');
select test.remember('famA', public.create_family('Familie A')::uuid);
commit;

begin;
select test.act_as('outsider');
select test.remember('famB', public.create_family('Familie B')::uuid);
commit;

select invite_code as code_a from public.families where id = test.id('famA') \gset

begin;
select test.act_as('member');
select public.join_family_by_code(:'code_a');
commit;

begin;
select test.act_as('member2');
select public.join_family_by_code(:'code_a');
commit;

begin;
select test.act_as('owner');
with r as (insert into public.recipes (family_id, title, created_by)
           values (test.id('famA'), 'Gulasch', auth.uid()) returning id)
select test.remember('r_owner', id) from r;
commit;

begin;
select test.act_as('member');
with r as (insert into public.recipes (family_id, title, ingredients, created_by)
           values (test.id('famA'), 'Pfannkuchen',
                   '[{"name":"Mehl","amount":"200 g"},{"name":"Milch","amount":"300 ml"}]',
                   auth.uid()) returning id)
select test.remember('r_member', id) from r;
insert into public.recipe_favorites (user_id, recipe_id) values (auth.uid(), test.id('r_member'));
with p as (insert into public.meal_plan_entries (family_id, recipe_id, plan_date, created_by)
           values (test.id('famA'), test.id('r_member'), '2024-03-05', auth.uid()) returning id)
select test.remember('pA', id) from p;
with l as (insert into public.shopping_list_items (family_id, text, amount, source_recipe_id, created_by)
           values (test.id('famA'), 'Mehl', '200 g', test.id('r_member'), auth.uid()) returning id)
select test.remember('lA', id) from l;
commit;

begin;
select test.act_as('outsider');
with r as (insert into public.recipes (family_id, title, created_by)
           values (test.id('famB'), 'Brot', auth.uid()) returning id)
select test.remember('r_b', id) from r;
commit;

insert into public.app_versions (platform, latest_version, download_url, release_notes)
values ('windows', '1.5.0', 'https://example.test/zestrel-1.5.0.msi', 'Neu: Kochmodus');
