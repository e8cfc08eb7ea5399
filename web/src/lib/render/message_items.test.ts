import { describe, expect, it } from 'vitest';
import type { BufferLine } from '$lib/state/store/connection.svelte';
import { messageItems, messageWindow, newestItemCount } from './message_items';

const at = (day: number, hour: number, extra = 0) => new Date(2026, 0, day, hour).getTime() + extra;
const line = (id: number | null, time: number): BufferLine => ({
  id,
  sender: 'a',
  target: '#a',
  text: String(id),
  at: time,
  sent: false,
});

describe('messageItems', () => {
  it('puts one separator before the first line of each local day', () => {
    const items = messageItems(
      [line(1, at(1, 9)), line(2, at(1, 23)), line(3, at(2, 0)), line(null, at(5, 12))],
      (t) => new Date(t).getDate().toString(),
    );
    expect(items.map((i) => (i.kind === 'date' ? `date ${i.label}` : i.key))).toEqual([
      'date 1',
      'l1',
      'l2',
      'date 2',
      'l3',
      'date 5',
      'p3',
    ]);
    expect(new Set(items.map((i) => i.key)).size).toBe(items.length);
  });

  it('gives no item for no line', () => {
    expect(messageItems([])).toEqual([]);
  });
});

describe('messageWindow', () => {
  const lines = [
    line(1, at(1, 9)),
    line(2, at(1, 23)),
    line(3, at(2, 0)),
    line(null, at(2, 1)),
    line(5, at(5, 12)),
    line(6, at(5, 13)),
  ];
  const all = messageItems(lines);

  it('holds the newest items of the whole list, and says whether older ones exist', () => {
    for (let size = 0; size <= all.length + 1; size++) {
      const window = messageWindow(lines, size);
      expect(window.items).toEqual(all.slice(Math.max(0, all.length - size)));
      expect(window.more).toBe(size < all.length);
    }
  });

  it('counts the items the newest lines add, their separators included', () => {
    for (let count = 0; count <= lines.length; count++) {
      const before = messageItems(lines.slice(0, lines.length - count)).length;
      expect(newestItemCount(lines, count)).toBe(all.length - before);
    }
  });

  it('keeps the keys of older items when lines are added', () => {
    const longer = [...lines, line(7, at(6, 8))];
    const keys = new Set(messageItems(longer).map((i) => i.key));
    for (const item of all) expect(keys.has(item.key)).toBe(true);
  });
});
