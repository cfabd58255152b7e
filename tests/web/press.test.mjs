// A picture opened from the contents by a click or a tap stays up, however long the press that
// opened it: it ends on the screen Enter gives, and the next press or key closes it. The press
// is still down when the picture is drawn (the model decodes it at once), and it must not be
// taken for the one that closes it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  serve, WEB, needWebBuild, withBrowser as browserFor, answered, titlesToMenu, pointOf, sleep, differences,
} from './browser.mjs';

let server;
before(async () => {
  needWebBuild();
  server = await serve(WEB);
});
after(async () => { if (server) await server.close(); });

const withBrowser = (body) => browserFor('qp67-press-', body);

// Item 25, the first picture of the sample's contents: row 5 of page 0's right column.
const PICTURE = [420, 188];
const HOLDS = [0, 50, 150, 400];

// A press of `ms` on the picture's title by a mouse or a finger.
const PRESSES = {
  mouse: async (tab, [x, y], ms) => {
    await tab.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x, y });
    await tab.send('Input.dispatchMouseEvent', { type: 'mousePressed', x, y, button: 'left', buttons: 1, clickCount: 1 });
    if (ms) await sleep(ms);
    await tab.send('Input.dispatchMouseEvent', { type: 'mouseReleased', x, y, button: 'left', buttons: 0, clickCount: 1 });
  },
  tap: async (tab, [x, y], ms) => {
    await tab.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y }] });
    if (ms) await sleep(ms);
    await tab.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  },
};

// The picture's screen settled, some retraces after it was first seen.
async function settled(tab, what) {
  await tab.until('/screen=picture/.test(Module.qpState)', 10000)
    .catch(async () => assert.fail(`${what}: no picture; ${await tab.eval('Module.qpState')}`));
  const from = await tab.frame();
  // The unmended wait ends within a retrace or two of the picture; three seconds is well past it.
  await tab.until(`Module.qpFrame >= ${from + 180}`, 20000);
  return tab.capture((await tab.frame()) + 2);
}

for (const [how, press] of Object.entries(PRESSES)) {
  test(`a picture opened by a ${how === 'tap' ? 'tap' : 'mouse click'} held 0, 50, 150 or 400 ms stays up, as Enter leaves it`, () => withBrowser(async ({ tab }) => {
    if (how === 'tap') {
      await tab.send('Emulation.setDeviceMetricsOverride', { width: 390, height: 844, deviceScaleFactor: 3, mobile: true });
      await tab.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
    }
    await answered(tab, server.url);
    await titlesToMenu(tab);
    // The screen Enter gives, with the pointer where the presses leave it.
    const at = await pointOf(tab, ...PICTURE);
    await tab.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: at[0], y: at[1] });
    await tab.until(`/screen=menu .*selected=25 /.test(Module.qpState)`);
    await tab.key('Enter');
    const entered = await settled(tab, 'Enter');
    await tab.key('Escape');
    await tab.until('/screen=menu .*selected=25 /.test(Module.qpState)');
    for (const ms of HOLDS) {
      await tab.until(`Module.qpFrame >= ${(await tab.frame()) + 30}`);
      await press(tab, at, ms);
      const shown = await settled(tab, `${how} of ${ms} ms`);
      assert.match(await tab.eval('Module.qpState'), /screen=picture/, `${how} of ${ms} ms: the picture went`);
      assert.equal(differences(shown, entered), 0, `${how} of ${ms} ms: pixels unlike the picture Enter shows`);
      // The next press closes it.
      await press(tab, at, 0);
      await tab.until('/screen=menu /.test(Module.qpState)', 10000);
    }
  }));
}
