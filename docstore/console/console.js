// The operator's console for the game's leaderboard. What the game's documents mean lives here:
// which collections are the boards, how they rank, which events are sessions and runs. The server's
// admin API only pages, finds, reads and summarises documents.
'use strict';

const GAME = {
  boards: {
    all: { label: 'All time', collection: () => 'leaderboardData' },
    week: { label: 'This week', prefix: 'weeklyLeaderboard/', suffix: '/collectibles', current: weekKey },
    day: { label: 'Today', prefix: 'dailyLeaderboard/', suffix: '/collectibles', current: dateKey },
  },
  // The game ranks by shards (collectibles) first, then by high score.
  order: 'collectibleCount desc,highScore desc',
  names: { collection: 'users', field: 'userName' },
  verifiedRuns: 'verifiedRuns',
  verifiedBest: 'verifiedBest',
  // The game's analytics events (analytics/{deviceId}_{event}_{ms}_{n}).
  events: {
    collection: 'analytics', sessions: 'app_open', runs: 'game_over', length: 'survival_time', milestone: 'score',
    thresholds: [6, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 150, 200, 250, 300, 350, 400, 450, 500, 600, 700, 800, 900, 1000],
  },
  pageSize: 50,
};

const state = { database: '', csrf: '', who: '', board: 'all', period: '', tokens: [null], page: 0, timers: [], charts: {} };
const $ = (id) => document.getElementById(id);

// ---------------------------------------------------------------- dates as the game keys its boards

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

// ---------------------------------------------------------------- talking to the server

async function api(name, params = {}, body = undefined) {
  const q = new URLSearchParams(params).toString();
  const init = { credentials: 'same-origin', headers: {} };
  if (body !== undefined) {
    init.method = 'POST';
    init.headers['Content-Type'] = 'application/json';
    if (state.csrf) init.headers['X-CSRF-Token'] = state.csrf;
    init.body = JSON.stringify(body);
  }
  const r = await fetch(`/console/api/${name}${q ? '?' + q : ''}`, init);
  const text = await r.text();
  let j = {};
  try { j = text ? JSON.parse(text) : {}; } catch (e) { j = {}; }
  if (!r.ok) throw new Error((j.error && j.error.message) || `${r.status} ${r.statusText}`);
  return j;
}

function say(text, error = false) {
  const m = $('message');
  m.textContent = text;
  m.className = error ? 'error' : '';
}

function fieldValue(doc, name) {
  const v = doc && doc.fields && doc.fields[name];
  if (!v) return undefined;
  if ('integerValue' in v) return Number(v.integerValue);
  if ('doubleValue' in v) return v.doubleValue;
  if ('stringValue' in v) return v.stringValue;
  if ('timestampValue' in v) return v.timestampValue;
  return undefined;
}

function cell(tr, text, cls) {
  const td = document.createElement('td');
  td.textContent = text === undefined || text === null ? '' : String(text);
  if (cls) td.className = cls;
  tr.appendChild(td);
  return td;
}

// An action button: enabled only while signed in. `plain`: a button that only reads.
function button(text, onClick, cls, plain = false) {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = text;
  if (cls) b.className = cls;
  if (!plain) {
    b.disabled = !state.csrf;
    b.dataset.action = '1';
  }
  b.addEventListener('click', onClick);
  return b;
}

function when(ms) {
  const d = new Date(ms);
  return d.toISOString().replace('T', ' ').slice(0, 19);
}

function shortTime(iso) {
  return iso ? iso.replace('T', ' ').slice(0, 16) : '';
}

function bytes(n) {
  if (n >= 1 << 30) return (n / (1 << 30)).toFixed(1) + ' GiB';
  if (n >= 1 << 20) return (n / (1 << 20)).toFixed(1) + ' MiB';
  if (n >= 1 << 10) return (n / (1 << 10)).toFixed(0) + ' KiB';
  return n + ' B';
}

// ---------------------------------------------------------------- sign-in

function showSession() {
  $('signin').hidden = !!state.csrf;
  $('signedin').hidden = !state.csrf;
  $('who').textContent = state.csrf ? `Signed in (${state.who})` : '';
  document.querySelectorAll('button[data-action]').forEach((b) => { b.disabled = !state.csrf; });
}

async function signIn(ev) {
  ev.preventDefault();
  const key = $('key').value;
  $('key').value = '';
  try {
    const j = await api('signin', {}, { key });
    state.csrf = j.csrf;
    state.who = j.who;
    say('Signed in: actions are enabled.');
  } catch (e) {
    say(`Sign-in refused: ${e.message}`, true);
  }
  showSession();
}

async function signOut() {
  try { await api('signout', {}, {}); } catch (e) { /* the session may have ended already */ }
  state.csrf = '';
  state.who = '';
  showSession();
  say('Signed out: the console is read-only.');
}

// ---------------------------------------------------------------- boards

function boardCollection() {
  const b = GAME.boards[state.board];
  return b.collection ? b.collection() : b.prefix + state.period + b.suffix;
}

async function loadPeriods() {
  const b = GAME.boards[state.board];
  const sel = $('period');
  sel.replaceChildren();
  sel.hidden = !b.prefix;
  if (!b.prefix) return;
  const j = await api('parents', { database: state.database, prefix: b.prefix });
  const keys = j.collections.filter((c) => c.endsWith(b.suffix)).map((c) => c.slice(b.prefix.length, -b.suffix.length));
  const current = b.current();
  if (!keys.includes(current)) keys.push(current);
  keys.sort().reverse();
  for (const k of keys) {
    const o = document.createElement('option');
    o.value = k;
    o.textContent = k === current ? `${k} (now)` : k;
    sel.appendChild(o);
  }
  state.period = current;
  sel.value = current;
}

async function names(ids) {
  if (!ids.length) return {};
  const j = await api('get', {}, { database: state.database, paths: ids.map((id) => `${GAME.names.collection}/${id}`) });
  const out = {};
  j.documents.forEach((d, i) => { out[ids[i]] = d.missing ? '' : fieldValue(d, GAME.names.field); });
  return out;
}

async function loadBoard() {
  const t0 = performance.now();
  const params = { database: state.database, collection: boardCollection(), order: GAME.order, pageSize: GAME.pageSize };
  const token = state.tokens[state.page];
  if (token) params.pageToken = token;
  const j = await api('page', params);
  const docs = j.documents;
  state.tokens[state.page + 1] = j.nextPageToken || undefined;
  const who = await names(docs.map((d) => d.id));
  const body = $('board-table').tBodies[0];
  body.replaceChildren();
  for (const d of docs) {
    const tr = document.createElement('tr');
    tr.dataset.id = d.id;
    cell(tr, d.rank, 'num');
    const name = cell(tr, who[d.id] || '(no name)');
    name.className = 'name';
    cell(tr, fieldValue(d, 'collectibleCount'), 'num');
    cell(tr, fieldValue(d, 'highScore'), 'num');
    const dev = cell(tr, d.id.length > 14 ? d.id.slice(0, 12) + '…' : d.id);
    dev.title = d.id;
    cell(tr, shortTime(d.updateTime), 'hide-narrow');
    const act = document.createElement('td');
    act.appendChild(button('Open', () => openPlayer(d.id), '', true));
    tr.appendChild(act);
    body.appendChild(tr);
  }
  if (!docs.length) {
    const tr = document.createElement('tr');
    const td = cell(tr, 'No entries on this board.');
    td.colSpan = 7;
    body.appendChild(tr);
  }
  $('page-info').textContent = docs.length ? `ranks ${docs[0].rank}–${docs[docs.length - 1].rank}` : '';
  $('prev').disabled = state.page === 0;
  $('first').disabled = state.page === 0;
  $('next').disabled = !j.nextPageToken;
  say(`${GAME.boards[state.board].label}: ${docs.length} rows in ${Math.round(performance.now() - t0)} ms`);
}

async function reloadBoard(resetPage = true) {
  if (resetPage) { state.tokens = [null]; state.page = 0; }
  try { await loadBoard(); } catch (e) { say(`The board could not be read: ${e.message}`, true); }
}

async function search(ev) {
  ev.preventDefault();
  const prefix = $('search-name').value.trim();
  const list = $('search-results');
  list.replaceChildren();
  if (!prefix) return;
  try {
    const j = await api('search', { database: state.database, collection: GAME.names.collection, field: GAME.names.field, prefix, limit: 20 });
    if (!j.documents.length) say(`Nobody's name starts with "${prefix}".`);
    for (const d of j.documents) {
      const li = document.createElement('li');
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = `${fieldValue(d, GAME.names.field)} · ${d.id.slice(0, 10)}`;
      b.addEventListener('click', () => openPlayer(d.id));
      li.appendChild(b);
      list.appendChild(li);
    }
  } catch (e) {
    say(`Search failed: ${e.message}`, true);
  }
}

async function openPlayer(id) {
  const card = $('player');
  card.hidden = false;
  card.replaceChildren();
  const h = document.createElement('h3');
  card.appendChild(h);
  try {
    const [who, bans, best, runs] = await Promise.all([
      names([id]),
      api('bans', { database: state.database }),
      api('get', {}, { database: state.database, paths: [`${GAME.verifiedBest}/${id}`] }),
      api('list', { database: state.database, collection: GAME.verifiedRuns, prefix: `${id}_`, limit: 20 }),
    ]);
    h.textContent = `${who[id] || '(no name)'} — device ${id}`;
    const ban = bans.bans.find((b) => b.identity === id);
    if (ban) {
      const p = document.createElement('p');
      p.className = 'banned';
      p.textContent = `Banned by ${ban.by} on ${when(ban.unixMillis)}: ${ban.reason}`;
      card.appendChild(p);
    }
    const table = document.createElement('table');
    const head = document.createElement('tr');
    ['Board', 'Rank', 'Shards', 'Best', ''].forEach((t) => { const th = document.createElement('th'); th.textContent = t; head.appendChild(th); });
    table.appendChild(head);
    for (const key of Object.keys(GAME.boards)) {
      const b = GAME.boards[key];
      const collection = b.collection ? b.collection() : b.prefix + (key === state.board ? state.period : b.current()) + b.suffix;
      const r = await api('rank', { database: state.database, collection, order: GAME.order, id });
      const tr = document.createElement('tr');
      cell(tr, `${b.label}${b.collection ? '' : ' (' + collection.split('/')[1] + ')'}`);
      if (!r.found) { cell(tr, '—'); cell(tr, ''); cell(tr, ''); cell(tr, ''); table.appendChild(tr); continue; }
      cell(tr, r.rank, 'num');
      cell(tr, fieldValue(r.document, 'collectibleCount'), 'num');
      cell(tr, fieldValue(r.document, 'highScore'), 'num');
      const td = document.createElement('td');
      td.appendChild(button('Remove entry', () => removeEntry(collection, id), 'danger'));
      tr.appendChild(td);
      table.appendChild(tr);
    }
    const wrap = document.createElement('div');
    wrap.className = 'scroll';
    wrap.appendChild(table);
    card.appendChild(wrap);
    const bestDoc = best.documents[0];
    const p = document.createElement('p');
    p.textContent = bestDoc && !bestDoc.missing
      ? `Best verified run: score ${fieldValue(bestDoc, 'score')}, ${Number(fieldValue(bestDoc, 'runTime')).toFixed(1)} s, verified ${shortTime(fieldValue(bestDoc, 'verifiedAt'))}`
      : 'No verified run.';
    card.appendChild(p);
    if (runs.documents.length) {
      const rt = document.createElement('table');
      const rh = document.createElement('tr');
      ['Verified run', 'Score', 'Run time', 'Shards', 'Verified'].forEach((t) => { const th = document.createElement('th'); th.textContent = t; rh.appendChild(th); });
      rt.appendChild(rh);
      for (const d of runs.documents) {
        const tr = document.createElement('tr');
        cell(tr, d.id.slice(id.length + 1));
        cell(tr, fieldValue(d, 'score'), 'num');
        cell(tr, Number(fieldValue(d, 'runTime')).toFixed(1) + ' s', 'num');
        cell(tr, fieldValue(d, 'collectibles'), 'num');
        cell(tr, shortTime(fieldValue(d, 'verifiedAt')));
        rt.appendChild(tr);
      }
      const w = document.createElement('div');
      w.className = 'scroll';
      w.appendChild(rt);
      card.appendChild(w);
    }
    const actions = document.createElement('div');
    actions.className = 'actions';
    if (ban) actions.appendChild(button('Unban device', () => unban(id)));
    else actions.appendChild(button('Ban device', () => banDevice(id), 'danger'));
    const close = document.createElement('button');
    close.type = 'button';
    close.textContent = 'Close';
    close.addEventListener('click', () => { card.hidden = true; });
    actions.appendChild(close);
    card.appendChild(actions);
  } catch (e) {
    h.textContent = `Device ${id}`;
    say(`The player could not be read: ${e.message}`, true);
  }
}

async function removeEntry(collection, id) {
  if (!window.confirm(`Remove ${id} from ${collection}?`)) return;
  try {
    await api('delete', {}, { database: state.database, path: `${collection}/${id}` });
    await reloadBoard(false);
    await openPlayer(id);
    say(`Removed ${id} from ${collection}.`);
  } catch (e) {
    say(`Not removed: ${e.message}`, true);
  }
}

async function banDevice(id) {
  const reason = window.prompt(`Why is device ${id} banned? (its writes are refused with this reason)`, 'cheating');
  if (!reason) return;
  try {
    await api('ban', {}, { database: state.database, identity: id, reason });
    await openPlayer(id);
    say(`Device ${id} is banned.`);
  } catch (e) {
    say(`Not banned: ${e.message}`, true);
  }
}

async function unban(id) {
  try {
    await api('unban', {}, { database: state.database, identity: id });
    await openPlayer(id);
    say(`Device ${id} may write again.`);
  } catch (e) {
    say(`Not unbanned: ${e.message}`, true);
  }
}

// ---------------------------------------------------------------- charts

function chart(id, title, series, data, opts = {}) {
  const el = $(id);
  if (typeof uPlot === 'undefined') {
    el.textContent = 'The chart library is not installed beside the server.';
    return;
  }
  const width = Math.max(260, el.clientWidth - 12);
  const height = opts.height || (width < 500 ? 170 : 220);
  if (state.charts[id] && state.charts[id].series.length === series.length + 1) {
    state.charts[id].setData(data);
    state.charts[id].setSize({ width, height });
    return;
  }
  if (state.charts[id]) state.charts[id].destroy();
  el.replaceChildren();
  const palette = ['#2558c9', '#d9822b', '#1e7b34', '#b3261e', '#7b4bb7'];
  state.charts[id] = new uPlot({
    title, width, height,
    scales: { x: { time: opts.time !== false } },
    series: [{}, ...series.map((s, i) => ({ stroke: s.color || palette[i % palette.length], width: 2, label: s.label, points: { show: data[0].length < 40 } }))],
    axes: [{}, { size: 50 }],
  }, data, el);
}

// ---------------------------------------------------------------- verification log

async function loadChecks() {
  try {
    const j = await api('checks', { n: 200 });
    const body = $('checks-table').tBodies[0];
    body.replaceChildren();
    for (const c of j.checks) {
      const tr = document.createElement('tr');
      tr.className = c.accepted ? 'accepted' : 'refused';
      cell(tr, when(c.unixMillis));
      cell(tr, c.documentId);
      cell(tr, c.owner);
      cell(tr, c.accepted ? 'verified' : 'refused', 'verdict');
      cell(tr, c.reason, 'reason');
      cell(tr, c.wallSeconds.toFixed(2), 'num');
      cell(tr, c.cpuSeconds.toFixed(2), 'num');
      body.appendChild(tr);
    }
    if (!j.checks.length) {
      const tr = document.createElement('tr');
      cell(tr, 'No run has been uploaded since the server started.').colSpan = 7;
      body.appendChild(tr);
    }
    const rows = j.checks.slice().reverse();
    chart('checks-chart', 'Verifier CPU and wall seconds per upload', [{ label: 'CPU s' }, { label: 'wall s' }],
      [rows.map((c) => c.unixMillis / 1000), rows.map((c) => c.cpuSeconds), rows.map((c) => c.wallSeconds)]);
  } catch (e) {
    say(`The verification log could not be read: ${e.message}`, true);
  }
}

// ---------------------------------------------------------------- players

async function loadPlayers() {
  const e = GAME.events;
  try {
    const j = await api('events', {
      database: state.database, collection: e.collection, sessions: e.sessions, runs: e.runs, length: e.length,
      milestone: e.milestone, thresholds: e.thresholds.join(','), days: $('days').value,
    });
    const x = j.days.map((d) => Date.parse(d.day + 'T00:00:00Z') / 1000);
    chart('activity-chart', '', [{ label: 'sessions' }, { label: 'runs' }], [x, j.days.map((d) => d.sessions), j.days.map((d) => d.runs)]);
    chart('length-chart', '', [{ label: 'median run (s)' }], [x, j.days.map((d) => d.medianLength)]);
    $('players-summary').textContent = `${j.users} players, ${j.sessions} sessions, ${j.runs} runs, median run ${j.medianLength === null ? '—' : j.medianLength.toFixed(1) + ' s'}` +
      (j.truncated ? ` (first ${j.scanned} events only)` : '');
    const pct = (v) => (v === null || v === undefined ? '—' : (v * 100).toFixed(0) + ' %');
    const rb = $('retention-table').tBodies[0];
    rb.replaceChildren();
    for (const r of j.retention.slice().reverse()) {
      const tr = document.createElement('tr');
      cell(tr, r.day);
      cell(tr, r.users, 'num');
      cell(tr, pct(r.day1), 'num');
      cell(tr, pct(r.day7), 'num');
      rb.appendChild(tr);
    }
    const mb = $('milestone-table').tBodies[0];
    mb.replaceChildren();
    for (const m of j.milestones) {
      const tr = document.createElement('tr');
      cell(tr, m.threshold, 'num');
      cell(tr, m.runs, 'num');
      const td = cell(tr, '', 'wide');
      const bar = document.createElement('span');
      bar.className = 'bar';
      bar.style.width = `${Math.round(m.share * 200)}px`;
      td.appendChild(bar);
      td.appendChild(document.createTextNode(pct(m.share)));
      mb.appendChild(tr);
    }
  } catch (err) {
    say(`The players' figures could not be read: ${err.message}`, true);
  }
}

// ---------------------------------------------------------------- health

async function loadHealth() {
  try {
    const j = await api('health');
    const x = j.seconds.map((s) => s.t);
    const classes = ['2xx', '3xx', '4xx', '5xx'];
    const ys = classes.map((c) => j.seconds.map((s) => Object.entries(s.byStatus).filter(([k]) => k[0] === c[0]).reduce((a, [, n]) => a + n, 0)));
    chart('health-chart', '', classes.map((c, i) => ({ label: c, color: ['#1e7b34', '#2558c9', '#d9822b', '#b3261e'][i] })), [x, ...ys]);
    const last10 = j.seconds.slice(-10);
    const rate = last10.reduce((a, s) => a + Object.values(s.byStatus).reduce((b, n) => b + n, 0), 0) / Math.max(1, last10.length);
    $('h-rate').textContent = rate.toFixed(1);
    const l = j.latencyMs;
    $('h-latency').textContent = `${l.p50.toFixed(2)} / ${l.p90.toFixed(2)} / ${l.p99.toFixed(2)} ms`;
    $('h-connections').textContent = j.connections;
    $('h-size').textContent = `${bytes(j.databaseBytes)} / ${bytes(j.walBytes)}`;
    $('h-verifier').textContent = j.verifier ? `${j.verifier.running} / ${j.verifier.waiting} (of ${j.verifier.concurrency})` : 'off';
    const up = j.uptimeSeconds;
    $('h-uptime').textContent = up < 3600 ? `${Math.floor(up / 60)} min` : `${(up / 3600).toFixed(1)} h`;
  } catch (e) {
    say(`Health could not be read: ${e.message}`, true);
  }
}

// ---------------------------------------------------------------- tabs

const TABS = { boards: [reloadBoard, 0], checks: [loadChecks, 5000], players: [loadPlayers, 0], health: [loadHealth, 3000] };

function showTab(name) {
  document.querySelectorAll('#tabs button').forEach((b) => b.classList.toggle('active', b.dataset.tab === name));
  document.querySelectorAll('.tab').forEach((s) => { s.hidden = s.id !== `tab-${name}`; });
  state.timers.forEach(clearInterval);
  state.timers = [];
  say('');
  const [load, every] = TABS[name];
  load();
  if (every) state.timers.push(setInterval(load, every));
  history.replaceState(null, '', `#${name}`);
}

async function start() {
  $('signin').addEventListener('submit', signIn);
  $('signout').addEventListener('click', signOut);
  $('search').addEventListener('submit', search);
  $('board').addEventListener('change', async () => { state.board = $('board').value; await loadPeriods(); reloadBoard(); });
  $('period').addEventListener('change', () => { state.period = $('period').value; reloadBoard(); });
  $('next').addEventListener('click', () => { state.page += 1; loadBoard().catch((e) => say(e.message, true)); });
  $('prev').addEventListener('click', () => { state.page = Math.max(0, state.page - 1); loadBoard().catch((e) => say(e.message, true)); });
  $('first').addEventListener('click', () => reloadBoard());
  $('days').addEventListener('change', loadPlayers);
  document.querySelectorAll('#tabs button').forEach((b) => b.addEventListener('click', () => showTab(b.dataset.tab)));
  $('database').addEventListener('change', async () => { state.database = $('database').value; await loadPeriods(); showTab(location.hash.slice(1) || 'boards'); });
  try {
    const s = await api('session');
    if (s.signedIn) { state.csrf = s.csrf; state.who = s.who; }
    const d = await api('databases');
    const sel = $('database');
    for (const db of d.databases) {
      const o = document.createElement('option');
      o.value = db;
      o.textContent = db.split('/')[1];
      sel.appendChild(o);
    }
    state.database = d.databases[0] || 'projects/velquor/databases/(default)';
    sel.value = state.database;
    showSession();
    await loadPeriods();
  } catch (e) {
    say(`The console cannot reach the server: ${e.message}`, true);
  }
  const tab = location.hash.slice(1);
  showTab(TABS[tab] ? tab : 'boards');
}

start();
