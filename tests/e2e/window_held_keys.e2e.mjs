// The real window on a display of its own (run under with_display.sh), with
// the display's key repeat on while a key is held: Enter held 1.5 s through
// the confirmation that "/clear" typed in the message box opens (the first
// dialog of the page) and through the one that the command bar's "Close
// buffer" opens confirms nothing, however the web view marks the repeats,
// and so with Shift pressed and released during the hold, after which the
// web view no longer calls Enter's keydowns repeats though the display goes
// on repeating it; the dialog stays open with the focus on its button.
// Backspace held in the command bar's field, pressed once the bar opened,
// deletes as it repeats.
//
// The screen is the judge, as in window_focus_outline.e2e.mjs; the profile
// tells whether the saved line is still there.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { Vorn, profileValue, waitUntil } from './support/harness.mjs';
import { Window, keepingTheScreen } from './support/desktop.mjs';
import {
  click,
  commandField,
  conversationHome,
  dialogButton,
  key,
  messageBox,
  outlineOn as outlineIn,
  run,
  themeShows,
  themes,
} from './support/window_focus.mjs';

let window;
let home;

after(() => window?.kill());

const theme = 'light';
const outlineOn = (control, colour = 'ring') => outlineIn(window, control, theme, colour);
const saved = () => Number(profileValue(new Vorn(home).profile, "SELECT count(*) FROM messages WHERE buffer = 'alice'"));

// Where the controls are on the 1280×800 display, told by the box of their
// outline: the confirmation's action button and, Tab after it, its close
// button at its top right corner.
const action = (name) => dialogButton(`the confirmation’s ${name} button`);
const dialogClose = { name: 'the confirmation’s close button', is: (box) => box.x > 700 && box.y > 200 && box.y < 600 && box.width < 40 && box.height < 40 };
// The server's fold button in the server list, and the conversation's row
// that unfolding shows under it.
const unfold = [215, 91];
const conversationRow = { x: 100, y: 118, crop: '200x24+28+106' };
const coloursIn = (crop) => Number(run('convert', ['x:root', '-crop', crop, '-format', '%k', 'info:-']));

/**
 * Holds `name` down with the display's key repeat on, after `pressed` (run
 * once the key is down) settled, for `heldFor` ms more: the length of the
 * press, as a user holds a key past the repeat delay, not a wait on what it
 * does. With `meanwhile`, that key is pressed a third of the way through
 * and released two thirds of the way, the first held on. The repeat is off
 * again before anything else is typed: a test's other presses are a press
 * and a release sent apart, which a loaded machine can leave further apart
 * than the repeat delay.
 */
async function hold(name, pressed, heldFor = 1200, meanwhile = null) {
  run('xset', ['r', 'on']);
  run('xset', ['r', 'rate', '500', '30']);
  try {
    run('xdotool', ['keydown', name]);
    try {
      await pressed();
      if (meanwhile) {
        await sleep(heldFor / 3);
        run('xdotool', ['keydown', meanwhile]);
        try {
          await sleep(heldFor / 3);
        } finally {
          run('xdotool', ['keyup', meanwhile]);
        }
        await sleep(heldFor / 3);
      } else {
        await sleep(heldFor);
      }
    } finally {
      run('xdotool', ['keyup', name]);
    }
  } finally {
    run('xset', ['r', 'off']);
  }
}

before(() => keepingTheScreen(() => window, 'window-held-keys-start.png', async () => {
  home = await conversationHome('e2e-window-held');
  window = new Window(home);
  window.start();
  await window.windowId();
  await themeShows(window, theme);
  await window.started();
}));

test('Enter held through the confirmation of "/clear", the first dialog of the page, and of "Close buffer", Shift pressed meanwhile or not, confirms nothing', () =>
  keepingTheScreen(() => window, 'window-held-keys-enter.png', async () => {
    assert.equal(saved(), 1, 'the saved line at the start');
    // A click on the conversation's row opens it; a click on its log gives
    // the message box the focus.
    click(...unfold);
    await waitUntil('the conversation’s row', () => coloursIn(conversationRow.crop) > 3);
    click(conversationRow.x, conversationRow.y);
    // Its log fills the main area once it is open: a click there waits on it.
    await waitUntil('the conversation’s line', () => coloursIn('400x40+270+70') > 3);
    click(640, 300);
    await outlineOn(messageBox);

    const ways = [
      // The space after the name, as its completion leaves it: Enter then sends.
      ['"/clear"', 'Clear', () => run('xdotool', ['type', '--delay', '20', '/clear '])],
      ['"Close buffer"', 'Close', async () => {
        key('ctrl+k');
        await outlineOn(commandField);
        run('xdotool', ['type', '--delay', '20', 'close buffer']);
        await waitUntil('the entry “close buffer”', () => window.colours()(themes[theme].accent) > 5000);
      }],
    ];
    // Shift pressed during the hold, the first dialog of the page being the
    // plain hold's.
    const rounds = [null, 'Shift_L'].flatMap((meanwhile) => ways.map((way) => [...way, meanwhile]));
    for (const [way, name, ask, meanwhile] of rounds) {
      await ask();
      // The confirmation shows its focus on its button, unless the repeats
      // already confirmed it: then the line is deleted, or the conversation
      // closed and its row gone.
      const intact = () => {
        const held = `Enter held through ${way}${meanwhile ? `, ${meanwhile} pressed meanwhile` : ''}`;
        assert.equal(saved(), 1, `the saved line after ${held}`);
        assert.ok(coloursIn(conversationRow.crop) > 3, `the conversation closed by ${held}`);
      };
      const outlineAlone = (control, colour) => waitUntil(`the outline on ${control.name}`, () => {
        intact();
        const boxes = window.outlines(themes[theme][colour]);
        return boxes?.length === 1 && control.is(boxes[0]);
      });
      await hold('Return', () => outlineAlone(action(name), 'onFill'), 1500, meanwhile);
      // Tab, after every repeat in the page's order of keys, goes on from
      // where the focus stayed: the action button.
      key('Tab');
      await outlineAlone(dialogClose, 'ring');
      intact();
      key('Escape');
      await outlineOn(messageBox);
    }
    assert.equal(saved(), 1, 'the saved line at the end');
  }));

test('Backspace held in the command bar’s field deletes as it repeats', () =>
  keepingTheScreen(() => window, 'window-held-keys-backspace.png', async () => {
    key('ctrl+k');
    await outlineOn(commandField);
    // No entry holds the letters typed after "close buffer"; once four of
    // them are deleted, its entry is found and selected again.
    run('xdotool', ['type', '--delay', '20', 'close bufferzzzz']);
    await waitUntil('no entry to be found', () => window.colours()(themes[theme].accent) < 1000);
    await hold('BackSpace', () =>
      waitUntil('the entry “close buffer” after Backspace held', () => window.colours()(themes[theme].accent) > 5000), 0);
    key('Escape');
    await outlineOn(messageBox);
  }));
