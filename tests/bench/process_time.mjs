// Processor time of a program, its threads and its children, read from
// /proc, for the benches that watch the program and its web processes.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';

const ticksPerSecond = Number(execFileSync('getconf', ['CLK_TCK']).toString());

/** Every process below `pid`, children before their own children. */
export function descendants(pid) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (parent === pid) found.push(Number(entry), ...descendants(Number(entry)));
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

/** The web processes among a window program's descendants. */
export function webProcesses(pid) {
  return descendants(pid).filter((child) => fs.readFileSync(`/proc/${child}/comm`, 'utf8').startsWith('WebKitWeb'));
}

/** User and system time `pid` (or `pid/task/tid`, one thread of it) has used so far, in seconds. */
export function cpuSeconds(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) / ticksPerSecond;
}

/** User and system time each thread of `pid` has used so far, in seconds, by thread id. */
export function threadCpuSeconds(pid) {
  return new Map(fs.readdirSync(`/proc/${pid}/task`).map((tid) => [tid, cpuSeconds(`${pid}/task/${tid}`)]));
}

/**
 * Processor time all threads of `pid` have used so far, in milliseconds, to
 * the scheduler's nanosecond: the clock ticks of cpuSeconds are too coarse
 * for the work of one line. Threads that ended are not counted.
 */
export function cpuMilliseconds(pid) {
  let total = 0;
  for (const tid of fs.readdirSync(`/proc/${pid}/task`)) {
    try {
      total += Number(fs.readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ')[0]) / 1e6;
    } catch {
      // ended meanwhile
    }
  }
  return total;
}

/** The resident memory of `pid`, in MB, or 0 once it is gone. */
export function residentMb(pid) {
  try {
    const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
    return Number(/^VmRSS:\s+(\d+)/m.exec(status)?.[1] ?? 0) / 1024;
  } catch {
    return 0;
  }
}

/** Chromium's page processes among the descendants of `pid` (this node process, which launched it). */
export function rendererProcesses(pid) {
  return descendants(pid).filter((child) => {
    try {
      return fs.readFileSync(`/proc/${child}/cmdline`, 'utf8').includes('--type=renderer');
    } catch {
      return false;
    }
  });
}
