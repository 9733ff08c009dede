// The operator's console in a real browser: Debian's Chromium, headless, driven over the DevTools
// protocol by playwright-core. A server filled with boards, names, verified runs, analytics events
// and a few run uploads (a stub verifier refuses all but one); the test opens the console, sees the
// board, signs in with the key, removes the top entry and checks that neither the board nor the
// REST answer holds it, bans a device, checks that admin requests without the session or without the
// CSRF token are refused, and takes screenshots of every tab at desktop and phone widths.
//
//   node browser.js VELQUOR_DOCSTORE DOCSTORE_CONSOLE_FILL SCREENSHOT_DIR VERIFIER_STUB
'use strict';
// Installed by install.sh into the working folder (the build tree), not beside this script.
const { chromium } = require(require.resolve('playwright-core', { paths: [process.cwd()] }));
const { spawn, spawnSync, execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const assert = require('assert');

const [exe, fill, shots, verifier] = process.argv.slice(2);
if (!exe || !fill || !shots || !verifier) {
  console.error('usage: node browser.js VELQUOR_DOCSTORE DOCSTORE_CONSOLE_FILL SCREENSHOT_DIR VERIFIER_STUB');
  process.exit(2);
}

// The game's period keys, as the console computes them.
// The game keys its boards by the UTC date: "yyyy-MM-dd", and "yyyy-Www" where weeks start on
// Monday, week 1 is the first with four days of the year, and the days before it belong to the
// last week of the year before (numbered as that year counts it, keyed with this year).
function dateKey(d = new Date()) {
  return `${d.getUTCFullYear()}-${String(d.getUTCMonth() + 1).padStart(2, '0')}-${String(d.getUTCDate()).padStart(2, '0')}`;
}
function weekNumber(y, m, day) {
  const jan1 = Date.UTC(y, 0, 1);
  const dow = (new Date(jan1).getUTCDay() + 6) % 7; // Monday 0
  const firstMonday = jan1 + (dow <= 3 ? -dow : 7 - dow) * 86400000;
  const days = Math.floor((Date.UTC(y, m, day) - firstMonday) / 86400000);
  return days >= 0 ? Math.floor(days / 7) + 1 : weekNumber(y - 1, 11, 31);
}
function weekKey(d = new Date()) {
  return `${d.getUTCFullYear()}-W${String(weekNumber(d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate())).padStart(2, '0')}`;
}

let server;
let browser;
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'docstore-console-'));
const project = 'velquor';
const base = `/v1/projects/${project}/databases/(default)/documents/`;

function cleanup() {
  if (server && server.exitCode === null) server.kill('SIGTERM');
}
process.on('exit', () => { cleanup(); fs.rmSync(dir, { recursive: true, force: true }); });

async function startServer(data, verifier) {
  const log = path.join(dir, 'access.log');
  server = spawn(exe, ['--port', '0', '--data', data, '--log', log, '--rate-limit', '0', '--verify-runs', '--verifier', verifier],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  const lines = await new Promise((resolve, reject) => {
    const t = setTimeout(() => reject(new Error(`the server did not start: ${out}`)), 30000);
    server.stdout.on('data', (d) => {
      out += d;
      if (/admin key is in .+\n/.test(out)) { clearTimeout(t); resolve(out); }
    });
    server.on('exit', (code) => reject(new Error(`the server exited with ${code}: ${out}`)));
  });
  const port = Number(/listening on http:\/\/127\.0\.0\.1:(\d+)/.exec(lines)[1]);
  const keyPath = /admin key is in (.+)\n/.exec(lines)[1];
  return { port, keyPath, log };
}

async function main() {
  fs.mkdirSync(shots, { recursive: true });
  const data = path.join(dir, 'console.db');
  const week = weekKey();
  const day = dateKey();
  const filled = spawnSync(fill, ['--data', data, '--project', project, '--entries', '2000', '--week', week, '--day', day], { encoding: 'utf8' });
  assert.strictEqual(filled.status, 0, `fill failed: ${filled.stderr}${filled.stdout}`);
  // The stand-in verifier: "verify SCORE DEVICE" verifies, anything else is "not a record".
  const { port, keyPath, log } = await startServer(data, verifier);
  const origin = `http://127.0.0.1:${port}`;
  const st = fs.statSync(keyPath);
  assert.strictEqual(st.mode & 0o777, 0o600, 'the admin key file is owner-only');
  const key = fs.readFileSync(keyPath, 'utf8').trim();

  // A few uploads, so that the verification log has something to show.
  const signUp = await (await fetch(`${origin}/v1/accounts:signUp`, { method: 'POST', body: '{"returnSecureToken":true}' })).json();
  const auth = { Authorization: `Bearer ${signUp.idToken}`, 'Content-Type': 'application/json' };
  const device = 'uploader01';
  let r = await fetch(`${origin}${base}devices/${device}?currentDocument.exists=false`, { method: 'PATCH', headers: auth, body: JSON.stringify({ fields: { owner: { stringValue: signUp.localId } } }) });
  assert.strictEqual(r.status, 200, await r.text());
  // A run's document is runs/{device}_{n}, n the FNV-1a 64 of its bytes in decimal.
  const fnv = (text) => {
    let h = 0xcbf29ce484222325n;
    for (const b of Buffer.from(text)) h = ((h ^ BigInt(b)) * 0x100000001b3n) & 0xffffffffffffffffn;
    return h.toString();
  };
  for (const record of ['forged one', `verify 53 ${device}`, 'forged two']) {
    r = await fetch(`${origin}${base}runs/${device}_${fnv(record)}`, { method: 'PATCH', headers: auth, body: JSON.stringify({ fields: { record: { bytesValue: Buffer.from(record).toString('base64') } } }) });
    assert.strictEqual(r.status, record.startsWith('verify') ? 200 : 400, await r.text());
  }

  const executablePath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
  const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
  browser = await chromium.launch({ executablePath, args, headless: true });
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('dialog', (d) => d.accept(d.type() === 'prompt' ? 'impossible scores' : undefined));

  // The board, read-only.
  await page.goto(`${origin}/console`);
  await page.waitForSelector('#board-table tbody tr[data-id]');
  const rows = await page.$$eval('#board-table tbody tr[data-id]', (trs) => trs.map((tr) => ({ id: tr.dataset.id, rank: tr.cells[0].textContent, name: tr.cells[1].textContent })));
  assert.strictEqual(rows.length, 50);
  assert.strictEqual(rows[0].rank, '1');
  assert.match(rows[0].name, /^Pilot\d{7}$/, 'names come from users/');
  const top = rows[0].id;
  // The same order as the game's ranking: collectibles, then high score, descending.
  const rest = await (await fetch(`${origin}${base}leaderboardData`)).json();
  const ranked = rest.documents.map((d) => ({ id: d.name.split('/').pop(), c: Number(d.fields.collectibleCount.integerValue), h: Number(d.fields.highScore.integerValue) }))
    .sort((a, b) => b.c - a.c || b.h - a.h || (a.id < b.id ? -1 : 1));
  assert.deepStrictEqual(rows.map((x) => x.id), ranked.slice(0, 50).map((x) => x.id));
  // Read-only without the key: a player's actions are there but disabled.
  await page.click(`#board-table tbody tr[data-id="${top}"] button`);
  await page.waitForSelector('#player:not([hidden]) table');
  const disabled = await page.$$eval('#player button[data-action]', (bs) => bs.map((b) => b.disabled));
  assert.ok(disabled.length >= 2 && disabled.every((d) => d), `actions disabled before signing in: ${disabled}`);
  await page.screenshot({ path: path.join(shots, 'boards-desktop.png'), fullPage: false });

  // Next page continues the ranks.
  await page.click('#next');
  await page.waitForFunction(() => document.querySelector('#board-table tbody tr[data-id] td').textContent === '51');
  await page.click('#first');
  await page.waitForFunction((id) => document.querySelector('#board-table tbody tr[data-id]').dataset.id === id, top);

  // Refused without the key; the page holds no secret.
  r = await fetch(`${origin}/console/api/delete`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ database: `projects/${project}/databases/(default)`, path: `leaderboardData/${top}` }) });
  assert.strictEqual(r.status, 403, 'an admin request without the key is refused');

  // Sign in.
  await page.fill('#key', 'wrong-key-wrong-key-wrong-key');
  await page.click('#signin-button');
  await page.waitForFunction(() => /refused/.test(document.getElementById('message').textContent));
  await page.fill('#key', key);
  await page.click('#signin-button');
  await page.waitForSelector('#signedin:not([hidden])');
  const cookies = await context.cookies();
  const session = cookies.find((c) => c.name === 'vq_console');
  assert.ok(session, 'a session cookie');
  assert.strictEqual(session.httpOnly, true);
  assert.strictEqual(session.sameSite, 'Strict');
  assert.strictEqual(await page.evaluate(() => document.cookie), '', 'the page script cannot read the session cookie');

  // With the cookie but without the CSRF token: refused.
  r = await fetch(`${origin}/console/api/delete`, { method: 'POST', headers: { 'Content-Type': 'application/json', Cookie: `vq_console=${session.value}` }, body: JSON.stringify({ database: `projects/${project}/databases/(default)`, path: `leaderboardData/${top}` }) });
  assert.strictEqual(r.status, 403, 'an admin request without the CSRF token is refused');
  assert.strictEqual((await fetch(`${origin}${base}leaderboardData/${top}`)).status, 200);

  // The top player's card (opened above) now has its actions; remove the all-time entry.
  assert.ok(await page.$$eval('#player button[data-action]', (bs) => bs.every((b) => !b.disabled)));
  await page.screenshot({ path: path.join(shots, 'player-desktop.png') });
  await page.click('#player >> text=Remove entry');
  await page.waitForFunction(() => /^Removed /.test(document.getElementById('message').textContent));
  await page.waitForFunction((id) => document.querySelector('#board-table tbody tr[data-id]').dataset.id !== id, top);
  const after = await page.$$eval('#board-table tbody tr[data-id]', (trs) => trs.map((tr) => tr.dataset.id));
  assert.ok(!after.includes(top), 'the board no longer holds the entry');
  assert.strictEqual(after[0], rows[1].id);
  assert.strictEqual((await fetch(`${origin}${base}leaderboardData/${top}`)).status, 404, 'the REST answer no longer holds it');
  const list = await (await fetch(`${origin}${base}leaderboardData`)).json();
  assert.ok(!list.documents.some((d) => d.name.endsWith(`/${top}`)));

  // Ban the device.
  await page.click('#player >> text=Ban device');
  await page.waitForSelector('#player .banned');
  const bans = await (await fetch(`${origin}/console/api/bans?database=${encodeURIComponent(`projects/${project}/databases/(default)`)}`)).json();
  assert.deepStrictEqual(bans.bans.map((b) => [b.identity, b.reason]), [[top, 'impossible scores']]);

  // Search by name.
  await page.fill('#search-name', 'Pilot000004');
  await page.click('#search button');
  await page.waitForSelector('#search-results button');
  const found = await page.$$eval('#search-results button', (bs) => bs.map((b) => b.textContent));
  assert.ok(found.length >= 1 && found.every((t) => t.startsWith('Pilot000004')), found.join(', '));

  // Every tab, at desktop and phone widths.
  const tabs = ['boards', 'checks', 'players', 'health'];
  for (const [width, height, label] of [[1280, 860, 'desktop'], [390, 844, 'phone']]) {
    await page.setViewportSize({ width, height });
    for (const tab of tabs) {
      await page.click(`#tabs button[data-tab="${tab}"]`);
      if (tab === 'boards') await page.waitForSelector('#board-table tbody tr[data-id]');
      if (tab === 'checks') await page.waitForSelector('#checks-table tbody tr.refused');
      if (tab === 'players') await page.waitForFunction(() => document.querySelectorAll('#milestone-table tbody tr').length > 0);
      if (tab === 'health') await page.waitForFunction(() => document.getElementById('h-connections').textContent !== '');
      await page.waitForTimeout(300);
      await page.screenshot({ path: path.join(shots, `${tab}-${label}.png`), fullPage: true });
    }
  }
  const checks = await page.$$eval('#checks-table tbody tr', (trs) => trs.map((tr) => tr.cells[3].textContent + ' ' + tr.cells[4].textContent));
  assert.deepStrictEqual(checks.map((c) => c.split(' ')[0]), ['refused', 'verified', 'refused']);
  assert.match(checks[0], /not a record/);
  const summary = await page.textContent('#players-summary');
  assert.match(summary, /^300 players, \d+ sessions, \d+ runs, median run \d+\.\d s/);

  // No secret in the page or the log.
  const html = await page.content();
  assert.ok(!html.includes(key), 'the key is not in the page');
  await new Promise((res) => setTimeout(res, 1200)); // the log is flushed every second
  const logText = fs.readFileSync(log, 'utf8');
  assert.ok(!logText.includes(key), 'the key is not in the log');
  assert.ok(!logText.includes(session.value), 'the session is not in the log');
  assert.match(logText, /console action by operator-\S+ from 127\.0\.0\.1: deleted projects\/velquor\/databases\/\(default\)\/documents\/leaderboardData\//);
  assert.match(logText, /console action by operator-\S+ from 127\.0\.0\.1: banned device /);
  assert.deepStrictEqual(errors, [], 'no script errors in the page');

  await browser.close();
  server.kill('SIGTERM');
  const code = await new Promise((res) => server.on('exit', res));
  assert.strictEqual(code, 0);
  console.log(`console browser test passed; screenshots in ${shots}`);
}

main().catch(async (e) => {
  console.error(e && e.stack ? e.stack : e);
  if (browser) await browser.close().catch(() => {});
  cleanup();
  process.exit(1);
});
