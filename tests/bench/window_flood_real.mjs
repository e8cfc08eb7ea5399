// By hand, with the program built (a Release build for figures) and the
// interface in web/dist:
//   VORN_PROGRAM=build/release/app/vorn bash tests/peers/with_display.sh \
//     node tests/bench/window_flood_real.mjs [lines] [lines/s]
// The real window showing a channel that a local server floods with lines of
// 120 bytes (40,000 at 2,000/s unless told). The page cannot be traced here
// as in Chromium (window_flood.mjs), so this says what only the real window
// shows: the processor time of the program and of its web processes from the
// flood's first line sent to its last line drawn, how long after the last
// line was stored the window drew it, and whether a notice (the page's
// "fell behind") showed. The last line is the only one with red in it, which
// is how a look at the screen finds it.
// VORN_BENCH_SMOKE=1 (the test command) runs it at a size that only shows it
// still runs to the end.
import { profileValue, waitUntil } from '../e2e/support/harness.mjs';
import { floodChannel, floodLine, startFloodServer } from './flood_server.mjs';
import { noticeArea, openFloodedWindow, pause, redPixels } from './flooded_window.mjs';
import { cpuSeconds, webProcesses } from './process_time.mjs';
import { runBench, started } from './teardown.mjs';

const smoke = process.env.VORN_BENCH_SMOKE === '1';
const total = Number(process.argv[2] ?? (smoke ? 500 : 40_000));
const rate = Number(process.argv[3] ?? (smoke ? 500 : 2_000));

await runBench(async () => {
  const server = started(await startFloodServer(), (s) => s.close());
  const { window, vorn } = await openFloodedWindow(server);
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
  // The processor time and the seconds it is shared over span the same
  // time: from the first line sent to the last line drawn, the whole of what
  // the flood cost the program and its web processes, drawing included.
  const used = [window.pid, ...web].map(cpuSeconds).map((seconds, i) => seconds - before[i]);
  const shownAt = performance.now();
  const storing = (storedAt - start) / 1000;
  const showing = (shownAt - start) / 1000;
  const share = (s) => `${Math.round((100 * s) / showing)} %`;
  console.log(`${total} lines stored in ${storing.toFixed(1)} s: ${Math.round(total / storing)} lines/s`);
  console.log(`the window drew the last line ${((shownAt - storedAt) / 1000).toFixed(2)} s after it was stored`);
  console.log(
    `processor time from the first line sent to the last line drawn (${showing.toFixed(1)} s), ` +
      `as a share of one processor: the program ${share(used[0])}, ` +
      `its web processes ${share(used.slice(1).reduce((a, b) => a + b, 0))}`,
  );
  await pause(1000);
  const notices = noticeArea(window.screenshot());
  console.log(`a notice showed: ${notices > noticesBefore + 20 ? 'yes (look for "fell behind")' : 'no'}`);
});
