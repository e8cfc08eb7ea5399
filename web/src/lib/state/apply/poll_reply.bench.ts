// @vitest-environment happy-dom
// By hand: `npm run bench -- poll_reply` (with NODE_OPTIONS=--expose-gc for
// settled heap figures). One poll reply of 256 channel messages applied to a
// server that already holds 10,000 and then 200,000 lines of the open
// conversation, followed by what the page reads after it: the open
// conversation's lines, the message list's window, whether it can be
// cleared and the newest foreign time that marking it read sends. The cost
// of a reply must not depend on how many lines are held; the bench prints
// the median and the fastest reply at both sizes with their ratios (the
// fastest is the steadier figure on a busy machine), and the heap per held
// line. VORN_BENCH_SMOKE=1 (the test command) runs it at a size that only
// shows it still runs.
import { bench, describe } from 'vitest';
import { flushSync } from 'svelte';
import { MessageItems, messageWindowSize } from '$lib/render/message_items';
import { envelope, joinedServer, message } from '$lib/test_support/fixtures';
import { watch } from '$lib/test_support/page_reads.svelte';
import { newestForeignTime } from '../store/connection.svelte';
import { applyEnvelope, clock } from './events';

const smoke = process.env.VORN_BENCH_SMOKE === '1';
const replySize = 256;
const replies = smoke ? 8 : 40;
const [smallSize, largeSize] = smoke ? [1_000, 5_000] : [10_000, 200_000];
const channel = '#busy';

function heapBytes(): number {
  (globalThis as { gc?: () => void }).gc?.();
  return process.memoryUsage().heapUsed;
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[sorted.length >> 1];
}

// Milliseconds per reply (median and fastest) and heap bytes per held line.
function measure(held: number): { perReply: number; fastest: number; perLine: number } {
  const { app, view } = joinedServer([channel]);
  let now = 1_700_000_000_000;
  clock.now = () => now;
  // Once the new state and clock have replaced the last ones, which leaves
  // nothing of the last measurement reachable.
  const before = heapBytes();
  view.channel = channel;
  app.selectedId = 1;
  app.view = 'buffer';
  let stored = 0;
  const next = () => {
    now += 20;
    stored += 1;
    const event = message('alice', channel, `line ${stored} with some ordinary words in it`, {
      time: now,
      msgid: `m${stored}`,
    });
    return envelope(event, { storedId: stored });
  };
  for (let i = 0; i < held; i++) applyEnvelope(app, 1, view, next());
  const perLine = (heapBytes() - before) / held;

  let drawn = 0;
  const items = new MessageItems();
  const stop = watch(() => {
    const lines = view.bufferLines(app.shownBuffer)?.lines ?? [];
    drawn = items.window(lines, messageWindowSize).items.length;
    void app.canClear;
    void newestForeignTime(view, app.shownBuffer);
  });
  flushSync();
  const times: number[] = [];
  for (let r = 0; r < replies; r++) {
    const reply = Array.from({ length: replySize }, next);
    const start = performance.now();
    for (const e of reply) applyEnvelope(app, 1, view, e);
    flushSync();
    times.push(performance.now() - start);
  }
  stop();
  if (drawn !== messageWindowSize) throw new Error(`${drawn} items drawn`);
  const settled = times.slice(5);
  return { perReply: median(settled), fastest: Math.min(...settled), perLine };
}

describe('one poll reply', () => {
  bench(
    `${replySize} lines applied with ${smallSize} and ${largeSize} lines held`,
    () => {
      measure(smallSize); // warms the engine up, so that the first size is not the slower one
      const small = measure(smallSize);
      const large = measure(largeSize);
      const settled = (globalThis as { gc?: unknown }).gc ? '' : ' [no --expose-gc: heap not settled]';
      console.log(
        `per reply: ${small.perReply.toFixed(2)} ms at ${smallSize}, ${large.perReply.toFixed(2)} ms at ${largeSize} ` +
          `(ratio ${(large.perReply / small.perReply).toFixed(2)}); fastest ${small.fastest.toFixed(2)} ms ` +
          `and ${large.fastest.toFixed(2)} ms (ratio ${(large.fastest / small.fastest).toFixed(2)}); ` +
          `heap per held line ${small.perLine.toFixed(0)} B at ${smallSize}, ` +
          `${large.perLine.toFixed(0)} B at ${largeSize}${settled}`,
      );
    },
    { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 },
  );
});
