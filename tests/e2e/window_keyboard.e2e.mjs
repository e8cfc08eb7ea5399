// The real window on a display of its own (run under with_display.sh): the
// message log of a long saved conversation is reached from the message box
// with Shift+Tab and scrolled with PageUp, PageDown, Home and End alone.
//
// What the screen shows tells where the log stands: every line has a blue
// background as wide as its text, older lines narrower, so the blue on
// screen shrinks as the view moves back; only the oldest line is red.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  Vorn,
  patience,
  profileWithServer,
  seedProfile,
  tempFolder,
  waitUntil,
} from './support/harness.mjs';
import { Window, keepingTheScreen } from './support/desktop.mjs';

let window;

after(() => window?.kill());

const run = (command, args) => execFileSync(command, args, { stdio: ['ignore', 'pipe', 'ignore'] }).toString();
const key = (name) => run('xdotool', ['key', '--clearmodifiers', name]);

const blue = '0000fc';
const red = 'ff0000';
const background = 'e9ecef';
// Fewer lines than the log draws at first, so that none is added on the way.
const count = 120;
// Blue pixels that tell a move of the view from the focus outline drawn over
// the edge of a line: a page back trades some thirty lines for ones about
// fifteen characters narrower, tens of thousands of pixels.
const moved = 5000;

function picture() {
  const pixels = window.colours();
  return { blue: pixels(blue), red: pixels(red) };
}

test('the message log is reached by Shift+Tab and scrolled by PageUp, PageDown, Home and End', () => keepingTheScreen(() => window, 'window-keyboard.png', async () => {
  const home = tempFolder('e2e-window-keys');
  const vorn = new Vorn(home);
  const id = await profileWithServer(vorn, { name: 'Saved', host: '127.0.0.1', port: 9, nickname: 'reader' });
  const at = Date.UTC(2026, 0, 15, 12, 0, 0) / 1000;
  const rows = [];
  for (let i = 0; i < count; i++) {
    const text = i === 0 ? '\x0300,04 the oldest line \x03' : `\x0300,12${'='.repeat(10 + Math.floor(i / 2))}\x03`;
    rows.push(['INSERT INTO messages (server_id, buffer, sender, text, created_at) VALUES (?, ?, ?, ?, ?)',
      id, 'alice', 'alice', text, at + i]);
  }
  seedProfile(vorn.profile, [['BEGIN'], ...rows, ['COMMIT']]);

  window = new Window(home);
  window.start();
  await window.windowId();
  // The page is up once its own background fills most of the screen. On a
  // loaded machine the first paint of the window may take over a minute.
  await waitUntil('the page to paint', () => window.colours()(background) > 200_000, 3 * patience);

  // A click gives the window the keyboard.
  run('xdotool', ['mousemove', '640', '400', 'click', '1']);
  await window.runFromCommandBar('query with alice');
  await waitUntil('the conversation', () => picture().blue > 2000);

  const atEnd = await waitUntil('the newest lines to settle', () => {
    const seen = picture();
    return seen.red === 0 && seen.blue > 2000 && seen;
  });

  // A click on the log hands the focus to the message box; the log is the
  // Tab stop right before it.
  run('xdotool', ['mousemove', '640', '300', 'click', '1']);
  key('shift+Tab');

  // Each PageUp shows older, narrower lines, until the oldest one shows.
  let before = atEnd;
  for (let presses = 0; before.red === 0; presses++) {
    assert.ok(presses < 20, 'PageUp never brought the oldest line into view');
    key('Prior');
    const earlier = before;
    before = await waitUntil(`PageUp number ${presses + 1} to move the log back`, () => {
      const seen = picture();
      return (seen.red > 0 || seen.blue < earlier.blue - moved) && seen;
    });
  }

  key('End');
  await waitUntil('End to show the newest lines again', () => {
    const seen = picture();
    return seen.red === 0 && seen.blue > atEnd.blue - moved;
  });

  key('Home');
  await waitUntil('Home to show the oldest line', () => picture().red > 0);

  key('Next');
  await waitUntil('PageDown to move the oldest line out of view', () => picture().red === 0);
  window.kill();
}));
