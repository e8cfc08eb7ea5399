// The real window on a display of its own (run under with_display.sh), in
// both themes: a dialog that the command bar opens while a title-bar button
// has the focus holds the focus on its first control, outlined (About's
// Close button, the settings dialog's first page button), and the controls
// drawn faded until the pointer is over them (a dialog's Close button, a
// panel toggle) show the outline in the full ring colour when a key gives
// them the focus, while at rest and under the pointer they look as before:
// at rest each pixel is the one under the pointer seen through the fade
// over what lies behind the control.
//
// The screen is the judge, as in window_focus_outline.e2e.mjs.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { waitUntil } from './support/harness.mjs';
import { Window, keepingTheScreen } from './support/desktop.mjs';
import {
  aboutClose,
  click,
  conversationHome,
  key,
  messageBox,
  openConversation,
  outlineOn as outlineIn,
  pixelsIn,
  pointAt,
  runEntry,
  settingsFirst,
  themeShows,
  themeSwitch,
  themes,
  titleMinimize,
  titleQuit,
} from './support/window_focus.mjs';

let window;

after(() => window?.kill());

const outlineOn = (control, theme, colour = 'ring') => outlineIn(window, control, theme, colour);

// Where the server list's toggle is on the 1280×800 display, told by the
// box of its outline: on the left edge of the main area, half way down.
const toggle = { name: 'the server list’s toggle', is: (box) => box.x > 230 && box.x < 250 && box.width < 40 && box.height > 40 && box.height < 70 };

/** The control's own box inside the box of its outline, which the outline's search grows by a pixel all round. */
const inside = (box) => ({ x: box.x + 1, y: box.y + 1, width: box.width - 2, height: box.height - 2 });
const centre = (box) => [box.x + Math.floor(box.width / 2), box.y + Math.floor(box.height / 2)];
const channels = (hex) => [0, 2, 4].map((at) => parseInt(hex.slice(at, at + 2), 16));

/**
 * Checks that the control in `box` looks at rest as it did when the whole
 * control was drawn at `strength` until the pointer was over it: pictures
 * it at rest, then under the pointer (waiting until that differs), and
 * finds each resting pixel within rounding of the one under the pointer
 * taken at `strength` over the colour `behind`. Gives the picture under
 * the pointer. The pointer is away from the control on return.
 */
async function fadedAtRest(box, strength, behind, name, away) {
  const rest = await waitUntil(`${name} at rest`, () => pixelsIn(box));
  pointAt(...centre(box));
  const hovered = await waitUntil(`${name} under the pointer`, () => {
    const now = pixelsIn(box);
    return now?.some((pixel, at) => pixel !== rest[at]) && now;
  });
  pointAt(...away);
  const under = channels(behind);
  const off = rest.findIndex((pixel, at) => {
    const shown = channels(pixel);
    return channels(hovered[at]).some((full, c) => Math.abs(shown[c] - (strength * full + (1 - strength) * under[c])) > 2);
  });
  assert.equal(off, -1, `${name}: pixel ${off} is #${rest[off]} at rest, #${hovered[off]} under the pointer`);
  return hovered;
}

/** The commonest colour of `pixels`. */
function commonest(pixels) {
  const counts = new Map();
  for (const pixel of pixels) counts.set(pixel, (counts.get(pixel) ?? 0) + 1);
  return [...counts].sort((a, b) => b[1] - a[1])[0][0];
}

/** Runs the command bar's entry found by `words` from the title bar's Minimize button, with keys. */
async function runFromMinimize(words, theme) {
  key('Tab');
  await outlineOn(titleQuit, theme);
  key('Tab');
  await outlineOn(titleMinimize, theme);
  await runEntry(window, words, theme);
}

async function round(theme) {
  const colours = themes[theme];
  const log = [640, 300];
  click(...log);
  await outlineOn(messageBox, theme);

  await runFromMinimize('about vorn', theme);
  // The dialog grows, and its Close button moves, once the program's
  // details come: only then is the button where it stays.
  await waitUntil('the About dialog’s details', () => window.colours()(colours.popover) > 45_000);
  const close = inside(await outlineOn(aboutClose, theme));
  // A click on the dialog's title: the pointer's press, which shows no outline.
  click(close.x - 360, close.y + 14);
  await waitUntil('the outline to go', () => window.outlines(colours.ring)?.length === 0);
  await fadedAtRest(close, 0.7, colours.popover, `the About dialog’s Close button (${theme} theme)`, [close.x - 360, close.y + 14]);
  key('Escape');
  await outlineOn(messageBox, theme);

  await runFromMinimize('open settings', theme);
  await outlineOn(settingsFirst, theme);
  key('Escape');

  // Back from the message box over the message log to the toggle, a stop
  // at a time: each press waits until the outline has left the last one.
  let reached = null;
  let last = await outlineOn(messageBox, theme);
  for (let presses = 0; presses < 4 && !reached; presses++) {
    key('shift+Tab');
    const from = JSON.stringify(last);
    [last] = await waitUntil(`the ring-coloured outline to move on from ${from}`, () => {
      const seen = window.outlines(colours.ring);
      return seen?.length === 1 && JSON.stringify(seen[0]) !== from && seen;
    });
    if (toggle.is(last)) reached = inside(last);
  }
  assert.ok(reached, `Shift and Tab never put the ring-coloured outline on ${toggle.name} (${theme} theme)`);
  // The click gives the message box the focus, and its outline, as a text field's.
  click(...log);
  await outlineOn(messageBox, theme);
  const hovered = await fadedAtRest(reached, 0.5, colours.background, `${toggle.name} (${theme} theme)`, log);
  assert.equal(commonest(hovered), colours.secondary, `${toggle.name} under the pointer (${theme} theme)`);
}

before(() => keepingTheScreen(() => window, 'window-focus-faded-start.png', async () => {
  window = new Window(await conversationHome('e2e-window-faded'));
  window.start();
  await openConversation(window);
}));

// A case for each theme, each also run alone (the page starts in the light theme).
for (const theme of ['light', 'dark']) {
  test(`a dialog run from the command bar and the faded controls show the outline in the ring colour (${theme} theme)`, () =>
    keepingTheScreen(() => window, `window-focus-faded-${theme}.png`, async () => {
      if (theme === 'dark') {
        click(themeSwitch.x, themeSwitch.y);
        await themeShows(window, 'dark');
      }
      await round(theme);
    }));
}
