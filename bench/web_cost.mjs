// What the web page costs, in headless Chromium (Debian's, or QP_CHROMIUM), against the page
// built by scripts/web.sh:
//
//   node bench/web_cost.mjs [FOLDER [FIGURE...]]
//
// measures the page in FOLDER (build/web by default) for SECONDS_MEASURED seconds (10 by
// default) a figure; FIGURE names some of idle, pacing, stall and first (all by default).
//
// - idle: the share of one core that the page's renderer and the GPU process use in the
//   contents menu, music on the Sound Blaster 16, the pointer still; then with the pointer
//   moving on every display frame. The run time of all their threads (from
//   /proc/PID/task/*/schedstat, as bench/idle_cost.sh measures the window) over the wall time.
// - frame pacing: the pointer moved on every retrace of the machine (moves queued on its clock,
//   as the tests queue input), so that every retrace makes a new screen: the intervals between
//   the frames the page paints, those of the display (its animation frames), the machine's
//   frames never painted (a newer one came before the display took it) and the display frames
//   that showed the frame before again (an interval of two display frames or more).
// - stall: the main thread held up for 200 ms, five times, with the music playing: the sound's
//   gaps, as the page's audio graph sees them (time between the end of what was scheduled and
//   the next piece).
// - first visit: the bytes the server sends to a fresh profile until the offline worker has
//   kept every file, beside the page's files' own sizes.
// - load: the time from navigation to the first frame drawn with anything lit on it, from
//   loopback on a fresh profile and on a warm start (the same profile again, its files in the
//   browser's caches), and on a fresh profile over a link of 10 Mbit/s with 40 ms latency
//   (the DevTools protocol's throttling); LOADS loads each (5 by default), with the median and
//   the slowest, and where one load's time went: each large file's request, its first and last
//   byte on the network, when the page had read it, and when the reader started.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { serve, launch, tempDir, removeDir, WEB } from '../tests/web/browser.mjs';

const seconds = Number(process.env.SECONDS_MEASURED || 10);
const folder = resolve(process.argv[2] || WEB);
const figures = process.argv.length > 3 ? process.argv.slice(3) : ['idle', 'pacing', 'stall', 'first', 'load'];
const loads = Number(process.env.LOADS || 5);
const CFG = [1, 1, 2, 0x4f, 0];  // VESA, music on: no first-run questions
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A fresh profile whose storage already holds the answers, at the menu with the sound running.
async function atMenu(server, profile) {
  const browser = await launch(profile);
  const { tab } = browser;
  await tab.goto(server.url);
  await tab.until('window.FS && Module.qpFrame > 0');
  await tab.eval(`new Promise((done) => { FS.writeFile('/store/sample/QP#67.CFG', new Uint8Array(${JSON.stringify(CFG)})); FS.syncfs(false, done); })`);
  await tab.send('Page.reload');
  await tab.until('/screen=title/.test(Module.qpState)');
  await tab.key('Enter');
  await tab.until(`Module.qpFrame > 60`);
  await tab.key('Enter');
  await tab.until('/screen=menu .*music=1/.test(Module.qpState) && Module.qpSound && Module.qpSound.ctx.state === "running"');
  await sleep(3000);  // the menu's first drawing and fades done
  return browser;
}

// Seconds of run time of the renderers' and the GPU process's threads.
async function cpuOf(cdp) {
  const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
  let ns = 0;
  for (const p of processInfo.filter((p) => p.type === 'renderer' || p.type === 'GPU')) {
    for (const t of readdirSync(`/proc/${p.id}/task`)) {
      try { ns += Number(readFileSync(`/proc/${p.id}/task/${t}/schedstat`, 'utf8').split(' ')[0]); } catch { /* ended */ }
    }
  }
  return ns / 1e9;
}

async function share(cdp, during) {
  const a = await cpuOf(cdp), t0 = performance.now();
  await during();
  const b = await cpuOf(cdp), t1 = performance.now();
  return (100 * (b - a) / ((t1 - t0) / 1000)).toFixed(1);
}

async function idle(server) {
  const profile = tempDir('qp67-bench-');
  const browser = await atMenu(server, profile);
  try {
    const { tab, cdp } = browser;
    const r = await tab.eval('(() => { const r = document.getElementById("screen").getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()');
    await tab.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: r[0] + r[2] / 2, y: r[1] + r[3] / 2 });
    await sleep(1000);
    const painted = await tab.eval('Module.qpPainted');
    const still = await share(cdp, () => sleep(seconds * 1000));
    const paintedStill = (await tab.eval('Module.qpPainted')) - painted;
    let i = 0;
    const moving = await share(cdp, async () => {
      const end = performance.now() + seconds * 1000;
      while (performance.now() < end) {
        ++i;
        await tab.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: r[0] + (100 + (i * 7) % 400) * r[2] / 640, y: r[1] + (100 + (i * 3) % 250) * r[3] / 480 });
        await sleep(16);
      }
    });
    console.log(`menu, waiting                            ${still} % of a core (renderer and GPU), ${paintedStill} frames drawn in ${seconds} s`);
    console.log(`menu, pointer moving every display frame ${moving} % of a core (renderer and GPU)`);
  } finally {
    await browser.close();
    removeDir(profile);
  }
}

// The p-th percentile of `values`.
function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(p / 100 * sorted.length))];
}

async function pacing(server) {
  const profile = tempDir('qp67-bench-');
  const browser = await atMenu(server, profile);
  try {
    const { tab } = browser;
    const frames = Math.round(seconds * 60);
    const log = await tab.eval(`new Promise((done) => {
      // A frame painted is seen with the display frame it was painted in: the time of that
      // animation frame.
      const painted = [], presented = [], ticks = [];
      let frameTime = 0;
      const request = window.requestAnimationFrame.bind(window);
      window.requestAnimationFrame = (f) => request((t) => { frameTime = t; f(t); });
      const put = CanvasRenderingContext2D.prototype.putImageData;
      CanvasRenderingContext2D.prototype.putImageData = function (...a) {
        const at = frameTime;
        queueMicrotask(() => painted.push([at, Module.qpShown]));
        return put.apply(this, a);
      };
      const show = Module.qpShow;
      Module.qpShow = (...a) => { presented.push(a[3]); return show(...a); };
      const from = Module.qpFrame + 2;
      for (let i = 0; i < ${frames}; ++i) {
        Module.qpEvents.push({ type: 2, x: 100 + (i * 7) % 400, y: 100 + (i * 3) % 250, frame: from + i });
      }
      const tick = (t) => {
        ticks.push(t);
        if (Module.qpFrame < from + ${frames}) requestAnimationFrame(tick);
        else done({ painted: painted.filter((p) => p[1] >= from && p[1] < from + ${frames}),
                    presented: presented.filter((f) => f >= from && f < from + ${frames}), ticks });
      };
      requestAnimationFrame(tick);
    })`);
    const intervals = (times) => times.slice(1).map((t, i) => t - times[i]);
    const paints = intervals(log.painted.map((p) => p[0]));
    const display = intervals(log.ticks);
    const frame = percentile(display, 50);
    const shownFrames = new Set(log.painted.map((p) => p[1]));
    const dropped = log.presented.filter((f) => !shownFrames.has(f)).length;
    const twice = paints.filter((d) => d > 1.5 * frame).length;
    const ms = (v) => v.toFixed(1);
    console.log(`frames, pointer moving every retrace     painted every ${ms(percentile(paints, 50))} ms (p50), ${ms(percentile(paints, 95))} (p95), ${ms(Math.max(...paints))} (max); ` +
      `the display's frame ${ms(frame)} ms; of ${log.presented.length} frames made, ${dropped} never painted, ${twice} held for two display frames or more`);
  } finally {
    await browser.close();
    removeDir(profile);
  }
}

async function stall(server) {
  const profile = tempDir('qp67-bench-');
  const browser = await atMenu(server, profile);
  try {
    const { tab } = browser;
    const before = await tab.eval('Module.qpSound.gaps');
    for (let i = 0; i < 5; ++i) {
      await tab.eval('(() => { const t = performance.now(); while (performance.now() - t < 200); })()');
      await sleep(1000);
    }
    const gaps = (await tab.eval('Module.qpSound.gaps')) - before;
    console.log(`sound, five 200 ms stalls                 ${(gaps * 1000).toFixed(1)} ms of gaps`);
  } finally {
    await browser.close();
    removeDir(profile);
  }
}

async function firstVisit() {
  const own = await serve(folder);
  const profile = tempDir('qp67-bench-');
  const browser = await launch(profile);
  try {
    const { tab } = browser;
    await tab.goto(own.url);
    await tab.until(`navigator.serviceWorker.ready.then(() => caches.open('qp67')).then((c) => c.keys()).then((k) => k.length === 8)`, 60000);
    await sleep(2000);
    const sent = own.served.reduce((n, s) => n + s.bytes, 0);
    const files = readdirSync(folder).reduce((n, f) => n + statSync(join(folder, f)).size, 0);
    const kb = (n) => `${Math.round(n / 1024)} KB`;
    console.log(`first visit                               ${kb(sent)} sent by the server in ${own.served.length} answers; the page's files are ${kb(files)}`);
  } finally {
    await browser.close();
    await own.close();
    removeDir(profile);
  }
}

// Watches the page from its start for the first frame drawn with a pixel that is not black.
const FIRST_LIT = `
  window.qpFirstLit = 0;
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image, ...rest) {
    const r = put.call(this, image, ...rest);
    if (!window.qpFirstLit) {
      const d = image.data;
      for (let i = 0; i < d.length; i += 4) {
        if (d[i] | d[i + 1] | d[i + 2]) { window.qpFirstLit = performance.now(); break; }
      }
    }
    return r;
  };`;

// One load of the page in `tab`: ms from navigation to the first lit frame, and the timeline.
async function timeOneLoad(tab, url) {
  await tab.send('Page.navigate', { url });
  await tab.until('window.qpFirstLit > 0', 60000);
  return tab.eval(`(() => {
    const at = (t) => Math.round(t);
    const files = ['qp67.wasm', 'sample.exe'].map((f) => {
      const e = performance.getEntriesByType('resource').find((r) => r.name.endsWith('/' + f));
      const read = performance.getEntriesByName('qp67: read ' + f)[0];
      return e ? \`\${f} asked \${at(e.startTime)}, first byte \${at(e.responseStart)}, last \${at(e.responseEnd)}\` +
        (read ? \`, read \${at(read.startTime)}\` : '') : f + ' (from the offline worker)';
    });
    const started = performance.getEntriesByName('qp67: started')[0];
    return { lit: window.qpFirstLit, timeline: files.join('; ') + (started ? \`; started \${at(started.startTime)}\` : '') };
  })()`);
}

async function timeLoads(name, url, { fresh, throttle }) {
  const times = [];
  let slowest = null;
  let profile = tempDir('qp67-bench-'), browser = await launch(profile);
  try {
    if (!fresh) {
      // A first visit fills the caches and registers the offline worker.
      await browser.tab.send('Page.addScriptToEvaluateOnNewDocument', { source: FIRST_LIT });
      await timeOneLoad(browser.tab, url);
      await browser.tab.until(`navigator.serviceWorker.ready.then(() => caches.open('qp67')).then((c) => c.keys()).then((k) => k.length === 8)`, 60000);
    }
    for (let i = 0; i < loads; ++i) {
      if (fresh && i) {
        await browser.close();
        removeDir(profile);
        profile = tempDir('qp67-bench-');
        browser = await launch(profile);
      }
      const { tab } = browser;
      if (fresh || i === 0) await tab.send('Page.addScriptToEvaluateOnNewDocument', { source: FIRST_LIT });
      if (throttle) {
        await tab.send('Network.emulateNetworkConditions', { offline: false, latency: 40, downloadThroughput: 10e6 / 8, uploadThroughput: 10e6 / 8 });
      }
      await tab.send('Page.navigate', { url: 'about:blank' });
      await sleep(200);
      const r = await timeOneLoad(tab, url);
      times.push(r.lit);
      if (!slowest || r.lit > slowest.lit) slowest = r;
    }
  } finally {
    await browser.close();
    removeDir(profile);
  }
  const s = (ms) => (ms / 1000).toFixed(2);
  console.log(`${name.padEnd(42)}first lit frame ${s(percentile(times, 50))} s after navigation (median of ${loads}), ${s(Math.max(...times))} s (slowest)`);
  console.log(`${''.padEnd(42)}the slowest, ms from navigation: ${slowest.timeline}`);
}

async function load(server) {
  await timeLoads('load, loopback, fresh profile', server.url, { fresh: true });
  await timeLoads('load, loopback, warm start', server.url, { fresh: false });
  await timeLoads('load, 10 Mbit/s 40 ms, fresh profile', server.url, { fresh: true, throttle: true });
}

const server = await serve(folder);
try {
  if (figures.includes('idle')) await idle(server);
  if (figures.includes('pacing')) await pacing(server);
  if (figures.includes('stall')) await stall(server);
  if (figures.includes('first')) await firstVisit();
  if (figures.includes('load')) await load(server);
} finally {
  await server.close();
}
