// The real window on a display of its own (run under with_display.sh), with
// no view that takes the keyboard shown: nothing selected, as a new user
// first sees the window with no server saved, and a removed server's
// conversation, which takes no message. The command bar's "About vorn" or
// "Open settings" closed with Escape, "Open mentions" then "Close mentions",
// and the theme switch each leave the focus on a control of the server list,
// outlined: the button that adds a server, or the conversation's row.
//
// The screen is the judge, as in window_focus_outline.e2e.mjs.
import { after, before, test } from 'node:test';
import { Vorn, tempFolder, waitUntil } from './support/harness.mjs';
import { Window, keepingTheScreen } from './support/desktop.mjs';
import {
  aboutClose,
  click,
  key,
  outlineOn as outlineIn,
  profileWithRemovedServer,
  runEntry,
  settingsFirst,
  themeShows,
  themes,
} from './support/window_focus.mjs';

let window;
// The theme the page shows now: switching it is one of the cases.
let theme = 'light';

after(() => window?.kill());

const outlineOn = (control) => outlineIn(window, control, theme, 'ring');
const entry = (words) => runEntry(window, words, theme);

// Where the controls are on the 1280×800 display, told by the box of their
// outline: the button that adds a server under the words that no server is
// saved, at the top of the server list; the removed server's conversation
// row below its heading; a feed's message list filling the main area.
const addServer = { name: 'the button that adds a server', is: (box) => box.x < 120 && box.y > 60 && box.y < 120 && box.width < 200 && box.height < 50 };
const removedRow = { name: 'the removed server’s conversation row', is: (box) => box.x < 60 && box.y > 130 && box.y < 230 && box.width > 150 && box.height < 40 };
const feedList = { name: 'the feed’s message list', is: (box) => box.x > 200 && box.width > 600 && box.height > 300 };
// The heading over the removed servers: a click there leaves the focus on nothing.
const heading = [40, 133];
const row = [120, 186];

// Each entry, then what closes the view or dialog it opened.
const leftOnNothing = [
  ['about vorn', async () => {
    // The dialog grows, and its Close button moves, once the program's details come.
    await waitUntil('the About dialog’s details', () => window.colours()(themes[theme].popover) > 45_000);
    await outlineOn(aboutClose);
    key('Escape');
  }],
  ['open settings', async () => {
    await outlineOn(settingsFirst);
    key('Escape');
  }],
  ['open mentions', async () => {
    await outlineOn(feedList);
    await entry('close mentions');
  }],
  ['switch theme', async () => {
    theme = theme === 'light' ? 'dark' : 'light';
    await themeShows(window, theme);
  }],
];

/** Runs every entry of `leftOnNothing` from a focus on nothing; `control` must show the outline after each. */
async function landsOn(control) {
  for (const [words, close] of leftOnNothing) {
    click(...heading);
    await entry(words);
    await close();
    await outlineOn(control);
  }
}

before(() => keepingTheScreen(() => window, 'window-focus-landing-start.png', async () => {
  const home = tempFolder('e2e-window-landing');
  await profileWithRemovedServer(new Vorn(home), { keepSuggested: false });
  window = new Window(home);
  window.start();
  await window.windowId();
  await themeShows(window, theme);
  await window.started();
}));

test('with nothing selected, the focus left on nothing lands on the button that adds a server, outlined', () =>
  keepingTheScreen(() => window, 'window-focus-landing-nothing.png', () => landsOn(addServer)));

test('with a removed server’s conversation shown, the focus left on nothing lands on its row, outlined', () =>
  keepingTheScreen(() => window, 'window-focus-landing-removed.png', async () => {
    click(...row);
    await landsOn(removedRow);
  }));
