// What the web page costs, in headless Chromium (Debian's, or QP_CHROMIUM), against the page
// built by scripts/web.sh:
//
//   node bench/web_cost.mjs            (SECONDS_MEASURED=10 by default)
//
// - idle: the share of one core that the page's renderer and the GPU process use in the
//   contents menu, music on the Sound Blaster 16, the pointer still; then with the pointer
//   moving on every display frame. The run time of all their threads (from
//   /proc/PID/task/*/schedstat, as bench/idle_cost.sh measures the window) over the wall time.
// - stall: the main thread held up for 200 ms, five times, with the music playing: the sound's
//   gaps, as the page's audio graph sees them (time between the end of what was scheduled and
//   the next piece).
// - first visit: the bytes the server sends to a fresh profile until the offline worker has
//   kept every file, beside the page's files' own sizes.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { serve, launch, tempDir, removeDir, WEB } from '../tests/web/browser.mjs';

const seconds = Number(process.env.SECONDS_MEASURED || 10);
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
  const own = await serve(WEB);
  const profile = tempDir('qp67-bench-');
  const browser = await launch(profile);
  try {
    const { tab } = browser;
    await tab.goto(own.url);
    await tab.until(`navigator.serviceWorker.ready.then(() => caches.open('qp67')).then((c) => c.keys()).then((k) => k.length === 8)`, 60000);
    await sleep(2000);
    const sent = own.served.reduce((n, s) => n + s.bytes, 0);
    const files = readdirSync(WEB).reduce((n, f) => n + statSync(join(WEB, f)).size, 0);
    const kb = (n) => `${Math.round(n / 1024)} KB`;
    console.log(`first visit                               ${kb(sent)} sent by the server in ${own.served.length} answers; the page's files are ${kb(files)}`);
  } finally {
    await browser.close();
    await own.close();
    removeDir(profile);
  }
}

const server = await serve(WEB);
try {
  await idle(server);
  await stall(server);
  await firstVisit();
} finally {
  await server.close();
}
