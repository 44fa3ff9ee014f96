-- Live lists: the app follows these three tables filtered by family_id. Deletes carry only the
-- replica identity, and a filtered delete reaches subscribers only if family_id is part of it.
alter table public.recipes replica identity full;
alter table public.meal_plan_entries replica identity full;
alter table public.shopping_list_items replica identity full;

do $$
declare
  t text;
begin
  foreach t in array array['recipes', 'meal_plan_entries', 'shopping_list_items'] loop
    if not exists (select 1 from pg_publication_tables
                   where pubname = 'supabase_realtime' and schemaname = 'public'
                     and tablename = t) then
      execute format('alter publication supabase_realtime add table public.%I', t);
    end if;
  end loop;
end $$;

-- Recipe photos live at <family id>/<recipe id>/<file>; read only through signed addresses.
-- Its policies come with the storage rules.
insert into storage.buckets (id, name, public)
values ('recipe-photos', 'recipe-photos', false)
on conflict (id) do nothing;
