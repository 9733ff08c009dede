// What the browser tests and benches find on the game's screen (screenshots decoded by png.js) and
// how they press it.
'use strict';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A drawn menu, not a blank or loading page: many colours, and the bright and saturated button.
function describe(img) {
  const colours = new Set();
  let bright = 0;
  for (let i = 0; i < img.rgba.length; i += 4 * 7) {
    const r = img.rgba[i], g = img.rgba[i + 1], b = img.rgba[i + 2];
    colours.add((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
    if (r + g + b > 400) bright++;
  }
  return {colours: colours.size, bright};
}

// The largest patch of a colour (within a tolerance) on the screen, or null.
function findPatch(img, [cr, cg, cb], tol) {
  const {width, height, rgba} = img;
  const step = 2;
  const cols = Math.ceil(width / step), rows = Math.ceil(height / step);
  const hit = new Uint8Array(cols * rows);
  for (let y = 0; y < rows; y++)
    for (let x = 0; x < cols; x++) {
      const o = ((y * step) * width + x * step) * 4;
      hit[y * cols + x] = Math.abs(rgba[o] - cr) <= tol && Math.abs(rgba[o + 1] - cg) <= tol && Math.abs(rgba[o + 2] - cb) <= tol ? 1 : 0;
    }
  return largest(hit, cols, step);
}

// The PLAY button: the largest patch of the interface's action colour (a teal, 0.1/0.72/0.62).
function findPlay(img) {
  const {width, height, rgba} = img;
  const step = 2;
  const cols = Math.ceil(width / step), rows = Math.ceil(height / step);
  const hit = new Uint8Array(cols * rows);
  for (let y = 0; y < rows; y++)
    for (let x = 0; x < cols; x++) {
      const o = ((y * step) * width + x * step) * 4;
      const r = rgba[o], g = rgba[o + 1], b = rgba[o + 2];
      hit[y * cols + x] = Math.abs(r - 26) < 40 && Math.abs(g - 184) < 45 && Math.abs(b - 158) < 45 && g > r + 80 ? 1 : 0;
    }
  return largest(hit, cols, step);
}

// The interface's secondary buttons (the daily reward's close box, the lesson's skip): a navy, at
// rest (0.16/0.2/0.38) or lit by the pointer.
function findNavy(img) {
  const {width, height, rgba} = img;
  const step = 2;
  const cols = Math.ceil(width / step), rows = Math.ceil(height / step);
  const hit = new Uint8Array(cols * rows);
  for (let y = 0; y < rows; y++)
    for (let x = 0; x < cols; x++) {
      const o = ((y * step) * width + x * step) * 4;
      const r = rgba[o], g = rgba[o + 1], b = rgba[o + 2];
      hit[y * cols + x] = b >= 85 && b <= 150 && r >= 30 && r <= 75 && g >= 40 && g <= 90 && b - g > 35 && g >= r + 8 ? 1 : 0;
    }
  return largest(hit, cols, step, 2800);
}

// The largest patch of hits, if it covers at least `minArea` screen pixels.
function largest(hit, cols, step, minArea = 800) {
  let best = null;
  const seen = new Uint8Array(hit.length);
  for (let i = 0; i < hit.length; i++) {
    if (!hit[i] || seen[i]) continue;
    const stack = [i];
    seen[i] = 1;
    let n = 0, sx = 0, sy = 0;
    while (stack.length) {
      const j = stack.pop();
      n++; sx += j % cols; sy += Math.floor(j / cols);
      for (const k of [j - 1, j + 1, j - cols, j + cols]) {
        if (k < 0 || k >= hit.length || seen[k] || !hit[k]) continue;
        if (Math.abs((k % cols) - (j % cols)) > 1) continue;
        seen[k] = 1;
        stack.push(k);
      }
    }
    if (!best || n > best.n) best = {n, x: (sx / n) * step, y: (sy / n) * step};
  }
  return best && best.n * step * step > minArea ? best : null;
}

async function tap(page, x, y, touch) {
  if (touch) {
    await page.send('Input.dispatchTouchEvent', {type: 'touchStart', touchPoints: [{x, y}]});
    await sleep(60);
    await page.send('Input.dispatchTouchEvent', {type: 'touchEnd', touchPoints: []});
  } else {
    await page.send('Input.dispatchMouseEvent', {type: 'mouseMoved', x, y});
    await page.send('Input.dispatchMouseEvent', {type: 'mousePressed', x, y, button: 'left', clickCount: 1});
    await sleep(60);
    await page.send('Input.dispatchMouseEvent', {type: 'mouseReleased', x, y, button: 'left', clickCount: 1});
  }
}

module.exports = {describe, findPatch, findNavy, findPlay, tap};
