import { describe, expect, it } from 'vitest';
import { settle } from '$lib/test_support/fake_bridge';
import { freshApp, savedServer } from '$lib/test_support/fixtures';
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
