// The real window on a display of its own (run under with_display.sh): a
// busy saved channel with formatting, mentions of a hyphenated own nickname
// and a link, opened from the command bar with real key presses, and a
// screenshot of it kept in the artifacts folder. The check that the page drew
// other people's lines: the red background of colour 4 fills many pixels,
// which neither a blank nor an error page has.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { Vorn, artifactsDir, profileWithServer, seedProfile, tempFolder, waitUntil } from './support/harness.mjs';
import { Window, pixelsOf } from './support/desktop.mjs';

let window;

after(() => window?.kill());

const background = 'e9ecef';
const ring = '147564';
const accent = 'cccfdb';

const run = (command, args) => execFileSync(command, args, { stdio: ['ignore', 'pipe', 'ignore'] }).toString();
const cornerPixels = (shot) =>
  run('convert', [shot, '-format', '%[hex:p{0,0}] %[hex:p{1279,0}] %[hex:p{0,799}] %[hex:p{1279,799}]', 'info:-']);

test('the window draws a busy channel with formatting, mentions of a hyphenated nickname and a link', async () => {
  const home = tempFolder('e2e-window');
  const vorn = new Vorn(home);
  const id = await profileWithServer(vorn, { name: 'Saved', host: '127.0.0.1', port: 9, nickname: 'shutter-bug' });
  const at = Date.UTC(2026, 0, 15, 12, 0, 0) / 1000;
  const people = ['alice', 'bob', 'carol', 'dave', 'erin'];
  const chatter = Array.from({ length: 30 }, (_, i) => [
    people[i % people.length],
    i % 4 === 0 ? `shutter-bug, did you see item ${i} of the build queue?` : `build step ${i} is green on every machine we have`,
  ]);
  const lines = [
    ...chatter,
    ['alice', '\x02bold news\x02 and \x1ditalics\x1d, then \x0300,04 ALERT ALERT ALERT \x03 in red'],
    ['bob', 'shutter-bug: have a look at https://example.org/vorn/screens please'],
    ['alice', '\x0312blue words\x03 and \x1funderlined\x1f ones'],
  ];
  seedProfile(vorn.profile, lines.map(([sender, text], i) =>
    ['INSERT INTO messages (server_id, buffer, sender, text, created_at) VALUES (?, ?, ?, ?, ?)',
      id, '#screens', sender, text, at + i]));

  window = new Window(home);
  window.start();
  // The page is up once it paints its own surface, not the bare screen.
  await window.windowId();
  const shot = await window.painted();
  assert.equal(pixelsOf(shot, 'ff0000'), 0);
  // The window fills the display; its rounded corners leave what lies under
  // the window showing, whether or not something covers the window surface.
  const bare = cornerPixels(shot);
  assert.ok(!bare.toLowerCase().includes(background), `corners ${bare} are the window surface's`);

  // A click gives the page the keyboard; the command bar opens the
  // conversation by its words. Each key press waits for what it shows: the
  // bar's overlay darkens the page's background and its field draws the
  // ring-coloured focus outline (typing before that would go elsewhere), the
  // entry is selected in the accent colour once the saved conversations are
  // listed, and the conversation brings the red background of colour 4.
  await window.started();
  run('xdotool', ['mousemove', '640', '400', 'click', '1']);
  run('xdotool', ['key', '--clearmodifiers', 'ctrl+k']);
  await waitUntil('the command bar to take the keys', () => {
    const pixels = window.colours();
    return pixels(background) < 20_000 && pixels(ring) > 1000;
  });
  assert.equal(cornerPixels(window.screenshot()), bare, 'the command bar leaves the corners clear');
  run('xdotool', ['type', '--delay', '20', 'open #screens']);
  await waitUntil('the entry that opens the conversation', () => window.colours()(accent) > 5000);
  run('xdotool', ['key', 'Return']);
  await waitUntil('the red background of colour 4', () => window.colours()('ff0000') > 300);
  assert.equal(cornerPixels(window.screenshot()), bare, 'the conversation leaves the corners clear');

  fs.mkdirSync(artifactsDir, { recursive: true });
  const kept = path.join(artifactsDir, 'conversation.png');
  fs.copyFileSync(shot, kept);
  console.log(`screenshot kept in ${kept}`);
  window.kill();
});
