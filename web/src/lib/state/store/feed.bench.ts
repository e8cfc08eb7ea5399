// By hand: `npm run bench -- feed`. The Channel Monitor feed shown once,
// holding 1,000 and then 40,000 lines, is offered 20,000 live channel lines,
// a quarter of them already held; prints the time per live line at both sizes
// and their ratio. A live line must cost the same however many lines the feed
// holds. VORN_BENCH_SMOKE=1 (the test command) runs it at a size that only
// shows it still runs.
import { bench, describe } from 'vitest';
import { freshApp, savedServer } from '$lib/test_support/fixtures';

const smoke = process.env.VORN_BENCH_SMOKE === '1';
const sizes = smoke ? [100, 400] : [1_000, 40_000];
const liveCount = smoke ? 200 : 20_000;

async function perLiveLine(held: number): Promise<number> {
  const { app, fake } = freshApp();
  app.servers = [savedServer(1, { name: 'one' })];
  fake.answer(
    'list_monitored',
    Array.from({ length: held }, (_, i) => ({
      id: held - i,
      serverId: 1,
      buffer: '#a',
      sender: 'alice',
      text: `saved ${held - i}`,
      createdAt: 1,
    })),
  );
  await app.monitorFeed.load();
  const start = performance.now();
  for (let i = 0; i < liveCount; ++i) {
    const id = i % 4 === 0 ? 1 + (i % held) : held + 1 + i;
    app.monitorFeed.add(1, { id, sender: 'bob', target: '#a', text: `live ${i}`, at: 1000, sent: false });
  }
  const elapsed = performance.now() - start;
  const expected = held + liveCount - Math.ceil(liveCount / 4);
  if (app.monitorFeed.lines.length !== expected) throw new Error(`${app.monitorFeed.lines.length} lines held`);
  return (elapsed * 1000) / liveCount;
}

describe('feed', () => {
  bench(
    `${liveCount} live lines offered to a feed holding ${sizes.join(' and ')}`,
    async () => {
      const figures: number[] = [];
      for (const held of sizes) figures.push(await perLiveLine(held));
      console.log(
        `per live line: ${sizes.map((n, i) => `${figures[i].toFixed(2)} µs holding ${n}`).join(', ')}; ` +
          `ratio ${(figures[1] / figures[0]).toFixed(2)}`,
      );
    },
    { iterations: smoke ? 1 : 3, warmupIterations: 0, time: 0, warmupTime: 0 },
  );
});
