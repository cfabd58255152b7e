// Loading the page: the two large files are asked for together, the loading bar knows its whole
// length from its first step and never steps back, and a magazine of the user's, kept in the
// browser, is read from there without the sample issue downloaded beside it. How fast it
// loads is measured in bench/web_cost.mjs.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join } from 'node:path';
import { serve, WEB, needWebBuild, withBrowser as browserFor } from './browser.mjs';

before(needWebBuild);

const withBrowser = (body) => browserFor('qp67-load-', body);

// The bar's text and the progress element at each change of the text.
const WATCH_LOADING = `
  window.qpLoading = [];
  document.addEventListener('DOMContentLoaded', () => {
    const status = document.getElementById('status'), bar = document.getElementById('progress');
    new MutationObserver(() => window.qpLoading.push({ text: status.textContent, value: bar.value, max: bar.max }))
      .observe(status, { childList: true, characterData: true, subtree: true });
  });`;

const LARGE = ['qp67.wasm', 'sample.exe'];

// The page's folder on loopback, each answer sent at `rate` bytes a second, and the program
// file's answer begun only `late` ms after it is asked for (a server slow to find it): until
// then the page has no header to take its length from.
function slowServe(rate, late) {
  const server = createServer((req, res) => {
    const name = new URL(req.url, 'http://127.0.0.1').pathname;
    const path = join(WEB, name === '/' ? 'index.html' : name.slice(1));
    if (!existsSync(path) || !path.startsWith(WEB + '/')) { res.writeHead(404); res.end(); return; }
    const data = readFileSync(path);
    setTimeout(() => {
      res.writeHead(200, { 'Content-Type': TYPES[extname(path)] || 'application/octet-stream', 'Content-Length': data.length });
      const send = (at) => {
        if (at >= data.length || res.destroyed) { res.end(); return; }
        res.write(data.subarray(at, at + 16384));
        setTimeout(() => send(at + 16384), 1000 * 16384 / rate);
      };
      send(0);
    }, name === '/sample.exe' ? late : 0);
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok({
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => new Promise((done) => { server.closeAllConnections(); server.close(done); }),
  })));
}
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.svg': 'image/svg+xml' };

test('over a slow link both large files are asked for at once, and the bar\'s whole length is there from its first step', async () => {
  // Each answer at 512 KB/s: one after the other, the second would be asked for a second or
  // more after the first. The program file's answer starts 600 ms late.
  const own = await slowServe(512 << 10, 600);
  const bytes = LARGE.reduce((n, f) => n + statSync(join(WEB, f)).size, 0);
  try {
    await withBrowser(async ({ tab }) => {
      await tab.send('Page.addScriptToEvaluateOnNewDocument', { source: WATCH_LOADING });
      await tab.goto(own.url);
      await tab.until('Module.qpFrame > 0', 60000);
      const times = await tab.eval(`Object.fromEntries(${JSON.stringify(LARGE)}.map((f) => {
        const e = performance.getEntriesByType('resource').find((r) => r.name.endsWith('/' + f));
        return [f, e && [e.startTime, e.responseEnd]];
      }))`);
      for (const f of LARGE) assert.ok(times[f], `no request for ${f}`);
      const [wasm, program] = [times['qp67.wasm'], times['sample.exe']];
      assert.ok(program[0] < wasm[1] - 500 && wasm[0] < program[1] - 500,
        `the files one after the other: qp67.wasm from ${wasm.map(Math.round)} ms, sample.exe from ${program.map(Math.round)} ms`);
      const seen = (await tab.eval('window.qpLoading')).filter((s) => /^Loading/.test(s.text));
      assert.ok(seen.length >= 5, `the bar while loading: ${JSON.stringify(seen.slice(0, 5))}`);
      const totals = new Set(seen.map((s) => s.text.match(/of (\d+) KB$/)?.[1]));
      assert.deepEqual([...totals], [String(Math.round(bytes / 1024))], `the totals the bar gave: ${[...totals]}`);
      const maxima = new Set(seen.map((s) => s.max));
      assert.deepEqual([...maxima], [bytes], 'the progress bar\'s length');
      for (let i = 1; i < seen.length; ++i) assert.ok(seen[i].value >= seen[i - 1].value, `the bar stepped back at ${seen[i].text}`);
    });
  } finally {
    await own.close();
  }
});

test('a magazine of the user\'s is read from the browser on the next visit without the sample issue downloaded, and the sample comes back when asked for', async () => {
  const own = await serve(WEB);
  const sampleAnswers = () => own.served.filter((s) => s.path === '/sample.exe').length;
  try {
    await withBrowser(async ({ tab }) => {
      await tab.goto(own.url);
      await tab.until('window.Module && Module.qpFrame > 0');
      await tab.until(`navigator.serviceWorker.ready.then(() => caches.open('qp67')).then((c) => c.keys()).then((k) => k.length === 8)`, 60000);
      const { root } = await tab.send('DOM.getDocument');
      const { nodeId } = await tab.send('DOM.querySelector', { nodeId: root.nodeId, selector: '#open' });
      // The page opens again on the file: from there on, no download of the sample.
      const before = sampleAnswers();
      await tab.send('DOM.setFileInputFiles', { nodeId, files: [join(WEB, 'sample.exe')] });
      await tab.until(`document.getElementById('source').textContent === 'Your magazine file' && Module.qpFrame > 20`);
      await tab.send('Page.reload');
      await tab.until(`document.getElementById('source').textContent === 'Your magazine file' && Module.qpFrame > 20`);
      assert.equal(sampleAnswers(), before, 'the sample downloaded beside the user\'s magazine');
      // Without the page's note of it (storage cleared in part), the sample asked for early is
      // let go once the browser's storage shows the user's file, and the reader reads that.
      await tab.eval(`localStorage.clear()`);
      tab.errors.length = 0;
      await tab.send('Page.reload');
      await tab.until(`document.getElementById('source').textContent === 'Your magazine file' && Module.qpFrame > 20`);
      await tab.loaded();  // the sample's answer too, let go or read in full
      assert.deepEqual(tab.errors, [], 'errors with the sample let go');
      assert.equal(await tab.eval(`document.getElementById('status').textContent`), '', 'the bar once loaded');
      // Back to the sample: it is downloaded again, once.
      const back = sampleAnswers();
      await tab.eval(`document.getElementById('sample').click()`);
      await tab.until(`document.getElementById('source').textContent === 'The sample issue' && Module.qpFrame > 10`);
      assert.ok(sampleAnswers() <= back + 1, 'the sample asked for more than once');
    });
  } finally {
    await own.close();
  }
});
