// Plays the browser build in headless Chromium (SwiftShader's WebGL 2), as a phone and as a
// desktop: the menu is drawn, a tap on PLAY and swipes start a run that ends and sets a high score,
// the score survives a reload (IndexedDB), and the page logs no error. With --docstore (the
// velquor-docstore program) it starts that server on loopback, allowing the page's origin, and the
// run's score must reach its board. Screenshots and figures go to --out.
//
//   node browser-test.js --site build-web --chromium /usr/bin/chromium --out DIR [--docstore PROGRAM]
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const {spawn} = require('child_process');
const {launch, openPage} = require('./cdp');
const {decodePng} = require('./png');
const {describe, findNavy, findPlay, tap} = require('./screen');

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
if (!args.site || !args.chromium || !args.out) {
  console.error('usage: browser-test.js --site DIR --chromium PATH --out DIR [--docstore PROGRAM]');
  process.exit(2);
}
fs.mkdirSync(args.out, {recursive: true});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let failures = 0;
function check(ok, what) {
  console.log((ok ? 'ok   ' : 'FAIL ') + what);
  if (!ok) failures++;
  return ok;
}

function serve(site) {
  const script = path.join(__dirname, '..', '..', 'tools', 'web', 'serve.py');
  const p = spawn('python3', [script, '--port', '0', '--root', site], {stdio: ['ignore', 'pipe', 'inherit']});
  return new Promise((resolve, reject) => {
    let out = '';
    p.stdout.on('data', (d) => {
      out += d;
      const m = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(out);
      if (m) resolve({proc: p, origin: 'http://127.0.0.1:' + m[1]});
    });
    p.on('exit', (c) => reject(new Error('the page server ended (' + c + '): ' + out)));
  });
}

// The current page's log lines, printed when a step fails.
let pageLog = [];

// velquor-docstore on a free loopback port with a store of its own, answering the page's origin.
function startDocstore(program, origin) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velquor-web-docstore-'));
  const p = spawn(program, ['--host', '127.0.0.1', '--port', '0', '--data', path.join(dir, 'store.db'), '--cors-origin', origin,
    '--log', path.join(dir, 'access.log')], {stdio: ['ignore', 'pipe', 'inherit']});
  return new Promise((resolve, reject) => {
    let out = '';
    p.stdout.on('data', (d) => {
      out += d;
      const m = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(out);
      if (m) resolve({proc: p, url: m[1], dir});
    });
    p.on('exit', (c) => reject(new Error('velquor-docstore ended (' + c + '): ' + out)));
  });
}

// The all-time board as the server's REST interface lists it to a signed-in client.
async function boardEntries(url) {
  const sign = await fetch(url + '/v1/accounts:signUp', {method: 'POST', headers: {'Content-Type': 'application/json'},
    body: JSON.stringify({returnSecureToken: true})});
  if (!sign.ok) throw new Error('sign-up on the docstore: HTTP ' + sign.status);
  const token = (await sign.json()).idToken;
  const r = await fetch(url + '/v1/projects/velquor-game/databases/(default)/documents/leaderboardData',
    {headers: {Authorization: 'Bearer ' + token}});
  if (!r.ok) throw new Error('listing the board: HTTP ' + r.status + ' ' + (await r.text()));
  return ((await r.json()).documents || []).map((d) => ({
    uid: d.name.split('/').pop(),
    highScore: Number(d.fields.highScore && d.fields.highScore.integerValue),
  }));
}

// The page's log, and every error it reports (console errors, uncaught exceptions, failed loads).
function watch(page) {
  const log = [], errors = [];
  pageLog = log;
  page.on((m) => {
    if (m.method === 'Runtime.consoleAPICalled') {
      const text = m.params.args.map((a) => (a.value !== undefined ? String(a.value) : a.description || '')).join(' ');
      log.push(text);
      if (m.params.type === 'error' || m.params.type === 'assert') errors.push('console: ' + text);
    } else if (m.method === 'Runtime.exceptionThrown') {
      const d = m.params.exceptionDetails;
      errors.push('exception: ' + ((d.exception && d.exception.description) || d.text));
    } else if (m.method === 'Log.entryAdded' && m.params.entry.level === 'error') {
      errors.push('browser: ' + m.params.entry.text + (m.params.entry.url ? ' (' + m.params.entry.url + ')' : ''));
    }
  });
  return {log, errors};
}

async function evaluate(page, expr) {
  const r = await page.send('Runtime.evaluate', {expression: expr, returnByValue: true, awaitPromise: true});
  if (r.exceptionDetails) throw new Error('page: ' + (r.exceptionDetails.exception ? r.exceptionDetails.exception.description : r.exceptionDetails.text));
  return r.result.value;
}

async function waitFor(what, fn, timeoutMs) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await sleep(100);
  }
}

// Page.reload answers before the old document is gone: wait for frames of the new one.
async function reload(page, what) {
  await evaluate(page, 'window.vqOldDocument = true');
  await page.send('Page.reload', {ignoreCache: true});
  const fresh = '!window.vqOldDocument && !!window.Module && !!Module.vqFrames && Module.vqFrames() >= 30';
  // (an evaluation that meets the navigation half-way fails: that is "not yet")
  await waitFor(what, () => evaluate(page, fresh).catch(() => false), 60000);
}

const frames = (page) => evaluate(page, 'window.Module && Module.vqFrames ? Module.vqFrames() : 0');

async function screenshot(page, file) {
  const r = await page.send('Page.captureScreenshot', {format: 'png'});
  const buf = Buffer.from(r.data, 'base64');
  fs.writeFileSync(path.join(args.out, file), buf);
  return decodePng(buf);
}

async function swipe(page, x0, y0, x1, y1) {
  await page.send('Input.dispatchTouchEvent', {type: 'touchStart', touchPoints: [{x: x0, y: y0}]});
  for (let i = 1; i <= 6; i++) {
    await sleep(16);
    await page.send('Input.dispatchTouchEvent', {type: 'touchMove', touchPoints: [{x: x0 + ((x1 - x0) * i) / 6, y: y0 + ((y1 - y0) * i) / 6}]});
  }
  await page.send('Input.dispatchTouchEvent', {type: 'touchEnd', touchPoints: []});
  await sleep(250);
}

// The high score in the saved preferences of the page's data folder (IndexedDB-backed /data).
const savedHighScore = (page) => evaluate(page, `(() => {
  try {
    const j = JSON.parse(Module.FS.readFile('/data/prefs.json', {encoding: 'utf8'}));
    const e = j.values && j.values.HighScore;
    return e ? Number(e.value) : 0;
  } catch (e) { return 0; }
})()`);

// The same, as IndexedDB holds it (emscripten's IDBFS: database "/data", store "FILE_DATA").
const indexedDbHighScore = (page) => evaluate(page, `new Promise((resolve) => {
  const open = indexedDB.open('/data');
  open.onerror = () => resolve(-1);
  open.onsuccess = () => {
    const get = open.result.transaction(['FILE_DATA'], 'readonly').objectStore('FILE_DATA').get('/data/prefs.json');
    get.onerror = () => resolve(-1);
    get.onsuccess = () => {
      try {
        const j = JSON.parse(new TextDecoder().decode(get.result.contents));
        resolve(j.values && j.values.HighScore ? Number(j.values.HighScore.value) : 0);
      } catch (e) { resolve(-1); }
    };
  };
})`);

const median = (a) => { const s = a.slice().sort((x, y) => x - y); return s.length ? s[Math.floor(s.length / 2)] : NaN; };

async function main() {
  const server = await serve(args.site);
  const docstore = args.docstore ? await startDocstore(args.docstore, server.origin) : null;
  const browser = await launch(args.chromium);
  const figures = {};
  try {
    const page = await openPage(browser);
    const seen = watch(page);
    await page.send('Runtime.enable');
    await page.send('Log.enable');
    await page.send('Page.enable');
    const query = docstore ? '?docstore=' + encodeURIComponent(docstore.url) : '';
    const url = server.origin + '/' + query;

    // A phone held upright: 360 × 640 CSS pixels at a device pixel ratio of 2, touch only.
    await page.send('Emulation.setDeviceMetricsOverride', {width: 360, height: 640, deviceScaleFactor: 2, mobile: true});
    await page.send('Emulation.setTouchEmulationEnabled', {enabled: true, maxTouchPoints: 5});
    await page.send('Page.navigate', {url});
    await waitFor('the first frame', async () => (await frames(page)) >= 1, 60000);
    figures.firstFrameMs = Math.round(await evaluate(page, 'Module.vqFirstFrameAt'));
    await waitFor('60 frames', async () => (await frames(page)) >= 60, 60000);
    const canvas = await evaluate(page, '[Module.canvas.width, Module.canvas.height]');
    check(canvas[0] === 720 && canvas[1] === 1280, 'the canvas is the window times the pixel ratio: ' + canvas.join('x'));
    let shot = await screenshot(page, 'menu-360x640.png');
    let d = describe(shot);
    check(d.colours > 40 && d.bright > 50, `the menu is drawn at 360x640 (${d.colours} colours, ${d.bright} bright samples)`);
    // A first start shows the daily reward over the menu: its CLAIM (the screen's teal action),
    // then its close box (a navy square), then PLAY.
    let started = false;
    for (let press = 0; press < 5 && !started; press++) {
      const img = press ? await screenshot(page, `menu-360x640-${press}.png`) : shot;
      const target = press === 1 ? findNavy(img) : findPlay(img);
      if (!target) continue;
      await tap(page, target.x / 2, target.y / 2, true);  // screenshot pixels are device pixels
      try {
        await waitFor('the run to start', async () => seen.log.some((l) => /StartGame/.test(l)), 2500);
        started = true;
      } catch (e) { /* the panel took the tap */ }
    }
    if (!check(started, 'a tap on PLAY starts a run')) throw new Error('no run started');
    check((await evaluate(page, 'Module.vqAudioState()')) === 'running', 'the sound started with the first touch');
    const before = await frames(page);
    // The first run teaches the swipes one at a time: left, right, up; each waits for its own.
    for (const [x0, y0, x1, y1] of [[180, 420, 60, 420], [180, 420, 300, 420], [180, 460, 180, 300]]) {
      await sleep(1200);
      await swipe(page, x0, y0, x1, y1);
    }
    await sleep(1500);
    await screenshot(page, 'run-360x640.png');
    // Whatever of the lesson is left (it waits for exact swipes) is skipped with its navy button.
    const skip = findNavy(await screenshot(page, 'lesson-left.png'));
    if (skip) await tap(page, skip.x / 2, skip.y / 2, true);
    check((await frames(page)) > before + 20, 'the run goes on through the swipes');
    const loopMs = await evaluate(page, 'Module.vqLoopMs.slice(-300)');
    figures.loopMsMedian360 = +median(loopMs).toFixed(2);

    // The run ends by itself (no more steering); its score becomes the high score and is stored.
    await waitFor('the run to end', async () => seen.log.some((l) => /game_over/.test(l)), 180000);
    const high = await waitFor('a stored high score', () => savedHighScore(page), 10000);
    check(high > 0, 'the run set a high score: ' + high);
    // The page writes the data folder back to IndexedDB shortly after each save: the stored copy
    // itself holds the score before the page goes.
    await waitFor('the high score in IndexedDB', async () => (await indexedDbHighScore(page)) === high, 5000);

    // A reload reads the data folder back from IndexedDB.
    seen.log.length = 0;
    await reload(page, 'frames after the reload');
    const after = await savedHighScore(page);
    check(after === high, 'the high score survives a reload: ' + after);
    // ... and the game itself read it back at its start, not only the file system.
    const loaded = seen.log.map((l) => /Game Start - Loaded High Score: (\d+)/.exec(l)).find((m) => m);
    check(!!loaded && Number(loaded[1]) === high, 'the game starts with the stored high score: ' + (loaded ? loaded[1] : 'nothing logged'));
    if (after !== high) console.log(seen.log.filter((l) => /pref|data|storage|corrupt/i.test(l)).join('\n'));
    if (docstore) {
      // The started game sends the player's record to the board: the high score reaches it.
      let entries = [];
      try {
        await waitFor('the board entry', async () => {
          entries = await boardEntries(docstore.url);
          return entries.some((e) => e.highScore === high);
        }, 20000);
      } catch (e) { /* reported below */ }
      check(entries.some((e) => e.highScore === high), 'the high score reached the board: ' + JSON.stringify(entries));
    }

    // A desktop window: 1280 × 720 at a ratio of 1, mouse and keys.
    await page.send('Emulation.setTouchEmulationEnabled', {enabled: false});
    await page.send('Emulation.setDeviceMetricsOverride', {width: 1280, height: 720, deviceScaleFactor: 1, mobile: false});
    await reload(page, 'the first landscape frames');
    await waitFor('60 landscape frames', async () => (await frames(page)) >= 60, 60000);
    const canvas2 = await evaluate(page, '[Module.canvas.width, Module.canvas.height]');
    check(canvas2[0] === 1280 && canvas2[1] === 720, 'the canvas follows the window: ' + canvas2.join('x'));
    shot = await screenshot(page, 'menu-1280x720.png');
    d = describe(shot);
    check(d.colours > 40 && d.bright > 50, `the menu is drawn at 1280x720 (${d.colours} colours, ${d.bright} bright samples)`);
    const play2 = findPlay(shot);
    if (check(!!play2, 'the PLAY button is on the landscape screen')) {
      seen.log.length = 0;
      await tap(page, play2.x, play2.y, false);
      await waitFor('the run to start with a click', async () => seen.log.some((l) => /StartGame/.test(l)), 10000);
      check(true, 'a click on PLAY starts a run');
      for (const key of ['ArrowLeft', 'ArrowRight', 'ArrowUp']) {
        await page.send('Input.dispatchKeyEvent', {type: 'keyDown', key, code: key, windowsVirtualKeyCode: {ArrowLeft: 37, ArrowUp: 38, ArrowRight: 39}[key]});
        await sleep(50);
        await page.send('Input.dispatchKeyEvent', {type: 'keyUp', key, code: key, windowsVirtualKeyCode: {ArrowLeft: 37, ArrowUp: 38, ArrowRight: 39}[key]});
        await sleep(200);
      }
      await sleep(1500);
      await screenshot(page, 'run-1280x720.png');
      figures.loopMsMedian1280 = +median(await evaluate(page, 'Module.vqLoopMs.slice(-300)')).toFixed(2);
    }
    // Offline play is no fault: the page's console holds no error at all.
    const errors = seen.errors;
    check(errors.length === 0, 'the page logged no error' + (errors.length ? ':\n  ' + errors.join('\n  ') : ''));
    page.close();
  } finally {
    browser.kill();
    server.proc.kill();
    if (docstore) {
      docstore.proc.kill();
      fs.rmSync(docstore.dir, {recursive: true, force: true});
    }
  }
  fs.writeFileSync(path.join(args.out, 'figures.json'), JSON.stringify(figures, null, 2) + '\n');
  console.log('figures: ' + JSON.stringify(figures));
  if (failures) {
    console.log(failures + ' check(s) failed');
    process.exit(1);
  }
}

main().catch((e) => {
  console.error('FAIL ' + (e.stack || e));
  if (pageLog.length) console.error('the last lines the page logged:\n  ' + pageLog.slice(-25).join('\n  '));
  process.exit(1);
});
