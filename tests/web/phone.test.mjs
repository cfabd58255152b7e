// The page in a phone's hand: a touch screen 390x844 CSS pixels, portrait, three device pixels
// a CSS pixel. Every control a thumb needs is 44x44 CSS pixels or more and on the screen, and
// each of the page's copies of the reader's buttons and page-turn strips does what a click on
// the reader's own does: the same state and the same screen, beside a desktop page clicked.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  serve, WEB, needWebBuild, withBrowser as browserFor, answered, titlesToMenu, middleOf, tap, differences,
} from './browser.mjs';

let server;
before(async () => {
  needWebBuild();
  server = await serve(WEB);
});
after(async () => { if (server) await server.close(); });

const withBrowser = (body) => browserFor('qp67-phone-', body);

async function asPhone(tab) {
  await tab.send('Emulation.setDeviceMetricsOverride', { width: 390, height: 844, deviceScaleFactor: 3, mobile: true });
  await tab.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
}

// The controls shown, in the bar and under the screen: each with its label, its size, and whether
// a thumb on its middle reaches it (it is on the screen, not scrolled away or covered).
const SHOWN = `[...document.querySelectorAll('#bar button, #bar select, #bar label.button, #reader-buttons button, #keys button')].filter((b) => b.getClientRects().length).map((b) => {
  const r = b.getBoundingClientRect();
  const x = r.left + r.width / 2, y = r.top + r.height / 2;
  const inView = r.left >= 0 && r.top >= 0 && r.right <= innerWidth + 0.5 && r.bottom <= innerHeight + 0.5;
  return { label: b.textContent.trim().split('\\n')[0], width: r.width, height: r.height, reached: inView && document.elementFromPoint(x, y) === b };
})`;

function thumbSized(shown, when) {
  const wrong = shown.filter((c) => c.width < 44 || c.height < 44 || !c.reached)
    .map((c) => `${c.label} ${c.width.toFixed(1)}x${c.height.toFixed(1)}${c.reached ? '' : ' (not reached)'}`);
  assert.deepEqual(wrong, [], `controls too small or out of reach ${when}`);
}

test('on a phone the first run\'s keys are each there once, every control is a thumb\'s size and in reach, with Home and End', () => withBrowser(async ({ tab }) => {
  await asPhone(tab);
  await tab.goto(server.url);
  await tab.until('/screen=setup/.test(Module.qpState) && !document.getElementById("hint").hidden');
  const first = await tab.eval(SHOWN);
  const labels = first.map((c) => c.label);
  assert.deepEqual(labels.filter((l, i) => labels.indexOf(l) !== i), [], 'keys shown twice in the first run');
  for (const l of ['I', 'N', '1', 'M', 'Home', 'End', 'Esc', 'Enter', '\u2191', '\u2193', 'PREV', 'NEXT', 'Quit']) assert.ok(labels.includes(l), `no ${l} in ${labels}`);
  // The first run's keys may take more than the panel holds: some are a scroll away then.
  const small = first.filter((c) => c.width < 44 || c.height < 44);
  assert.deepEqual(small.map((c) => c.label), [], 'controls smaller than 44x44 in the first run');
  await tap(tab, await middleOf(tab, '#keys button[data-key="i"]'));
  await tab.until(`/choose your video card/.test(document.getElementById('hint').textContent)`);
  await tap(tab, await middleOf(tab, '#keys button[data-key="1"]'));
  await tab.until('/screen=title/.test(Module.qpState) && document.getElementById("hint").hidden');
  thumbSized(await tab.eval(SHOWN), 'after the first run');
}));


// From the sample's contents page, the phone's control tapped and the same done on the desktop
// page, and the state the reader is in after. A control on the reader's own screen is named by
// its label; a key of the strip by its key.
const STEPS = [
  ['NEXT', /screen=menu page=1 /],
  ['PREV', /screen=menu page=0 /],
  ['Next', /screen=menu page=1 /],
  ['Previous', /screen=menu page=0 /],
  ['Colour', /screen=menu .*colour=104 /],
  ['key:ArrowDown', /screen=menu .*selected=25 /],
  ['key:ArrowUp', /screen=menu .*selected=24 /],
  ['Save', /screen=menu .*savemode=1 /],
  ['Save', /screen=menu .*savemode=0 /],
  ['Music', /screen=music /],
  ['Back', /screen=music /],  // the press animation only
  ['Music', /screen=menu /],
  ['key:Enter', /screen=article .*article=24 /],
  ['Colour', /screen=article .*colour=138 /],
  ['Back', /screen=menu .*article=-1 /],
  ['key:End', /screen=menu page=10 /],
  ['key:Home', /screen=menu page=0 /],
  ['key:Enter', /screen=article .*article=24 /],
  ['key:Escape', /screen=menu .*article=-1 /],
  ['Quit', null],
];

test('on a phone each copy of the reader\'s buttons and strips, and the contents\' keys, do what the reader\'s own do, and the end leaves the buttons in view', () => withBrowser(async (phone) => withBrowser(async (desk) => {
  const a = phone.tab, b = desk.tab;
  await asPhone(a);
  await Promise.all([answered(a, server.url), answered(b, server.url)]);
  await Promise.all([titlesToMenu(a), titlesToMenu(b)]);
  thumbSized(await a.eval(SHOWN), 'on the contents');
  const places = await a.eval(`Object.fromEntries([...document.querySelectorAll('#reader-buttons button')].map((b) => [b.textContent, b.dataset.at.split(',').map(Number)]))`);
  for (const [step, state] of STEPS) {
    const [fa, fb] = [await a.frame(), await b.frame()];
    if (step.startsWith('key:')) {
      const key = step.slice(4);
      await tap(a, await middleOf(a, `#keys button[data-key="${key}"]`));
      await b.key(key);
    } else {
      await tap(a, await middleOf(a, `#reader-buttons button[data-at="${places[step].join(',')}"]`));
      await b.click(...places[step]);  // the mouse on the reader's own button
    }
    if (!state) break;
    for (const [tab, from] of [[a, fa], [b, fb]]) {
      await tab.until(`Module.qpFrame >= ${from + 20} && ${state}.test(Module.qpState)`, 10000)
        .catch(async () => assert.fail(`${step} on the ${tab === a ? 'phone' : 'desktop'}: ${await tab.eval('Module.qpState')}, not ${state}`));
    }
    assert.equal(await a.eval('Module.qpState'), await b.eval('Module.qpState'), `the state after ${step}`);
    // The screens once the step has been drawn (the pointer is where both clicks left it).
    const [sa, sb] = await Promise.all([a, b].map(async (tab) => tab.capture((await tab.frame()) + 20)));
    assert.equal(differences(sa, sb), 0, `pixels that differ between the phone and the desktop after ${step}`);
  }
  // The quit button ends the reader: the box that says so leaves the screen's button bar in view,
  // on the phone and on the desktop page (where the screen fills its part of the page).
  for (const [tab, where] of [[a, 'phone'], [b, 'desktop']]) {
    await tab.until(`!document.getElementById('ended').hidden`, 10000);
    const [box, bar, height] = await tab.eval(`(() => {
      const e = document.getElementById('ended').getBoundingClientRect(), s = document.getElementById('screen').getBoundingClientRect();
      return [[e.top, e.bottom, e.left, e.right], [s.top + 429 * s.height / 480, s.top + 464 * s.height / 480, s.left, s.right], innerHeight];
    })()`);
    const overlap = box[0] < bar[1] && box[1] > bar[0] && box[2] < bar[3] && box[3] > bar[2];
    assert.ok(!overlap, `on the ${where}, the ended box ${box} covers the screen's button bar ${bar}`);
    assert.ok(box[1] <= height && box[0] >= 0, `on the ${where}, the ended box ${box} off the screen`);
  }
})));
