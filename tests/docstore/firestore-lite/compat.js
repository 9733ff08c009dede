// Compatibility test with the Firebase JS SDK's lite Firestore (REST; pinned in package.json): every
// operation a small app uses, against a velquor-docstore started here, checking the values read back.
//   node compat.js PATH_TO_VELQUOR_DOCSTORE   (run from the folder holding node_modules)
'use strict';
const {spawn} = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const assert = require('assert/strict');

let app, fl;
try {
  app = require(path.join(process.cwd(), 'node_modules', 'firebase', 'app'));
  fl = require(path.join(process.cwd(), 'node_modules', 'firebase', 'firestore', 'lite'));
} catch (e) {
  console.error('FAIL: firebase is not installed in ' + process.cwd() + ' (the install step failed): ' + e.message);
  process.exit(1);
}
const {getFirestore, connectFirestoreEmulator, doc, collection, setDoc, getDoc, getDocs, updateDoc, deleteDoc, addDoc,
  query, where, orderBy, limit, startAfter, getCount, writeBatch, runTransaction, increment, serverTimestamp,
  arrayUnion, arrayRemove, deleteField, Timestamp, setLogLevel} = fl;
// The SDK logs each retried transaction's refused commit; the checks below say what matters.
setLogLevel('silent');

const exe = process.argv[2];
let passed = 0;
let failed = 0;

async function check(name, fn) {
  try {
    await fn();
    passed++;
    console.log('ok   ' + name);
  } catch (e) {
    failed++;
    console.log('FAIL ' + name + ': ' + (e && e.stack || e));
  }
}

async function expectCode(promise, code) {
  try {
    await promise;
  } catch (e) {
    assert.equal(e.code, code, 'error code (' + e.message + ')');
    return e;
  }
  throw new Error(`expected ${code}, the call succeeded`);
}

function startServer(dir) {
  const server = spawn(exe, ['--port', '0', '--open', '--rate-limit', '0', '--data', path.join(dir, 'l.db'),
    '--log', path.join(dir, 'access.log')], {stdio: ['ignore', 'pipe', 'inherit']});
  const port = new Promise((resolve, reject) => {
    let out = '';
    server.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/listening on http:\/\/[^:]+:(\d+)/);
      if (m) resolve(Number(m[1]));
    });
    server.on('exit', (code) => reject(new Error('the server exited with ' + code)));
    setTimeout(() => reject(new Error('the server did not report its port')), 10000);
  });
  return {server, port};
}

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'docstore-lite-'));
  const {server, port} = startServer(dir);
  const p = await port;
  const fb = app.initializeApp({projectId: 'demo-lite', apiKey: 'not-a-secret'});
  const db = getFirestore(fb);
  connectFirestoreEmulator(db, '127.0.0.1', p);

  await check('setDoc then getDoc reads the same values', async () => {
    const when = new Date(Date.UTC(2026, 0, 2, 3, 4, 5, 678));
    await setDoc(doc(db, 'players', 'alice'), {name: 'Alice', level: 3, ratio: 0.5, tags: ['a', 'b'],
      nested: {x: 1}, ok: true, none: null, when});
    const s = await getDoc(doc(db, 'players', 'alice'));
    assert.ok(s.exists());
    const d = s.data();
    assert.deepEqual({...d, when: undefined}, {name: 'Alice', level: 3, ratio: 0.5, tags: ['a', 'b'], nested: {x: 1},
      ok: true, none: null, when: undefined});
    assert.ok(d.when instanceof Timestamp);
    assert.equal(d.when.toMillis(), when.getTime(), 'a timestamp round-trips to the millisecond');
    assert.equal((await getDoc(doc(db, 'players', 'nobody'))).exists(), false);
  });

  await check('setDoc with merge keeps the other fields', async () => {
    await setDoc(doc(db, 'players', 'alice'), {level: 4}, {merge: true});
    const d = (await getDoc(doc(db, 'players', 'alice'))).data();
    assert.equal(d.level, 4);
    assert.equal(d.name, 'Alice');
  });

  await check('updateDoc of a missing document fails not-found and creates nothing', async () => {
    await expectCode(updateDoc(doc(db, 'players', 'ghost'), {level: 1}), 'not-found');
    assert.equal((await getDoc(doc(db, 'players', 'ghost'))).exists(), false);
  });

  await check('increment, serverTimestamp, arrayUnion, arrayRemove and deleteField', async () => {
    const before = Date.now();
    await updateDoc(doc(db, 'players', 'alice'), {level: increment(5), ratio: increment(0.25), seen: serverTimestamp(),
      tags: arrayUnion('b', 'c'), ok: deleteField()});
    await updateDoc(doc(db, 'players', 'alice'), {tags: arrayRemove('a')});
    const d = (await getDoc(doc(db, 'players', 'alice'))).data();
    assert.equal(d.level, 9);
    assert.equal(d.ratio, 0.75);
    assert.deepEqual(d.tags, ['b', 'c']);
    assert.equal('ok' in d, false);
    assert.ok(d.seen instanceof Timestamp);
    assert.ok(Math.abs(d.seen.toMillis() - before) < 60000, 'the server time is now');
  });

  await check('addDoc makes a 20-character id and the document reads back', async () => {
    const ref = await addDoc(collection(db, 'notes'), {text: 'hello'});
    assert.match(ref.id, /^[A-Za-z0-9]{20}$/);
    assert.equal((await getDoc(ref)).data().text, 'hello');
  });

  const scores = {a: 10, b: 40, c: 25, d: 40, e: 5, f: 33};
  await check('getDocs of a collection reads every document in id order', async () => {
    for (const [id, score] of Object.entries(scores))
      await setDoc(doc(db, 'scores', id), {score, team: score >= 30 ? 'red' : 'blue'});
    const all = await getDocs(collection(db, 'scores'));
    assert.deepEqual(all.docs.map((x) => x.id), ['a', 'b', 'c', 'd', 'e', 'f']);
    assert.equal(all.docs[2].data().score, 25);
  });

  await check('where with orderBy', async () => {
    const r = await getDocs(query(collection(db, 'scores'), where('team', '==', 'blue'), orderBy('score')));
    assert.deepEqual(r.docs.map((x) => [x.id, x.data().score]), [['e', 5], ['a', 10], ['c', 25]]);
    const g = await getDocs(query(collection(db, 'scores'), where('score', '>', 20), orderBy('score')));
    assert.deepEqual(g.docs.map((x) => x.id), ['c', 'f', 'b', 'd']);
    const n = await getDocs(query(collection(db, 'scores'), where('score', 'in', [5, 33, 99])));
    assert.deepEqual(n.docs.map((x) => x.id), ['e', 'f']);
  });

  await check('orderBy desc with limit, ties by name in the same direction', async () => {
    const r = await getDocs(query(collection(db, 'scores'), orderBy('score', 'desc'), limit(3)));
    assert.deepEqual(r.docs.map((x) => x.id), ['d', 'b', 'f']);
  });

  await check('startAfter pages through the whole order', async () => {
    const seen = [];
    let last = null;
    for (let page = 0; page < 5; page++) {
      const parts = [collection(db, 'scores'), orderBy('score', 'desc'), limit(2)];
      if (last) parts.splice(2, 0, startAfter(last));
      const r = await getDocs(query(...parts));
      if (r.empty) break;
      seen.push(...r.docs.map((x) => x.id));
      last = r.docs[r.docs.length - 1];
    }
    assert.deepEqual(seen, ['d', 'b', 'f', 'c', 'a', 'e']);
  });

  await check('getCount with and without a filter', async () => {
    assert.equal((await getCount(collection(db, 'scores'))).data().count, 6);
    assert.equal((await getCount(query(collection(db, 'scores'), where('score', '>', 20)))).data().count, 4);
    assert.equal((await getCount(query(collection(db, 'scores'), where('team', '==', 'red')))).data().count, 3);
  });

  await check('a batch commits all its writes', async () => {
    const b = writeBatch(db);
    b.set(doc(db, 'batch', 'one'), {n: 1});
    b.set(doc(db, 'batch', 'two'), {n: 2});
    b.update(doc(db, 'scores', 'a'), {score: 11});
    b.delete(doc(db, 'scores', 'e'));
    await b.commit();
    assert.equal((await getDoc(doc(db, 'batch', 'one'))).data().n, 1);
    assert.equal((await getDoc(doc(db, 'batch', 'two'))).data().n, 2);
    assert.equal((await getDoc(doc(db, 'scores', 'a'))).data().score, 11);
    assert.equal((await getDoc(doc(db, 'scores', 'e'))).exists(), false);
  });

  await check('a batch with one failing write changes nothing', async () => {
    const b = writeBatch(db);
    b.set(doc(db, 'batch', 'three'), {n: 3});
    b.update(doc(db, 'batch', 'one'), {n: 100});
    b.update(doc(db, 'batch', 'missing'), {n: 4});  // not found: the whole batch fails
    await expectCode(b.commit(), 'not-found');
    assert.equal((await getDoc(doc(db, 'batch', 'three'))).exists(), false);
    assert.equal((await getDoc(doc(db, 'batch', 'one'))).data().n, 1);
  });

  await check('runTransaction reads and writes', async () => {
    await setDoc(doc(db, 'bank', 'x'), {balance: 100});
    await setDoc(doc(db, 'bank', 'y'), {balance: 0});
    await runTransaction(db, async (t) => {
      const x = (await t.get(doc(db, 'bank', 'x'))).data().balance;
      const y = (await t.get(doc(db, 'bank', 'y'))).data().balance;
      t.update(doc(db, 'bank', 'x'), {balance: x - 30});
      t.update(doc(db, 'bank', 'y'), {balance: y + 30});
    });
    assert.equal((await getDoc(doc(db, 'bank', 'x'))).data().balance, 70);
    assert.equal((await getDoc(doc(db, 'bank', 'y'))).data().balance, 30);
  });

  await check('four concurrent transactions on one document all count', async () => {
    await setDoc(doc(db, 'counters', 'c'), {n: 0});
    await Promise.all([0, 1, 2, 3].map(() => runTransaction(db, async (t) => {
      const n = (await t.get(doc(db, 'counters', 'c'))).data().n;
      t.set(doc(db, 'counters', 'c'), {n: n + 1});
    })));
    assert.equal((await getDoc(doc(db, 'counters', 'c'))).data().n, 4);
  });

  await check('deleteDoc removes the document', async () => {
    await deleteDoc(doc(db, 'players', 'alice'));
    assert.equal((await getDoc(doc(db, 'players', 'alice'))).exists(), false);
  });

  await check('values of every type order across types in a query', async () => {
    const vals = {n: null, b: true, i: 2, d: 1.5, t: Timestamp.fromMillis(5), s: 'str', r: doc(db, 'x', 'y'),
      a: [1], m: {k: 1}};
    for (const [id, v] of Object.entries(vals)) await setDoc(doc(db, 'mixed', id), {v});
    const r = await getDocs(query(collection(db, 'mixed'), orderBy('v')));
    assert.deepEqual(r.docs.map((x) => x.id), ['n', 'b', 'd', 'i', 't', 's', 'r', 'a', 'm']);
  });

  server.kill('SIGTERM');
  await new Promise((resolve) => server.on('exit', resolve));
  fs.rmSync(dir, {recursive: true, force: true});
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

main().catch((e) => {
  console.error('FAIL: ' + (e && e.stack || e));
  process.exit(1);
});
