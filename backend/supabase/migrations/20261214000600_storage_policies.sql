-- Recipe photos: a signed-in member reads and writes only below a first folder that is the id
-- of one of their families (<family id>/<recipe id>/<file>). Nobody else, signed out or not,
-- sees or changes anything in the bucket.
--
-- The first folder becomes a uuid only when it has the shape of one (the case decides before
-- the cast runs), so an odd path is refused instead of failing the statement. Each policy
-- spells this out: a helper function would be one more public function clients could call.

grant select on storage.buckets to authenticated;
grant select, insert, update, delete on storage.objects to authenticated;

create policy "recipe photos: members read" on storage.objects
  for select to authenticated
  using (bucket_id = 'recipe-photos'
         and public.is_family_member(case
               when (storage.foldername(name))[1]
                    ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
               then ((storage.foldername(name))[1])::uuid end));

create policy "recipe photos: members upload" on storage.objects
  for insert to authenticated
  with check (bucket_id = 'recipe-photos'
              and public.is_family_member(case
                    when (storage.foldername(name))[1]
                         ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
                    then ((storage.foldername(name))[1])::uuid end));

-- Replacing a photo updates its row; it may not move into a family the member is not in.
create policy "recipe photos: members replace" on storage.objects
  for update to authenticated
  using (bucket_id = 'recipe-photos'
         and public.is_family_member(case
               when (storage.foldername(name))[1]
                    ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
               then ((storage.foldername(name))[1])::uuid end))
  with check (bucket_id = 'recipe-photos'
              and public.is_family_member(case
                    when (storage.foldername(name))[1]
                         ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
                    then ((storage.foldername(name))[1])::uuid end));

create policy "recipe photos: members delete" on storage.objects
  for delete to authenticated
  using (bucket_id = 'recipe-photos'
         and public.is_family_member(case
               when (storage.foldername(name))[1]
                    ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
               then ((storage.foldername(name))[1])::uuid end));
