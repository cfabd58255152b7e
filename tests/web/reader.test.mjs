// The reader in a real browser: the page built by scripts/web.sh, served on 127.0.0.1 and
// driven in headless Chromium, against the headless front end running the same program file.
// The tests are one user's visits, in order, in one browser profile: the first answers the
// first-run questions and the later ones start from what it kept (node runs them in turn).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { serve, launch, tempDir, removeDir, headless, readPng, differences, wavSamples, notInOrder, WEB, QP67, chromiumPath } from './browser.mjs';

const PROGRAM = join(WEB, 'sample.exe');
const SETTLE = 60;  // retraces after an input before the screens are compared: every fade is done

let server, profile, reference;

before(async () => {
  assert.ok(existsSync(join(WEB, 'qp67.wasm')), 'no web build: run bash scripts/web.sh');
  assert.ok(chromiumPath(), 'no chromium on PATH (or in QP_CHROMIUM)');
  assert.ok(existsSync(QP67), `no headless reader at ${QP67}`);
  server = await serve(WEB);
  profile = tempDir('qp67-profile-');
  reference = tempDir('qp67-headless-');
  copyFileSync(PROGRAM, join(reference, 'QP#67.EXE'));
});

after(async () => {
  if (server) await server.close();
  removeDir(profile);
  removeDir(reference);
});

function expectSame(canvas, png, what) {
  const shot = readPng(join(reference, png));
  assert.equal(`${canvas.width}x${canvas.height}`, `${shot.width}x${shot.height}`, what);
  const at = [];
  for (let i = 0; i < shot.pixels.length && at.length < 8; ++i) {
    if (canvas.pixels[i] !== shot.pixels[i]) at.push(`(${i % shot.width},${Math.floor(i / shot.width)})`);
  }
  assert.equal(differences(canvas, shot), 0, `${what}: pixels differ from the headless front end's ${png}, first at ${at.join(' ')}`);
}

// Sends an input and returns the frame from which its result is compared.
async function act(tab, step) {
  const from = await tab.frame();
  if (step.key) await tab.key(step.key);
  else await tab.click(step.click[0], step.click[1]);
  return from + SETTLE;
}

// From the first title to the menu with a key on each title. Both keys are queued at once for
// retraces of the machine's time, a settling time apart, so the second title cannot end by
// itself however slowly the browser answers.
async function toMenu(tab) {
  await tab.until('/screen=title/.test(Module.qpState)');
  const from = await tab.frame();
  await tab.eval(`Module.qpEvents.push({ type: 1, key: 'Enter', frame: ${from + 2} }, { type: 1, key: 'Enter', frame: ${from + 2 + SETTLE} })`);
  await tab.until(`Module.qpFrame >= ${from + 2 + 2 * SETTLE}`);
  assert.match(await tab.eval('Module.qpState'), /screen=menu /);
}

function scriptOf(step) {
  if (step.key) {
    const names = { Escape: 'Esc', ArrowDown: 'Down', ArrowRight: 'Right', PageDown: 'PgDn' };
    return `key ${names[step.key] || step.key}\n`;
  }
  return `click left ${step.click[0]} ${step.click[1]}\n`;
}

test('a first visit asks the first-run questions and keeps the answers for the next', async () => {
  // The headless reader's first run in an empty folder, answered the same way.
  const answers = [{ key: 'i', state: 'screen=setup' }, { key: '1', state: 'screen=title' }];
  const run = headless(reference, 'wait 30\nshot ask.png\n' + answers.map((a, i) => `${scriptOf(a)}wait ${SETTLE}\nstate\nshot answer${i}.png\n`).join(''));
  assert.equal(run.code, 3, run.stderr);
  const config = readFileSync(join(reference, 'QP#67.CFG'));

  const browser = await launch(profile);
  try {
    const { tab } = browser;
    await tab.goto(server.url);
    const asked = await tab.capture(30);
    expectSame(asked, 'ask.png', 'the music question');
    assert.match(asked.state, /screen=setup/);
    for (const [i, a] of answers.entries()) {
      const at = await act(tab, a);
      const canvas = await tab.capture(at);
      expectSame(canvas, `answer${i}.png`, `after answering ${a.key}`);
      assert.match(canvas.state, new RegExp(a.state));
    }
    // The configuration and the module files reach the browser's storage.
    await tab.until(`Module.qpKept > 0 && Module.qpSyncing === 0 && ['QP#67.CFG', 'QP#67_1.S3M', 'QP#67_2.S3M']
      .every((n) => { try { return FS.stat('/store/sample/' + n).size > 0; } catch (e) { return false; } })`);
    assert.deepEqual(Buffer.from(await tab.eval(`Array.from(FS.readFile('/store/sample/QP#67.CFG'))`)), config);
  } finally {
    await browser.close();
  }
});

test('a second visit goes to the title, and keys and clicks walk the reader as in the headless front end', async () => {
  // Open an article, the next-page key, back to the menu; open a picture, back; the cover key,
  // back; a click on a menu line opens that article.
  const steps = [
    { key: 'Enter', state: 'screen=title' },
    { key: 'Enter', state: 'screen=menu' },
    { key: 'Enter', state: 'screen=article page=0 .* article=24' },
    { key: 'ArrowRight', state: 'screen=article .* article=24' },  // the sample's articles fit one page
    { key: 'Escape', state: 'screen=menu' },
    { key: 'ArrowDown', state: 'screen=menu .* selected=25' },
    { key: 'Enter', state: 'screen=picture' },
    { key: 'Escape', state: 'screen=menu' },
    { key: 'F10', state: 'screen=cover' },
    { key: 'Escape', state: 'screen=menu' },
    { click: [440, 203], state: 'screen=article .* article=26' },
  ];
  // The two keys on the titles go at fixed retraces of the machine, in the page as in the
  // headless script: each title ends by itself after about two seconds, which a slow browser
  // could let pass before a key sent from here arrives.
  const FIRST = 40, TIMED = 2;
  const run = headless(reference, `wait 10\nshot title.png\nwait ${FIRST - 10}\n` + steps.map((s, i) => `${scriptOf(s)}wait ${SETTLE}\nstate\nshot step${i}.png\n`).join(''));
  assert.equal(run.code, 3, run.stdout + run.stderr);
  const states = run.stdout.match(/state screen=.*/g);
  steps.forEach((s, i) => assert.match(states[i], new RegExp(s.state), `headless step ${i}`));

  const browser = await launch(profile);
  try {
    const { tab } = browser;
    await tab.goto(server.url);
    // The title at the tenth retrace, as in a start with the configuration file: no questions.
    await tab.until('window.Module && Module.qpEvents && window.qpCaptures');
    await tab.captureAt(10);
    for (let i = 0; i < TIMED; ++i) {
      await tab.eval(`Module.qpEvents.push({ type: 1, key: '${steps[i].key}', frame: ${FIRST + i * SETTLE} })`);
      await tab.captureAt(FIRST + (i + 1) * SETTLE);
    }
    for (const [i, s] of steps.entries()) {
      if (i < TIMED) {
        const canvas = await tab.capture(FIRST + (i + 1) * SETTLE);
        assert.ok((await tab.eval('Module.qpStates')).includes(states[i]), `step ${i}: ${states[i]}`);
        expectSame(canvas, `step${i}.png`, `step ${i} (${s.key})`);
        continue;
      }
      const at = await act(tab, s);
      const canvas = await tab.capture(at);
      assert.equal(canvas.state, states[i], `step ${i}`);
      expectSame(canvas, `step${i}.png`, `step ${i} (${s.key || 'click'})`);
    }
    expectSame(await tab.capture(10), 'title.png', 'the title picture');
  } finally {
    await browser.close();
  }
});

test('a button pressed on the screen and let go off it is up for the reader', async () => {
  // A press on the menu's right page strip turns the page and waits for the release; let go
  // over the page's bar, the reader goes on and Down moves the selection on the new page.
  const browser = await launch(profile);
  try {
    const { tab } = browser;
    await tab.goto(server.url);
    await toMenu(tab);
    assert.match(await tab.eval('Module.qpState'), /screen=menu page=0 /);
    const bar = await tab.eval('(() => { const r = document.getElementById("status").getBoundingClientRect(); return [r.left + 5, r.top + r.height / 2]; })()');
    await tab.click(630, 200, 'left', bar);
    await tab.until(`Module.qpFrame >= ${(await tab.frame()) + SETTLE}`);
    const turned = await tab.eval('Module.qpState');
    assert.match(turned, /screen=menu page=1 /);
    await tab.until(`Module.qpFrame >= ${await act(tab, { key: 'ArrowDown' })}`);
    const moved = await tab.eval('Module.qpState');
    assert.match(moved, /screen=menu page=1 /);
    assert.notEqual(moved.match(/selected=\d+/)[0], turned.match(/selected=\d+/)[0], `${turned} then ${moved}`);
  } finally {
    await browser.close();
  }
});

test('a saved article and a saved picture arrive as downloads, byte for byte as the headless reader saves them', async () => {
  // On the menu: the save button, then a click on an article's line and on a picture's.
  const clicks = [[368, 446], [440, 203], [440, 187]];
  const files = ['QP67CIKK.026', 'QPPIC025.PCX'];
  const toMenuScript = 'wait 10\nkey Enter\nwait 60\nkey Enter\nwait 60\n';
  const run = headless(reference, toMenuScript + clicks.map(([x, y]) => `click left ${x} ${y}\nwait ${SETTLE}\n`).join('') + 'state\n');
  assert.equal(run.code, 3, run.stdout + run.stderr);
  assert.match(run.stdout, /savemode=1/);

  const downloads = tempDir('qp67-downloads-');
  const browser = await launch(profile);
  try {
    const { tab, cdp } = browser;
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    await tab.goto(server.url);
    await toMenu(tab);
    for (const click of clicks) await tab.until(`Module.qpFrame >= ${await act(tab, { click })}`);
    await tab.until(`Module.qpDownloads.length === ${files.length}`);
    assert.deepEqual((await tab.eval('Module.qpDownloads.map((d) => d.name)')).sort(), [...files].sort());
    for (const name of files) {
      const wanted = readFileSync(join(reference, name));
      const path = join(downloads, name);
      for (let i = 0; i < 100 && !(existsSync(path) && readFileSync(path).length === wanted.length); ++i) await new Promise((r) => setTimeout(r, 50));
      assert.deepEqual(readFileSync(path), wanted, name);
    }
    // Each save is one line of the page's list, naming the file, with its download.
    const lines = await tab.eval(`[...document.querySelectorAll('#messages li')].map((li) => [li.textContent, (li.querySelector('a[download]') || {}).download || ''])`);
    for (const name of files) {
      const naming = lines.filter(([text]) => text.includes(name));
      assert.equal(naming.length, 1, `lines naming ${name}: ${JSON.stringify(naming)}`);
      assert.equal(naming[0][1], name, `the line offers ${name} as a download`);
    }
    // Saved files are the user's to keep; the browser's storage holds only the reader's own.
    assert.ok(!(await tab.eval(`FS.readdir('/store/sample').some((n) => /CIKK|QPPIC/.test(n))`)));
  } finally {
    await browser.close();
    removeDir(downloads);
  }
});

test('a magazine file opened from disk is read from then on, with files of its own, until the sample comes back', async () => {
  const folder = tempDir('qp67-own-');
  const own = join(folder, 'QP#67.EXE');
  copyFileSync(PROGRAM, own);
  const browser = await launch(profile);
  try {
    const { tab } = browser;
    await tab.goto(server.url);
    await tab.until('/screen=title/.test(Module.qpState)');  // the sample's answers are kept
    const { root } = await tab.send('DOM.getDocument');
    const { nodeId } = await tab.send('DOM.querySelector', { nodeId: root.nodeId, selector: '#open' });
    await tab.send('DOM.setFileInputFiles', { nodeId, files: [own] });
    // The page starts again on the user's file, whose first run asks its own questions.
    await tab.until(`document.getElementById('source').textContent === 'Your magazine file' && Module.qpFrame > 30`);
    assert.match(await tab.eval('Module.qpState'), /screen=setup/);
    assert.equal(await tab.eval(`document.getElementById('sample').hidden`), false);
    await tab.eval(`document.getElementById('sample').click()`);
    await tab.until(`document.getElementById('source').textContent === 'The sample issue' && /screen=title/.test(Module.qpState)`);
  } finally {
    await browser.close();
    removeDir(folder);
  }
});

test('the screen keeps 4:3, grows by whole pixels where it can, unsmoothed, with the page pointer hidden', async () => {
  const browser = await launch(profile);
  try {
    const { tab } = browser;
    await tab.goto(server.url);
    const bar = await tab.eval(`document.getElementById('bar').getBoundingClientRect().height`);
    const cases = [
      { width: 1400, height: 1100, ratio: 1, css: [1280, 960] },   // twice
      { width: 1000, height: 800, ratio: 2, css: [960, 720] },     // three device pixels a pixel
      { width: 1000, height: 800, ratio: 1.25, css: [512, 384] },  // one, not 1.25
      { width: 900, height: 700, ratio: 1, css: [640, 480] },      // once
      // Too small: 4:3, shrunk to fit the stage (the page's scroll bar, for the screen's text
      // under it, takes its width from the stage's).
      { width: 500, height: 500, ratio: 1, css: 'fit' },
    ];
    for (const c of cases) {
      await tab.send('Emulation.setDeviceMetricsOverride', { width: c.width, height: c.height + bar, deviceScaleFactor: c.ratio, mobile: false });
      await tab.send('Page.reload');
      await tab.until('window.Module && Module.qpFrame > 0');
      const [size, stage] = await tab.eval(`(() => { const r = document.getElementById('screen').getBoundingClientRect(), s = document.getElementById('stage');
        return [[r.width, r.height], [s.clientWidth, s.clientHeight]]; })()`);
      const width = 4 * Math.floor(Math.min(stage[0] / 4, stage[1] / 3));
      const css = c.css === 'fit' ? [width, width * 3 / 4] : c.css;
      if (c.css === 'fit') assert.ok(width >= 480 && width <= 500, `the stage ${stage}`);
      assert.deepEqual(size.map(Math.round), css, `${c.width}x${c.height} at ${c.ratio} device pixels a pixel`);
    }
    const style = await tab.eval(`(() => { const s = getComputedStyle(document.getElementById('screen')); return [s.imageRendering, s.cursor]; })()`);
    assert.deepEqual(style, ['pixelated', 'none']);
    // Alt+Enter fills the screen and leaves it again; the reader does not see the key.
    const keys = await tab.eval('Module.qpEvents.length');
    for (const full of [true, false]) {
      await tab.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, modifiers: 1 });
      await tab.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, modifiers: 1 });
      await tab.until(`!!(document.fullscreenElement && document.fullscreenElement.id === 'stage') === ${full}`, 5000);
    }
    assert.equal(await tab.eval('Module.qpEvents.length'), keys);
  } finally {
    await browser.close();
  }
});

test('once loaded, the page opens again with no server', async () => {
  const own = await serve(WEB);  // an origin of its own, so its storage starts empty
  const browser = await launch(profile);
  try {
    const { tab } = browser;
    await tab.goto(own.url);
    await tab.until(`navigator.serviceWorker.ready.then(() => caches.open('qp67')).then((c) => c.keys()).then((k) => k.length === 8)`);
    await own.close();
    await tab.send('Page.reload');
    await tab.until(`window.Module && Module.qpFrame > 30 && /screen=setup/.test(Module.qpState)`);
  } finally {
    await browser.close();
  }
});

// The page's audio graph: what reaches its analyser, the last node before the speakers.
const LOUDEST = `(() => {
  const s = Module.qpSound, d = new Float32Array(s.analyser.fftSize);
  s.analyser.getFloatTimeDomainData(d);
  return d.reduce((m, v) => Math.max(m, Math.abs(v)), 0);
})()`;

for (const card of ['sb16', 'gus']) {
  test(`the ${card}'s music reaches Web Audio with the headless reader's samples, and stops with the music`, async () => {
    // No keys: the titles end by themselves and the music starts with the menu.
    const wav = join(reference, `${card}.wav`);
    const run = headless(reference, 'wait 900\n', ['--card', card, '--audio-out', wav]);
    assert.equal(run.code, 3, run.stdout + run.stderr);
    const all = wavSamples(wav);
    assert.ok(all.some((v) => v !== 0), 'the headless reader made no sound');

    const browser = await launch(profile);
    try {
      const { tab } = browser;
      await tab.goto(`${server.url}?card=${card}`);
      await tab.until('Module.qpSound && /screen=menu .*music=1/.test(Module.qpState)', 30000);
      await tab.until('window.qpHeard.reduce((n, c) => n + c.length, 0) >= window.qpHearing', 10000);
      const wrong = notInOrder(all, await tab.eval('window.qpHeard'));
      assert.equal(wrong, '', wrong);
      // Browsers play only after a gesture; after the first key the graph's last node hears it.
      await tab.key('ArrowDown');
      await tab.until(`Module.qpSound.ctx.state === 'running' && ${LOUDEST} > 0.02`);
      // Music off (F3 on the menu, a few retraces on: the menu drops keys typed ahead within a
      // pass): the graph falls silent.
      await tab.until(`Module.qpFrame >= ${(await tab.frame()) + 5}`);
      await tab.key('F3');
      await tab.until('/music=0/.test(Module.qpState)');
      await tab.until(`${LOUDEST} === 0`);
    } finally {
      await browser.close();
    }
  });
}
