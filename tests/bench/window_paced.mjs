// By hand, with the program built (a Release build for figures) and the
// interface in web/dist, all on the cores to measure:
//   VORN_PROGRAM=build/release/app/vorn taskset -c 6,7 bash tests/peers/with_display.sh \
//     node tests/bench/window_paced.mjs [seconds per rate] [lines/s ...]
// The real window showing a channel that a local server feeds at ordinary
// chat rates (10, 50 and 200 lines/s unless told, 20 s each), one after the
// other in one run. For each rate it says what share of one processor the
// program's process tree used, and each process of it. Where irssi and tmux
// are installed, irssi shows the same channel in a tmux session on the same
// display's machine, with a client attached so that tmux really draws, and
// the same shares are given for it, its tmux server and the client.
// VORN_BENCH_SMOKE=1 (the test command) runs it at a size that only shows it
// still runs to the end.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { tempFolder } from '../e2e/support/harness.mjs';
import { floodChannel, floodLine, startFloodServer } from './flood_server.mjs';
import { openFloodedWindow, pause, run } from './flooded_window.mjs';
import { cpuSeconds, descendants } from './process_time.mjs';
import { runBench, started, stopChild, stopProcesses } from './teardown.mjs';

const smoke = process.env.VORN_BENCH_SMOKE === '1';
const seconds = Number(process.argv[2] ?? (smoke ? 1 : 20));
const rates = process.argv.length > 3 ? process.argv.slice(3).map(Number) : [10, 50, 200];

const installed = (name) => {
  try {
    execFileSync('which', [name], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
};

/** irssi in a tmux session of its own, connected to `server` and showing its channel. */
async function startIrssi(server) {
  const folder = tempFolder('bench-irssi');
  const socket = path.join(folder, 'tmux.sock');
  const tmux = (...args) => run('tmux', ['-S', socket, '-f', '/dev/null', ...args]);
  const command = `irssi --home=${folder} --nick=watcher --connect=127.0.0.1 --port=${server.port}`;
  // The tmux server leaves the bench's process tree: it and irssi are ended
  // by their ids if they outlast the end of their session.
  const pids = [];
  started(null, async () => {
    try {
      tmux('kill-server');
    } catch {
      // none started, or already gone
    }
    await stopProcesses(pids);
  });
  // The server it starts keeps what it inherits open: nothing to wait for.
  execFileSync('tmux', ['-S', socket, '-f', '/dev/null', 'new-session', '-d', '-x', '160', '-y', '48', command], {
    stdio: 'ignore',
  });
  const [tmuxServer, irssi] = tmux('display', '-p', '-t', '0', '#{pid} #{pane_pid}').trim().split(' ').map(Number);
  pids.push(irssi, tmuxServer);
  // A client on a terminal of the same size, whose output goes nowhere.
  const client = started(
    spawn('script', ['-qfec', `stty cols 160 rows 48; tmux -S ${socket} attach`, '/dev/null'], {
      stdio: ['pipe', 'ignore', 'ignore'],
    }),
    stopChild,
  );
  await server.registered(1).catch(() => {
    throw new Error('irssi never connected');
  });
  await pause(1500);
  tmux('send-keys', '-t', '0', `/window goto ${floodChannel}`, 'Enter');
  const clients = () => descendants(client.pid).filter((pid) => fs.readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('tmux'));
  return () => [
    ['irssi', irssi],
    ['its tmux server', tmuxServer],
    ...clients().map((pid) => ['its tmux client', pid]),
  ];
}

const comm = (pid) => fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
const percent = (share) => `${(share * 100).toFixed(1)} %`;

await runBench(async () => {
  const server = started(await startFloodServer(), (s) => s.close());
  const irssi = installed('irssi') && installed('tmux') ? await startIrssi(server) : null;
  if (!irssi) console.log('irssi or tmux is not installed: the program alone');
  const { window } = await openFloodedWindow(server, irssi ? 2 : 1);
  // A pointer resting on the list would change which row it hovers with
  // every line; it rests on the server list's empty part instead, unless
  // VORN_BENCH_HOVER=1 asks for the pointer left over the list.
  if (process.env.VORN_BENCH_HOVER !== '1') run('xdotool', ['mousemove', '120', '600']);
  await pause(3000);
  const tree = [['vorn', window.pid], ...descendants(window.pid).map((pid) => [comm(pid), pid])];
  const others = irssi?.() ?? [];
  const watched = [...tree, ...others];
  console.log(`shares of one processor over ${seconds} s at each rate`);
  let first = 0;
  for (const rate of rates) {
    const before = watched.map(([, pid]) => cpuSeconds(pid));
    const start = performance.now();
    const total = Math.round(rate * seconds);
    await server.flood(total, rate, (i) => floodLine(first + i));
    first += total;
    const elapsed = (performance.now() - start) / 1000;
    const shares = watched.map(([, pid], i) => (cpuSeconds(pid) - before[i]) / elapsed);
    const treeShare = shares.slice(0, tree.length).reduce((a, b) => a + b, 0);
    const parts = watched.map(([name], i) => `${name} ${percent(shares[i])}`);
    console.log(
      `${rate} lines/s: the program's tree ${percent(treeShare)} ` +
        `(${((treeShare * 1000) / rate).toFixed(1)} ms per line); ${parts.join(', ')}`,
    );
    await pause(2000);
  }
});
