// The official JavaScript client's realtime channels against zestrel-backend: the recipe feed
// of one family as the app subscribes to it, seen by a member and by a stranger who asks for
// the same family. ZESTREL_URL and ZESTREL_ANON_KEY name the running server.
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
    realtime: { transport: ws },
  });
const unique = () => `${Date.now()}-${Math.random().toString(16).slice(2)}`;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function signedUp(name) {
  const client = newClient();
  const { data, error } = await client.auth.signUp({
    email: `${name.toLowerCase()}-${unique()}@example.org`,
    password: 'geheim123',
    options: { data: { display_name: name } },
  });
  assert.equal(error, null);
  return { client, user: data.user, token: data.session.access_token };
}

async function until(condition, what, ms = 10000) {
  const end = Date.now() + ms;
  while (!condition()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(20);
  }
}

// Subscribes like the app's recipe sync and resolves once the database side is ready.
async function followRecipes(person, familyId) {
  person.client.realtime.setAuth(person.token);
  const events = [];
  const system = [];
  const channel = person.client
    .channel('public:recipes:family_id=eq.' + familyId)
    .on(
      'postgres_changes',
      { event: '*', schema: 'public', table: 'recipes', filter: 'family_id=eq.' + familyId },
      (payload) => events.push(payload),
    )
    .on('system', {}, (message) => system.push(message));
  let status;
  channel.subscribe((s) => (status = s));
  await until(() => status === 'SUBSCRIBED', 'SUBSCRIBED');
  await until(() => system.length > 0, 'the system message');
  assert.equal(system[0].status, 'ok');
  assert.equal(system[0].message, 'Subscribed to PostgreSQL');
  return { channel, events };
}

test('realtime: a member follows the family recipes, a stranger asking for them gets nothing', async () => {
  const owner = await signedUp('Olga');
  const member = await signedUp('Max');
  const stranger = await signedUp('Fremd');
  const created = await owner.client.rpc('create_family', { family_name: 'Familie Live' });
  assert.equal(created.error, null);
  const familyId = created.data;
  const family = await owner.client.from('families').select('invite_code').eq('id', familyId).single();
  assert.equal((await member.client.rpc('join_family_by_code', { code: family.data.invite_code })).error, null);
  assert.equal((await stranger.client.rpc('create_family', { family_name: 'Andere' })).error, null);

  const mine = await followRecipes(member, familyId);
  const theirs = await followRecipes(stranger, familyId);

  const inserted = await owner.client
    .from('recipes')
    .insert({ family_id: familyId, title: 'Linsensuppe', servings: 4, created_by: owner.user.id })
    .select('*')
    .single();
  assert.equal(inserted.error, null);
  const id = inserted.data.id;
  assert.equal((await owner.client.from('recipes').update({ title: 'Linsensuppe mit Speck' }).eq('id', id)).error, null);
  assert.equal((await owner.client.from('recipes').delete().eq('id', id)).error, null);

  await until(() => mine.events.length >= 3, 'three events');
  const [insert, update, remove] = mine.events;
  assert.equal(insert.eventType, 'INSERT');
  assert.equal(insert.schema, 'public');
  assert.equal(insert.table, 'recipes');
  assert.match(insert.commit_timestamp, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.deepEqual(insert.new, inserted.data);
  assert.deepEqual(insert.old, {});
  assert.equal(insert.errors, null);
  assert.equal(update.eventType, 'UPDATE');
  assert.equal(update.new.title, 'Linsensuppe mit Speck');
  assert.equal(update.old.title, 'Linsensuppe');
  assert.equal(remove.eventType, 'DELETE');
  assert.deepEqual(remove.old, { id });
  assert.deepEqual(remove.new, {});

  // The stranger's events would have come with the member's; give stragglers a moment.
  await sleep(500);
  assert.equal(mine.events.length, 3);
  assert.deepEqual(theirs.events, []);

  assert.equal(await member.client.removeChannel(mine.channel), 'ok');
  assert.equal(await stranger.client.removeChannel(theirs.channel), 'ok');
  for (const person of [owner, member, stranger]) await person.client.removeAllChannels();
});

// "Subscribe, then fetch" loses nothing: SUBSCRIBED comes once the changes flow.
test('realtime: an insert right after SUBSCRIBED arrives', async () => {
  const owner = await signedUp('Olga');
  const created = await owner.client.rpc('create_family', { family_name: 'Familie Sofort' });
  assert.equal(created.error, null);
  const familyId = created.data;
  owner.client.realtime.setAuth(owner.token);
  for (let round = 0; round < 3; round++) {
    const events = [];
    const channel = owner.client
      .channel(`sofort-${round}`)
      .on(
        'postgres_changes',
        { event: 'INSERT', schema: 'public', table: 'recipes', filter: 'family_id=eq.' + familyId },
        (payload) => events.push(payload),
      );
    const subscribed = new Promise((resolve) =>
      channel.subscribe((status) => status === 'SUBSCRIBED' && resolve()),
    );
    await subscribed;
    const title = `Sofort ${round}`;
    const inserted = await owner.client
      .from('recipes')
      .insert({ family_id: familyId, title, created_by: owner.user.id });
    assert.equal(inserted.error, null);
    await until(() => events.some((event) => event.new.title === title), `insert ${round}`);
    assert.equal(await owner.client.removeChannel(channel), 'ok');
  }
  await owner.client.removeAllChannels();
});
