// The official JavaScript client against zestrel-backend's storage: a recipe photo uploaded,
// replaced, handed out as a signed URL, fetched without headers, kept from other families and
// removed. ZESTREL_URL and ZESTREL_ANON_KEY name the running server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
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

async function familyFounder(name) {
  const client = newClient();
  const { data, error } = await client.auth.signUp({
    email: `${name.toLowerCase()}-${unique()}@example.org`,
    password: 'geheim123',
    options: { data: { display_name: name } },
  });
  assert.equal(error, null);
  assert.ok(data.session, 'sign-up returns a session');
  const created = await client.rpc('create_family', { family_name: `Familie ${name}` });
  assert.equal(created.error, null);
  return { client, familyId: created.data };
}

async function fetchBytes(signedUrl) {
  const response = await fetch(signedUrl);
  return { response, bytes: new Uint8Array(await response.arrayBuffer()) };
}

test('storage: upload, replace, signed URL, plain download, other family refused', async () => {
  const owner = await familyFounder('Olga');
  const stranger = await familyFounder('Fremd');
  const photos = (client) => client.storage.from('recipe-photos');
  const path = `${owner.familyId}/${randomUUID()}/photo.jpg`;

  const first = Uint8Array.from([0xff, 0xd8, 0xff, 0xe0, 0, 1, 2, 3, 250, 13, 10]);
  const uploaded = await photos(owner.client).upload(path, first, {
    contentType: 'image/jpeg',
    upsert: true,
    cacheControl: '3600',
  });
  assert.equal(uploaded.error, null);
  assert.equal(uploaded.data.path, path);
  assert.equal(uploaded.data.fullPath, `recipe-photos/${path}`);
  assert.match(uploaded.data.id, /^[0-9a-f-]{36}$/);

  const signed = await photos(owner.client).createSignedUrl(path, 3600);
  assert.equal(signed.error, null);
  assert.ok(signed.data.signedUrl.startsWith(`${url}/storage/v1/object/sign/recipe-photos/${path}?token=`));
  let got = await fetchBytes(signed.data.signedUrl);
  assert.equal(got.response.status, 200);
  assert.deepEqual(got.bytes, first);
  assert.equal(got.response.headers.get('content-type'), 'image/jpeg');
  assert.equal(got.response.headers.get('cache-control'), 'max-age=3600');

  // Without upsert an existing photo stays; a Blob travels as a multipart form.
  const again = await photos(owner.client).upload(path, first, { contentType: 'image/jpeg' });
  assert.equal(again.error?.status, 400);
  assert.equal(again.error?.statusCode, '409');

  const second = new TextEncoder().encode('zweites Foto');
  const replaced = await photos(owner.client).upload(path, new Blob([second], { type: 'image/png' }), {
    upsert: true,
    cacheControl: '3600',
  });
  assert.equal(replaced.error, null);
  assert.equal(replaced.data.id, uploaded.data.id);
  got = await fetchBytes((await photos(owner.client).createSignedUrl(path, 3600)).data.signedUrl);
  assert.deepEqual(got.bytes, second);
  assert.equal(got.response.headers.get('content-type'), 'image/png');
  assert.equal(got.response.headers.get('cache-control'), 'max-age=3600');

  // Another family's member can neither write into the folder nor sign or read the photo.
  const foreignUpload = await photos(stranger.client).upload(path, first, {
    contentType: 'image/jpeg',
    upsert: true,
  });
  assert.equal(foreignUpload.error?.status, 400);
  assert.equal(foreignUpload.error?.statusCode, '403');
  const foreignSign = await photos(stranger.client).createSignedUrl(path, 3600);
  assert.equal(foreignSign.data, null);
  assert.equal(foreignSign.error?.statusCode, '404');
  assert.equal(foreignSign.error?.message, 'Object not found');
  const foreignRead = await photos(stranger.client).download(path);
  assert.ok(foreignRead.error, 'another family cannot download the photo');
  const signedOut = await photos(newClient()).upload(`${owner.familyId}/${randomUUID()}/x.jpg`, first, {
    contentType: 'image/jpeg',
  });
  assert.equal(signedOut.error?.statusCode, '403');

  // Still the owner's second photo, then gone.
  got = await fetchBytes((await photos(owner.client).createSignedUrl(path, 60)).data.signedUrl);
  assert.deepEqual(got.bytes, second);
  const removed = await photos(owner.client).remove([path]);
  assert.equal(removed.error, null);
  assert.deepEqual(removed.data.map((row) => row.name), [path]);
  const afterRemove = await photos(owner.client).createSignedUrl(path, 60);
  assert.equal(afterRemove.error?.statusCode, '404');
});
