// The page around the reader, as its users meet it: what it costs while it waits, its sound
// through a held-up page and a hidden tab, its screen on any display, touch, and what it says
// when the reader ends or cannot start. Each test has a browser profile of its own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { appendFileSync, copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import {
  serve, launch, tempDir, removeDir, WEB, ROOT, chromiumPath, answered, titlesToMenu, pointOf, middleOf, tap, sleep,
  headless, readPng, differences, wavSamples, notInOrder, ANSWERS, ANSWERS_WITHOUT_MUSIC,
} from './browser.mjs';

const PROGRAM = join(WEB, 'sample.exe');
const NAMED = 'Hajnali Lap';  // the name of the magazine that names itself
let server, scratch;

before(async () => {
  assert.ok(existsSync(join(WEB, 'qp67.wasm')), 'no web build: run bash scripts/web.sh');
  assert.ok(chromiumPath(), 'no chromium on PATH (or in QP_CHROMIUM)');
  scratch = tempDir('qp67-page-');
  writeFileSync(join(scratch, 'junk.exe'), Buffer.alloc(3000, 0x41));
  // A magazine that names itself, unlike the sample issue.
  const qpmake = process.env.QPMAKE || join(ROOT, 'build/default/qpmake');
  const made = spawnSync(qpmake, ['new', join(scratch, 'named')], { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
  const manifest = join(scratch, 'named/issue.txt');
  const skeleton = readFileSync(manifest, 'utf8');
  assert.match(skeleton, /^magazine /m, 'qpmake new names a magazine of its own');
  writeFileSync(manifest, skeleton.replace(/^magazine .*$/m, `magazine "${NAMED}"`));
  const built = spawnSync(qpmake, ['build', join(scratch, 'named'), '-o', join(scratch, 'Hajnal.exe')], { encoding: 'utf8' });
  assert.equal(built.status, 0, built.stderr);
  // The music of the sample on two cards, as the headless reader plays it from the menu.
  const answers = join(scratch, 'answered');
  mkdirSync(answers);
  copyFileSync(PROGRAM, join(answers, 'QP#67.EXE'));
  writeFileSync(join(answers, 'QP#67.CFG'), Buffer.from(ANSWERS));
  for (const card of ['sb2', 'sb16']) {
    const run = headless(answers, 'wait 900\n', ['--card', card, '--audio-out', join(scratch, `${card}.wav`)]);
    assert.equal(run.code, 3, run.stdout + run.stderr);
  }
  server = await serve(WEB, { '/other.exe': PROGRAM, '/named.exe': join(scratch, 'Hajnal.exe') });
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
  const images = new WeakSet();
  window.qpOtherImages = 0;  // images drawn that were not drawn before
  CanvasRenderingContext2D.prototype.putImageData = function (...a) {
    if (!inFrame) window.qpDrawnOutside += 1;
    if (!images.has(a[0])) { images.add(a[0]); window.qpOtherImages += 1; }
    return put.apply(this, a);
  };
  // Arrays of a screen's size made by copying (a slice, or a typed array made from another)
  // rather than viewing memory that is there.
  window.qpCopies = 0;
  const large = (a) => a.byteLength >= 640 * 400 * 4;
  const typed = Object.getPrototypeOf(Uint8Array).prototype, slice = typed.slice;
  typed.slice = function (...a) { const r = slice.apply(this, a); if (large(r)) window.qpCopies += 1; return r; };
  for (const name of ['Uint8Array', 'Uint8ClampedArray']) {
    window[name] = new Proxy(window[name], { construct(type, a, made) {
      const r = Reflect.construct(type, a, made);
      if (!(a[0] instanceof ArrayBuffer) && large(r)) window.qpCopies += 1;
      return r;
    } });
  }`;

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
  // The pointer moving: frames again, each drawn on an animation frame, from the reader's own
  // memory into the one image there is.
  await tab.eval('window.qpCopies = 0; window.qpOtherImages = 0');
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
  assert.equal(await tab.eval('window.qpCopies'), 0, 'screens copied while the pointer moved');
  assert.equal(await tab.eval('window.qpOtherImages'), 0, 'other images drawn while the pointer moved');
}));

// Each frame is drawn at its own time on the machine's clock, as the wall clock keeps it: never
// before it, and the last of a run of frames too, though nothing comes after it. The pointer
// moves on every retrace (moves queued on the machine's clock), so every retrace is a new screen.
test('with the screen changing every retrace, each frame is drawn on an animation frame at or after its time', () => withBrowser(async ({ tab }) => {
  await answered(tab, server.url);
  await titlesToMenu(tab);
  const r = await tab.eval(`new Promise((done) => {
    const due = new Map(), painted = [];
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
    Module.qpShow = (...a) => { due.set(a[3], a[4]); return show(...a); };
    const from = Module.qpFrame + 2, frames = 120;
    for (let i = 0; i < frames; ++i) Module.qpEvents.push({ type: 2, x: 100 + 2 * i, y: 200, frame: from + i });
    const check = () => {
      if (Module.qpFrame < from + frames + 30) { setTimeout(check, 50); return; }
      const made = [...due.keys()].filter((f) => f >= from);
      const early = painted.filter(([at, f]) => due.has(f) && at < due.get(f)).map(([at, f]) => f + ': ' + (due.get(f) - at).toFixed(1) + ' ms early');
      done({ made: made.length, painted: painted.filter(([, f]) => f >= from).length, early, last: Math.max(...made), shown: Module.qpShown });
    };
    check();
  })`);
  assert.ok(r.made >= 110, `${r.made} frames made for 120 moves`);
  assert.deepEqual(r.early.slice(0, 5), [], 'frames drawn before their time');
  assert.ok(r.painted >= 0.75 * r.made, `${r.painted} of ${r.made} frames drawn`);
  assert.equal(r.shown, r.last, 'the last frame made is drawn');
}));

// The menu at rest, the pointer still: the machine runs a few retraces ahead of the wall clock
// before it gives the browser the time, so it sleeps every third retrace or so rather than on
// each; a key pressed while it sleeps wakes it at once, and the reader answers it within the
// machine's next retraces, long before the sleep would have ended, and on the screen at once.
// Without music: sound that a busy machine plays late holds the machine back to the sound's
// pace, a retrace at a time, which is right then but is not the rest measured here.
test('the menu at rest sleeps a few retraces at a time, and a key wakes it at once', () => withBrowser(async ({ tab }) => {
  await answered(tab, server.url, ANSWERS_WITHOUT_MUSIC);
  await titlesToMenu(tab);
  await tab.until(`Module.qpFrame >= ${(await tab.frame()) + 60}`);
  const r = await tab.eval(`new Promise((done) => {
    const sleep = Module.qpSleep, started = performance.now(), from = Module.qpFrame;
    let sleeps = 0, sent = null, answered = null, shown = null, longest = 0, forInputs = 0;
    const finish = () => { if (answered && shown) done({ ...sent, ...answered, ...shown }); };
    setTimeout(() => done({ unanswered: sent ? 'the key went unanswered: ' + JSON.stringify({ sent, answered, shown }) : 'the menu at rest never slept long: ' + forInputs + ' sleeps of a machine ahead in ' + (Module.qpFrame - from) + ' retraces, the longest ' + longest.toFixed(1) + ' ms' }), 60000);
    // The first frame handed over after the key, and when it is due to be drawn.
    const show = Module.qpShow;
    Module.qpShow = (...a) => {
      if (sent && !shown) { shown = { shownAt: performance.now(), due: a[4] }; finish(); }
      return show(...a);
    };
    Module.qpSleep = (ms, wake, forInput) => {
      ++sleeps;
      if (forInput) { ++forInputs; longest = Math.max(longest, ms); }
      if (sent && !answered && Module.qpState !== sent.state) {
        answered = { answered: Module.qpFrame, now: Module.qpState };
        finish();
      }
      if (sent || !forInput || ms < 30 || performance.now() - started < 1000) { sleep(ms, wake, forInput); return; }
      // A long sleep: the key goes in the page's next task, while the sleep has still to run
      // unless the busy machine runs the page late; then the next long sleep is tried.
      const asleep = performance.now();
      let woke = null;
      sleep(ms, (how) => { woke = { how, early: asleep + ms - performance.now() }; wake(how); }, forInput);
      const key = new MessageChannel();
      key.port1.onmessage = () => {
        if (sent || woke) return;
        sent = { left: asleep + ms - performance.now(), frame: Module.qpFrame, state: Module.qpState,
                 perRetrace: sleeps / (Module.qpFrame - from) };
        document.getElementById('screen').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true, cancelable: true }));
        sent = { ...sent, woke };
      };
      key.port2.postMessage(0);
    };
  })`);
  assert.equal(r.unanswered, undefined);
  assert.ok(r.perRetrace < 0.5, `${r.perRetrace.toFixed(2)} sleeps a retrace in the menu at rest`);
  // Woken by the key itself, before the sleep would have ended.
  assert.deepEqual(r.woke && [r.woke.how, r.woke.early > 0], [1, true], `the key pressed with ${r.left.toFixed(1)} ms of the sleep to come woke the reader ${JSON.stringify(r.woke)}`);
  // Its frame is for a time still to come on the wall clock (the machine ran ahead), but it is
  // drawn at once rather than then.
  assert.ok(r.due <= r.shownAt, `the answer handed over at ${r.shownAt.toFixed(1)} ms to be drawn at ${r.due.toFixed(1)}`);
  assert.ok(r.answered <= r.frame + 2, `the key pressed at retrace ${r.frame} answered at ${r.answered}`);
  assert.notEqual(r.now.match(/selected=\d+/)[0], r.state.match(/selected=\d+/)[0], `${r.state} then ${r.now}`);
}));

// How much sound Web Audio has still to play, in milliseconds, as the page keeps it.
const QUEUED = '((Module.qpSound.end - Module.qpSound.ctx.currentTime) * 1000)';

// Music on the menu, heard: the first key wakes the page's sound, and a second of it has been
// handed to Web Audio since.
async function musicPlaying(tab, url) {
  await answered(tab, url);
  await titlesToMenu(tab);
  await tab.key('ArrowDown');
  await tab.until('/music=1/.test(Module.qpState) && Module.qpSound.ctx.state === "running" && performance.now() - Module.qpSound.lastSound < 500');
  await tab.until(`Module.qpSound.framesIn >= ${await tab.eval('Module.qpSound.framesIn')} + Module.qpSound.rate`);
}

// Each hold lasts 200 ms on the page's clock and starts as the page hands Web Audio a piece,
// after a dozen pieces since the last hold (the queue topped up to its depth). A busy machine
// may keep the page from running for longer than it was held: a hold counts only where the
// page was back, with its next piece handed over, within 260 ms of the hold's start (a piece
// is 46 ms of sound). The silence heard is counted from the hold's start to that dozenth piece.
test('the music plays on without a gap through a page held up for 200 ms', () => withBrowser(async ({ tab }) => {
  await musicPlaying(tab, server.url);
  const r = await tab.eval(`new Promise((done) => {
    const s = Module.qpSound, schedule = s.schedule, rounds = [];
    let round = null, pieces = 0;
    const hold = () => {
      const at = performance.now(), gaps = s.gaps;
      round = { at, queued: ${QUEUED}, gaps };
      while (performance.now() - at < 200);
    };
    const end = (why) => { s.schedule = schedule; clearTimeout(bound); done({ rounds, why }); };
    const bound = setTimeout(() => end('the page handed over ' + pieces + ' pieces in 60 s of holds'), 60000);
    s.schedule = (chunk) => {
      schedule(chunk);
      ++pieces;
      if (round && round.back === undefined) round.back = performance.now() - round.at;
      if (pieces < 12) return;
      if (round) {
        round.silence = (s.gaps - round.gaps) * 1000;
        round.counts = round.back <= 260;
        rounds.push(round);
        round = null;
      }
      if (rounds.filter((r) => r.counts).length === 3 || rounds.length === 15) { end(); return; }
      pieces = 0;
      setTimeout(hold, 0);
    };
  })`);
  const said = JSON.stringify(r.rounds.map(({ queued, back, silence }) => ({ queued, back, silence })), (k, v) => (typeof v === 'number' ? Math.round(v) : v));
  assert.equal(r.why, undefined, said);
  const counted = r.rounds.filter((x) => x.counts);
  assert.equal(counted.length, 3, `the machine held the page up past 260 ms in all holds but ${counted.length}: ${said}`);
  for (const x of counted) assert.ok(x.silence < 1, `${x.silence.toFixed(1)} ms of silence after a hold of ${x.back.toFixed(0)} ms with ${x.queued.toFixed(0)} ms queued: ${said}`);
}));

test('a hidden tab playing music goes on playing; a silent one sleeps and comes back at once', () => withBrowser(async ({ tab, cdp, targetId }) => {
  await musicPlaying(tab, server.url);
  const other = await cdp.send('Target.createTarget', { url: 'about:blank' });
  await cdp.send('Target.activateTarget', { targetId: other.targetId });
  await tab.until('document.hidden');
  // Three seconds as the listener hears them: on the audio's own clock.
  const HEARD = '[Module.qpFrame, Module.qpSound.framesIn, Module.qpSound.gaps, Module.qpSound.ctx.currentTime]';
  const [frame, heard, gaps, time] = await tab.eval(HEARD);
  await tab.until(`Module.qpSound.ctx.currentTime >= ${time + 3}`);
  const [frame2, heard2, gaps2, time2] = await tab.eval(HEARD);
  const seconds = time2 - time;
  assert.ok(frame2 - frame > 0.7 * 60 * seconds, `${frame2 - frame} retraces in ${seconds.toFixed(1)} s hidden`);
  assert.ok(heard2 - heard > 0.7 * 44100 * seconds, `${heard2 - heard} frames of sound in ${seconds.toFixed(1)} s hidden`);
  assert.ok(gaps2 - gaps < 0.001, `${((gaps2 - gaps) * 1000).toFixed(1)} ms of gaps`);
  // Muted, the hidden tab sleeps: from the reader's first wait after the click, it runs no
  // retrace, though the browser's timers still run (once a second, as in a hidden tab).
  await tab.eval(`(() => {
    const sleep = Module.qpSleep;
    Module.qpSleep = (...a) => {
      if (window.qpAsleep === undefined && document.hidden && Module.qpMuted) window.qpAsleep = Module.qpFrame;
      return sleep(...a);
    };
    document.getElementById('mute').click();
  })()`);
  const asleep = await tab.until('window.qpAsleep');
  await sleep(2000);
  assert.ok((await tab.frame()) - asleep <= 1, `a hidden tab without sound ran from retrace ${asleep} to ${await tab.frame()}`);
  await cdp.send('Target.activateTarget', { targetId });
  await tab.until('!document.hidden');
  const shown = Date.now();
  await tab.until(`Module.qpFrame > ${asleep + 1}`, 10000);
  assert.ok(Date.now() - shown < 1000, `${Date.now() - shown} ms to come back`);
  await tab.until(`Module.qpFrame > ${asleep + 10}`);
}, { throttled: true }));

async function canvasSize(tab) {
  return (await tab.eval(`(() => { const r = document.getElementById('screen').getBoundingClientRect(); return [r.width, r.height]; })()`)).map(Math.round);
}

test('full screen fills the screen at 4:3, a new pixel ratio re-fits the screen, and a phone gets the width with the bar wrapped', () => withBrowser(async ({ tab }) => {
  await tab.goto(server.url);
  await tab.until('window.Module && Module.qpFrame > 0');
  // Whole pixels do not fit twice on these screens: full screen takes the largest 4:3 size.
  for (const [width, height, css] of [[1366, 768, [1024, 768]], [1600, 900, [1200, 900]], [1280, 1024, [1280, 960]]]) {
    await tab.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile: false });
    await tab.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, modifiers: 1 });
    await tab.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, modifiers: 1 });
    await tab.until(`document.fullscreenElement && document.fullscreenElement.id === 'stage'`, 5000);
    await tab.until(`Math.round(document.getElementById('screen').getBoundingClientRect().width) === ${css[0]}`, 3000).catch(() => {});
    assert.deepEqual(await canvasSize(tab), css, `full screen on ${width}x${height}`);
    await tab.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, modifiers: 1 });
    await tab.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, modifiers: 1 });
    await tab.until('!document.fullscreenElement', 5000);
  }
  // The pixel ratio alone changes (another monitor): 1000x800 page pixels hold 640x480 once at
  // a ratio of 1, and 960x720 (three device pixels a pixel) at 2.
  const bar = await tab.eval(`document.getElementById('bar').getBoundingClientRect().height`);
  for (const [ratio, css] of [[1, [640, 480]], [2, [960, 720]], [1, [640, 480]]]) {
    await tab.send('Emulation.setDeviceMetricsOverride', { width: 1000, height: 800 + bar, deviceScaleFactor: ratio, mobile: false });
    await tab.until(`Math.round(document.getElementById('screen').getBoundingClientRect().width) === ${css[0]}`, 3000).catch(() => {});
    assert.deepEqual(await canvasSize(tab), css, `at ${ratio} device pixels a pixel, without a reload`);
  }
  // A phone 390 pixels wide, three device pixels a pixel: the picture fills the width and every
  // control of the bar is on the screen.
  await tab.send('Emulation.setDeviceMetricsOverride', { width: 390, height: 844, deviceScaleFactor: 3, mobile: true });
  await tab.send('Page.reload');
  await tab.until('window.Module && Module.qpFrame > 0');
  const [w, h] = await canvasSize(tab);
  assert.ok(w >= 389 && w <= 390 && Math.abs(h - w * 3 / 4) <= 1, `${w}x${h} on a phone`);
  const off = await tab.eval(`[...document.querySelectorAll('#bar > *')].filter((e) => e.getBoundingClientRect().width > 0 && e.getBoundingClientRect().right > 390.5).map((e) => e.id || e.textContent.trim())`);
  assert.deepEqual(off, [], 'controls off the screen');
}));

test('on a touch screen the key strip answers the first run, its help shows under the screen while asked, and a tap on the screen is a click', () => withBrowser(async ({ tab }) => {
  await tab.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
  await tab.goto(server.url);
  await tab.until('/screen=setup/.test(Module.qpState) && Module.qpFrame > 30');
  assert.equal(await tab.eval(`document.getElementById('keys').hidden`), false, 'the key strip on a touch device');
  await tab.until(`!document.getElementById('hint').hidden`);
  assert.match(await tab.eval(`document.getElementById('hint').textContent`), /Akarsz zenét\? \(I\/N\)/);
  // I for music, then 1 for the VESA card, tapped on the strip.
  await tap(tab, await middleOf(tab, '#keys button[data-key="i"]'));
  await tab.until(`Module.qpFrame > ${(await tab.frame()) + 60}`);
  assert.match(await tab.eval('Module.qpState'), /screen=setup/);
  await tab.until(`/choose your video card/.test(document.getElementById('hint').textContent)`);
  await tap(tab, await middleOf(tab, '#keys button[data-key="1"]'));
  await tab.until('/screen=title/.test(Module.qpState)');
  await tab.until(`document.getElementById('hint').hidden`);
  assert.equal(await tab.eval(`document.getElementById('hint').textContent`), '', 'the help stays after the questions');
  assert.doesNotMatch(await tab.eval(`document.getElementById('messages').textContent`), /first run|Akarsz|choose your video card/, 'the help in the messages');
  assert.equal(await tab.eval(`document.querySelector('#keys .first-run').hidden`), true, 'the first run keys stay after it');
  // Enter on each title from the strip, then a tap on the third line of the menu's right column.
  await tab.until('/screen=title/.test(Module.qpState)');
  for (let i = 0; i < 2; ++i) {
    const from = await tab.frame();
    await tap(tab, await middleOf(tab, '#keys button[data-key="Enter"]'));
    await tab.until(`Module.qpFrame > ${from + 60}`);
  }
  await tab.until('/screen=menu /.test(Module.qpState)');
  await tap(tab, await pointOf(tab, 440, 203));
  await tab.until('/screen=article .* article=26/.test(Module.qpState)', 5000);
}));

// Each key of the strip in turn on the sample's contents page, from its first title with the
// music on, and what it changes there: every key reaches the reader as its PC key.
const STRIP_KEYS = [
  ['End', /screen=menu page=10 /],
  ['Home', /screen=menu page=0 .*selected=24 /],
  ['ArrowDown', /screen=menu page=0 .*selected=25 /],
  ['ArrowUp', /screen=menu page=0 .*selected=24 /],
  ['PageDown', /screen=menu page=0 .*selected=33 /],
  ['PageUp', /screen=menu page=0 .*selected=24 /],
  ['ArrowRight', /screen=menu page=1 .*selected=44 /],
  ['ArrowLeft', /screen=menu page=0 .*selected=24 /],
  ['F2', /screen=menu .*music=1 module=QP#67_2\.S3M/],
  ['F1', /screen=menu .*music=1 module=QP#67_1\.S3M/],
  ['F3', /screen=menu .*music=0 module=none/],
  ['F10', /screen=cover /],
  ['Escape', /screen=menu /],
  ['Enter', /screen=article .*article=24 /],
];

test('without a touch screen the Keys button shows the key strip, and each of its keys reaches the reader as that key', () => withBrowser(async ({ tab }) => {
  await answered(tab, server.url);
  await titlesToMenu(tab);
  assert.equal(await tab.eval(`document.getElementById('keys').hidden`), true, 'the key strip without a touch screen');
  const mouseClick = async ([x, y]) => {
    await tab.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x, y });
    await tab.send('Input.dispatchMouseEvent', { type: 'mousePressed', x, y, button: 'left', buttons: 1, clickCount: 1 });
    await tab.send('Input.dispatchMouseEvent', { type: 'mouseReleased', x, y, button: 'left', buttons: 0, clickCount: 1 });
  };
  await mouseClick(await middleOf(tab, '#show-keys'));
  assert.equal(await tab.eval(`document.getElementById('keys').hidden`), false, 'the Keys button shows the strip');
  assert.deepEqual((await tab.eval(`[...document.querySelectorAll('#keys > button')].map((b) => b.dataset.key)`)).sort(),
    STRIP_KEYS.map(([key]) => key).sort(), 'the keys of the strip');
  for (const [key, state] of STRIP_KEYS) {
    // The contents page takes no key typed ahead within one of its passes.
    await tab.until(`Module.qpFrame >= ${(await tab.frame()) + 5}`);
    const before = await tab.eval('Module.qpState');
    await mouseClick(await middleOf(tab, `#keys > button[data-key="${key}"]`));
    await tab.until(`${state}.test(Module.qpState) && Module.qpState !== ${JSON.stringify(before)}`, 5000)
      .catch(async () => assert.fail(`${key}: ${before} became ${await tab.eval('Module.qpState')}, not ${state}`));
  }
}));

// The three ends of the reader: Esc on the menu, its QUIT button, and Esc on the first run's
// video card list, which ends before the answers are saved.
const ENDS = [
  { name: 'Esc on the menu', first: false, end: (tab) => tab.key('Escape'), again: /screen=title/ },
  { name: 'QUIT on the menu', first: false, end: (tab) => tab.click(450, 446), again: /screen=title/ },
  {
    name: 'Esc on the video card list', first: true, again: /screen=setup/, said: /Esc on the video card list: nothing was saved/,
    end: async (tab) => {
      await tab.key('i');
      await tab.until(`/choose your video card/.test(document.getElementById('hint').textContent)`);
      await tab.key('Escape');
    },
  },
];

// The last frame the reader handed the page, as 0xRRGGBB numbers, kept from each show.
const KEEP_LAST = `(() => {
  const show = Module.qpShow;
  Module.qpShow = (rgba, width, height, frame) => {
    const d = Module.HEAPU8.subarray(rgba, rgba + width * height * 4), p = new Array(width * height);
    for (let i = 0; i < p.length; ++i) p[i] = (d[4 * i] << 16) | (d[4 * i + 1] << 8) | d[4 * i + 2];
    window.qpLast = { width, height, pixels: p };
    show(rgba, width, height, frame);
  };
})()`;
const CANVAS = `(() => { const s = document.getElementById('screen'); const d = s.getContext('2d').getImageData(0, 0, s.width, s.height).data; const p = new Array(d.length / 4); for (let i = 0; i < p.length; ++i) p[i] = (d[4 * i] << 16) | (d[4 * i + 1] << 8) | d[4 * i + 2]; return { width: s.width, height: s.height, pixels: p }; })()`;

test('each end of the reader leaves its last screen with "ended" and Start again, which starts it again in place', () => withBrowser(async ({ tab }) => {
  for (const c of ENDS) {
    if (c.first) {
      await tab.goto(server.url);
      await tab.until('window.FS && Module.qpFrame > 0');
      await tab.eval(`new Promise((done) => { try { FS.unlink('/store/sample/QP#67.CFG'); } catch (e) {} FS.syncfs(false, done); })`);
      await tab.eval('window.qpOld = true');
      await tab.send('Page.reload');
      await tab.until('!window.qpOld && !!window.FS');  // the runtime's script has set up the Module
      await tab.eval(KEEP_LAST);
      await tab.until('/screen=setup/.test(Module.qpState) && Module.qpFrame > 30');
    } else {
      await answered(tab, server.url);
      await tab.eval(KEEP_LAST);
      await titlesToMenu(tab);
    }
    await tab.eval('window.qpSamePage = true');
    await tab.until(`Module.qpFrame >= ${(await tab.frame()) + 5}`);
    // From here the browser has no time to draw: the end itself draws the last frame.
    await tab.eval('window.requestAnimationFrame = () => 0');
    await c.end(tab);
    await tab.until('Module.qpOver && !document.getElementById("ended").hidden', 10000);
    const last = await tab.eval('window.qpLast');
    assert.ok(last && last.pixels.some((p) => p !== last.pixels[0]), `${c.name}: a last screen with something on it: ${last && [last.width, last.height, last.pixels[0]]}`);
    assert.equal(differences(last, await tab.eval(CANVAS)), 0, `${c.name}: the screen after the end is the reader's last`);
    assert.equal(await tab.eval(`document.getElementById('ended-text').textContent`), 'The reader has ended.', c.name);
    assert.equal(await tab.eval(`document.getElementById('again').hidden`), false, c.name);
    assert.equal(await tab.eval(`document.activeElement.id`), 'again', c.name);
    const messages = await tab.eval(`document.getElementById('messages').textContent`);
    if (c.said) assert.match(messages, c.said, c.name);
    assert.doesNotMatch(messages, /first run|Akarsz|choose your video card/, `${c.name}: the first run's help in the messages`);
    assert.equal(await tab.eval(`document.getElementById('hint').textContent`), '', `${c.name}: the help stays`);
    await tab.key('Enter');  // on the focused button
    await tab.until(`Module.qpStarts === 2 && ${c.again}.test(Module.qpState)`);
    assert.equal(await tab.eval('window.qpSamePage'), true, `${c.name}: the page was loaded again`);
    assert.equal(await tab.eval(`document.getElementById('ended').hidden`), true, c.name);
    assert.equal(await tab.eval(`document.activeElement.id`), 'screen', `${c.name}: the keys went back to the reader`);
  }
}));

test('the sound card list takes arrows without a restart and another card only when asked, in place; Tab reaches the controls and a click on the screen gives the keys back', () => withBrowser(async ({ tab }) => {
  await answered(tab, server.url);
  await tab.eval('window.qpSamePage = true');
  await titlesToMenu(tab);
  await tab.eval(`document.getElementById('card').focus()`);
  // Down twice: the Sound Blaster 2.0, which plays in mono (the Pro plays the music as the 16 does).
  await tab.key('ArrowDown');
  await tab.key('ArrowDown');
  // Half a second of the machine's retraces, in which a reload or a new start would show.
  await tab.until(`!window.qpSamePage || Module.qpStarts !== 1 || Module.qpFrame >= ${(await tab.frame()) + 30}`);
  assert.equal(await tab.eval('window.qpSamePage && Module.qpStarts'), 1, 'the page was loaded again, or the reader started again');
  assert.equal(await tab.eval(`document.getElementById('card').value`), 'sb2');
  assert.equal(await tab.eval(`document.getElementById('apply-card').hidden`), false);
  await tab.eval('window.qpHeard = []');  // the sound of the reader started again, from its first sample that is not silent
  await tab.key('Enter');
  await tab.until('Module.qpStarts === 2 && Module.qpFrame > 5');
  assert.equal(await tab.eval('window.qpSamePage'), true, 'the page was loaded again');
  assert.equal(await tab.eval('new URLSearchParams(location.search).get("card")'), 'sb2');
  // The machine plays the new card: the music reaching Web Audio is the headless reader's on
  // that card, not on the one before. No keys: the titles end by themselves, at the same
  // moments of the machine's time as in the headless run.
  await tab.until('/screen=menu .*music=1/.test(Module.qpState)', 30000);
  await tab.until('window.qpHeard.reduce((n, c) => n + c.length, 0) >= window.qpHearing', 10000);
  const heard = await tab.eval('window.qpHeard');
  for (const [other, wanted] of [['sb2', ''], ['sb16', /is not in the headless sound/]]) {
    const wrong = notInOrder(wavSamples(join(scratch, `${other}.wav`)), heard);
    if (wanted) assert.match(wrong, wanted, `the Sound Blaster 2.0's music is also the ${other}'s`);
    else assert.equal(wrong, '', `on the ${other}: ${wrong}`);
  }
  // With the focus off the screen, Tab goes to the page's controls, and the reader gets no
  // key; a press on the screen gives the keys back to it.
  await tab.eval(`document.getElementById('fullscreen').focus()`);
  const state = await tab.eval('Module.qpState');
  const tabKey = async (modifiers = 0) => {
    await tab.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', key: 'Tab', code: 'Tab', windowsVirtualKeyCode: 9, modifiers });
    await tab.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'Tab', code: 'Tab', windowsVirtualKeyCode: 9, modifiers });
  };
  await tabKey();
  assert.equal(await tab.eval('document.activeElement.id'), 'mute', 'Tab from a control reaches the next');
  // Back from the screen, Shift+Tab reaches the bar.
  await tab.eval(`document.getElementById('screen').focus()`);
  await tabKey(8);
  assert.ok(await tab.eval(`!!document.activeElement.closest('#bar')`), `Shift+Tab from the screen went to ${await tab.eval('document.activeElement.outerHTML')}`);
  await tab.key('ArrowDown');
  // The reader answers a key within its next retraces: twenty of them go by without one.
  await tab.until(`Module.qpFrame >= ${(await tab.frame()) + 20}`);
  assert.equal(await tab.eval('Module.qpState'), state, 'a key with the focus on a control reached the reader');
  await tab.click(630, 470);  // below the menu's lines
  assert.equal(await tab.eval('document.activeElement.id'), 'screen');
  await tab.until(`Module.qpFrame >= ${(await tab.frame()) + 10}`);
  await tab.key('ArrowDown');
  await tab.until(`Module.qpState !== ${JSON.stringify(state)}`, 3000);
}));

test('the mute button silences the page and gives the sound back', () => withBrowser(async ({ tab }) => {
  await musicPlaying(tab, server.url);
  const loudest = `(() => { const s = Module.qpSound, d = new Float32Array(s.analyser.fftSize); s.analyser.getFloatTimeDomainData(d); return d.reduce((m, v) => Math.max(m, Math.abs(v)), 0); })()`;
  await tab.until(`${loudest} > 0.02`);
  await tab.eval(`document.getElementById('mute').click()`);
  await tab.until(`${loudest} === 0`, 3000);
  assert.equal(await tab.eval(`document.getElementById('mute').getAttribute('aria-pressed')`), 'true');
  await tab.eval(`document.getElementById('mute').click()`);
  await tab.until(`${loudest} > 0.02`, 3000);
}));

// What the bar shows while the page loads: the status line's text each time it changes, with
// the progress bar as it is then.
const WATCH_LOADING = `
  window.qpLoading = [];
  document.addEventListener('DOMContentLoaded', () => {
    const status = document.getElementById('status'), bar = document.getElementById('progress');
    new MutationObserver(() => window.qpLoading.push({
      text: status.textContent, shown: !bar.hidden && bar.getBoundingClientRect().width > 0, value: bar.value, max: bar.max,
    })).observe(status, { childList: true, characterData: true, subtree: true });
  });`;

test('a first visit loads with no errors and each file once, names the magazine in the title, and asks to keep its storage', async () => {
  // An origin of its own: nothing cached yet. The large files that the page fetches itself are
  // kept out of the browser's cache, so only the page's hand-off spares the offline worker a
  // second download of them.
  const large = ['/qp67.wasm', '/sample.exe'];
  const own = await serve(WEB, {}, { noStore: large });
  try {
    await withBrowser(async ({ tab }) => {
      await tab.goto(own.url);
      await tab.until(`navigator.serviceWorker.ready.then(() => caches.open('qp67')).then((c) => c.keys()).then((k) => k.length === 8)`, 60000);
      await tab.until('Module.qpPersisted !== undefined');
      assert.equal(await tab.eval('document.title'), 'Quillorpost #67');
      assert.deepEqual(tab.errors, [], 'errors on load');
      // Every file is answered once, and the page once under one of its two names.
      await sleep(1000);
      const answered = own.served.map((s) => s.path).sort();
      assert.deepEqual(answered, [...new Set(answered)], `answers: ${answered}`);
      assert.ok(!answered.includes('/index.html') && answered.includes('/'), `answers: ${answered}`);
      for (const f of large) assert.ok(answered.includes(f), `no answer for ${f}`);
      assert.ok(own.served.some((s) => s.path === '/favicon.svg' && s.status === 200), 'the icon');
    });
  } finally {
    await own.close();
  }
});

test('over a slow link the bar shows the bytes loaded so far, with a progress bar that grows with them', async () => {
  const own = await serve(WEB, {}, { rate: 1 << 20 });
  const bytes = ['qp67.wasm', 'sample.exe'].reduce((n, f) => n + readFileSync(join(WEB, f)).length, 0);
  try {
    await withBrowser(async ({ tab }) => {
      await tab.send('Page.addScriptToEvaluateOnNewDocument', { source: WATCH_LOADING });
      await tab.goto(own.url);
      await tab.until('Module.qpFrame > 0');
      const seen = await tab.eval('window.qpLoading');
      const loading = seen.filter((s) => /^Loading/.test(s.text));
      assert.ok(loading.length >= 5, `the bar while loading: ${JSON.stringify(seen.slice(0, 5))}`);
      let before = 0;
      for (const s of loading) {
        const m = s.text.match(/^Loading\u2026 (\d+) KB of (\d+) KB$/);
        assert.ok(m, `the bar said "${s.text}"`);
        assert.ok(s.shown, `no progress bar beside "${s.text}"`);
        assert.equal(Math.round(s.value / 1024), Number(m[1]), `the progress bar at ${s.value} beside "${s.text}"`);
        assert.ok(s.value >= before && s.value <= s.max, `the progress bar went from ${before} to ${s.value} of ${s.max}`);
        before = s.value;
      }
      assert.equal(loading.at(-1).value, bytes, 'the bytes shown at the end');
      assert.ok(loading.some((s) => s.value > 0.2 * bytes && s.value < 0.8 * bytes), 'the bar between the start and the end');
      assert.deepEqual(await tab.eval(`[document.getElementById('progress').hidden, document.getElementById('status').textContent]`), [true, ''], 'the bar once loaded');
    });
  } finally {
    await own.close();
  }
});

test('?file= opens a program file beside the page, the title names the file and the magazine it names, and one not there or a file the reader refuses is named as the user gave it', () => withBrowser(async ({ tab }) => {
  await tab.goto(`${server.url}?file=other.exe`);
  await tab.until(`/screen=setup/.test(Module.qpState) && Module.qpFrame > 20`);
  assert.equal(await tab.eval(`document.getElementById('source').textContent`), 'other.exe');
  assert.equal(await tab.eval('document.title'), 'other.exe \u2014 Quillorpost #67', 'the sample issue names no magazine of its own');
  await tab.goto(`${server.url}?file=named.exe`);
  await tab.until(`/screen=setup/.test(Module.qpState) && Module.qpFrame > 20`);
  assert.equal(await tab.eval('document.title'), `named.exe \u2014 ${NAMED}`);
  for (const [name, said] of [['missing.exe', /missing\.exe cannot be opened: there is no such file/], ['../sample.exe', /give the name of a program file served beside this page/]]) {
    await tab.goto(`${server.url}?file=${encodeURIComponent(name)}`);
    await tab.until(`!document.getElementById('ended').hidden`);
    assert.match(await tab.eval(`document.getElementById('ended').textContent`), said);
  }
  // A file of the user's that names its magazine, opened from disk: the title names both.
  const open = async (file) => {
    const { root } = await tab.send('DOM.getDocument');
    const { nodeId } = await tab.send('DOM.querySelector', { nodeId: root.nodeId, selector: '#open' });
    await tab.send('DOM.setFileInputFiles', { nodeId, files: [join(scratch, file)] });
  };
  await tab.goto(server.url);
  await tab.until('window.Module && Module.qpFrame > 0');
  await open('Hajnal.exe');
  await tab.until(`document.getElementById('source').textContent === 'Your magazine file' && Module.qpFrame > 20`);
  assert.equal(await tab.eval('document.title'), `Hajnal.exe \u2014 ${NAMED}`);
  // A file of the user's that is no magazine: the message, in full, names it.
  await tab.until('window.Module && Module.qpFrame > 0');
  await open('junk.exe');
  await tab.until(`!document.getElementById('ended').hidden && document.getElementById('source').textContent === 'Your magazine file'`);
  const text = await tab.eval(`document.getElementById('ended').textContent`);
  assert.match(text, /junk\.exe: it is not a DOS program file/);
  assert.doesNotMatch(text, /\/qp\//);
  const item = await tab.eval(`(() => { const li = [...document.querySelectorAll('#messages li')].find((l) => /junk/.test(l.textContent)); return li && [li.textContent, li.scrollWidth <= li.clientWidth + 1]; })()`);
  assert.ok(item && /junk\.exe: it is not a DOS program file/.test(item[0]) && item[1], `the message in the list: ${item}`);
  await tab.eval(`document.getElementById('sample').click()`);
  await tab.until(`document.getElementById('source').textContent === 'The sample issue' && Module.qpFrame > 10`);
}));

test('the README gives the sizes of the page\'s files as built', () => {
  const readme = readFileSync(join(ROOT, 'README.md'), 'utf8');
  const line = readme.match(/The\s+page\s+loads\s+about\s+([\d.]+)\s+MB:\s+the\s+WebAssembly\s+file\s+(\d+)\s+KB,\s+its\s+script\s+(\d+)\s+KB,\s+the\s+sample\s+issue\s+(\d+)\s+KB/);
  assert.ok(line, 'the README names the sizes');
  const kb = (f) => readFileSync(join(WEB, f)).length / 1024;
  const near = (said, real, what) => assert.ok(Math.abs(said - real) <= Math.max(10, real * 0.03), `${what}: the README says ${said}, the build has ${real.toFixed(0)}`);
  near(Number(line[2]), kb('qp67.wasm'), 'qp67.wasm, KB');
  near(Number(line[3]), kb('qp67.js'), 'qp67.js, KB');
  near(Number(line[4]), kb('sample.exe'), 'sample.exe, KB');
  const all = ['index.html', 'page.js', 'text_layer.js', 'qp67.js', 'qp67.wasm', 'sample.exe', 'offline.js', 'favicon.svg'].reduce((n, f) => n + kb(f), 0) / 1024;
  near(Number(line[1]) * 1024, all * 1024, 'the whole page, KB');
});
