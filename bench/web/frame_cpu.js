// The drawn frame of the browser build in headless Chromium with SwiftShader's WebGL 2 (a machine
// without a GPU, as bench/render/window_frame.sh measures the desktop build on Mesa's llvmpipe):
// CPU of every Chromium process (page, GPU process, browser) per frame, frames per second, the
// main loop's own time per frame, and the time to the first frame.
//
//   node bench/web/frame_cpu.js --site build-web --chromium /usr/bin/chromium [--sizes 540x960,1280x720]
//        [--scenes menu,run] [--seconds 8]
//
// Each case loads the page in a fresh profile at that window size (device pixel ratio 1, so the
// drawing buffer is the size given), lets it settle, then counts frames and CPU over --seconds.
'use strict';
const fs = require('fs');
const path = require('path');
const {spawn} = require('child_process');
const {launch, openPage} = require('../../tests/web/cdp');
const {decodePng} = require('../../tests/web/png');
const {findNavy, findPlay, tap} = require('../../tests/web/screen');

const args = {sizes: '540x960,1280x720', scenes: 'menu,run', seconds: '8'};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
if (!args.site || !args.chromium) {
  console.error('usage: frame_cpu.js --site DIR --chromium PATH [--sizes WxH,...] [--scenes menu,run] [--seconds N]');
  process.exit(2);
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ticks = 100;  // clock ticks per second of /proc/<pid>/stat (USER_HZ)

// User + system CPU seconds of a process and all its descendants.
function treeCpu(root) {
  const parent = new Map(), cpu = new Map();
  for (const pid of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      const stat = fs.readFileSync('/proc/' + pid + '/stat', 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parent.set(pid, f[1]);
      cpu.set(pid, (Number(f[11]) + Number(f[12])) / ticks);
    } catch (e) { /* gone meanwhile */ }
  }
  let sum = 0;
  for (const [pid, c] of cpu) {
    for (let p = pid; p && p !== '0' && p !== '1'; p = parent.get(p)) if (p === String(root)) { sum += c; break; }
  }
  return sum;
}

function serve(site) {
  const p = spawn('python3', [path.join(__dirname, '..', '..', 'tools', 'web', 'serve.py'), '--port', '0', '--root', site],
    {stdio: ['ignore', 'pipe', 'inherit']});
  return new Promise((resolve, reject) => {
    let out = '';
    p.stdout.on('data', (d) => {
      out += d;
      const m = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(out);
      if (m) resolve({proc: p, origin: 'http://127.0.0.1:' + m[1]});
    });
    p.on('exit', (c) => reject(new Error('the page server ended (' + c + ')')));
  });
}

async function evaluate(page, expr) {
  const r = await page.send('Runtime.evaluate', {expression: expr, returnByValue: true});
  if (r.exceptionDetails) throw new Error('page: ' + r.exceptionDetails.text);
  return r.result.value;
}
async function waitFor(what, fn, ms) {
  const end = Date.now() + ms;
  for (;;) {
    if (await fn()) return;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await sleep(100);
  }
}
const grab = async (page) => decodePng(Buffer.from((await page.send('Page.captureScreenshot', {format: 'png'})).data, 'base64'));
const median = (a) => { const s = a.slice().sort((x, y) => x - y); return s[Math.floor(s.length / 2)]; };

async function measure(server, size, scene) {
  const [w, h] = size.split('x').map(Number);
  const browser = await launch(args.chromium, ['--window-size=' + w + ',' + h]);
  try {
    const page = await openPage(browser);
    const log = [];
    page.on((m) => {
      if (m.method === 'Runtime.consoleAPICalled') log.push(m.params.args.map((a) => String(a.value)).join(' '));
    });
    await page.send('Runtime.enable');
    await page.send('Page.enable');
    await page.send('Emulation.setDeviceMetricsOverride', {width: w, height: h, deviceScaleFactor: 1, mobile: false});
    await page.send('Page.navigate', {url: server.origin + '/'});
    await waitFor('60 frames', async () => (await evaluate(page, 'window.Module && Module.vqFrames ? Module.vqFrames() : 0')) >= 60, 120000);
    const firstFrameMs = await evaluate(page, 'Module.vqFirstFrameAt');
    if (scene === 'run') {
      // The first start's daily reward (CLAIM, then its close box), then PLAY; the lesson is skipped.
      for (let press = 0; press < 5 && !log.some((l) => /StartGame/.test(l)); press++) {
        const img = await grab(page);
        const target = press === 1 ? findNavy(img) : findPlay(img);
        if (target) await tap(page, target.x, target.y, false);
        await sleep(1500);
      }
      if (!log.some((l) => /StartGame/.test(l))) throw new Error('the run did not start');
      await sleep(1500);
      const skip = findNavy(await grab(page));
      if (skip) await tap(page, skip.x, skip.y, false);
    }
    await sleep(2000);
    const f0 = await evaluate(page, 'Module.vqFrames()'), c0 = treeCpu(browser.proc.pid), t0 = Date.now();
    await sleep(Number(args.seconds) * 1000);
    const f1 = await evaluate(page, 'Module.vqFrames()'), c1 = treeCpu(browser.proc.pid), t1 = Date.now();
    const n = f1 - f0;
    const loopMs = await evaluate(page, 'Module.vqLoopMs.slice(-' + Math.max(1, n) + ')');
    page.close();
    return {size, scene, frames: n, cpuMsPerFrame: (c1 - c0) * 1000 / n, fps: n * 1000 / (t1 - t0), loopMs: median(loopMs), firstFrameMs};
  } finally {
    browser.kill();
  }
}

(async () => {
  const server = await serve(args.site);
  try {
    console.log('size       scene  cpu ms/frame      fps  loop ms/frame  first frame ms');
    for (const size of args.sizes.split(','))
      for (const scene of args.scenes.split(',')) {
        const r = await measure(server, size, scene);
        console.log(`${r.size.padEnd(10)} ${r.scene.padEnd(5)} ${r.cpuMsPerFrame.toFixed(1).padStart(13)} ${r.fps.toFixed(1).padStart(8)} ` +
          `${r.loopMs.toFixed(1).padStart(14)} ${String(Math.round(r.firstFrameMs)).padStart(15)}`);
      }
  } finally {
    server.proc.kill();
  }
})().catch((e) => { console.error(e.stack || String(e)); process.exit(1); });
