// The real window on a display of its own (run under with_display.sh): the
// keyboard focus outline shows wherever a key puts the focus, in both
// themes, on plain controls (the ring colour) and on filled ones (the colour
// of text on the primary colour): Tab from the message box round to the
// first control of the title bar and Shift+Tab back, the Quit confirmation
// opened with the space bar, whose Quit button takes the focus, and the
// command bar and a dialog opened from it, whose first control takes it. A
// button clicked with the mouse shows none, nor does the Quit confirmation
// it opens.
//
// Every focus here is moved by the page's script after a click gave the
// message box the focus, which is where the web view's own judgement of a
// keyboard focus fails. The screen is the judge: an outline is a frame of
// its colour round a middle that is not.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { waitUntil } from './support/harness.mjs';
import { Window, keepingTheScreen } from './support/desktop.mjs';
import {
  click,
  commandField,
  conversationHome,
  dialogButton,
  key,
  messageBox,
  openConversation,
  outlineOn as outlineIn,
  run,
  themeShows as themeIn,
  themeSwitch,
  themes,
  titleQuit,
} from './support/window_focus.mjs';

let window;

after(() => window?.kill());

const outlineOn = (control, theme, colour) => outlineIn(window, control, theme, colour);
const themeShows = (theme) => themeIn(window, theme);

/** The outlines in any colour of `theme` on the screen, as soon as it can be read. */
async function outlinesNow(theme) {
  const read = (colour) => waitUntil('the screen', () => window.outlines(themes[theme][colour]));
  return [...(await read('ring')), ...(await read('onFill'))];
}

/**
 * Gives the message box the focus with a click on the log, then moves the
 * focus with keys over the title bar, the Quit confirmation and the Connect
 * dialog opened from the command bar, checking each outline.
 */
async function keyboardRound(theme) {
  click(640, 300);
  await outlineOn(messageBox, theme, 'ring');
  key('Tab');
  await outlineOn(titleQuit, theme, 'ring');
  key('shift+Tab');
  await outlineOn(messageBox, theme, 'ring');
  key('Tab');
  await outlineOn(titleQuit, theme, 'ring');

  key('space');
  await outlineOn(dialogButton('the Quit confirmation’s Quit button'), theme, 'onFill');
  key('Escape');
  await outlineOn(titleQuit, theme, 'ring');

  click(640, 300);
  await outlineOn(messageBox, theme, 'ring');
  key('ctrl+k');
  await outlineOn(commandField, theme, 'ring');
  run('xdotool', ['type', '--delay', '20', 'connect to saved']);
  await waitUntil('the entry that opens the Connect dialog', () => window.colours()(themes[theme].accent) > 5000);
  key('Return');
  await outlineOn(dialogButton('the Connect dialog’s Connect button'), theme, 'onFill');
  key('Escape');
  await waitUntil('the Connect dialog to close', () => window.colours()(themes[theme].background) > 200_000);

}

/**
 * Clicks the title bar's Quit button, then the theme switch, and checks
 * that neither the confirmation's Quit button, which takes the focus, nor
 * the switch shows an outline. Ends in the other theme than `theme`.
 */
async function clicks(theme, other) {
  click(22, 18);
  await waitUntil('the Quit confirmation', () => window.colours()(themes[theme].destructive) > 1000);
  assert.deepEqual((await outlinesNow(theme)).filter(dialogButton('').is), [],
    `the Quit confirmation opened by a click shows an outline (${theme} theme)`);
  key('Escape');
  await outlineOn(titleQuit, theme, 'ring');

  click(themeSwitch.x, themeSwitch.y);
  await themeShows(other);
  assert.deepEqual((await outlinesNow(other)).filter(themeSwitch.is), [],
    `the theme switch clicked in the ${theme} theme shows an outline`);
}

test('keys put the focus outline on the controls they reach, and a click on a button puts none', () => keepingTheScreen(() => window, 'window-focus-outline.png', async () => {
  window = new Window(await conversationHome('e2e-window-focus'));
  window.start();
  await openConversation(window);

  await keyboardRound('light');
  await clicks('light', 'dark');
  await keyboardRound('dark');
  await clicks('dark', 'light');
  window.kill();
}));
