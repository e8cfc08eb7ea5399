// By hand, with the program built (a Release build for figures) and the
// interface in web/dist:
//   VORN_PROGRAM=build/release/app/vorn taskset -c 2,3 node tests/bench/core_netsplit.mjs [members] [split] [cores]
// The core alone through a netsplit, beside core_flood.mjs: `vorn --serve`
// connects to a local server through the page, the page then goes (nothing
// polls), and in a channel of 80,000 members (listed by NAMES at the join)
// 15,000 of them quit within a quarter second, join again within a quarter
// second followed by 300 mode changes, and last as many ordinary lines as
// the split had quits come into the same channel at once. The program, every
// thread of it, runs on the cores given (a taskset list such as 0,1; all of
// them unless told); run the bench itself on others. For each run it says
// the program's time from its first line sent to its last line stored and
// its processor time, and how each burst compares with the ordinary lines;
// last, the program's peak resident memory.
// VORN_BENCH_SMOKE=1 (the test command) runs it at a size that only shows it
// still runs to the end.
import fs from 'node:fs';
import { profileValue, waitUntil } from '../e2e/support/harness.mjs';
import { greeting } from './churn_server.mjs';
import { startConnectedCore } from './core_only.mjs';
import { endWords, startNetsplitServerThread } from './netsplit_server.mjs';
import { cpuSeconds } from './process_time.mjs';
import { runBench, started } from './teardown.mjs';

const smoke = process.env.VORN_BENCH_SMOKE === '1';
const members = Number(process.argv[2] ?? (smoke ? 2_000 : 80_000));
const splitCount = Number(process.argv[3] ?? (smoke ? 300 : 15_000));
const cores = process.argv[4];
const modes = smoke ? 20 : 300;
const burstSeconds = 0.25;

const storedLine = (profile, words) =>
  profileValue(profile, `SELECT count(*) FROM messages WHERE text = '${words}'`) !== '0';

await runBench(async () => {
  const server = started(await startNetsplitServerThread({ '#big': members }), (s) => s.close());
  const vorn = await startConnectedCore({
    folder: 'bench-core-netsplit',
    name: 'Big',
    port: server.port,
    cores,
    connected: () => server.registered(1),
  });
  const pid = vorn.child.pid;
  // The greeting follows the member list: once it is stored, so is the list.
  await waitUntil('the channel joined', () => storedLine(vorn.profile, greeting('#big')), 600_000);

  const results = [];
  const measure = async (label, send, words) => {
    const cpuBefore = cpuSeconds(pid);
    const sent = await send();
    // Looked for every 20 ms: the ordinary lines take about a second.
    const giveUp = Date.now() + 600_000;
    while (!storedLine(vorn.profile, words)) {
      if (Date.now() > giveUp) throw new Error(`the ${label} was not stored within 600 s`);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    const storedAt = Date.now();
    results.push({ label, ...sent, took: storedAt - sent.firstSent, cpu: cpuSeconds(pid) - cpuBefore });
  };
  await measure('split', () => server.quits('#big', splitCount, burstSeconds), endWords('split'));
  await measure('rejoin', () => server.joins('#big', splitCount, modes, burstSeconds), endWords('rejoin'));
  await measure('ordinary lines', () => server.lines('#big', splitCount), endWords('run of lines'));

  const peak = /VmHWM:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1];
  const ordinary = results.at(-1);
  console.log(
    `${members} members; ${splitCount} quit within ${burstSeconds} s, join again with ${modes} mode changes, ` +
      `then ${splitCount} ordinary lines into the same channel; cores ${cores ?? 'all'}`,
  );
  for (const r of results) {
    console.log(
      `${r.label}: ${r.lines} lines in ${(r.took / 1000).toFixed(2)} s from the first sent to the last stored, ` +
        `${Math.round((r.lines * 1000) / Math.max(r.took, 1))} lines/s, ${r.cpu.toFixed(2)} s of processor time` +
        (r === ordinary
          ? ''
          : `; ${(r.took / Math.max(ordinary.took, 1)).toFixed(2)} times the ordinary lines' time, ` +
            `${(r.cpu / Math.max(ordinary.cpu, 1e-3)).toFixed(2)} times their processor time`),
    );
  }
  console.log(`the program's peak resident memory: ${Math.round(Number(peak) / 1024)} MiB`);
});
