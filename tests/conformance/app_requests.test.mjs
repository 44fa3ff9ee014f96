// The official JavaScript client against zestrel-backend: every auth, REST and RPC request
// shape the app sends. ZESTREL_URL and ZESTREL_ANON_KEY name the running server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createClient } from '@supabase/supabase-js';
import ws from 'ws';

const url = process.env.ZESTREL_URL;
const key = process.env.ZESTREL_ANON_KEY;
assert.ok(url && key, 'ZESTREL_URL and ZESTREL_ANON_KEY must be set');

const newClient = () =>
  createClient(url, key, {
    auth: { persistSession: false, autoRefreshToken: false },
    // Node 20 has no WebSocket of its own.
    realtime: { transport: ws },
  });
const unique = () => `${Date.now()}-${Math.random().toString(16).slice(2)}`;

async function signedUp(name) {
  const client = newClient();
  const email = `${name.toLowerCase()}-${unique()}@example.org`;
  const { data, error } = await client.auth.signUp({
    email,
    password: 'geheim123',
    options: { data: { display_name: name } },
  });
  assert.equal(error, null);
  assert.ok(data.session, 'sign-up returns a session');
  return { client, email, user: data.user };
}

function recipeBody(familyId, userId, title) {
  return {
    family_id: familyId,
    title,
    ingredients: [{ name: 'Mehl', amount: '200 g' }, { name: 'Salz', amount: '' }],
    steps: ['Mischen', 'Backen'],
    photo_path: null,
    categories: ['Dessert'],
    servings: 4,
    calories_kcal: 350,
    protein_g: null,
    carbs_g: null,
    fat_g: null,
    prep_time_minutes: 20,
    created_by: userId,
  };
}

test('auth: sign-up, duplicate, wrong password, sign-in, refresh, sign-out', async () => {
  const { client, email, user } = await signedUp('Anna');
  assert.equal(user.user_metadata.display_name, 'Anna');

  const again = await newClient().auth.signUp({ email, password: 'geheim123' });
  assert.equal(again.error?.status, 422);
  assert.equal(again.error?.code, 'user_already_exists');

  const wrong = await newClient().auth.signInWithPassword({ email, password: 'falsch123' });
  assert.equal(wrong.error?.status, 400);
  assert.equal(wrong.error?.code, 'invalid_credentials');

  const signIn = await client.auth.signInWithPassword({ email, password: 'geheim123' });
  assert.equal(signIn.error, null);
  const first = signIn.data.session;
  assert.equal(first.user.id, user.id);

  const refreshed = await client.auth.refreshSession();
  assert.equal(refreshed.error, null);
  assert.notEqual(refreshed.data.session.refresh_token, first.refresh_token);

  const me = await client.auth.getUser();
  assert.equal(me.error, null);
  assert.equal(me.data.user.email, email);

  const token = refreshed.data.session.access_token;
  assert.equal((await client.auth.signOut()).error, null);
  const after = await newClient().auth.getUser(token);
  assert.ok(after.error, 'the token of an ended session is refused');
});

test('rest and rpc: families, memberships, recipes, favourites, plan, list, versions', async () => {
  const owner = await signedUp('Olga');
  const member = await signedUp('Max');
  const stranger = await signedUp('Fremd');

  // profiles filled from the sign-up metadata
  const profile = await owner.client.from('profiles').select('display_name').eq('id', owner.user.id).single();
  assert.equal(profile.error, null);
  assert.equal(profile.data.display_name, 'Olga');

  const created = await owner.client.rpc('create_family', { family_name: 'Familie Test' });
  assert.equal(created.error, null);
  const familyId = created.data;
  assert.equal(typeof familyId, 'string');

  const family = await owner.client.from('families').select('*').eq('id', familyId).single();
  assert.equal(family.error, null);
  assert.equal(family.data.name, 'Familie Test');
  const code = family.data.invite_code;

  const joined = await member.client.rpc('join_family_by_code', { code });
  assert.equal(joined.error, null);
  assert.equal(joined.data, familyId);
  const joinedAgain = await member.client.rpc('join_family_by_code', { code });
  assert.equal(joinedAgain.data, familyId);
  const badCode = await stranger.client.rpc('join_family_by_code', { code: 'NICHTDA22' });
  assert.ok(badCode.error);

  const mine = await member.client
    .from('family_members')
    .select('family_id, role, families(name)')
    .eq('user_id', member.user.id)
    .order('joined_at', { ascending: false, nullsFirst: false });
  assert.equal(mine.error, null);
  assert.deepEqual(mine.data, [{ family_id: familyId, role: 'member', families: { name: 'Familie Test' } }]);

  const members = await owner.client
    .from('family_members')
    .select('user_id, role, joined_at, profiles(display_name)')
    .eq('family_id', familyId)
    .order('joined_at', { ascending: false, nullsFirst: false });
  assert.equal(members.error, null);
  assert.deepEqual(members.data.map((m) => m.profiles.display_name), ['Max', 'Olga']);

  const role = await member.client
    .from('family_members').select('role').eq('family_id', familyId).eq('user_id', member.user.id).maybeSingle();
  assert.deepEqual(role.data, { role: 'member' });
  const noRole = await stranger.client
    .from('family_members').select('role').eq('family_id', familyId).eq('user_id', stranger.user.id).maybeSingle();
  assert.equal(noRole.error, null);
  assert.equal(noRole.data, null);

  // recipes: insert returning the row, update, ordered read, single read, delete
  const inserted = await member.client
    .from('recipes').insert(recipeBody(familyId, member.user.id, 'Apfelkuchen')).select('*').single();
  assert.equal(inserted.error, null);
  const recipe = inserted.data;
  assert.ok(recipe.id && recipe.created_at && recipe.updated_at);
  assert.deepEqual(recipe.ingredients[1], { name: 'Salz', amount: '' });
  assert.equal(recipe.calories_kcal, 350);
  assert.equal(recipe.protein_g, null);

  const updated = await member.client
    .from('recipes')
    .update({ ...recipeBody(familyId, member.user.id, 'Apfelkuchen vom Blech'), updated_at: '2024-05-01T18:30:05.123' })
    .eq('id', recipe.id).select('*').single();
  assert.equal(updated.error, null);
  assert.equal(updated.data.title, 'Apfelkuchen vom Blech');

  const second = await owner.client
    .from('recipes').insert(recipeBody(familyId, owner.user.id, 'Zweites')).select('*').single();
  const list = await owner.client
    .from('recipes').select('*').eq('family_id', familyId).order('created_at', { ascending: false, nullsFirst: false });
  assert.deepEqual(list.data.map((r) => r.id), [second.data.id, recipe.id]);
  const hidden = await stranger.client.from('recipes').select('*').eq('family_id', familyId);
  assert.deepEqual(hidden.data, []);
  const missing = await stranger.client.from('recipes').select('*').eq('id', recipe.id).single();
  assert.equal(missing.error?.code, 'PGRST116');

  // favourites: upsert twice leaves one row
  for (let i = 0; i < 2; i++) {
    const fav = await member.client.from('recipe_favorites').upsert({ user_id: member.user.id, recipe_id: recipe.id });
    assert.equal(fav.error, null);
  }
  const favs = await member.client.from('recipe_favorites').select('recipe_id').eq('user_id', member.user.id);
  assert.deepEqual(favs.data, [{ recipe_id: recipe.id }]);
  const unfav = await member.client
    .from('recipe_favorites').delete().eq('user_id', member.user.id).eq('recipe_id', recipe.id);
  assert.equal(unfav.error, null);

  // meal plan
  const planned = await member.client.from('meal_plan_entries').insert({
    family_id: familyId, recipe_id: recipe.id, plan_date: '2024-03-05', created_by: member.user.id,
  });
  assert.equal(planned.error, null);
  const plan = await owner.client.from('meal_plan_entries').select('*').eq('family_id', familyId);
  assert.equal(plan.data.length, 1);
  assert.equal(plan.data[0].plan_date, '2024-03-05');
  assert.equal((await owner.client.from('meal_plan_entries').delete().eq('id', plan.data[0].id)).error, null);

  // shopping list: single and bulk insert, tick, clear ticked, newest first
  assert.equal((await owner.client.from('shopping_list_items').insert({
    family_id: familyId, text: 'Milch', amount: null, source_recipe_id: null, created_by: owner.user.id,
  })).error, null);
  assert.equal((await owner.client.from('shopping_list_items').insert([
    { family_id: familyId, text: 'Mehl', amount: '200 g', source_recipe_id: recipe.id, created_by: owner.user.id },
    { family_id: familyId, text: 'Salz', amount: '', source_recipe_id: recipe.id, created_by: owner.user.id },
  ])).error, null);
  const items = await member.client
    .from('shopping_list_items').select('*').eq('family_id', familyId).order('created_at', { ascending: false, nullsFirst: false });
  assert.equal(items.data.length, 3);
  assert.equal(items.data.every((i) => i.is_checked === false), true);
  const milk = items.data.find((i) => i.text === 'Milch');
  assert.equal((await member.client.from('shopping_list_items').update({ is_checked: true }).eq('id', milk.id)).error, null);
  assert.equal((await member.client.from('shopping_list_items').delete().eq('family_id', familyId).eq('is_checked', true)).error, null);
  const left = await member.client.from('shopping_list_items').select('text').eq('family_id', familyId);
  assert.deepEqual(left.data.map((i) => i.text).sort(), ['Mehl', 'Salz']);

  // update check: no row yet for windows
  const version = await stranger.client.from('app_versions').select('*').eq('platform', 'windows').maybeSingle();
  assert.equal(version.error, null);
  assert.equal(version.data, null);

  // removing a member, then a member who is gone already
  for (let i = 0; i < 2; i++) {
    const removed = await owner.client.from('family_members').delete().eq('family_id', familyId).eq('user_id', member.user.id);
    assert.equal(removed.error, null);
  }
  const gone = await member.client.from('recipes').select('id').eq('family_id', familyId);
  assert.deepEqual(gone.data, []);

  assert.equal((await owner.client.from('recipes').delete().eq('id', second.data.id)).error, null);
});
