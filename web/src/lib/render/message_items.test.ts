import { describe, expect, it } from 'vitest';
import type { BufferLine } from './buffer_line';
import { MessageItems, itemCount, messageItems, type MessageItem } from './message_items';

const at = (day: number, hour: number, extra = 0) => new Date(2026, 0, day, hour).getTime() + extra;
const line = (id: number | null, time: number): BufferLine => ({
  id,
  sender: 'a',
  target: '#a',
  text: String(id),
  at: time,
  sent: false,
});
const byDate = (t: number) => new Date(t).getDate().toString();
const keys = (items: MessageItem[]) => items.map((i) => i.key);

describe('messageItems', () => {
  it('puts one separator before the first line of each local day', () => {
    const items = messageItems(
      [line(1, at(1, 9)), line(2, at(1, 23)), line(3, at(2, 0)), line(null, at(5, 12))],
      byDate,
    );
    expect(items.map((i) => (i.kind === 'date' ? `date ${i.label}` : i.key))).toEqual([
      'date 1',
      'l1',
      'l2',
      'date 2',
      'l3',
      'date 5',
      'u0',
    ]);
    expect(new Set(keys(items)).size).toBe(items.length);
  });

  it('gives no item for no line', () => {
    expect(messageItems([])).toEqual([]);
  });
});

describe('MessageItems.window', () => {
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
    const list = new MessageItems();
    for (let size = 0; size <= all.length + 1; size++) {
      const window = list.window(lines, size);
      expect(window.items).toEqual(all.slice(Math.max(0, all.length - size)));
      expect(window.more).toBe(size < all.length);
    }
  });

  it('holds the newest items of the lines before an end, as the list of those lines would', () => {
    for (let end = 0; end <= lines.length; end++) {
      const before = messageItems(lines.slice(0, end));
      for (let size = 0; size <= before.length + 1; size++) {
        const window = new MessageItems().window(lines, size, end);
        expect(window.items).toEqual(before.slice(Math.max(0, before.length - size)));
        expect(window.more).toBe(size < before.length);
      }
    }
  });

  it('counts the items a run of lines adds, their separators included', () => {
    for (let from = 0; from <= lines.length; from++) {
      for (let to = from; to <= lines.length; to++) {
        const before = messageItems(lines.slice(0, from)).length;
        expect(itemCount(lines, from, to)).toBe(messageItems(lines.slice(0, to)).length - before);
      }
    }
  });

  it('keeps the keys of older items when lines are added', () => {
    const list = new MessageItems();
    const first = keys(list.window(lines, Infinity).items);
    const later = new Set(keys(list.window([...lines, line(7, at(6, 8))], Infinity).items));
    for (const key of first) expect(later.has(key)).toBe(true);
  });

  it('gives each line and separator the same item while it stays in the window', () => {
    const list = new MessageItems();
    const shown = list.window(lines, Infinity).items;
    const grown = list.window([...lines, line(7, at(5, 14)), line(8, at(6, 8))], Infinity).items;
    expect(grown.slice(0, shown.length)).toEqual(shown);
    grown.slice(0, shown.length).forEach((item, i) => expect(item).toBe(shown[i]));
    expect(keys(grown.slice(shown.length))).toEqual(['l7', 'dl8', 'l8']);
  });

  it('keys lines without a stored id and separators so that lines put in front change neither', () => {
    const list = new MessageItems();
    const live = [line(null, at(3, 9)), line(null, at(3, 10)), line(9, at(4, 9))];
    const before = list.window(live, Infinity).items;
    const saved = [line(1, at(1, 9)), line(null, at(2, 9)), line(null, at(3, 8))];
    const after = list.window([...saved, ...live], Infinity).items;
    const keyOf = (items: MessageItem[], l: BufferLine) =>
      items.find((i) => i.kind === 'line' && i.line === l)?.key;
    for (const l of live) expect(keyOf(after, l)).toBe(keyOf(before, l));
    // The third day now starts with a saved line, so its separator stands before that one.
    expect(before[0].key).toBe(`d${before[1].key}`);
    expect(keys(after)).not.toContain(before[0].key);
    expect(keys(after)).toContain(`d${keyOf(after, saved[2])}`);
    expect(new Set(keys(after)).size).toBe(after.length);
  });

  it('forgets the items of lines that left the window', () => {
    const list = new MessageItems();
    const oldest = list.window(lines, Infinity).items[1];
    list.window(lines, 2);
    const again = list.window(lines, Infinity).items[1];
    expect(again).not.toBe(oldest);
    expect(again).toEqual(oldest);
  });
});

describe('MessageItems.withHeld', () => {
  const day = (n: number) => line(n, at(1, 9, n * 1000));
  const text = (items: readonly { kind: string; key: string }[]) =>
    items.map((item) => (item.kind === 'room' ? 'room' : item.key));

  // The held line is drawn in its place beside the window, with a room for
  // the lines between, however lines came since it was last placed.
  const changes: [string, (lines: BufferLine[], heldLine: BufferLine) => BufferLine][] = [
    ['nothing changed', (_lines, held) => held],
    ['lines came after the window', (lines, held) => (lines.push(day(1001), day(1002)), held)],
    ['lines were placed before the held line', (lines, held) => (lines.unshift(day(-2), day(-1)), held)],
    ['the held line was rewritten in place', (lines, held) => {
      const at = lines.indexOf(held);
      lines[at] = { ...held, text: 'redacted' };
      return held;
    }],
  ];
  it.each(changes)('draws a held line far above the window when %s', (_what, change) => {
    const lines = Array.from({ length: 1000 }, (_, i) => day(i + 1));
    const items = new MessageItems();
    const held = lines[99];
    items.withHeld(lines, 10, lines.length, [held]);
    const still = change(lines, held);
    const drawn = items.withHeld(lines, 10, lines.length, [still]);
    expect(text(drawn.items.slice(0, drawn.from))).toEqual(['l100', 'room']);
    expect(drawn.to - drawn.from).toBe(10);
    expect(drawn.to).toBe(drawn.items.length);
  });

  it('leaves out a held line the conversation no longer holds', () => {
    const lines = Array.from({ length: 100 }, (_, i) => day(i + 1));
    const items = new MessageItems();
    const drawn = items.withHeld(lines, 10, lines.length, [day(5000)]);
    expect(drawn.from).toBe(0);
    expect(drawn.items.length).toBe(10);
  });
});
