// The real window on a display of its own (run under with_display.sh): with
// "keep running" on, closing the window hides it, the tray shows it again and
// the tray's Quit item ends the program; with it off, closing the window ends
// the program. How long each took is printed, not checked: a test's limits
// only guard against a hang.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { tempFolder, waitUntil } from './support/harness.mjs';
import { Window, clickTrayItem, profileWithGeneral, statusNotifierWatcher } from './support/desktop.mjs';

const windows = [];
const mocks = [];
after(() => {
  for (const window of windows) window.kill();
  for (const mock of mocks) mock.stop();
});

function started(home) {
  const window = new Window(home);
  windows.push(window);
  window.start();
  return window;
}

test('closing hides the window to the tray, and Quit in the tray menu ends the program', async () => {
  const home = tempFolder('e2e-tray-quit');
  // The tray icon is shown while "keep running" is on and a panel runs.
  await profileWithGeneral(home, { keepRunning: true });
  const watcher = await statusNotifierWatcher();
  mocks.push(watcher);
  const window = started(home);
  await window.windowId();
  await window.started();

  // With "keep running" on, closing only hides the window; the tray shows it again.
  await window.requestClose();
  await waitUntil('the window to be hidden', async () => !(await window.shown()));
  assert.equal(window.child.exitCode, null);
  await clickTrayItem(watcher, window, 'Show vorn');
  await waitUntil('the window to be shown again', () => window.shown());

  const asked = Date.now();
  await clickTrayItem(watcher, window, 'Quit vorn');
  const { code } = await window.ended();
  const took = Date.now() - asked;
  console.log(`quit from the tray ended the program after ${took} ms`);
  assert.equal(code, 0);
});

test('closing the window with keep running off ends the program', async () => {
  const home = tempFolder('e2e-close');
  await profileWithGeneral(home, { keepRunning: false });
  const window = started(home);
  await window.windowId();
  await window.started();

  const asked = Date.now();
  await window.requestClose();
  const { code } = await window.ended();
  console.log(`closing the window ended the program after ${Date.now() - asked} ms`);
  assert.equal(code, 0);
});
