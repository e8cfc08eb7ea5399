// The real window, connected to a flood server and showing its channel: the
// start every bench of the real window under a flood shares. It connects
// through the command bar and the connect dialog as a user does, each key
// press waiting for what the screen shows.
import { execFileSync } from 'node:child_process';
import { Window } from '../e2e/support/desktop.mjs';
import { profileWithServer, tempFolder, waitUntil, Vorn } from '../e2e/support/harness.mjs';
import { floodChannel } from './flood_server.mjs';
import { started, stopChild } from './teardown.mjs';

export const run = (command, args) => execFileSync(command, args, { stdio: ['ignore', 'pipe', 'ignore'] }).toString();
export const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const colours = (shot, ...crop) =>
  run('convert', [shot, ...crop, '-depth', '8', '-format', '%c', 'histogram:info:-']);

/** How many pixels of a screenshot are pure red. */
export const redPixels = (shot) => {
  const line = colours(shot).split('\n').find((l) => l.includes('#FF0000 '));
  return line ? Number(line.trim().split(':')[0]) : 0;
};

// Notices show in the window's lower right corner, over the empty member
// panel: a count of the colours there tells whether one is up.
export const noticeArea = (shot) =>
  colours(shot, '-crop', '160x80+1090+660', '+repage').trim().split('\n').length;

// The page's own background, the primary colour that fills the connect
// dialog's Connect button (and draws the command bar's focus ring), and the
// accent of the command bar's selected entry.
const background = 'e9ecef';
const primary = '147564';
const selectedEntry = 'cccfdb';

/**
 * Starts the window with a profile that knows `server` as "Flood", connects
 * and opens the flooded channel. `clients` is how many clients the server
 * must have registered once the window has (others may have come first).
 * The window is stopped with everything else the bench started.
 */
export async function openFloodedWindow(server, clients = 1) {
  const home = tempFolder('bench-real-flood');
  const vorn = started(new Vorn(home), (v) => stopChild(v.child));
  await profileWithServer(vorn, { name: 'Flood', host: '127.0.0.1', port: server.port, nickname: 'me' });
  const window = started(new Window(home), (w) => stopChild(w.child));
  window.start();
  await window.windowId();
  await window.started();
  // A click gives the page the keyboard.
  run('xdotool', ['mousemove', '640', '400', 'click', '1']);
  await window.runFromCommandBar('Connect to Flood');
  // The dialog is up once the bar's selected entry has gone, the page is
  // still dimmed and the Connect button is drawn in full: it opens with
  // the focus on Connect, so Return connects.
  await waitUntil('the connect dialog', () => {
    const pixels = window.colours();
    return pixels(background) < 20_000 && pixels(selectedEntry) < 1000 && pixels(primary) > 1000;
  });
  run('xdotool', ['key', 'Return']);
  await server.registered(clients).catch(() => {
    throw new Error('the window never connected');
  });
  // The bar closes as it opens the channel, which shows the page's
  // background again.
  await window.runFromCommandBar(`open ${floodChannel}`);
  await waitUntil('the channel', () => window.colours()(background) > 200_000);
  return { window, vorn };
}
