// A small client of Chromium's DevTools protocol over its WebSocket, with no dependencies (the
// Node on these machines has no WebSocket of its own): launch, connect, send, wait for events.
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const {spawn} = require('child_process');

function connect(wsUrl) {
  return new Promise((resolve, reject) => {
    const u = new URL(wsUrl);
    const key = crypto.randomBytes(16).toString('base64');
    const req = http.request({host: u.hostname, port: u.port, path: u.pathname, headers: {
      Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13', 'Sec-WebSocket-Key': key}});
    req.on('error', reject);
    req.on('upgrade', (res, socket) => resolve(new Session(socket)));
    req.end();
  });
}

class Session {
  constructor(socket) {
    this.socket = socket;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = [];
    this.buffer = Buffer.alloc(0);
    this.parts = [];
    socket.on('data', (d) => this.onData(d));
    socket.on('close', () => {
      for (const {reject} of this.pending.values()) reject(new Error('DevTools connection closed'));
      this.pending.clear();
    });
  }
  onData(d) {
    this.buffer = Buffer.concat([this.buffer, d]);
    for (;;) {
      const b = this.buffer;
      if (b.length < 2) return;
      let len = b[1] & 0x7f, off = 2;
      if (len === 126) { if (b.length < 4) return; len = b.readUInt16BE(2); off = 4; }
      else if (len === 127) { if (b.length < 10) return; len = Number(b.readBigUInt64BE(2)); off = 10; }
      if (b.length < off + len) return;
      const fin = (b[0] & 0x80) !== 0, op = b[0] & 0x0f;
      const payload = b.subarray(off, off + len);
      this.buffer = b.subarray(off + len);
      if (op === 0x8) { this.socket.end(); return; }
      if (op === 0x9) { this.frame(0xA, payload); continue; }
      if (op === 0x1 || op === 0x0) {
        this.parts.push(payload);
        if (fin) { const text = Buffer.concat(this.parts).toString('utf8'); this.parts = []; this.onMessage(JSON.parse(text)); }
      }
    }
  }
  frame(op, payload) {
    const mask = crypto.randomBytes(4);
    let head;
    if (payload.length < 126) head = Buffer.from([0x80 | op, 0x80 | payload.length]);
    else if (payload.length < 65536) { head = Buffer.alloc(4); head[0] = 0x80 | op; head[1] = 0x80 | 126; head.writeUInt16BE(payload.length, 2); }
    else { head = Buffer.alloc(10); head[0] = 0x80 | op; head[1] = 0x80 | 127; head.writeBigUInt64BE(BigInt(payload.length), 2); }
    const body = Buffer.alloc(payload.length);
    for (let i = 0; i < payload.length; i++) body[i] = payload[i] ^ mask[i & 3];
    this.socket.write(Buffer.concat([head, mask, body]));
  }
  onMessage(m) {
    if (m.id && this.pending.has(m.id)) {
      const {resolve, reject, method} = this.pending.get(m.id);
      this.pending.delete(m.id);
      if (m.error) reject(new Error(method + ': ' + m.error.message)); else resolve(m.result);
      return;
    }
    for (const l of this.listeners.slice()) l(m);
  }
  send(method, params = {}) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, {resolve, reject, method});
      this.frame(0x1, Buffer.from(JSON.stringify({id, method, params})));
    });
  }
  on(fn) { this.listeners.push(fn); }
  close() { try { this.frame(0x8, Buffer.alloc(0)); } catch (e) { /* already gone */ } this.socket.destroy(); }
}

function getJson(port, p) {
  return new Promise((resolve, reject) => {
    http.get({host: '127.0.0.1', port, path: p}, (res) => {
      let s = '';
      res.on('data', (d) => (s += d));
      res.on('end', () => { try { resolve(JSON.parse(s)); } catch (e) { reject(e); } });
    }).on('error', reject);
  });
}

// Starts headless Chromium on a fresh profile; resolves with {proc, port, profile, kill()}.
function launch(chromium, extraArgs = []) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'velquor-chromium-'));
  const args = ['--headless=new', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--remote-debugging-port=0',
    '--remote-debugging-address=127.0.0.1', '--user-data-dir=' + profile, '--no-first-run', '--no-default-browser-check',
    '--disable-background-networking', '--disable-component-update', '--autoplay-policy=user-gesture-required', ...extraArgs];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const proc = spawn(chromium, args, {stdio: ['ignore', 'ignore', 'pipe']});
  return new Promise((resolve, reject) => {
    let err = '';
    const timer = setTimeout(() => reject(new Error('Chromium did not start: ' + err.slice(-2000))), 30000);
    proc.stderr.on('data', (d) => {
      err += d;
      const m = /DevTools listening on ws:\/\/127\.0\.0\.1:(\d+)\//.exec(err);
      if (m) {
        clearTimeout(timer);
        resolve({proc, port: Number(m[1]), profile, kill() {
          proc.kill('SIGKILL');
          // Chromium's helpers may still be writing into the profile for a moment.
          for (let i = 0; i < 20; i++) {
            try { fs.rmSync(profile, {recursive: true, force: true}); return; } catch (e) { require('child_process').execFileSync('sleep', ['0.1']); }
          }
        }});
      }
    });
    proc.on('exit', (code) => { clearTimeout(timer); reject(new Error('Chromium exited (' + code + '): ' + err.slice(-2000))); });
  });
}

async function openPage(browser) {
  const targets = await getJson(browser.port, '/json/list');
  const page = targets.find((t) => t.type === 'page');
  if (!page) throw new Error('Chromium has no page target');
  return connect(page.webSocketDebuggerUrl);
}

module.exports = {launch, openPage};
