import { describe, expect, it } from 'vitest';
import { settle } from '$lib/test_support/fake_bridge';
import { freshApp, savedServer } from '$lib/test_support/fixtures';
import type { AppState } from './app.svelte';
import type { BufferLine } from './connection.svelte';

const line = (id: number | null, text = 'hi'): BufferLine => ({
  id,
  sender: 'alice',
  target: '#a',
  text,
  at: 1000,
  sent: false,
});
const row = (id: number, serverId = 1) => ({ id, serverId, buffer: '#a', sender: 'alice', text: `saved ${id}`, createdAt: 1 });

describe('feeds', () => {
  it('ignore live lines until first loaded, then append them', async () => {
    const { app, fake } = freshApp();
    app.servers = [savedServer(1, { name: 'one' })];
    app.mentionFeed.add(1, line(5));
    expect(app.mentionFeed.lines).toEqual([]);
    fake.answer('list_mentions', [row(2), row(1)]);
    await app.mentionFeed.load();
    expect(app.mentionFeed.lines.map((l) => l.id)).toEqual([1, 2]);
    expect(app.mentionFeed.lines[0].origin).toEqual({ serverId: 1, server: 'one' });
    app.mentionFeed.add(1, line(3));
    expect(app.mentionFeed.lines.map((l) => l.id)).toEqual([1, 2, 3]);
  });

  it('shows a line once when it is both saved and offered during the load', async () => {
    const { app, fake } = freshApp();
    const load = app.monitorFeed.load();
    app.monitorFeed.add(1, line(7));
    app.monitorFeed.add(2, line(7));
    app.monitorFeed.add(1, line(8));
    fake.take('list_monitored').reply([row(7)]);
    await load;
    expect(app.monitorFeed.lines.map((l) => [l.origin?.serverId, l.id])).toEqual([
      [1, 7],
      [2, 7],
      [1, 8],
    ]);
  });

  it('never de-duplicates lines without a stored id, and drops what came during a failed load', async () => {
    const { app, fake } = freshApp();
    fake.answer('list_mentions', []);
    await app.mentionFeed.load();
    app.mentionFeed.add(1, line(null));
    app.mentionFeed.add(1, line(null));
    expect(app.mentionFeed.lines).toHaveLength(2);
    fake.answer('list_mentions', () => {
      throw new Error('Profile locked.');
    });
    const failing = app.mentionFeed.load();
    app.mentionFeed.add(1, line(9));
    await failing;
    await settle();
    expect(app.error).toBe('Profile locked.');
    expect(app.mentionFeed.loaded).toBe(false);
    expect(app.mentionFeed.lines.map((l) => l.id)).toEqual([null, null]);
  });
});

describe('a feed shown once', () => {
  // Puts a read counter on every line the feed holds: what a live line costs
  // is the held lines it looks at.
  function countReads(lines: readonly BufferLine[]): { reads: number } {
    const counter = { reads: 0 };
    const held = lines as BufferLine[];
    for (let i = 0; i < held.length; ++i) {
      held[i] = new Proxy(held[i], {
        get(target, key, receiver) {
          ++counter.reads;
          return Reflect.get(target, key, receiver);
        },
      });
    }
    return counter;
  }

  async function monitorHolding(held: number) {
    const { app, fake } = freshApp();
    app.servers = [savedServer(1, { name: 'one' }), savedServer(2, { name: 'two' })];
    fake.answer('list_monitored', Array.from({ length: held }, (_, i) => row(held - i)));
    await app.monitorFeed.load();
    return { app, fake };
  }

  // Half the offered lines are held already (on server 1), half are new: the
  // same ids from server 2, and ids past the held ones.
  function offerLive(app: AppState, held: number): void {
    for (let i = 0; i < 50; ++i) {
      const heldId = 1 + Math.floor((i * held) / 50);
      app.monitorFeed.add(1, line(heldId));
      app.monitorFeed.add(2, line(heldId));
      app.monitorFeed.add(1, line(held + 1 + i));
      app.monitorFeed.add(1, line(held + 1 + i));
    }
  }

  it('costs a live line the same with 40,000 lines held as with 1,000, and keeps each once', async () => {
    const work: number[] = [];
    for (const held of [1_000, 40_000]) {
      const { app } = await monitorHolding(held);
      const counter = countReads(app.monitorFeed.lines);
      offerLive(app, held);
      work.push(counter.reads);
      const lines = app.monitorFeed.lines;
      expect(lines).toHaveLength(held + 100);
      expect(new Set(lines.map((l) => `${l.origin?.serverId}/${l.id}`)).size).toBe(held + 100);
      expect(lines.slice(held, held + 4).map((l) => [l.origin?.serverId, l.id])).toEqual([
        [2, 1],
        [1, held + 1],
        [2, 1 + Math.floor(held / 50)],
        [1, held + 2],
      ]);
    }
    expect(work[1]).toBe(work[0]);
  });

  it.each([
    ['cleared', 'clear'],
    ['reloaded without the line', 'reload'],
  ] as const)('takes a line again once the feed is %s, and still once', async (_, how) => {
    const { app, fake } = await monitorHolding(3);
    fake.answer('clear_monitor', null);
    app.monitorFeed.add(1, line(9));
    expect(app.monitorFeed.lines.map((l) => l.id)).toEqual([1, 2, 3, 9]);
    if (how === 'clear') {
      await app.monitorFeed.clear();
    } else {
      await app.monitorFeed.load();
    }
    app.monitorFeed.add(1, line(9));
    app.monitorFeed.add(1, line(9));
    app.monitorFeed.add(1, line(3));
    expect(app.monitorFeed.lines.map((l) => l.id)).toEqual(how === 'clear' ? [9, 3] : [1, 2, 3, 9]);
  });
});
