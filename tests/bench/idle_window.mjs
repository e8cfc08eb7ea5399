// By hand, with the program built and the interface in web/dist:
//   VORN_PROGRAM=build/debug/app/vorn bash tests/peers/with_display.sh \
//     node tests/bench/idle_window.mjs [seconds]
// The real window with a conversation of 400 saved lines open and nothing
// arriving: how much processor time the web process spends with the caret
// in the text area, and again once Tab has moved the focus on (which tells
// whether the caret is what repaints). Where the display's GL is a software
// rasteriser, as on Xvfb, the window paints without accelerated compositing;
// the build before that choice shows what compositing there cost. The
// conversation shows from the command bar, as in the screenshot test; the
// figure is the share of one processor over the sampled seconds.
// VORN_BENCH_SMOKE=1 (the test command) runs it at a size that only shows it
// still runs to the end.
import { execFileSync } from 'node:child_process';
import { profileWithServer, seedProfile, tempFolder, waitUntil, Vorn } from '../e2e/support/harness.mjs';
import { Window } from '../e2e/support/desktop.mjs';
import { cpuSeconds, webProcesses } from './process_time.mjs';
import { runBench, started, stopChild } from './teardown.mjs';

const smoke = process.env.VORN_BENCH_SMOKE === '1';
const seconds = Number(process.argv[2] ?? (smoke ? 1 : 10));
const run = (command, args) => execFileSync(command, args, { stdio: ['ignore', 'pipe', 'ignore'] }).toString();

async function share(pids) {
  const before = pids.map(cpuSeconds);
  const start = performance.now();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const elapsed = (performance.now() - start) / 1000;
  const used = pids.map(cpuSeconds).reduce((sum, t, i) => sum + t - before[i], 0);
  return ((used / elapsed) * 100).toFixed(1);
}

await runBench(async () => {
  const home = tempFolder('bench-idle');
  const vorn = started(new Vorn(home), (v) => stopChild(v.child));
  const id = await profileWithServer(vorn, { name: 'Saved', host: '127.0.0.1', port: 9, nickname: 'idle' });
  const at = Date.UTC(2026, 0, 15, 12, 0, 0) / 1000;
  seedProfile(
    vorn.profile,
    Array.from({ length: 400 }, (_, i) => [
      'INSERT INTO messages (server_id, buffer, sender, text, created_at) VALUES (?, ?, ?, ?, ?)',
      id, '#busy', `user${i % 7}`, `line ${i} \x0300,04 RED \x03 with some ordinary words in it`, at + i,
    ]),
  );
  const window = started(new Window(home), (w) => stopChild(w.child));
  window.start();
  await window.windowId();
  await window.started();
  // A click gives the page the keyboard; the conversation is up once the
  // red of its lines shows.
  run('xdotool', ['mousemove', '640', '400', 'click', '1']);
  await window.runFromCommandBar('open #busy');
  await waitUntil('the conversation', () => window.colours()('ff0000') > 300);
  const web = webProcesses(window.pid);
  if (web.length === 0) throw new Error('no web process');
  await new Promise((resolve) => setTimeout(resolve, 3000));
  console.log(`web process, idle with the input focused: ${await share(web)} % of one processor`);
  // The focus moves on from the text area, so the page shows no caret.
  run('xdotool', ['key', '--clearmodifiers', 'Tab']);
  console.log(`web process, idle after Tab: ${await share(web)} % of one processor`);
  console.log(`vorn itself meanwhile: ${await share([window.pid])} % of one processor`);
});
