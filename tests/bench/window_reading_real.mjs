// By hand, with the program built (a Release build for figures) and the
// interface in web/dist, all on the cores to measure:
//   VORN_PROGRAM=build/release/app/vorn taskset -c 0,1 bash tests/peers/with_display.sh \
//     node tests/bench/window_reading_real.mjs [lines] [notches per step]
// The real window showing a channel of that many lines (15,000 unless told).
// The user turns the mouse wheel up through about half of them; as many
// lines then come, which wait below what the user reads, the last of them
// the only line with red in it. The user then turns the wheel down, a few
// notches at a time (30 unless told), until that line shows. A step waits
// for a picture of the screen, which takes a good part of its time.
// The page cannot be read here as in Chromium (window_netsplit.mjs counts
// the rows drawn there), so this says what the screen and the processes
// show: the time from the first turn down to the newest line in sight, the
// steps' times (from a turn to the first picture of the screen that shows
// it moved), and the web processes' resident memory when the reading down
// began, at its end and at its peak; and whether the view moved while the
// lines came.
// A reading that has not ended after VORN_BENCH_LIMIT seconds (600 unless
// told) is reported as such.
// VORN_BENCH_SMOKE=1 (the test command) runs it at a size that only shows it
// still runs to the end.
import { profileValue, waitUntil } from '../e2e/support/harness.mjs';
import { floodChannel, floodLine, startFloodServer } from './flood_server.mjs';
import { openFloodedWindow, pause, redPixels, run } from './flooded_window.mjs';
import { residentMb, webProcesses } from './process_time.mjs';
import { runBench, started, stoppedAfter } from './teardown.mjs';

const smoke = process.env.VORN_BENCH_SMOKE === '1';
const lines = Number(process.argv[2] ?? (smoke ? 200 : 15_000));
const notches = Number(process.argv[3] ?? (smoke ? 15 : 30));
const limitSeconds = Number(process.env.VORN_BENCH_LIMIT ?? 600);
// A wheel notch scrolls about two rows.
const notchesUp = Math.round(lines / 2 / 2);

/** A digest of what the screen shows now. */
const screen = () => run('convert', ['x:root', '-format', '%#', 'info:-']).trim();
const wheel = (button, count) =>
  run('xdotool', ['mousemove', '640', '400', 'click', '--repeat', String(count), '--delay', '4', String(button)]);
/** What a middle click would paste now, or null when nothing is selected. */
function primarySelection() {
  try {
    // A selection's owner that never answers would hold xclip for good.
    return run('timeout', ['5', 'xclip', '-o', '-selection', 'primary']);
  } catch {
    return null;
  }
}
// How much longer, slower or bigger the reading with a selection may be.
const within = 1.5;

/** One reading on a window of its own, with the line in the middle of the view selected or not. */
async function reading(selecting) {
  const server = started(await startFloodServer(), (s) => s.close());
  const { window, vorn } = await openFloodedWindow(server);
  const stored = () =>
    Number(profileValue(vorn.profile, `SELECT count(*) FROM messages WHERE buffer = '${floodChannel}'`));
  await server.flood(lines, 0);
  await waitUntil('the channel stored', () => stored() === lines);
  await pause(smoke ? 1000 : 3000);

  for (let left = notchesUp; left > 0; left -= 20) {
    wheel(4, Math.min(20, left));
    await pause(30);
  }
  await pause(smoke ? 1000 : 3000);
  let selected = null;
  if (selecting) {
    run('xdotool', ['mousemove', '640', '400', 'click', '--repeat', '3', '--delay', '80', '1']);
    await waitUntil('the line selected', () => (selected = primarySelection()) !== null && selected.trim() !== '');
    await pause(smoke ? 1000 : 3000);
  }
  const sight = screen();
  await server.flood(lines, 0, (i) => (i === lines - 1 ? floodLine(lines + i, '\x0300,04 LAST \x03 ') : floodLine(lines + i)));
  await waitUntil('the lines that came stored', () => stored() === 2 * lines);
  await pause(smoke ? 1000 : 3000);
  const unmoved = screen() === sight;

  const memory = () => webProcesses(window.pid).reduce((total, pid) => total + residentMb(pid), 0);
  const began = memory();
  let peak = began;
  const sampler = setInterval(() => (peak = Math.max(peak, memory())), 200);
  const steps = [];
  const start = performance.now();
  let reached = false;
  try {
    while (performance.now() - start < limitSeconds * 1000) {
      const before = screen();
      const turned = performance.now();
      wheel(5, notches);
      let moved = false;
      while (!moved && performance.now() - turned < 5000) moved = screen() !== before;
      steps.push(moved ? performance.now() - turned : null);
      if (redPixels(window.screenshot()) > 100) {
        reached = true;
        break;
      }
    }
  } finally {
    clearInterval(sampler);
  }
  const took = performance.now() - start;
  const end = memory();
  peak = Math.max(peak, end);

  const timed = steps.filter((step) => step !== null);
  const sorted = [...timed].sort((a, b) => a - b);
  return {
    selecting,
    unmoved,
    reached,
    took,
    steps: steps.length,
    stalled: steps.length - timed.length,
    first: timed[0] ?? 0,
    median: sorted[sorted.length >> 1] ?? 0,
    longest: sorted.at(-1) ?? 0,
    began,
    end,
    peak,
    kept: selected === null ? null : primarySelection() === selected,
    selected,
  };
}

function report(r) {
  console.log(r.selecting ? 'with the words of the line in sight selected:' : 'with nothing held:');
  console.log(`  the view moved while the lines came: ${r.unmoved ? 'no' : 'yes'}`);
  console.log(
    r.reached
      ? `  read down to the newest line by the wheel in ${(r.took / 1000).toFixed(1)} s, ${r.steps} steps of ${notches} notches`
      : `  the newest line not in sight after ${(r.took / 1000).toFixed(1)} s of reading down`,
  );
  console.log(
    `  a step ${Math.round(r.first)} ms first, ${Math.round(r.median)} ms median, ` +
      `${Math.round(r.longest)} ms longest (${(r.longest / Math.max(r.first, 1)).toFixed(2)} times the first); ` +
      `${r.stalled} steps moved nothing within 5 s`,
  );
  console.log(
    `  the web processes ${Math.round(r.began)} MB when the reading down began, ${Math.round(r.end)} MB at its end ` +
      `(${(r.end / Math.max(r.began, 1)).toFixed(2)} times), ${Math.round(r.peak)} MB at the peak`,
  );
  if (r.selecting) {
    console.log(`  the selection at the end: ${r.kept ? 'the selected line' : 'lost'} (${JSON.stringify(r.selected.trim())})`);
  }
}

await runBench(async () => {
  const plain = await stoppedAfter(() => reading(false));
  report(plain);
  const held = await stoppedAfter(() => reading(true));
  report(held);
  const ratio = (a, b) => a / Math.max(b, 1);
  const ratios = {
    'the time to the newest line': ratio(held.took, plain.took),
    'the median step': ratio(held.median, plain.median),
    'the longest step': ratio(held.longest, plain.longest),
    'the memory at the end against its start': ratio(held.end, held.began),
  };
  console.log(
    `held against nothing held: ${Object.entries(ratios)
      .map(([what, value]) => `${what} ${value.toFixed(2)} times`)
      .join(', ')}`,
  );
  if (!plain.reached || !held.reached) throw new Error('the newest line never showed');
  if (!held.kept) throw new Error('the selection did not hold the selected line at the end');
  // A smoke run is too short for its times to say anything.
  const over = Object.entries(ratios).filter(([, value]) => value > within);
  if (!smoke && over.length > 0) {
    throw new Error(`more than ${within} times with the selection held: ${over.map(([what]) => what).join(', ')}`);
  }
});
