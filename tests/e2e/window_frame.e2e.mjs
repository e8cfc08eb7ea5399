// The real window's frame under a real window manager (openbox, run by
// with_display.sh beside the compositor): the window has no system frame, so
// its own edges resize it, not below its minimum size; its title bar moves it
// when dragged, and a double click there maximises and restores it. The
// pointer is moved with xdotool, the window's geometry and state read with
// xwininfo and xprop.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { tempFolder, waitUntil } from './support/harness.mjs';
import { Window, windowGeometry } from './support/desktop.mjs';

let window;

after(() => window?.kill());

const run = (command, args) => execFileSync(command, args, { stdio: ['ignore', 'pipe', 'ignore'] }).toString();
const xdotool = (...args) => run('xdotool', args.map(String));

const maximized = (id) => /_NET_WM_STATE_MAXIMIZED_HORZ/.test(run('xprop', ['-id', id, '_NET_WM_STATE']));

// Holds the first button down at (x, y) and moves the pointer to (toX, toY)
// until `reached` holds. The window manager takes the pointer only after the
// press has reached it, so a single move may come before it listens: the
// pointer goes on moving between two neighbouring points until it has.
async function drag(x, y, toX, toY, what, reached) {
  xdotool('mousemove', x, y);
  xdotool('mousedown', 1);
  let step = 0;
  try {
    await waitUntil(what, () => {
      xdotool('mousemove', toX + (step++ % 2), toY);
      return reached();
    });
  } finally {
    xdotool('mouseup', 1);
  }
}

// A double click on an empty part of the title bar (2.25 rem high), to the
// right of the sidebar's part.
function doubleClickTitleBar(g) {
  xdotool('mousemove', g.x + Math.round(g.width * 0.6), g.y + 18);
  xdotool('click', '--repeat', 2, '--delay', 60, 1);
}

test('the frameless window resizes by its edges, moves by its title bar and maximises on a double click', async () => {
  window = new Window(tempFolder('e2e-frame'));
  window.start();
  await window.windowId();
  // The page handles the title bar once it has painted itself. The window
  // is looked up again then: a short-lived window of the same name may have
  // been the largest one while the program started.
  await window.painted();
  const id = await window.windowId();
  const first = windowGeometry(id);
  assert.ok(first.width > 900, `the window starts ${first.width} px wide`);

  // The right edge, dragged 200 px to the left, narrows the window.
  const edgeX = first.x + first.width - 2;
  const middleY = first.y + Math.round(first.height / 2);
  await drag(edgeX, middleY, edgeX - 200, middleY, 'the window to narrow', () => {
    const now = windowGeometry(id);
    return now.width <= first.width - 150 && now;
  });

  // Dragged far to the left, it stops at the minimum width of 700 px.
  const narrowed = windowGeometry(id);
  const narrowedEdge = narrowed.x + narrowed.width - 2;
  await drag(narrowedEdge, middleY, narrowed.x + 100, middleY, 'the minimum width', () => windowGeometry(id).width === 700);
  assert.equal(windowGeometry(id).height, narrowed.height);

  // The bottom edge, dragged up, makes it lower, but not below 500 px.
  const small = windowGeometry(id);
  const bottomY = small.y + small.height - 2;
  const centreX = small.x + Math.round(small.width / 2);
  await drag(centreX, bottomY, centreX, small.y + 50, 'the minimum height', () => windowGeometry(id).height === 500);

  // The title bar, dragged, moves the window without resizing it.
  const before = windowGeometry(id);
  const barX = before.x + Math.round(before.width * 0.6);
  await drag(barX, before.y + 18, barX + 150, before.y + 18 + 100, 'the window to move', () => {
    const now = windowGeometry(id);
    return now.x >= before.x + 100 && now.y >= before.y + 50;
  });
  const moved = windowGeometry(id);
  assert.deepEqual([moved.width, moved.height], [700, 500]);

  // A double click on the title bar maximises; another restores.
  doubleClickTitleBar(moved);
  await waitUntil('the window to be maximised', () => maximized(id) && windowGeometry(id).width === 1280);
  doubleClickTitleBar(windowGeometry(id));
  await waitUntil('the window to be restored', () => !maximized(id) && windowGeometry(id).width === 700);
  assert.deepEqual([windowGeometry(id).width, windowGeometry(id).height], [700, 500]);
  window.kill();
});
