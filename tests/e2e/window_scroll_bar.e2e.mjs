// The real window under a real window manager (openbox, run by
// with_display.sh beside the compositor): the message list of a saved
// conversation, which shows no user list, reaches the window's right side,
// where the frameless window's own edge starts a resize. A press on any
// column of the list's scroll bar must still be the page's: dragged up, the
// bar scrolls the list back and the window keeps its size.
//
// The scroll bar is found on the screen: its thumb is a run of the border
// colour a few pixels in from the window's right edge, inside a 1 px
// transparent border on each side, so the bar is the thumb's columns and one
// more on each side.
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
import { Window, keepingTheScreen, windowGeometry } from './support/desktop.mjs';

let window;

after(() => window?.kill());

const run = (command, args) => execFileSync(command, args, { stdio: ['ignore', 'pipe', 'ignore'] }).toString();
const xdotool = (...args) => run('xdotool', args.map(String));

const background = 'e9ecef';
const border = 'bcc0cc';
// How far in from the window's right edge the scroll bar is looked for.
const strip = 24;
// The least run of the border colour taken for the thumb: longer than any
// separator line crossing the strip.
const thumbLength = 12;

/**
 * The scroll bar's thumb in the window `g` as the screen shows it now: its
 * columns (window coordinates, left to right) and its first and last row,
 * or null when no thumb shows. The window's own border, its last column, is
 * left out.
 */
function thumb(g) {
  const text = run('convert', ['x:root', '-crop', `${strip}x${g.height}+${g.x + g.width - strip}+${g.y}`,
    '+repage', '-depth', '8', 'txt:-']);
  const rows = new Map();
  for (const found of text.matchAll(/^(\d+),(\d+):.*#([0-9A-F]{6})/gm)) {
    const column = g.width - strip + Number(found[1]);
    if (found[3].toLowerCase() !== border || column === g.width - 1) continue;
    if (!rows.has(column)) rows.set(column, []);
    rows.get(column).push(Number(found[2]));
  }
  const columns = [];
  let top = Infinity;
  let bottom = -Infinity;
  for (const [column, ys] of rows) {
    ys.sort((a, b) => a - b);
    // The longest run of consecutive rows in this column.
    let best = [0, -1];
    for (let start = 0, i = 1; i <= ys.length; i++) {
      if (i === ys.length || ys[i] !== ys[i - 1] + 1) {
        if (i - start > best[1] - best[0] + 1) best = [ys[start], ys[i - 1]];
        start = i;
      }
    }
    if (best[1] - best[0] + 1 < thumbLength) continue;
    columns.push(column);
    top = Math.min(top, best[0]);
    bottom = Math.max(bottom, best[1]);
  }
  columns.sort((a, b) => a - b);
  return columns.length > 0 ? { columns, top, bottom } : null;
}

test('every column of the message list scroll bar drags the list, none resizes the window', () => keepingTheScreen(() => window, 'window-scroll-bar.png', async () => {
  const home = tempFolder('e2e-scroll-bar');
  const vorn = new Vorn(home);
  const id = await profileWithServer(vorn, { name: 'Saved', host: '127.0.0.1', port: 9, nickname: 'reader' });
  const at = Date.UTC(2026, 0, 15, 12, 0, 0) / 1000;
  const rows = [];
  for (let i = 0; i < 120; i++) {
    rows.push(['INSERT INTO messages (server_id, buffer, sender, text, created_at) VALUES (?, ?, ?, ?, ?)',
      id, 'alice', 'alice', `line ${i} of a long talk`, at + i]);
  }
  seedProfile(vorn.profile, [['BEGIN'], ...rows, ['COMMIT']]);

  window = new Window(home);
  window.start();
  await window.windowId();
  await waitUntil('the page to paint', () => window.colours()(background) > 200_000, 3 * patience);
  // Looked up again once painted: a short-lived window of the same name may
  // have been the largest one while the program started.
  const windowId = await window.windowId();
  const size = windowGeometry(windowId);

  // A click gives the window the keyboard.
  xdotool('mousemove', size.x + Math.round(size.width / 2), size.y + Math.round(size.height / 2), 'click', 1);
  await window.runFromCommandBar('query with alice');
  // The list opens at its newest line: the thumb at the bottom of its track.
  let shown = await waitUntil('the scroll bar', () => {
    const seen = thumb(size);
    return seen && seen.columns.length === 3 && seen;
  });

  const bar = [shown.columns[0] - 1, ...shown.columns, shown.columns.at(-1) + 1];
  for (const column of bar) {
    const from = shown;
    const x = size.x + column;
    const y = size.y + Math.round((from.top + from.bottom) / 2);
    // The window manager, or the page, takes the pointer only once the press
    // has reached it, so the pointer goes on moving, up and between two
    // neighbouring columns, until the thumb has followed it; a press that
    // began a resize narrows the window by the step to the left, which ends
    // the wait with the failure.
    xdotool('mousemove', x, y);
    xdotool('mousedown', 1);
    let step = 0;
    try {
      shown = await waitUntil(`the thumb to follow a drag at column ${column} of ${size.width}`, () => {
        xdotool('mousemove', x - (step++ % 2), y - 60);
        const now = windowGeometry(windowId);
        assert.deepEqual([now.width, now.height], [size.width, size.height],
          `a press at column ${column} of ${size.width} resized the window`);
        const seen = thumb(size);
        return seen && seen.top <= from.top - 30 && seen;
      });
    } finally {
      xdotool('mouseup', 1);
    }
  }
  window.kill();
}));
