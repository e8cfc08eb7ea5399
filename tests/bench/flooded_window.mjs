// The real window, connected to a flood server and showing its channel: the
// start every bench of the real window under a flood shares. It connects
// through the command bar as a user would, and asks again while the dialog
// is still opening on a loaded machine.
import { execFileSync } from 'node:child_process';
import { Window } from '../e2e/support/desktop.mjs';
import { profileWithServer, tempFolder, Vorn } from '../e2e/support/harness.mjs';
import { floodChannel } from './flood_server.mjs';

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

async function commandBar(text) {
  run('xdotool', ['mousemove', '640', '400', 'click', '1']);
  run('xdotool', ['key', '--clearmodifiers', 'ctrl+k']);
  run('xdotool', ['type', '--delay', '20', text]);
  run('xdotool', ['key', 'Return']);
}

/**
 * Starts the window with a profile that knows `server` as "Flood", connects
 * and opens the flooded channel. `clients` is how many clients the server
 * must have registered once the window has (others may have come first).
 * The caller kills the window.
 */
export async function openFloodedWindow(server, clients = 1) {
  const home = tempFolder('bench-real-flood');
  const vorn = new Vorn(home);
  await profileWithServer(vorn, { name: 'Flood', host: '127.0.0.1', port: server.port, nickname: 'me' });
  const window = new Window(home);
  window.start();
  await window.windowId();
  await window.painted();
  // The connect dialog opens with the focus on Cancel.
  let connected = false;
  for (let attempt = 0; attempt < 5 && !connected; attempt++) {
    await commandBar('Connect to Flood');
    await pause(1500);
    run('xdotool', ['key', 'Tab']);
    run('xdotool', ['key', 'Return']);
    connected = await Promise.race([server.registered(clients).then(() => true), pause(5000).then(() => false)]);
    if (!connected) run('xdotool', ['key', 'Escape']);
  }
  if (!connected) {
    window.kill();
    throw new Error('the window never connected');
  }
  await pause(1000);
  await commandBar(`open ${floodChannel}`);
  await pause(1500);
  return { window, vorn };
}
