// By hand: `npm run bench` (or with NODE_OPTIONS=--expose-gc for a settled
// heap figure). 100,000 channel messages on one server, each with its
// stored id and message id as the program sends them, applied through
// applyEnvelope; prints the time per line and the heap held afterwards.
// VORN_BENCH_SMOKE=1 (the test command) runs it at a size that only shows
// it still runs.
import { bench, describe } from 'vitest';
import { applyEnvelope, clock } from './events';
import { envelope, joinedServer, message } from '$lib/test_support/fixtures';

const lineCount = process.env.VORN_BENCH_SMOKE === '1' ? 2_000 : 100_000;
const channels = ['#one', '#two', '#three', '#four'];

function heapMiB(): number {
  (globalThis as { gc?: () => void }).gc?.();
  return process.memoryUsage().heapUsed / 2 ** 20;
}

describe('applyEnvelope', () => {
  bench(
    `${lineCount} messages on one server`,
    () => {
      const before = heapMiB();
      const { app, view } = joinedServer(channels);
      let now = 1_700_000_000_000;
      clock.now = () => now;

      const start = performance.now();
      for (let i = 1; i <= lineCount; ++i) {
        now += 250;
        const event = message('alice', channels[i % channels.length], `line ${i} with some ordinary words in it`, {
          time: now,
          msgid: `m${i}`,
        });
        applyEnvelope(app, 1, view, envelope(event, { storedId: i }));
      }
      const elapsed = performance.now() - start;
      const after = heapMiB();
      console.log(
        `${lineCount} lines: ${((elapsed * 1000) / lineCount).toFixed(2)} µs per line, ` +
          `heap ${after.toFixed(1)} MiB (${(after - before).toFixed(1)} MiB more than before)` +
          ((globalThis as { gc?: unknown }).gc ? '' : ' [no --expose-gc: heap not settled]'),
      );
      if (view.lines.length !== lineCount) throw new Error(`${view.lines.length} lines kept`);
    },
    { iterations: process.env.VORN_BENCH_SMOKE === '1' ? 1 : 3, warmupIterations: 0, time: 0, warmupTime: 0 },
  );
});
