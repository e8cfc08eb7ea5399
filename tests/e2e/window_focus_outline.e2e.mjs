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
import { execFileSync } from 'node:child_process';
import { Vorn, patience, profileWithServer, seedProfile, tempFolder, waitUntil } from './support/harness.mjs';
import { Window, keepingTheScreen } from './support/desktop.mjs';

let window;

after(() => window?.kill());

const run = (command, args) => execFileSync(command, args, { stdio: ['ignore', 'pipe', 'ignore'] }).toString();
const key = (name) => run('xdotool', ['key', '--clearmodifiers', name]);
const click = (x, y) => run('xdotool', ['mousemove', String(x), String(y), 'click', '1']);

// The colours of each theme: the page's background, the ring, the text on
// the primary colour, which outlines a control filled with a theme colour,
// the destructive fill of the Quit confirmation's button and the accent of
// the command bar's selected entry.
const themes = {
  light: { background: 'e9ecef', ring: '147564', onFill: 'eff1f5', destructive: 'd20f39', accent: 'cccfdb' },
  dark: { background: '1d1f28', ring: '1fd3b6', onFill: '101116', destructive: 'f37f97', accent: '313446' },
};

// Where each control is on the 1280×800 display, told by the box of its
// outline: the title bar's Quit button at its left end, the command bar's
// field near the top, the message box across the foot of the window and the
// buttons of a dialog in its middle.
const titleQuit = { name: 'the title bar’s Quit button', is: (box) => box.x < 60 && box.y < 40 && box.width < 40 };
const commandField = { name: 'the command bar’s field', is: (box) => box.y > 60 && box.y < 200 && box.width > 400 };
const messageBox = { name: 'the message box', is: (box) => box.y > 600 && box.width > 400 };
const dialogButton = (name) => ({ name, is: (box) => box.y > 200 && box.y < 600 && box.width < 200 && box.height < 60 });
// The theme switch of the title bar, the first of its right-hand buttons
// in a conversation; pressing it proves where it is.
const themeSwitch = { x: 1125, y: 18, is: (box) => box.x > 1000 && box.y < 40 };

/** Waits until `control` alone shows the outline in `colour` of `theme`. */
async function outlineOn(control, theme, colour) {
  const hex = themes[theme][colour];
  const seen = await waitUntil(`the outline #${hex} on ${control.name} (${theme} theme)`, () => {
    const boxes = window.outlines(hex);
    return boxes?.length === 1 && control.is(boxes[0]) && boxes;
  });
  console.log(`${control.name} (${theme} theme): outline #${hex} at ${JSON.stringify(seen[0])}`);
}

/** The outlines in any colour of `theme` on the screen, as soon as it can be read. */
async function outlinesNow(theme) {
  const read = (colour) => waitUntil('the screen', () => window.outlines(themes[theme][colour]));
  return [...(await read('ring')), ...(await read('onFill'))];
}

/** Waits until the theme `theme` fills the screen with its background. */
async function themeShows(theme) {
  await waitUntil(`the ${theme} theme`, () => window.colours()(themes[theme].background) > 200_000);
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
  const home = tempFolder('e2e-window-focus');
  const vorn = new Vorn(home);
  const id = await profileWithServer(vorn, { name: 'Saved', host: '127.0.0.1', port: 9, nickname: 'reader' });
  const at = Date.UTC(2026, 0, 15, 12, 0, 0) / 1000;
  seedProfile(vorn.profile, [['INSERT INTO messages (server_id, buffer, sender, text, created_at) VALUES (?, ?, ?, ?, ?)',
    id, 'alice', 'alice', 'a line to answer', at]]);

  window = new Window(home);
  window.start();
  await window.windowId();
  // On a loaded machine the first paint of the window may take over a minute.
  await waitUntil('the page to paint', () => window.colours()(themes.light.background) > 200_000, 3 * patience);
  await window.started();
  // A click gives the window the keyboard.
  click(640, 400);
  await window.runFromCommandBar('query with alice');
  await waitUntil('the conversation', () => window.colours()(themes.light.background) > 200_000);

  await keyboardRound('light');
  await clicks('light', 'dark');
  await keyboardRound('dark');
  await clicks('dark', 'light');
  window.kill();
}));
