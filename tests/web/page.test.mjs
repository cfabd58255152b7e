// The page around the reader, as its users meet it: what it costs while it waits, its sound
// through a held-up page and a hidden tab, its screen on any display, touch, and what it says
// when the reader ends or cannot start. Each test has a browser profile of its own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  serve, launch, tempDir, removeDir, WEB, ROOT, chromiumPath, answered, titlesToMenu, pointOf, middleOf, tap, sleep,
  headless, readPng, differences,
} from './browser.mjs';

const PROGRAM = join(WEB, 'sample.exe');
let server, scratch;

before(async () => {
  assert.ok(existsSync(join(WEB, 'qp67.wasm')), 'no web build: run bash scripts/web.sh');
  assert.ok(chromiumPath(), 'no chromium on PATH (or in QP_CHROMIUM)');
  scratch = tempDir('qp67-page-');
  writeFileSync(join(scratch, 'junk.exe'), Buffer.alloc(3000, 0x41));
  server = await serve(WEB, { '/other.exe': PROGRAM });
});

after(async () => {
  if (server) await server.close();
  removeDir(scratch);
});

// A browser with a profile of its own, closed and removed after `body`.
async function withBrowser(body, options) {
  const profile = tempDir('qp67-profile-');
  const browser = await launch(profile, options);
  try {
    return await body(browser);
  } finally {
    await browser.close();
    removeDir(profile);
  }
}

// Scripts that watch the page from its start: images made, and frames drawn outside the
// browser's animation frames.
const WATCH = `
  window.qpImages = 0;
  window.qpDrawnOutside = 0;
  const Image = window.ImageData;
  window.ImageData = class extends Image { constructor(...a) { super(...a); window.qpImages += 1; } };
  let inFrame = false;
  const request = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (f) => request((t) => { inFrame = true; try { f(t); } finally { inFrame = false; } });
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...a) { if (!inFrame) window.qpDrawnOutside += 1; return put.apply(this, a); };`;

test('waiting in the menu hands the page no frames; frames are drawn on animation frames, into one image', () => withBrowser(async ({ tab }) => {
  await tab.send('Page.addScriptToEvaluateOnNewDocument', { source: WATCH });
  await answered(tab, server.url);
  await titlesToMenu(tab);
  const [x, y] = await pointOf(tab, 300, 200);
  await tab.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x, y });
  await tab.until(`Module.qpFrame >= ${(await tab.frame()) + 30}`);
  // The reader redraws its pointer in place on every pass: nothing to show.
  const presented = await tab.eval('Module.qpPresented');
  await tab.until(`Module.qpFrame >= ${(await tab.frame()) + 120}`);
  assert.equal(await tab.eval('Module.qpPresented'), presented, 'frames handed to the page while the menu waits');
  // The pointer moving: frames again, each drawn on an animation frame.
  for (let i = 0; i < 20; ++i) {
    const [mx, my] = await pointOf(tab, 300 + 5 * i, 200);
    await tab.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: mx, y: my });
    await sleep(20);
  }
  await tab.until(`Module.qpPainted > 0 && Module.qpPresented > ${presented + 5}`);
  // One image for the title's size, none after: the titles, their fades and the menu are many frames.
  assert.ok(await tab.eval('Module.qpPainted') > 50, 'frames drawn');
  assert.ok(await tab.eval('window.qpImages') <= 2, `${await tab.eval('window.qpImages')} images made`);
  assert.equal(await tab.eval('window.qpDrawnOutside'), 0, 'frames drawn outside an animation frame');
}));

// Music on the menu, heard: the first key wakes the page's sound.
async function musicPlaying(tab, url) {
  await answered(tab, url);
  await titlesToMenu(tab);
  await tab.key('ArrowDown');
  await tab.until('/music=1/.test(Module.qpState) && Module.qpSound.ctx.state === "running" && performance.now() - Module.qpSound.lastSound < 500');
  await sleep(1500);  // the queue at its depth
}

test('the music plays on without a gap through a page held up for 200 ms', () => withBrowser(async ({ tab }) => {
  await musicPlaying(tab, server.url);
  const before = await tab.eval('Module.qpSound.gaps');
  for (let i = 0; i < 3; ++i) {
    await tab.eval('(() => { const t = performance.now(); while (performance.now() - t < 200); })()');
    await sleep(700);
  }
  const gaps = (await tab.eval('Module.qpSound.gaps')) - before;
  assert.ok(gaps < 0.001, `${(gaps * 1000).toFixed(1)} ms of silence between pieces`);
}));

test('a hidden tab playing music goes on playing; a silent one sleeps and comes back at once', () => withBrowser(async ({ tab, cdp, targetId }) => {
  await musicPlaying(tab, server.url);
  const other = await cdp.send('Target.createTarget', { url: 'about:blank' });
  await cdp.send('Target.activateTarget', { targetId: other.targetId });
  await tab.until('document.hidden');
  const [frame, heard, gaps] = await tab.eval('[Module.qpFrame, Module.qpSound.framesIn, Module.qpSound.gaps]');
  await sleep(3000);
  const [frame2, heard2, gaps2] = await tab.eval('[Module.qpFrame, Module.qpSound.framesIn, Module.qpSound.gaps]');
  assert.ok(frame2 - frame > 0.7 * 60 * 3, `${frame2 - frame} retraces in 3 s hidden`);
  assert.ok(heard2 - heard > 0.7 * 44100 * 3, `${heard2 - heard} frames of sound in 3 s hidden`);
  assert.ok(gaps2 - gaps < 0.001, `${((gaps2 - gaps) * 1000).toFixed(1)} ms of gaps`);
  // Muted, the hidden tab sleeps.
  await tab.eval(`document.getElementById('mute').click()`);
  await sleep(2500);
  const asleep = await tab.frame();
  await sleep(1000);
  assert.ok((await tab.frame()) - asleep <= 2, 'a hidden tab without sound goes on running');
  await cdp.send('Target.activateTarget', { targetId });
  await tab.until('!document.hidden');
  const shown = Date.now();
  await tab.until(`Module.qpFrame > ${asleep + 10}`, 2000);
  assert.ok(Date.now() - shown < 1000, `${Date.now() - shown} ms to come back`);
}, { throttled: true }));
