// The screen's words as text in the page: what a user's find in page, copy or a screen reader
// reaches, checked against sources that do not share the page's reading of the program file:
// the sample issue's own text sources and `qpmake list`.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { serve, launch, tempDir, removeDir, answered, titlesToMenu, WEB, ROOT, chromiumPath } from './browser.mjs';

const QPMAKE = process.env.QPMAKE || join(ROOT, 'build/default/qpmake');
const SETTLE = 40;  // retraces for a key's screen to be drawn and its text handed over

let server, profile;

before(async () => {
  assert.ok(existsSync(join(WEB, 'qp67.wasm')), 'no web build: run bash scripts/web.sh');
  assert.ok(chromiumPath(), 'no chromium on PATH (or in QP_CHROMIUM)');
  server = await serve(WEB);
  profile = tempDir('qp67-text-');
});

after(async () => {
  if (server) await server.close();
  removeDir(profile);
});

// The menu's titles by item, as `qpmake list` gives them.
function titles() {
  const r = spawnSync(QPMAKE, ['list', join(WEB, 'sample.exe')], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  const byItem = {};
  for (const line of r.stdout.split('\n')) {
    const f = line.split('\t');
    if (f.length >= 5) byItem[Number(f[0])] = f[4];
  }
  return byItem;
}

// The lines of a page of an article's text source, its markup taken out. `{page}` starts a page.
function sourcePage(file, page) {
  const text = readFileSync(join(ROOT, 'issue/articles', file), 'utf8');
  const pages = text.split(/^\{page\}\n/m);
  return pages[page].split('\n').map((l) => l.replace(/\{(hl|plain|acc|noend)\}/g, '').trimEnd()).filter((l) => l);
}

const bodyText = (tab) => tab.eval('document.body.innerText');
const told = (tab) => tab.eval(`document.getElementById('words-told').textContent`);
const current = (tab) => tab.eval(`[...document.querySelectorAll('#words [aria-current="true"]')].map((e) => e.textContent)`);

// A key, then the retraces for its screen to settle.
async function press(tab, key) {
  const from = await tab.frame();
  await tab.key(key);
  await tab.until(`Module.qpFrame >= ${from + SETTLE}`);
}

test('the page keeps the screen\'s words as text: the contents with the bar, an article\'s pages, a picture, each told in the live region', async () => {
  const title = titles();
  const browser = await launch(profile);
  try {
    const { tab } = browser;
    await answered(tab, server.url);
    await titlesToMenu(tab);
    assert.equal(await tab.eval(`document.getElementById('words-told').getAttribute('aria-live')`), 'polite');

    // The contents: both columns' titles, the bar's one current, and it follows the bar.
    await tab.until(`document.querySelectorAll('#words [aria-current]').length === 1`);
    assert.deepEqual(await current(tab), [title[24]]);
    const menu = await bodyText(tab);
    for (const item of [24, 25, 33]) assert.ok(menu.includes(title[item]), `the contents name ${title[item]}`);
    assert.equal(await told(tab), `Contents, page 1 of 11: ${title[24]}`);
    await press(tab, 'ArrowDown');
    assert.deepEqual(await current(tab), [title[25]]);
    assert.equal(await told(tab), title[25], 'the bar moved is told');

    // A picture: its title told.
    await press(tab, 'Enter');
    assert.match(await tab.eval('Module.qpState'), /screen=picture/);
    assert.equal(await told(tab), `Picture: ${title[25]}`);
    await press(tab, 'Escape');
    await press(tab, 'ArrowUp');
    assert.deepEqual(await current(tab), [title[24]]);

    // Article 24: its first sentence in the page's text, its heading a heading, its opening told.
    await press(tab, 'Enter');
    assert.match(await tab.eval('Module.qpState'), /screen=article page=0 .* article=24/);
    const welcome = await bodyText(tab);
    assert.ok(welcome.includes('Quillorpost is a disk magazine: a single program that carries its own'), welcome.slice(0, 300));
    for (const line of sourcePage('welcome.txt', 0)) assert.ok(welcome.includes(line), `article 24 shows "${line}"`);
    assert.deepEqual(await tab.eval(`[...document.querySelectorAll('#words h4')].map((e) => e.textContent)`), ['WELCOME ABOARD']);
    assert.deepEqual(await tab.eval(`[...document.querySelectorAll('#words em')].map((e) => e.textContent)`), ['How to move around']);
    assert.equal(await told(tab), `${title[24]}, page 1 of 1`);

    // Article 64 has two pages: the next page's text replaces the first's.
    await press(tab, 'Escape');
    await press(tab, 'ArrowRight');
    await press(tab, 'ArrowRight');
    assert.deepEqual(await current(tab), [title[64]]);
    await press(tab, 'Enter');
    assert.match(await tab.eval('Module.qpState'), /screen=article page=0 last=1 .* article=64/);
    const first = sourcePage('modules.txt', 0), second = sourcePage('modules.txt', 1);
    let shown = await bodyText(tab);
    for (const line of first) assert.ok(shown.includes(line), `page 1 shows "${line}"`);
    assert.equal(await told(tab), `${title[64]}, page 1 of 2`);
    await press(tab, 'ArrowRight');
    assert.match(await tab.eval('Module.qpState'), /screen=article page=1 last=1 .* article=64/);
    shown = await bodyText(tab);
    for (const line of second) assert.ok(shown.includes(line), `page 2 shows "${line}"`);
    assert.ok(!shown.includes(first.at(-1)), 'the first page\'s text is gone');
    assert.equal(await told(tab), 'Page 2 of 2');
    assert.equal(await tab.eval(`document.getElementById('words-text').lang`), 'en');

    // A Hungarian article is marked so, for the browser's translation and a screen reader's voice.
    await press(tab, 'Escape');
    await press(tab, 'ArrowRight');
    await press(tab, 'ArrowRight');
    assert.deepEqual(await current(tab), [title[104]]);
    await press(tab, 'Enter');
    assert.match(await tab.eval('Module.qpState'), /screen=article .* article=104/);
    assert.ok((await bodyText(tab)).includes(sourcePage('koszonto.txt', 0)[1]));
    assert.equal(await tab.eval(`document.getElementById('words-text').lang`), 'hu');

    // The text is handed over when the view changes only: waiting on a page hands nothing.
    const handed = await tab.eval('Module.qpTexts');
    const at = await tab.frame();
    await tab.until(`Module.qpFrame >= ${at + 60}`);
    assert.equal(await tab.eval('Module.qpTexts'), handed);
    assert.deepEqual(tab.errors, []);
  } finally {
    await browser.close();
  }
});

test('the magazine\'s words are put in as text: markup in a title or a line is shown, never made', async () => {
  const browser = await launch(profile);
  try {
    const { tab } = browser;
    await tab.goto(server.url);
    await tab.until('window.Module && Module.qpText');
    const nasty = '<img src=x onerror="window.qpHit=1">Fish & <b>chips</b>';
    const view = {
      screen: 'article', item: 24, title: nasty, title_lang: 'en', lang: 'en', page: 0, last: 0,
      blocks: [{ kind: 'paragraph', pieces: [['colour', 'plain'], ['text', nasty], ['colour', 'accent'], ['text', '&amp;'], ['cel', '<b>']] }],
    };
    // Each view is handed over and read back in one step, before the reader hands its own.
    const [text, made] = await tab.eval(`(() => { Module.qpText(${JSON.stringify(JSON.stringify(view))});
      return [document.getElementById('words-text').textContent, document.querySelectorAll('#words-text img, #words-text b').length]; })()`);
    assert.ok(text.startsWith(nasty + 'Page 1 of 1' + nasty + '&amp;[picture <b>]'), text);
    assert.equal(made, 0, 'no element made from the text');
    assert.equal(await tab.eval('window.qpHit'), undefined);
    const menu = { screen: 'menu', page: 0, last: 0, selected: 3, columns: [[{ item: 3, heading: false, title: nasty, lang: 'en' }], []] };
    assert.deepEqual(await tab.eval(`(() => { Module.qpText(${JSON.stringify(JSON.stringify(menu))});
      return [...document.querySelectorAll('#words [aria-current]')].map((e) => e.textContent); })()`), [nasty]);
  } finally {
    await browser.close();
  }
});
