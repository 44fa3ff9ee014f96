// The official JavaScript client on the same recipe-list query as bench_supabase_client:
// request, receive and parse. Arguments: url key familyId expectedRows. Prints JSON figures.
import { createRequire } from 'node:module';
import { performance } from 'node:perf_hooks';

const require = createRequire(new URL('../conformance/package.json', import.meta.url));
const { createClient } = require('@supabase/supabase-js');
const ws = require('ws');

const [url, key, familyId, expected] = process.argv.slice(2);
const client = createClient(url, key, {
  auth: { persistSession: false, autoRefreshToken: false },
  // Node 20 has no WebSocket of its own; realtime is not used here but built anyway.
  realtime: { transport: ws },
});

async function listOnce() {
  const { data, error } = await client
    .from('recipes')
    .select('*')
    .eq('family_id', familyId)
    .order('created_at', { ascending: false });
  if (error) throw new Error(error.message);
  if (data.length !== Number(expected)) throw new Error(`got ${data.length} rows`);
}

// Warm-up lets the JIT settle, as the C++ side's first iterations warm its caches.
for (let i = 0; i < 20; i++) await listOnce();
let iterations = 0;
const start = performance.now();
while (performance.now() - start < 3000) {
  await listOnce();
  iterations++;
}
const meanMs = (performance.now() - start) / iterations;
console.log(JSON.stringify({ node: process.version, iterations, meanMs }));
