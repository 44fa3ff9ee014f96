-- create_family and join_family_by_code: founding, codes, joining, and the limit on wrong
-- codes, whose count has to survive the rollback of every failing call.
\ir support/harness.sql
\ir support/families.sql

-- Founding ---------------------------------------------------------------------

begin;
select test.act_as('member2');
select public.create_family(E'  Familie Neu \t') as fam_new \gset
select test.expect_eq((select name from public.families where id = :'fam_new'), 'Familie Neu',
                      'the name is stored trimmed');
select test.expect_eq((select created_by from public.families where id = :'fam_new'), auth.uid(),
                      'the founder is recorded');
select test.expect_eq((select array_agg(user_id::text || ':' || role) from public.family_members
                       where family_id = :'fam_new'),
                      array[auth.uid()::text || ':owner'], 'the founder is its only member, as owner');
select test.expect((select invite_code ~ '^[ABCDEFGHJKMNPQRSTUVWXYZ23456789]{10}$'
                    from public.families where id = :'fam_new'), 'the code has the code format');
commit;

select test.expect_error('member', $$select public.create_family('   ')$$, '22023',
                         'Der Familienname darf nicht leer sein', 'a blank name');
select test.expect_error('member', $$select public.create_family(null)$$, '22023',
                         'Der Familienname darf nicht leer sein', 'no name');
select test.expect_error('nobody', $$select public.create_family('X')$$, '42501',
                         'Nicht angemeldet', 'founding without a user id');
select test.expect_error('anon', $$select public.create_family('X')$$, '42501',
                         'permission denied', 'founding signed out');

-- Invite codes -----------------------------------------------------------------

-- Many codes: all distinct, all drawn from the whole alphabet and nothing else.
begin;
select test.act_as('member2');
select public.create_family('Familie ' || g) from generate_series(1, 300) g;
commit;

select test.expect_eq((select count(distinct invite_code) from public.families),
                      (select count(*) from public.families), 'codes are distinct');
select test.expect_eq((select string_agg(distinct ch collate "C", '' order by ch collate "C")
                       from public.families, regexp_split_to_table(invite_code, '') ch),
                      '23456789ABCDEFGHJKMNPQRSTUVWXYZ', 'codes use every character of the alphabet');

-- A drawn code that is already taken is drawn again ...
begin;
create sequence test.draws;
create or replace function private.new_invite_code() returns text language sql as $f$
  select case when nextval('test.draws') = 1
              then (select invite_code from public.families where id = test.id('famA'))
              else 'ZZZZZZZZZZ' end
$f$;
select test.act_as('member2');
select public.create_family('Kollision') as fam_c \gset
select test.expect_eq((select invite_code from public.families where id = :'fam_c'), 'ZZZZZZZZZZ',
                      'a colliding code is replaced');
rollback;

-- ... but not forever.
begin;
create or replace function private.new_invite_code() returns text language sql as $f$
  select invite_code from public.families where id = test.id('famA')
$f$;
select test.expect_error('member2', $$select public.create_family('Kollision')$$, '23505',
                         'invite_code', 'endless collisions give up');
rollback;

-- Joining ----------------------------------------------------------------------

select test.sign_up('joiner');

begin;
select test.act_as('joiner');
select test.expect_eq(public.join_family_by_code(E' ' || lower(:'code_a') || E' \n'),
                      test.id('famA')::text, 'a code in lower case with blanks joins');
select test.expect_eq(public.join_family_by_code(:'code_a'), test.id('famA')::text,
                      'joining again gives the same family');
select test.expect_eq((select array_agg(role) from public.family_members
                       where family_id = test.id('famA') and user_id = auth.uid()),
                      array['member'], 'one membership, as a plain member');
commit;

begin;
select test.act_as('owner');
select test.expect_eq(public.join_family_by_code(:'code_a'), test.id('famA')::text,
                      'the owner joining their own family');
select test.expect_eq((select role from public.family_members
                       where family_id = test.id('famA') and user_id = auth.uid()),
                      'owner', 'the owner stays owner');
commit;

select test.expect_error('joiner', $$select public.join_family_by_code('AAAAAAAAAA')$$, 'P0001',
                         'Ungültiger Einladungscode', 'an unknown code');
select test.expect_error('anon', format('select public.join_family_by_code(%L)', :'code_a'),
                         '42501', 'permission denied', 'joining signed out');

-- Too many wrong codes ---------------------------------------------------------

select test.sign_up('guesser');

-- Nine wrong codes, each its own transaction that fails and is rolled back as a whole, as a
-- REST call would be. Their errors are expected in the output.
\set ON_ERROR_STOP 0
select format($f$do $d$ begin
                perform test.act_as('guesser');
                perform public.join_family_by_code('WRONG%s');
              end $d$$f$, g)
from generate_series(1, 9) g \gexec
\set ON_ERROR_STOP 1

select test.expect_eq((select count(*) from public.family_members
                       where user_id = test.id('guesser')), 0::bigint,
                      'the failed calls left no rows');
select test.expect_error('guesser', $$select public.join_family_by_code('WRONG10')$$, 'P0001',
                         'Ungültiger Einladungscode', 'the 10th wrong code is still answered');
select test.expect_error('guesser', $$select public.join_family_by_code('WRONG11')$$, 'P0001',
                         'Zu viele ungültige Einladungscodes – bitte in 15 Min. erneut versuchen',
                         'the 11th attempt is refused');
select test.expect_error('guesser', format('select public.join_family_by_code(%L)', :'code_a'),
                         'P0001', 'Zu viele ungültige Einladungscodes',
                         'a right code is refused too while locked out');
select test.expect_error('joiner', $$select public.join_family_by_code('WRONG12')$$, 'P0001',
                         'Ungültiger Einladungscode', 'other users are not locked out');

-- Fifteen minutes later (the windows' start moved back): counting starts afresh.
select setval(private.join_attempt_slot(pool, test.id('guesser')),
              (extract(epoch from now())::bigint - 900) * 65536 + 11)
from generate_series(0, 1) pool;
select test.expect_error('guesser', $$select public.join_family_by_code('WRONG13')$$, 'P0001',
                         'Ungültiger Einladungscode', 'a wrong code after the window');
begin;
select test.act_as('guesser');
select test.expect_eq(public.join_family_by_code(:'code_a'), test.id('famA')::text,
                      'a right code after the window');
commit;

-- Each user counts in two slots, and the fuller one alone does not lock out: users who share
-- one slot do not add to each other's count.
select test.sign_up('neighbour');
select setval(private.join_attempt_slot(0, test.id('neighbour')),
              extract(epoch from now())::bigint * 65536 + 10);
select test.expect_error('neighbour', $$select public.join_family_by_code('WRONG14')$$, 'P0001',
                         'Ungültiger Einladungscode', 'one full slot does not lock out');
select setval(private.join_attempt_slot(1, test.id('neighbour')),
              extract(epoch from now())::bigint * 65536 + 10);
select test.expect_error('neighbour', $$select public.join_family_by_code('WRONG15')$$, 'P0001',
                         'Zu viele ungültige Einladungscodes', 'two full slots do');
