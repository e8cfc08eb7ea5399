// By hand, with the program built (a Release build for figures) and the
// interface in web/dist:
//   VORN_PROGRAM=build/release/app/vorn bash tests/peers/with_display.sh \
//     node tests/bench/window_flood_real.mjs [lines] [lines/s]
// The real window showing a channel that a local server floods with lines of
// 120 bytes (40,000 at 2,000/s unless told). The page cannot be traced here
// as in Chromium (window_flood.mjs), so this says what only the real window
// shows: the processor time of the program and of its web processes over the
// flood, how long after the last line was stored the window drew it, and
// whether a notice (the page's "fell behind") showed. The last line is the
// only one with red in it, which is how a look at the screen finds it.
import { execFileSync } from 'node:child_process';
import { Window } from '../e2e/support/desktop.mjs';
import { profileValue, profileWithServer, tempFolder, waitUntil, Vorn } from '../e2e/support/harness.mjs';
import { floodChannel, floodLine, startFloodServer } from './flood_server.mjs';
import { cpuSeconds, webProcesses } from './process_time.mjs';

const total = Number(process.argv[2] ?? 40_000);
const rate = Number(process.argv[3] ?? 2_000);
const run = (command, args) => execFileSync(command, args, { stdio: ['ignore', 'pipe', 'ignore'] }).toString();
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const colours = (shot, ...crop) =>
  run('convert', [shot, ...crop, '-depth', '8', '-format', '%c', 'histogram:info:-']);
const redPixels = (shot) => {
  const line = colours(shot).split('\n').find((l) => l.includes('#FF0000 '));
  return line ? Number(line.trim().split(':')[0]) : 0;
};
// Notices show in the window's lower right corner, over the empty member
// panel: a count of the colours there tells whether one is up.
const noticeArea = (shot) => colours(shot, '-crop', '160x80+1090+660', '+repage').trim().split('\n').length;

const server = await startFloodServer();
const home = tempFolder('bench-real-flood');
const vorn = new Vorn(home);
await profileWithServer(vorn, { name: 'Flood', host: '127.0.0.1', port: server.port, nickname: 'me' });
const window = new Window(home);
window.start();
const commandBar = async (text) => {
  run('xdotool', ['mousemove', '640', '400', 'click', '1']);
  run('xdotool', ['key', '--clearmodifiers', 'ctrl+k']);
  run('xdotool', ['type', '--delay', '20', text]);
  run('xdotool', ['key', 'Return']);
};
try {
  await window.windowId();
  await window.painted();
  // The connect dialog opens with the focus on Cancel.
  let connected = false;
  for (let attempt = 0; attempt < 5 && !connected; attempt++) {
    await commandBar('Connect to Flood');
    await pause(1500);
    run('xdotool', ['key', 'Tab']);
    run('xdotool', ['key', 'Return']);
    connected = await Promise.race([server.joined.then(() => true), pause(5000).then(() => false)]);
    if (!connected) run('xdotool', ['key', 'Escape']);
  }
  if (!connected) throw new Error('the window never connected');
  await pause(1000);
  await commandBar(`open ${floodChannel}`);
  await pause(1500);
  const web = webProcesses(window.pid);
  const noticesBefore = noticeArea(window.screenshot());
  const before = [window.pid, ...web].map(cpuSeconds);
  const start = performance.now();
  await server.flood(total, rate, (i) => (i === total - 1 ? floodLine(i, '\x0300,04 LAST \x03 ') : floodLine(i)));
  const stored = () =>
    Number(profileValue(vorn.profile, `SELECT count(*) FROM messages WHERE buffer = '${floodChannel}'`));
  await waitUntil('every line stored', () => stored() === total);
  const storedAt = performance.now();
  await waitUntil('the last line to show', () => redPixels(window.screenshot()) > 100);
  const shownAt = performance.now();
  const used = [window.pid, ...web].map(cpuSeconds).map((seconds, i) => seconds - before[i]);
  const seconds = (storedAt - start) / 1000;
  const share = (s) => `${Math.round((100 * s) / seconds)} %`;
  console.log(`${total} lines stored in ${seconds.toFixed(1)} s: ${Math.round(total / seconds)} lines/s`);
  console.log(`the window drew the last line ${((shownAt - storedAt) / 1000).toFixed(2)} s after it was stored`);
  console.log(
    `processor time over the flood, as a share of one processor: the program ${share(used[0])}, ` +
      `its web processes ${share(used.slice(1).reduce((a, b) => a + b, 0))}`,
  );
  await pause(1000);
  const notices = noticeArea(window.screenshot());
  console.log(`a notice showed: ${notices > noticesBefore + 20 ? 'yes (look for "fell behind")' : 'no'}`);
} finally {
  window.kill();
  server.close();
}
