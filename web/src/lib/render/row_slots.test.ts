import { describe, expect, it } from 'vitest';
import type { MessageItem } from './message_items';
import { RowSlots } from './row_slots';

const lineItem = (n: number): MessageItem => ({
  kind: 'line',
  key: `l${n}`,
  line: { id: n, sender: 'a', target: '#a', text: String(n), at: n * 1000, sent: false },
});
const dateItem = (label: string): MessageItem => ({ kind: 'date', key: `d${label}`, label });
const keysOf = (slots: RowSlots, items: MessageItem[], reuse = true) => {
  const keys = slots.assign(items, reuse);
  return items.map((item) => keys.get(item)!);
};

describe('RowSlots', () => {
  it('keeps the key of every item that stays and gives each new item a key of its own', () => {
    const slots = new RowSlots();
    const [a, b, c, d] = [1, 2, 3, 4].map(lineItem);
    const first = keysOf(slots, [a, b, c]);
    expect(new Set(first).size).toBe(3);
    // The oldest item leaves as a new one comes: no row is filled again.
    const second = keysOf(slots, [b, c, d]);
    expect(second.slice(0, 2)).toEqual(first.slice(1));
    expect(first).not.toContain(second[2]);
  });

  // When every item is new, each takes the key of the item drawn in its place when both are of one kind.
  it.each([
    { reuse: true, taken: [true, true, false, true] },
    { reuse: false, taken: [false, false, false, false] },
  ])('fills the rows of a window replaced whole only when allowed ($reuse)', ({ reuse, taken }) => {
    const slots = new RowSlots();
    const before = keysOf(slots, [lineItem(1), lineItem(2), lineItem(3), lineItem(4)]);
    const after = keysOf(slots, [lineItem(5), lineItem(6), dateItem('x'), lineItem(7), lineItem(8)], reuse);
    expect(after.slice(0, 4).map((key, i) => key === before[i])).toEqual(taken);
    expect(before).not.toContain(after[4]);
    expect(new Set(after).size).toBe(after.length);
  });
});
