// Compatibility test with a real client we did not write: Google's `googleapis` package (pinned in
// package.json) patches, gets, lists with paging and deletes, and calls the other methods of documents
// (createDocument, commit, batchWrite, transactions, batchGet, runQuery, runAggregationQuery,
// listCollectionIds, ordered lists) against a velquor-docstore started here, checking the values, and
// sees the errors the way it sees the real service's.
//   node compat.js PATH_TO_VELQUOR_DOCSTORE   (run from the folder holding node_modules)
'use strict';
const {spawn} = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const assert = require('assert/strict');

let google;
try {
  ({google} = require(path.join(process.cwd(), 'node_modules', 'googleapis')));
} catch (e) {
  console.error('FAIL: googleapis is not installed in ' + process.cwd() + ' (the install step failed): ' + e.message);
  process.exit(1);
}

const exe = process.argv[2];
const db = 'projects/demo/databases/(default)/documents';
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

async function expectError(promise, status, code, messagePart) {
  try {
    await promise;
  } catch (e) {
    assert.equal(e.status, status, 'HTTP status');
    const err = e.response && e.response.data && e.response.data.error;
    assert.ok(err, 'an error envelope in response.data.error');
    assert.equal(err.code, status);
    assert.equal(err.status, code);
    if (messagePart) assert.ok(err.message.includes(messagePart), `message "${err.message}" contains "${messagePart}"`);
    return err;
  }
  throw new Error(`expected ${status} ${code}, the call succeeded`);
}

function startServer(dir) {
  const server = spawn(exe, ['--port', '0', '--open', '--rate-limit', '0', '--data', path.join(dir, 'g.db'),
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
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'docstore-googleapis-'));
  const {server, port} = startServer(dir);
  const p = await port;
  const d = google.firestore({version: 'v1', rootUrl: `http://127.0.0.1:${p}/`}).projects.databases.documents;

  let created;
  await check('patch creates a document', async () => {
    const r = await d.patch({name: `${db}/c/d`, requestBody: {fields: {n: {integerValue: '42'}, s: {stringValue: 'hi'}}}});
    assert.equal(r.status, 200);
    assert.equal(r.data.name, `${db}/c/d`);
    assert.deepEqual(r.data.fields, {n: {integerValue: '42'}, s: {stringValue: 'hi'}});
    assert.match(r.data.createTime, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z$/);
    assert.equal(r.data.updateTime, r.data.createTime);
    created = r.data;
  });

  await check('get returns it', async () => {
    const r = await d.get({name: `${db}/c/d`});
    assert.equal(r.status, 200);
    assert.deepEqual(r.data, created);
  });

  await check('get with mask.fieldPaths', async () => {
    const r = await d.get({name: `${db}/c/d`, 'mask.fieldPaths': ['s']});
    assert.deepEqual(r.data.fields, {s: {stringValue: 'hi'}});
  });

  await check('patch with updateMask.fieldPaths', async () => {
    const r = await d.patch({name: `${db}/c/d`, 'updateMask.fieldPaths': ['s', 'gone'],
      requestBody: {fields: {s: {stringValue: 'there'}, ignored: {booleanValue: true}}}});
    assert.deepEqual(r.data.fields, {n: {integerValue: '42'}, s: {stringValue: 'there'}});
    assert.equal(r.data.createTime, created.createTime);
  });

  await check('get of a missing document is NOT_FOUND', async () => {
    await expectError(d.get({name: `${db}/c/missing`}), 404, 'NOT_FOUND',
      `Document "${db}/c/missing" not found.`);
  });

  await check('currentDocument.exists=false on an existing document is ALREADY_EXISTS', async () => {
    await expectError(d.patch({name: `${db}/c/d`, 'currentDocument.exists': false, requestBody: {fields: {}}}),
      409, 'ALREADY_EXISTS', `Document already exists: ${db}/c/d`);
  });

  await check('currentDocument.exists=true on a missing document is NOT_FOUND', async () => {
    await expectError(d.patch({name: `${db}/c/new`, 'currentDocument.exists': true, requestBody: {fields: {}}}),
      404, 'NOT_FOUND', `No document to update: ${db}/c/new`);
  });

  await check('currentDocument.exists=false creates', async () => {
    const r = await d.patch({name: `${db}/c/new`, 'currentDocument.exists': false,
      requestBody: {fields: {v: {doubleValue: 1.5}}}});
    assert.equal(r.status, 200);
    assert.deepEqual(r.data.fields, {v: {doubleValue: 1.5}});
  });

  await check('currentDocument.updateTime matches once, then FAILED_PRECONDITION', async () => {
    const cur = (await d.get({name: `${db}/c/d`})).data;
    const r = await d.patch({name: `${db}/c/d`, 'currentDocument.updateTime': cur.updateTime,
      requestBody: {fields: {n: {integerValue: '43'}}}});
    assert.equal(r.data.fields.n.integerValue, '43');
    await expectError(d.patch({name: `${db}/c/d`, 'currentDocument.updateTime': cur.updateTime,
      requestBody: {fields: {n: {integerValue: '44'}}}}), 400, 'FAILED_PRECONDITION');
  });

  await check('a malformed value is INVALID_ARGUMENT', async () => {
    await expectError(d.patch({name: `${db}/c/bad`, requestBody: {fields: {n: {integerValue: 'twelve'}}}}),
      400, 'INVALID_ARGUMENT', "Invalid value at 'document.fields[0].value.integer_value' (TYPE_INT64)");
  });

  await check('ids the client percent-encodes arrive decoded', async () => {
    const r = await d.patch({name: `${db}/c/a b+c`, requestBody: {fields: {}}});
    assert.equal(r.data.name, `${db}/c/a b+c`);
    const g = await d.get({name: `${db}/c/a b+c`});
    assert.equal(g.data.name, `${db}/c/a b+c`);
  });

  await check('list pages with pageSize and pageToken', async () => {
    const ids = [];
    for (let i = 0; i < 25; i++) ids.push('doc' + String(i).padStart(2, '0'));
    await Promise.all(ids.map((id, i) => d.patch({name: `${db}/p/${id}`, requestBody: {fields: {i: {integerValue: String(i)}}}})));
    const seen = [];
    let pageToken;
    let pages = 0;
    do {
      const r = await d.list({parent: db, collectionId: 'p', pageSize: 10, pageToken});
      assert.equal(r.status, 200);
      for (const doc of r.data.documents) seen.push(doc.name.split('/').pop());
      pageToken = r.data.nextPageToken;
      pages++;
    } while (pageToken && pages < 10);
    assert.equal(pages, 3);
    assert.deepEqual(seen, ids);
  });

  await check('list with pageSize 300 returns everything in one answer', async () => {
    const r = await d.list({parent: db, collectionId: 'p', pageSize: 300});
    assert.equal(r.data.documents.length, 25);
    assert.equal(r.data.nextPageToken, undefined);
  });

  await check('list of a sub-collection under a missing parent', async () => {
    await d.patch({name: `${db}/weeklyLeaderboard/2025-W24/collectibles/u1`,
      requestBody: {fields: {collectibleCount: {integerValue: '120'}}}});
    const r = await d.list({parent: `${db}/weeklyLeaderboard/2025-W24`, collectionId: 'collectibles'});
    assert.equal(r.data.documents.length, 1);
    assert.equal(r.data.documents[0].fields.collectibleCount.integerValue, '120');
    const top = await d.list({parent: db, collectionId: 'weeklyLeaderboard'});
    assert.deepEqual(top.data, {});
    const shown = await d.list({parent: db, collectionId: 'weeklyLeaderboard', showMissing: true});
    assert.equal(shown.data.documents[0].name, `${db}/weeklyLeaderboard/2025-W24`);
  });

  await check('an empty collection lists as {}', async () => {
    const r = await d.list({parent: db, collectionId: 'nothing', pageSize: 300});
    assert.equal(r.status, 200);
    assert.deepEqual(r.data, {});
  });

  await check('delete answers {} and the document is gone', async () => {
    const r = await d.delete({name: `${db}/c/new`});
    assert.equal(r.status, 200);
    assert.deepEqual(r.data, {});
    await expectError(d.get({name: `${db}/c/new`}), 404, 'NOT_FOUND');
  });

  await check('delete with currentDocument.exists=true on a missing document is NOT_FOUND', async () => {
    await expectError(d.delete({name: `${db}/c/new`, 'currentDocument.exists': true}), 404, 'NOT_FOUND');
  });

  await check('projects are kept apart', async () => {
    await expectError(d.get({name: 'projects/other/databases/(default)/documents/c/d'}), 404, 'NOT_FOUND');
  });

  const exited = new Promise((resolve) => server.on('exit', (code, signal) => resolve({code, signal})));
  const root = 'projects/demo/databases/(default)';
  await check('createDocument with a documentId and with a generated id', async () => {
    const r = await d.createDocument({parent: db, collectionId: 'made', documentId: 'x1',
      requestBody: {fields: {n: {integerValue: '1'}}}});
    assert.equal(r.data.name, `${db}/made/x1`);
    const g = await d.createDocument({parent: db, collectionId: 'made', requestBody: {fields: {}}});
    assert.match(g.data.name.split('/').pop(), /^[A-Za-z0-9]{20}$/);
    await expectError(d.createDocument({parent: db, collectionId: 'made', documentId: 'x1', requestBody: {}}),
      409, 'ALREADY_EXISTS');
  });

  await check('commit applies writes and transforms with one commitTime', async () => {
    const r = await d.commit({database: root, requestBody: {writes: [
      {update: {name: `${db}/cm/a`, fields: {n: {integerValue: '1'}}}},
      {update: {name: `${db}/cm/b`, fields: {}}, updateMask: {fieldPaths: []},
        updateTransforms: [{fieldPath: 'n', increment: {integerValue: '3'}}]},
      {delete: `${db}/made/x1`}]}});
    assert.equal(r.data.writeResults.length, 3);
    assert.equal(r.data.writeResults[0].updateTime, r.data.commitTime);
    assert.deepEqual(r.data.writeResults[1].transformResults, [{integerValue: '3'}]);
    assert.equal((await d.get({name: `${db}/cm/b`})).data.fields.n.integerValue, '3');
    await expectError(d.get({name: `${db}/made/x1`}), 404, 'NOT_FOUND');
  });

  await check('a failing commit writes nothing', async () => {
    await expectError(d.commit({database: root, requestBody: {writes: [
      {update: {name: `${db}/cm/a`, fields: {n: {integerValue: '99'}}}},
      {update: {name: `${db}/cm/none`, fields: {}}, currentDocument: {exists: true}}]}}), 404, 'NOT_FOUND');
    assert.equal((await d.get({name: `${db}/cm/a`})).data.fields.n.integerValue, '1');
  });

  await check('batchWrite reports each write', async () => {
    const r = await d.batchWrite({database: root, requestBody: {writes: [
      {update: {name: `${db}/bw/a`, fields: {}}},
      {update: {name: `${db}/bw/b`, fields: {}}, currentDocument: {exists: true}}]}});
    assert.deepEqual(r.data.status[0], {});
    assert.equal(r.data.status[1].code, 5);
    assert.equal((await d.get({name: `${db}/bw/a`})).status, 200);
  });

  await check('beginTransaction, batchGet in it, commit; a changed read aborts', async () => {
    const t = (await d.beginTransaction({database: root, requestBody: {}})).data.transaction;
    const got = await d.batchGet({database: root, requestBody: {documents: [`${db}/cm/a`, `${db}/cm/zz`], transaction: t}});
    assert.deepEqual(got.data.map((x) => x.found ? x.found.fields.n.integerValue : x.missing), ['1', `${db}/cm/zz`]);
    await d.patch({name: `${db}/cm/a`, requestBody: {fields: {n: {integerValue: '2'}}}});
    await expectError(d.commit({database: root, requestBody: {transaction: t, writes: [
      {update: {name: `${db}/cm/a`, fields: {n: {integerValue: '100'}}}}]}}), 409, 'ABORTED');
    assert.equal((await d.get({name: `${db}/cm/a`})).data.fields.n.integerValue, '2');
    const t2 = (await d.beginTransaction({database: root, requestBody: {}})).data.transaction;
    await d.rollback({database: root, requestBody: {transaction: t2}});
    await expectError(d.commit({database: root, requestBody: {transaction: t2, writes: []}}), 400, 'INVALID_ARGUMENT');
  });

  await check('runQuery with a filter, an order and a limit', async () => {
    for (const [id, n] of [['p', 5], ['q', 9], ['r', 7], ['s', 1]])
      await d.patch({name: `${db}/rq/${id}`, requestBody: {fields: {n: {integerValue: String(n)}}}});
    const r = await d.runQuery({parent: db, requestBody: {structuredQuery: {from: [{collectionId: 'rq'}],
      where: {fieldFilter: {field: {fieldPath: 'n'}, op: 'GREATER_THAN', value: {integerValue: '2'}}},
      orderBy: [{field: {fieldPath: 'n'}, direction: 'DESCENDING'}], limit: 2}}});
    assert.deepEqual(r.data.map((x) => x.document.name.split('/').pop()), ['q', 'r']);
    assert.ok(r.data.every((x) => /Z$/.test(x.readTime)));
  });

  await check('runAggregationQuery: count, sum, avg', async () => {
    const r = await d.runAggregationQuery({parent: db, requestBody: {structuredAggregationQuery: {
      structuredQuery: {from: [{collectionId: 'rq'}]},
      aggregations: [{alias: 'c', count: {}}, {alias: 's', sum: {field: {fieldPath: 'n'}}},
        {alias: 'a', avg: {field: {fieldPath: 'n'}}}, {alias: 'u', count: {upTo: '2'}}]}}});
    assert.deepEqual(r.data[0].result.aggregateFields, {c: {integerValue: '4'}, s: {integerValue: '22'},
      a: {doubleValue: 5.5}, u: {integerValue: '2'}});
  });

  await check('listCollectionIds of the root and of a document', async () => {
    await d.patch({name: `${db}/rq/p/sub/one`, requestBody: {}});
    const r = await d.listCollectionIds({parent: db, requestBody: {}});
    for (const c of ['bw', 'cm', 'made', 'rq']) assert.ok(r.data.collectionIds.includes(c), c);
    const under = await d.listCollectionIds({parent: `${db}/rq/p`, requestBody: {}});
    assert.deepEqual(under.data.collectionIds, ['sub']);
  });

  await check('list with orderBy on a field and on __name__ desc, paged', async () => {
    const first = await d.list({parent: db, collectionId: 'rq', orderBy: 'n desc', pageSize: 3});
    assert.deepEqual(first.data.documents.map((x) => x.name.split('/').pop()), ['q', 'r', 'p']);
    const rest = await d.list({parent: db, collectionId: 'rq', orderBy: 'n desc', pageSize: 3,
      pageToken: first.data.nextPageToken});
    assert.deepEqual(rest.data.documents.map((x) => x.name.split('/').pop()), ['s']);
    const byName = await d.list({parent: db, collectionId: 'rq', orderBy: '__name__ desc'});
    assert.deepEqual(byName.data.documents.map((x) => x.name.split('/').pop()), ['s', 'r', 'q', 'p']);
  });

  server.kill('SIGTERM');
  const {code, signal} = await exited;
  await check('the server stops cleanly on SIGTERM', async () => {
    assert.equal(signal, null);
    assert.equal(code, 0);
  });
  fs.rmSync(dir, {recursive: true, force: true});
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 && passed > 0 ? 0 : 1);
}

main().catch((e) => {
  console.error('FAIL: ' + (e && e.stack || e));
  process.exit(1);
});
