// By hand, with the program built (a Release build for figures) and the
// interface in web/dist:
//   VORN_PROGRAM=build/release/app/vorn taskset -c 0,1 node tests/bench/core_flood.mjs [lines] [cores]
// The core alone under a flood: `vorn --serve` connects to a local server
// through the page, the page then goes (nothing polls), and the server floods
// a channel with lines of 120 bytes (200,000 unless told) as fast as the
// socket takes them, while every line is stored. The program, every thread of
// it, runs on the cores given (a taskset list such as 4 or 4,5,6; all of them
// unless told); run the bench itself on others. Says how fast the lines were
// stored and how much processor time the program spent per line.
// VORN_BENCH_SMOKE=1 (the test command) runs it at a size that only shows it
// still runs to the end.
import { profileValue, waitUntil } from '../e2e/support/harness.mjs';
import { startConnectedCore } from './core_only.mjs';
import { floodChannel, startFloodServer } from './flood_server.mjs';
import { cpuSeconds, threadCpuSeconds } from './process_time.mjs';
import { runBench, started } from './teardown.mjs';

const smoke = process.env.VORN_BENCH_SMOKE === '1';
const total = Number(process.argv[2] ?? (smoke ? 2_000 : 200_000));
const cores = process.argv[3];
await runBench(async () => {
  const server = started(await startFloodServer(), (s) => s.close());
  const vorn = await startConnectedCore({
    folder: 'bench-core-flood',
    name: 'Flood',
    port: server.port,
    cores,
    connected: () => server.joined,
  });
  const pid = vorn.child.pid;
  const stored = () =>
    Number(profileValue(vorn.profile, `SELECT count(*) FROM messages WHERE buffer = '${floodChannel}'`));
  const threadsBefore = threadCpuSeconds(pid);
  const cpuBefore = cpuSeconds(pid);
  const start = performance.now();
  await server.flood(total, 0);
  await waitUntil('every line stored', () => stored() === total);
  const seconds = (performance.now() - start) / 1000;
  const cpu = cpuSeconds(pid) - cpuBefore;
  const busiest = [...threadCpuSeconds(pid)]
    .map(([tid, used]) => (used - (threadsBefore.get(tid) ?? 0)) / total)
    .sort((a, b) => b - a)
    .filter((perLine) => perLine >= 0.1e-6);
  console.log(
    `${total} lines stored in ${seconds.toFixed(1)} s on cores ${cores ?? 'all'}: ` +
      `${Math.round(total / seconds)} lines/s, ${((cpu * 1e6) / total).toFixed(1)} µs of processor time per line`,
  );
  console.log(`by thread, µs per line: ${busiest.map((perLine) => (perLine * 1e6).toFixed(1)).join(', ')}`);
});
