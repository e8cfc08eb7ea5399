// How a bench ends: everything it starts (a program, a window, a browser,
// a server, a terminal and what runs in it) is registered with its stop the
// moment it has started, so that a bench that fails stops all of it, the
// newest first, and ends at once with its error. Without that, a failed
// step left the window, the servers and the other programs running, and
// one that holds the test's output open (a terminal's server does) kept the
// test going until its hang limit.
import { withinLimit } from '../e2e/support/harness.mjs';

// How long a process may take to end once asked before it is killed; a
// stop of anything else that takes twice as long is left, with a word.
const stopLimit = 10_000;

const stops = [];

/** Registers `stop(resource)` to run when the bench ends, however it ends; gives `resource` back. */
export function started(resource, stop) {
  stops.push(() => stop(resource));
  return resource;
}

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

/**
 * Ends processes that are not children of the bench (a terminal's server and
 * what it runs): SIGTERM, and SIGKILL for any still there after the limit.
 */
export async function stopProcesses(pids) {
  const signal = (name) => {
    for (const pid of pids) {
      try {
        process.kill(pid, name);
      } catch {
        // already gone
      }
    }
  };
  signal('SIGTERM');
  const ended = async () => {
    for (let delay = 10; pids.some(alive); delay = Math.min(delay * 2, 200)) {
      await new Promise((resolve) => setTimeout(resolve, delay));
    }
    return true;
  };
  if ((await withinLimit(ended(), stopLimit)) === null) signal('SIGKILL');
}

/** Ends a child process of the bench: SIGTERM, SIGKILL after the limit; settles once it has ended. */
export async function stopChild(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise((resolve) => child.once('exit', () => resolve(true)));
  child.kill('SIGTERM');
  if ((await withinLimit(ended, stopLimit)) === null) {
    child.kill('SIGKILL');
    await ended;
  }
}

// Stops what was started since `mark` stops had been registered, the newest first.
async function stopAll(mark = 0) {
  while (stops.length > mark) {
    const stop = stops.pop();
    try {
      if ((await withinLimit(Promise.resolve().then(stop).then(() => true), 2 * stopLimit)) === null) {
        console.error(`a stop took more than ${2 * stopLimit} ms; going on with the others`);
      }
    } catch (error) {
      console.error(`a stop failed: ${error?.stack ?? error}`);
    }
  }
}

/**
 * Runs one part of a bench: what `body` starts is stopped when it ends,
 * however it ends, before the next part starts afresh.
 */
export async function stoppedAfter(body) {
  const mark = stops.length;
  try {
    return await body();
  } finally {
    await stopAll(mark);
  }
}

/**
 * A bench that cannot measure on this machine throws this: it ends skipped
 * (status 77, which CTest counts as skipped), saying why.
 */
export class CannotMeasureHere extends Error {}

/**
 * Runs the bench `body`, then stops what it started and ends the process:
 * with status 0 when the body finished, 77 when it cannot measure here, else
 * with its error and status 1.
 * SIGTERM, SIGINT and SIGHUP (a Ctrl+C, a closed terminal) stop everything too.
 */
export async function runBench(body) {
  let ending = false;
  const end = async (status) => {
    if (ending) return;
    ending = true;
    await stopAll();
    process.exit(status);
  };
  for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
    process.once(signal, () => {
      console.error(`ended by ${signal}`);
      end(1);
    });
  }
  let status = 0;
  try {
    await body();
  } catch (error) {
    if (error instanceof CannotMeasureHere) {
      console.log(`skipped: ${error.message}`);
      status = 77;
    } else {
      console.error(error?.stack ?? error);
      status = 1;
    }
  }
  await end(status);
}
