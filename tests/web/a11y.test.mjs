// What a screen-reader user meets on each of the reader's screens, and on every page of the
// exported website: the browser's own accessibility tree (CDP Accessibility.getFullAXTree)
// tells them where they are and what they can do, and axe-core (from npm, tests/web/package.json)
// finds no serious or critical fault.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { serve, launch, tempDir, removeDir, titlesToMenu, WEB, ROOT, chromiumPath } from './browser.mjs';

const QPMAKE = process.env.QPMAKE || join(ROOT, 'build/default/qpmake');
const AXE = join(ROOT, 'tests/web/node_modules/axe-core/axe.min.js');
const SETTLE = 40;  // retraces for a key's screen to be drawn and its text handed over

let server, profiles = [];

before(async () => {
  assert.ok(existsSync(join(WEB, 'qp67.wasm')), 'no web build: run bash scripts/web.sh');
  assert.ok(chromiumPath(), 'no chromium on PATH (or in QP_CHROMIUM)');
  assert.ok(existsSync(AXE), 'no axe-core: run bash scripts/setup.sh tests');
  server = await serve(WEB);
});

after(async () => {
  if (server) await server.close();
  for (const p of profiles) removeDir(p);
});

function profile() {
  const p = tempDir('qp67-a11y-');
  profiles.push(p);
  return p;
}

// axe-core's serious and critical findings on the page as it is, one line each.
async function faults(tab) {
  if (!(await tab.eval('!!window.axe'))) await tab.eval(readFileSync(AXE, 'utf8'));
  return tab.eval(`axe.run(document, { resultTypes: ['violations'] }).then((r) => r.violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => v.id + ' (' + v.impact + '): ' + v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(', ')))`);
}

// The accessibility tree as a screen reader walks it: each heading with its level, each run of
// text, each button, link, image and alert with its name, and what the live region holds.
async function heard(tab) {
  const { nodes } = await tab.send('Accessibility.getFullAXTree');
  const lines = [];
  let live = '';
  const byId = new Map(nodes.map((n) => [n.nodeId, n]));
  const text = (n) => (n.role.value === 'StaticText' ? n.name.value : (n.childIds || []).map((c) => byId.has(c) ? text(byId.get(c)) : '').join(''));
  for (const n of nodes) {
    if (n.ignored) continue;
    const role = n.role.value, name = n.name ? n.name.value : '';
    const prop = (p) => (n.properties || []).find((x) => x.name === p)?.value.value;
    if (role === 'heading') lines.push(`heading ${prop('level')}: ${name}`);
    else if (role === 'StaticText') lines.push(name);
    else if (['button', 'link', 'image', 'img', 'alert'].includes(role)) lines.push(`${role}: ${name || text(n)}`);
    if (prop('live') === 'polite' || prop('live') === 'assertive') live += text(n);
  }
  return { lines, live, has: (line) => lines.some((l) => l === line), says: (part) => lines.some((l) => l.includes(part)) };
}

function expectHeard(h, screen, wanted) {
  for (const w of wanted.lines || []) assert.ok(h.has(w), `${screen}: the tree has no "${w}":\n${h.lines.join('\n')}`);
  for (const w of wanted.parts || []) assert.ok(h.says(w), `${screen}: nothing in the tree says "${w}":\n${h.lines.join('\n')}`);
  if (wanted.live !== undefined) assert.equal(h.live, wanted.live, `${screen}: the live region`);
}

async function press(tab, key) {
  const from = await tab.frame();
  await tab.key(key);
  await tab.until(`Module.qpFrame >= ${from + SETTLE}`);
}

async function check(tab, screen, wanted) {
  assert.deepEqual(await faults(tab), [], `${screen}: axe-core finds serious or critical faults`);
  expectHeard(await heard(tab), screen, wanted);
}

const wordsLang = (tab) => tab.eval(`document.getElementById('words-text').lang`);

// The first run's answers in the page's storage (byte 1: music), and the page opened on them.
async function answeredWith(tab, answers) {
  await tab.goto(server.url);
  await tab.until('window.FS && Module.qpFrame > 0');
  await tab.eval(`new Promise((done) => { FS.writeFile('/store/sample/QP#67.CFG', new Uint8Array(${JSON.stringify(answers)})); FS.syncfs(false, done); })`);
  await tab.send('Page.reload');
  await titlesToMenu(tab);
}

test('each of the reader\'s screens tells a screen reader where it is and what it can do, with no serious fault', async () => {
  const first = await launch(profile());
  try {
    const { tab } = first;
    await tab.goto(server.url);
    await tab.until('/screen=setup/.test(Module.qpState) && !document.getElementById("hint").hidden');
    await tab.until(`document.getElementById('words-text').textContent.includes('First run')`);
    await check(tab, 'the first run', {
      lines: ['heading 3: First run'],
      parts: ['"Akarsz zenét? (I/N)" asks whether you want music: press I (yes) or N (no)', 'whether you want music (I or N)'],
      live: 'First run',
    });
  } finally {
    await first.close();
  }

  const browser = await launch(profile());
  try {
    const { tab } = browser;
    await answeredWith(tab, [1, 1, 2, 0x4f, 0]);
    await tab.until(`document.querySelectorAll('#words [aria-current]').length === 1`);
    await check(tab, 'the contents', {
      lines: ['heading 3: Contents, page 1 of 11', 'heading 4: CONTENTS', 'Welcome aboard', 'Fractal morning (picture)'],
      parts: ['Up and Down move to a title', 'Enter opens it'],
      live: 'Contents, page 1 of 11: Welcome aboard',
    });
    const h = await heard(tab);
    for (const masthead of ['QUILLORPOST #67', 'In this issue', 'Esc leaves.'])
      assert.ok(h.says(masthead) && !h.lines.some((l) => l.startsWith('heading') && l.includes(masthead)), `${masthead} is text, not a heading`);

    await press(tab, 'ArrowDown');
    await press(tab, 'Enter');
    assert.match(await tab.eval('Module.qpState'), /screen=picture/);
    await check(tab, 'a picture', {
      lines: ['heading 3: Fractal morning (picture)', 'A full-screen picture'],
      parts: ['Any key or a click goes back to the contents'],
      live: 'Picture: Fractal morning (picture)',
    });
    await press(tab, 'Escape');
    await press(tab, 'ArrowUp');

    // Article 24: its sentences whole, wrapped lines joined; its table's lines as they stand.
    await press(tab, 'Enter');
    assert.match(await tab.eval('Module.qpState'), /screen=article page=0 .* article=24/);
    await check(tab, 'an article', {
      lines: ['heading 3: Welcome aboard', 'Page 1 of 1', 'heading 4: WELCOME ABOARD',
        'Quillorpost is a disk magazine: a single program that carries its own articles, pictures and music. You are reading issue 67, made again from scratch so that it runs on a machine of today.',
        '  Enter             open what the bar stands on'],
      parts: ['Right and Left turn the page', 'Esc goes back to the contents'],
      live: 'Welcome aboard, page 1 of 1',
    });
    assert.equal(await wordsLang(tab), 'en');

    await press(tab, 'Escape');
    await press(tab, 'ArrowRight');
    await press(tab, 'ArrowRight');
    await press(tab, 'Enter');
    await press(tab, 'ArrowRight');
    assert.match(await tab.eval('Module.qpState'), /screen=article page=1 last=1 .* article=64/);
    await check(tab, 'page 2 of an article', {
      lines: ['heading 3: Modules and trackers', 'Page 2 of 2'],
      parts: ['Right and Left turn the page'],
      live: 'Page 2 of 2',
    });
    await press(tab, 'Escape');

    // The music menu: its choices, the current one told, and told again as the bar moves.
    const from = await tab.frame();
    await tab.click(288, 446);
    await tab.until(`/screen=music/.test(Module.qpState) && Module.qpFrame >= ${from + SETTLE}`);
    await check(tab, 'the music menu', {
      lines: ['heading 3: Music menu', 'Quiet Harbour', 'Paper Kites', '--- No Music ---'],
      parts: ['Up and Down move to a choice, Enter plays it'],
      live: 'Music menu: Quiet Harbour',
    });
    assert.deepEqual(await tab.eval(`[...document.querySelectorAll('#words [aria-current]')].map((e) => e.textContent)`), ['Quiet Harbour']);
    await press(tab, 'ArrowDown');
    expectHeard(await heard(tab), 'the music menu\'s next choice', { live: 'Paper Kites' });
    assert.deepEqual(await tab.eval(`[...document.querySelectorAll('#words [aria-current]')].map((e) => e.textContent)`), ['Paper Kites']);
    await press(tab, 'Escape');

    // The cover screen, and back.
    await press(tab, 'F10');
    assert.match(await tab.eval('Module.qpState'), /screen=cover/);
    await check(tab, 'the cover', {
      lines: ['heading 3: Cover screen', 'C:\\WORK>', 'Left File Command Options Right'],
      parts: ['Any key brings the reader back'],
      live: 'Cover screen: any key brings the reader back',
    });
    await press(tab, 'Enter');
    assert.match(await tab.eval('Module.qpState'), /screen=menu/);

    // Hungarian words are marked so: an article, its title in the contents; English ones that
    // hold an ő or ű are not.
    await press(tab, 'Home');
    await press(tab, 'ArrowDown');
    await press(tab, 'ArrowUp');
    for (let i = 0; i < 4; ++i) await press(tab, 'ArrowRight');
    assert.deepEqual(await tab.eval(`[...document.querySelectorAll('#words [aria-current]')].map((e) => [e.textContent, e.lang])`), [['Köszöntő', 'hu']]);
    await press(tab, 'Enter');
    assert.equal(await wordsLang(tab), 'hu');
    assert.equal(await tab.eval(`document.querySelector('#words .page').lang`), 'en', 'the page\'s own words inside it stay English');
    await press(tab, 'Escape');

    // The end: what has happened, and the one thing to do.
    await tab.key('Escape');
    await tab.until('Module.qpOver');
    await check(tab, 'the ended state', { lines: ['alert: The reader has ended.Start again', 'button: Start again'] });
  } finally {
    await browser.close();
  }
});

test('with music not asked for, the music menu\'s message is told in its own language, with what it means', async () => {
  const browser = await launch(profile());
  try {
    const { tab } = browser;
    await answeredWith(tab, [1, 0, 2, 0x4f, 0]);
    await tab.click(288, 446);
    await tab.until(`/screen=music/.test(Module.qpState)`);
    await press(tab, 'Enter');
    await tab.until(`document.querySelector('#words .message')`);
    await check(tab, 'the no-music message', {
      lines: ['heading 3: Music menu', 'Minek válogatsz, ha nem kértél zenét ?!', 'The reader was started without music, so there is none to choose.'],
      live: 'Minek válogatsz, ha nem kértél zenét ?!',
    });
    assert.equal(await tab.eval(`document.querySelector('#words .message').lang`), 'hu');
    assert.equal(await tab.eval(`document.getElementById('words-told').lang`), 'hu');
  } finally {
    await browser.close();
  }
});

// The sample issue's articles in Hungarian (the rest are English): kept here, changed with them.
const HUNGARIAN = new Set([104, 105, 106, 107]);

test('every page of the exported site: no serious fault, its language its words\', and a way on', async () => {
  const dir = tempDir('qp67-site-');
  profiles.push(dir);
  const r = spawnSync(QPMAKE, ['export', join(WEB, 'sample.exe'), join(dir, 'site')], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  const site = await serve(join(dir, 'site'));
  const browser = await launch(profile());
  try {
    const { tab } = browser;
    const pages = readdirSync(join(dir, 'site')).filter((n) => n.endsWith('.html')).sort();
    assert.ok(pages.length > 120, pages.length);
    for (const page of pages) {
      await tab.goto(site.url + page);
      assert.deepEqual(await faults(tab), [], `${page}: axe-core finds serious or critical faults`);
      const article = /^article-(\d{3})\.html$/.exec(page);
      if (article) assert.equal(await tab.eval('document.documentElement.lang'), HUNGARIAN.has(Number(article[1])) ? 'hu' : 'en', page);
    }
    // The browser's own ask for a favicon.ico, which the site has none of, aside.
    assert.deepEqual(tab.errors.filter((e) => !e.includes('/favicon.ico')), [], 'every image of the pages is there');

    await tab.goto(site.url + 'index.html');
    expectHeard(await heard(tab), 'the index', {
      lines: ['heading 1: Contents', 'heading 2: Page 1 of 12', 'heading 3: CONTENTS', 'link: Welcome aboard', 'link: The cover screen (F10)'],
    });
    const h = await heard(tab);
    assert.ok(!h.lines.some((l) => l.startsWith('heading') && l.includes('In this issue')), 'the masthead is text');
    assert.ok(h.says('image: NEW') || h.lines.some((l) => /^image: .*new/i.test(l)), `the masthead's cel has words:\n${h.lines.join('\n')}`);

    await tab.goto(site.url + 'picture-025.html');
    expectHeard(await heard(tab), 'a picture\'s page', {
      lines: ['heading 1: Fractal morning (picture)', 'image: Fractal morning (picture)', 'link: Back to the contents',
        'link: Previous: Welcome aboard', 'link: Next: How to read this magazine'],
    });
    await tab.goto(site.url + 'article-024.html');
    expectHeard(await heard(tab), 'an article\'s page', {
      lines: ['heading 1: Welcome aboard', 'heading 2: Page 1 of 1',
        'Quillorpost is a disk magazine: a single program that carries its own articles, pictures and music. You are reading issue 67, made again from scratch so that it runs on a machine of today.',
        'link: Back to the contents'],
    });
    await tab.goto(site.url + 'cover.html');
    expectHeard(await heard(tab), 'the cover\'s page', { lines: ['heading 1: The cover screen (F10)', 'link: Back to the contents'], parts: ['C:\\WORK>'] });
  } finally {
    await browser.close();
    await site.close();
  }
});
