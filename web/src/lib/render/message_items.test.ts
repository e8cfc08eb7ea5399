import { describe, expect, it } from 'vitest';
import type { BufferLine } from '$lib/state/connection.svelte';
import { messageItems, orderLines } from './message_items';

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

describe('orderLines', () => {
  it('sorts by whole seconds and keeps the order within one second', () => {
    const lines = [line(1, 2500), line(2, 2100), line(3, 1900), line(4, 2000)];
    expect(orderLines(lines).map((l) => l.id)).toEqual([3, 1, 2, 4]);
  });
});
