// What the cases of the keyboard focus in the real window share: the
// colours of each theme, keys and clicks sent to the display as a user's,
// waits on the outlines the screen shows, a window opened on a conversation
// with a saved line, and a profile that keeps a removed server's
// conversation, which the cases in Chromium use too.
import { execFileSync } from 'node:child_process';
import { Vorn, patience, profileWithServer, seedProfile, tempFolder, waitUntil } from './harness.mjs';

export const run = (command, args) => execFileSync(command, args, { stdio: ['ignore', 'pipe', 'ignore'] }).toString();
export const key = (name) => run('xdotool', ['key', '--clearmodifiers', name]);
export const click = (x, y) => run('xdotool', ['mousemove', String(x), String(y), 'click', '1']);
export const pointAt = (x, y) => run('xdotool', ['mousemove', String(x), String(y)]);

// The colours of each theme: the page's background, the ring, the text on
// the primary colour, which outlines a control filled with a theme colour,
// the destructive fill of the Quit confirmation's button, the accent of
// the command bar's selected entry, a dialog's own background and the fill
// of a panel toggle.
export const themes = {
  light: { background: 'e9ecef', ring: '147564', onFill: 'eff1f5', destructive: 'd20f39', accent: 'cccfdb', popover: 'e6e9ef', secondary: 'ccd0da' },
  dark: { background: '1d1f28', ring: '1fd3b6', onFill: '101116', destructive: 'f37f97', accent: '313446', popover: '16171e', secondary: '282a36' },
};

// Where each control is on the 1280×800 display, told by the box of its
// outline: the title bar's Quit button at its left end and Minimize beside
// it, the command bar's field near the top, the message box across the foot
// of the window and the buttons of a dialog in its middle.
export const titleQuit = { name: 'the title bar’s Quit button', is: (box) => box.x < 60 && box.y < 40 && box.width < 40 };
export const titleMinimize = { name: 'the title bar’s Minimize button', is: (box) => box.x > 30 && box.x < 90 && box.y < 40 && box.width < 40 };
export const commandField = { name: 'the command bar’s field', is: (box) => box.y > 60 && box.y < 200 && box.width > 400 };
export const messageBox = { name: 'the message box', is: (box) => box.y > 600 && box.width > 400 };
export const dialogButton = (name) => ({ name, is: (box) => box.y > 200 && box.y < 600 && box.width < 200 && box.height < 60 });
// The settings dialog's first page button at the top of its navigation
// column, and the About dialog's Close button, the first controls of each.
export const settingsFirst = { name: 'the settings dialog’s Servers button', is: (box) => box.x < 40 && box.y < 120 && box.width < 240 };
export const aboutClose = dialogButton('the About dialog’s Close button');
// The theme switch of the title bar, the first of its right-hand buttons
// in a conversation; pressing it proves where it is.
export const themeSwitch = { x: 1125, y: 18, is: (box) => box.x > 1000 && box.y < 40 };

/** Waits until `control` alone shows the outline in `colour` of `theme` in `window`; gives its box. */
export async function outlineOn(window, control, theme, colour) {
  const hex = themes[theme][colour];
  const seen = await waitUntil(`the outline #${hex} on ${control.name} (${theme} theme)`, () => {
    const boxes = window.outlines(hex);
    return boxes?.length === 1 && control.is(boxes[0]) && boxes;
  });
  console.log(`${control.name} (${theme} theme): outline #${hex} at ${JSON.stringify(seen[0])}`);
  return seen[0];
}

/** Runs the command bar's entry found by `words` in `window` with keys, checking the bar's outline. */
export async function runEntry(window, words, theme) {
  key('ctrl+k');
  await outlineOn(window, commandField, theme, 'ring');
  run('xdotool', ['type', '--delay', '20', words]);
  await waitUntil(`the entry “${words}”`, () => window.colours()(themes[theme].accent) > 5000);
  key('Return');
}

/** Waits until the theme `theme` fills the screen of `window` with its background. */
export async function themeShows(window, theme) {
  await waitUntil(`the ${theme} theme`, () => window.colours()(themes[theme].background) > 200_000);
}

/** A new home folder named after `prefix` whose profile saves a server and a line from alice. */
export async function conversationHome(prefix) {
  const home = tempFolder(prefix);
  const vorn = new Vorn(home);
  const id = await profileWithServer(vorn, { name: 'Saved', host: '127.0.0.1', port: 9, nickname: 'reader' });
  const at = Date.UTC(2026, 0, 15, 12, 0, 0) / 1000;
  seedProfile(vorn.profile, [['INSERT INTO messages (server_id, buffer, sender, text, created_at) VALUES (?, ?, ?, ?, ?)',
    id, 'alice', 'alice', 'a line to answer', at]]);
  return home;
}

/**
 * Makes the profile of `vorn` (stopped on return) keep a line from alice in
 * `channel` (#kept) of the removed server `name` ("Gone"). With
 * `keepSuggested` false the server that a new profile suggests is deleted,
 * so that no server is saved.
 */
export async function profileWithRemovedServer(vorn, { keepSuggested, name = 'Gone', channel = '#kept' }) {
  const id = await profileWithServer(vorn, { name, host: '127.0.0.1', port: 9, nickname: 'reader' });
  const at = Date.UTC(2026, 0, 15, 12, 0, 0) / 1000;
  seedProfile(vorn.profile, [
    ...(keepSuggested ? [] : [['DELETE FROM servers WHERE id <> ?', id]]),
    ['UPDATE servers SET removed = 1 WHERE id = ?', id],
    ['INSERT INTO removed_servers (id, credentials_pending) VALUES (?, 0)', id],
    ['INSERT INTO messages (server_id, buffer, sender, text, created_at) VALUES (?, ?, ?, ?, ?)',
      id, channel, 'alice', 'a line kept after the removal', at],
  ]);
}

/**
 * Waits until `window`, just started over a `conversationHome`, has drawn
 * its page, then gives it the keyboard and opens the conversation with
 * alice, in the light theme.
 */
export async function openConversation(window) {
  await window.windowId();
  // On a loaded machine the first paint of the window may take over a minute.
  await waitUntil('the page to paint', () => window.colours()(themes.light.background) > 200_000, 3 * patience);
  await window.started();
  // A click gives the window the keyboard.
  click(640, 400);
  await window.runFromCommandBar('query with alice');
  await waitUntil('the conversation', () => window.colours()(themes.light.background) > 200_000);
}

/** The colours rrggbb of the pixels of the screen in `box`, row by row; null when the display could not be read. */
export function pixelsIn({ x, y, width, height }) {
  let text;
  try {
    text = run('convert', ['x:root', '-crop', `${width}x${height}+${x}+${y}`, '+repage', '-depth', '8', 'txt:-']);
  } catch {
    return null;
  }
  return [...text.matchAll(/^\d+,\d+: \S+\s+#([0-9A-F]{6})/gm)].map((found) => found[1].toLowerCase());
}
