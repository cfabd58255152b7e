// What the browser tests need: a static file server on 127.0.0.1, headless Chromium driven
// through its DevTools protocol over a pipe, the headless front end's runs, and PNG reading.
import { spawn, spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, accessSync, constants } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, extname, resolve, sep } from 'node:path';
import { inflateSync } from 'node:zlib';
import { fileURLToPath } from 'node:url';

export const ROOT = resolve(fileURLToPath(new URL('.', import.meta.url)), '../..');
export const WEB = join(ROOT, 'build/web');
export const QP67 = process.env.QP67 || join(ROOT, 'build/default/qp67');

const TYPES = {
  '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.svg': 'image/svg+xml', '.css': 'text/css', '.png': 'image/png',
};

// Serves `folder` on a free loopback port; nothing outside it, but for `extra` files (a URL
// path -> a file). Every answer is counted in `served`: its path, status and bytes. The paths
// in `noStore` are answered with Cache-Control: no-store, which keeps them out of the browser's
// own cache. With `rate`, each answer is sent at that many bytes a second, as over a slow link.
export function serve(folder, extra = {}, { noStore = [], rate = 0 } = {}) {
  const served = [];
  const server = createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    const path = extra[name] || resolve(folder, '.' + (name.endsWith('/') ? name + 'index.html' : name));
    if (!extra[name] && !path.startsWith(folder + sep)) { res.writeHead(403); res.end(); return; }
    try {
      const data = readFileSync(path);
      res.writeHead(200, {
        'Content-Type': TYPES[extname(path)] || 'application/octet-stream', 'Content-Length': data.length,
        ...(noStore.includes(name) ? { 'Cache-Control': 'no-store' } : {}),
      });
      served.push({ path: name, status: 200, bytes: data.length });
      if (!rate) { res.end(data); return; }
      const piece = 16384;
      const send = (at) => {
        if (at >= data.length || res.destroyed) { res.end(); return; }
        res.write(data.subarray(at, at + piece));
        setTimeout(() => send(at + piece), 1000 * piece / rate);
      };
      send(0);
    } catch {
      res.writeHead(404);
      res.end();
      served.push({ path: name, status: 404, bytes: 0 });
    }
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok({
    url: `http://127.0.0.1:${server.address().port}/`,
    served,
    close: () => new Promise((done) => { server.closeAllConnections(); server.close(done); }),
  })));
}

// Chromium on PATH, or where QP_CHROMIUM says.
export function chromiumPath() {
  const candidates = process.env.QP_CHROMIUM ? [process.env.QP_CHROMIUM]
    : (process.env.PATH || '').split(':').flatMap((d) => ['chromium', 'chromium-browser'].map((n) => join(d, n)));
  for (const c of candidates) {
    try { accessSync(c, constants.X_OK); return c; } catch { /* next */ }
  }
  return null;
}

// A headless Chromium with a profile of its own; `profile` keeps one between launches. With
// `throttled`, a hidden tab's timers are slowed as in a browser that a user runs.
export async function launch(profile, { throttled = false } = {}) {
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ...(throttled ? [] : ['--disable-background-timer-throttling', '--disable-renderer-backgrounding']),
    '--autoplay-policy=user-gesture-required', '--window-size=900,700',
    `--user-data-dir=${profile}`, '--remote-debugging-pipe', 'about:blank',
  ];
  if (process.getuid && process.getuid() === 0) args.unshift('--no-sandbox');
  const proc = spawn(chromiumPath(), args, { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] });
  const cdp = new Cdp(proc);
  const { targetInfos } = await cdp.send('Target.getTargets');
  const page = targetInfos.find((t) => t.type === 'page');
  const { sessionId } = await cdp.send('Target.attachToTarget', { targetId: page.targetId, flatten: true });
  const tab = new Tab(cdp, sessionId);
  await tab.send('Page.enable');
  await tab.send('Runtime.enable');
  await tab.send('Log.enable');
  await tab.send('Network.enable');
  return { tab, cdp, targetId: page.targetId, close: () => cdp.close() };
}

class Cdp {
  constructor(proc) {
    this.proc = proc;
    this.next = 1;
    this.pending = new Map();
    this.listeners = [];
    this.exited = new Promise((done) => proc.on('exit', done));
    let buffer = '';
    proc.stdio[4].setEncoding('utf8');
    proc.stdio[4].on('data', (chunk) => {
      buffer += chunk;
      let end;
      while ((end = buffer.indexOf('\0')) >= 0) {
        const message = JSON.parse(buffer.slice(0, end));
        buffer = buffer.slice(end + 1);
        if (message.id && this.pending.has(message.id)) {
          const { ok, fail } = this.pending.get(message.id);
          this.pending.delete(message.id);
          if (message.error) fail(new Error(message.error.message));
          else ok(message.result);
        } else if (message.method) {
          for (const l of this.listeners) l(message);
        }
      }
    });
  }
  send(method, params = {}, sessionId) {
    const id = this.next++;
    this.proc.stdio[3].write(JSON.stringify({ id, method, params, sessionId }) + '\0');
    return new Promise((ok, fail) => this.pending.set(id, { ok, fail }));
  }
  async close() {
    try { await Promise.race([this.send('Browser.close'), new Promise((r) => setTimeout(r, 2000))]); } catch { /* gone */ }
    const killer = setTimeout(() => this.proc.kill('SIGKILL'), 3000);
    await this.exited;
    clearTimeout(killer);
  }
}

const KEYS = {
  Enter: [13, 'Enter', '\r'], Escape: [27, 'Escape'], ArrowUp: [38, 'ArrowUp'], ArrowDown: [40, 'ArrowDown'],
  ArrowLeft: [37, 'ArrowLeft'], ArrowRight: [39, 'ArrowRight'], PageUp: [33, 'PageUp'], PageDown: [34, 'PageDown'],
  Home: [36, 'Home'], End: [35, 'End'], ' ': [32, 'Space', ' '],
};

class Tab {
  constructor(cdp, sessionId) {
    this.cdp = cdp;
    this.sessionId = sessionId;
    this.console = [];
    this.errors = [];  // console errors, exceptions, failed loads and answers of 400 and above
    this.loading = new Set();  // the page's requests not yet answered in full, failed or called off
    cdp.listeners.push((m) => {
      if (m.sessionId !== sessionId) return;
      if (m.method === 'Network.requestWillBeSent') this.loading.add(m.params.requestId);
      if (m.method === 'Network.loadingFinished' || m.method === 'Network.loadingFailed') this.loading.delete(m.params.requestId);
      if (m.method === 'Runtime.consoleAPICalled') {
        const text = m.params.args.map((a) => a.value).join(' ');
        this.console.push(text);
        if (m.params.type === 'error') this.errors.push('console: ' + text);
      }
      if (m.method === 'Runtime.exceptionThrown') {
        this.console.push('exception: ' + JSON.stringify(m.params.exceptionDetails));
        this.errors.push('exception: ' + JSON.stringify(m.params.exceptionDetails));
      }
      if (m.method === 'Log.entryAdded' && m.params.entry.level === 'error') this.errors.push(`log: ${m.params.entry.text} ${m.params.entry.url || ''}`);
      if (m.method === 'Network.responseReceived' && m.params.response.status >= 400) this.errors.push(`${m.params.response.status} ${m.params.response.url}`);
      // A load called off is no failure: Chromium reports the page's own streamed reads of an
      // answer it may not store (Cache-Control: no-store) as called off once they are read.
      if (m.method === 'Network.loadingFailed' && !m.params.canceled) this.errors.push(`failed: ${m.params.errorText}`);
    });
  }
  send(method, params) { return this.cdp.send(method, params, this.sessionId); }
  async eval(expression) {
    const r = await this.send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
    if (r.exceptionDetails) throw new Error(`${expression}: ${JSON.stringify(r.exceptionDetails)}`);
    return r.result.value;
  }
  // Opens the page with a hook that keeps the canvas as it was at the frames asked for with
  // capture(), however fast the reader runs past them.
  async goto(url) {
    if (!this.hooked) {
      this.hooked = true;
      await this.send('Page.addScriptToEvaluateOnNewDocument', { source: `
        window.qpCaptures = [];
        window.qpHearing = 44100;  // half a second of stereo frames
        window.qpHeard = [];  // the pieces the page hands Web Audio, from the first that is not silent
        window.Module = { qpSoundOpened: (sound) => {
          const schedule = sound.schedule;
          let held = 0;
          sound.schedule = (chunk) => {
            if (held < window.qpHearing && (held || chunk.some((v) => v !== 0))) {
              window.qpHeard.push(Array.from(chunk));
              held += chunk.length;
            }
            schedule(chunk);
          };
        }, qpOnFrame: (frame) => {
          for (const c of window.qpCaptures) {
            // The state line the reader gave for the captured frame: it follows the frame's hook,
            // so it is the one standing at the next.
            if (c.data && c.state === undefined && frame > c.taken) c.state = Module.qpState;
            if (c.data || frame < c.frame) continue;
            c.taken = frame;
            Module.qpPaint();  // the newest frame, drawn now rather than on the next animation frame
            const s = document.getElementById('screen');
            c.width = s.width; c.height = s.height;
            c.data = s.getContext('2d').getImageData(0, 0, s.width, s.height).data;
          }
        } };` });
    }
    await this.send('Page.navigate', { url });
    await this.until('document.readyState === "complete"', 30000);
  }
  // Waits until `expression` is true in the page; fails with what the page said otherwise.
  async until(expression, ms = 30000) {
    const end = Date.now() + ms;
    for (;;) {
      const value = await this.eval(expression).catch(() => false);
      if (value) return value;
      if (Date.now() > end) {
        const state = await this.eval('window.Module && Module.qpState').catch(() => '?');
        throw new Error(`timed out waiting for ${expression}; state ${state}; console: ${this.console.slice(-5).join(' | ')}`);
      }
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  // Waits until each request the page has made is over, answered in full or failed.
  async loaded(ms = 30000) {
    const end = Date.now() + ms;
    while (this.loading.size) {
      if (Date.now() > end) throw new Error(`${this.loading.size} requests still loading after ${ms} ms`);
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  // A key as the keyboard sends it: KeyboardEvent.key names, or one character.
  async key(name) {
    const [code, keyCode, text] = KEYS[name] || (/^F\d+$/.test(name) ? [111 + Number(name.slice(1)), name]
      : [name.toUpperCase().charCodeAt(0), /[a-z]/i.test(name) ? 'Key' + name.toUpperCase() : /\d/.test(name) ? 'Digit' + name : name, name]);
    const base = { key: name, code: keyCode, windowsVirtualKeyCode: code, nativeVirtualKeyCode: code };
    await this.send('Input.dispatchKeyEvent', { type: text ? 'keyDown' : 'rawKeyDown', text, ...base });
    await this.send('Input.dispatchKeyEvent', { type: 'keyUp', ...base });
  }
  // A click at screen pixel (x, y) of the reader's 640x480 screen; with `releaseAt`, the
  // pointer moves to that point of the page (off the screen, say) before the button goes up.
  async click(x, y, button = 'left', releaseAt = null) {
    const r = await this.eval('(() => { const r = document.getElementById("screen").getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()');
    const px = r[0] + (x + 0.5) * r[2] / 640, py = r[1] + (y + 0.5) * r[3] / 480;
    const pressed = button === 'left' ? 1 : 2;
    await this.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: px, y: py });
    await this.send('Input.dispatchMouseEvent', { type: 'mousePressed', x: px, y: py, button, buttons: pressed, clickCount: 1 });
    await this.until(`Module.qpFrame >= ${(await this.frame()) + 2}`);
    const [ux, uy] = releaseAt || [px, py];
    if (releaseAt) {
      await this.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: ux, y: uy, button, buttons: pressed });
      await this.until(`Module.qpFrame >= ${(await this.frame()) + 2}`);
    }
    await this.send('Input.dispatchMouseEvent', { type: 'mouseReleased', x: ux, y: uy, button, buttons: 0, clickCount: 1 });
  }
  frame() { return this.eval('Module.qpFrame || 0'); }
  // Asks for the canvas as it will be at `frame`, to be read later with capture().
  captureAt(frame) {
    return this.eval(`window.qpCaptures.find((c) => c.frame === ${frame}) || window.qpCaptures.push({ frame: ${frame} })`);
  }
  // The canvas's pixels as they were at `frame`, as 0xRRGGBB numbers, with its size and the
  // reader's state line at that frame (however far the reader has run on since).
  async capture(frame) {
    await this.captureAt(frame);
    await this.until(`window.qpCaptures.find((c) => c.frame === ${frame} && c.data && c.state !== undefined)`);
    const [width, height, data, state] = await this.eval(`(() => {
      const c = window.qpCaptures.find((c) => c.frame === ${frame} && c.data);
      const d = c.data;
      let s = '';
      for (let i = 0; i < d.length; i += 8192) s += String.fromCharCode.apply(null, d.subarray(i, i + 8192));
      return [c.width, c.height, btoa(s), c.state];
    })()`);
    const rgba = Buffer.from(data, 'base64');
    const pixels = new Uint32Array(width * height);
    for (let i = 0; i < pixels.length; ++i) pixels[i] = (rgba[4 * i] << 16) | (rgba[4 * i + 1] << 8) | rgba[4 * i + 2];
    return { width, height, pixels, state };
  }
}

export function tempDir(name) { return mkdtempSync(join(tmpdir(), name)); }
export function removeDir(dir) { rmSync(dir, { recursive: true, force: true }); }

// Stops a test file at its start when there is no web build or no Chromium to drive it.
export function needWebBuild() {
  assert.ok(existsSync(join(WEB, 'qp67.wasm')), 'no web build: run bash scripts/web.sh');
  assert.ok(chromiumPath(), 'no chromium on PATH (or in QP_CHROMIUM)');
}

// Runs `body` with a fresh browser on a profile folder of its own (named from `name`), and
// closes the browser and removes the folder whatever `body` does.
export async function withBrowser(name, body) {
  const profile = tempDir(name);
  const browser = await launch(profile);
  try {
    return await body(browser);
  } finally {
    await browser.close();
    removeDir(profile);
  }
}

// A headless run of the reader in `dir` with `script`; shots land in `dir`.
export function headless(dir, script, extra = []) {
  const file = join(dir, 'run.txt');
  spawnSync('sh', ['-c', 'cat > "$1"', 'sh', file], { input: script });
  const r = spawnSync(QP67, ['--headless', '--dir', dir, '--script', file, ...extra], { cwd: dir, encoding: 'utf8', timeout: 120000 });
  return { code: r.status, stdout: r.stdout, stderr: r.stderr };
}

// An 8-bit RGB PNG of the headless front end, as 0xRRGGBB numbers.
export function readPng(path) {
  const b = readFileSync(path);
  let at = 8, width = 0, height = 0;
  const idat = [];
  while (at < b.length) {
    const length = b.readUInt32BE(at), type = b.toString('latin1', at + 4, at + 8);
    const data = b.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') { width = data.readUInt32BE(0); height = data.readUInt32BE(4); }
    if (type === 'IDAT') idat.push(data);
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const pixels = new Uint32Array(width * height);
  for (let y = 0; y < height; ++y) {
    const row = y * (1 + 3 * width);
    if (raw[row] !== 0) throw new Error(`${path}: a filtered row`);
    for (let x = 0; x < width; ++x) {
      const p = row + 1 + 3 * x;
      pixels[y * width + x] = (raw[p] << 16) | (raw[p + 1] << 8) | raw[p + 2];
    }
  }
  return { width, height, pixels };
}

// How many pixels two screens differ in (every pixel when their sizes differ).
export function differences(a, b) {
  if (a.width !== b.width || a.height !== b.height) return Math.max(a.pixels.length, b.pixels.length);
  let n = 0;
  for (let i = 0; i < a.pixels.length; ++i) if (a.pixels[i] !== b.pixels[i]) ++n;
  return n;
}

// The headless reader's sound as it writes it to a WAV file: 16-bit stereo after a 44-byte header.
export function wavSamples(path) {
  const b = readFileSync(path);
  const out = new Int16Array((b.length - 44) >> 1);
  for (let i = 0; i < out.length; ++i) out[i] = b.readInt16LE(44 + 2 * i);
  return out;
}

// Each piece the page handed Web Audio is the headless sound `all` at a later place than the one
// before: the same samples in the same order. (A piece may be left out where the machine caught
// up with the wall clock and the queue was full, as in the window.) Returns what is wrong, or ''.
export function notInOrder(all, pieces) {
  let at = 0;
  for (const [i, piece] of pieces.entries()) {
    let found = -1;
    for (let p = at; p + piece.length <= all.length && found < 0; p += 2) {
      if (all[p] !== piece[0] || all[p + 1] !== piece[1]) continue;
      let j = 2;
      while (j < piece.length && all[p + j] === piece[j]) ++j;
      if (j === piece.length) found = p;
    }
    if (found < 0) return `piece ${i} (${piece.length / 2} frames) is not in the headless sound after frame ${at / 2}`;
    at = found + piece.length;
  }
  return '';
}

export function fileSize(path) { return statSync(path).size; }

// The first run's answers (VESA, music on) put in the page's storage, and the page opened again
// on them: it goes straight to the titles.
export const ANSWERS = [1, 1, 2, 0x4f, 0];
// The same with music off.
export const ANSWERS_WITHOUT_MUSIC = [1, 0, 2, 0x4f, 0];
export async function answered(tab, url, answers = ANSWERS) {
  await tab.goto(url);
  await tab.until('window.FS && Module.qpFrame > 0');
  await tab.eval(`new Promise((done) => { FS.writeFile('/store/sample/QP#67.CFG', new Uint8Array(${JSON.stringify(answers)})); FS.syncfs(false, done); })`);
  await tab.send('Page.reload');
  await tab.until('/screen=title/.test(Module.qpState)');
}

// From the first title to the menu, a key on each title at retraces of the machine's time.
export async function titlesToMenu(tab) {
  await tab.until('/screen=title/.test(Module.qpState)');
  const from = await tab.frame();
  await tab.eval(`Module.qpEvents.push({ type: 1, key: 'Enter', frame: ${from + 2} }, { type: 1, key: 'Enter', frame: ${from + 62} })`);
  await tab.until(`Module.qpFrame >= ${from + 122} && /screen=menu /.test(Module.qpState)`);
}

// The point of the page for screen pixel (x, y).
export async function pointOf(tab, x, y) {
  const r = await tab.eval('(() => { const r = document.getElementById("screen").getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()');
  return [r[0] + (x + 0.5) * r[2] / 640, r[1] + (y + 0.5) * r[3] / 480];
}

// The middle of a page element, by CSS selector.
export async function middleOf(tab, selector) {
  return tab.eval(`(() => { const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()`);
}

export async function tap(tab, [x, y]) {
  await tab.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y }] });
  await tab.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
}

export function sleep(ms) { return new Promise((r) => setTimeout(r, ms)); }
