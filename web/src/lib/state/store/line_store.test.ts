import { describe, expect, it } from 'vitest';
import { createConnection, type BufferLine, type ConnectionView } from './connection.svelte';
import { orderLines } from './line_store.svelte';
import { foldName } from '../model/names';

const line = (id: number | null, target: string, at: number, sender = 'alice', sent = false): BufferLine => ({
  id,
  sender,
  target,
  text: `t${id}`,
  at,
  sent,
  msgid: null,
});

// What a buffer shows, worked out from every line the slow way: held by
// stored id, a line without one just after the greatest id its conversation
// had when it came, and shown by whole second, then as held.
function expected(view: ConnectionView, buffer: string): BufferLine[] {
  const key = foldName(buffer, view.casemapping);
  let newest = 0;
  const held = view.lines
    .filter((l) => foldName(l.target, view.casemapping) === key)
    .map((l) => {
      const rank = l.id ?? newest + 0.5;
      if (l.id !== null && l.id > newest) newest = l.id;
      return { l, rank };
    });
  return orderLines(held.sort((a, b) => a.rank - b.rank).map((e) => e.l));
}

function expectInStep(view: ConnectionView, buffers: string[], step: string): void {
  for (const buffer of buffers) {
    expect(view.bufferLines(buffer)?.lines ?? [], `${step}: ${buffer}`).toEqual(expected(view, buffer));
  }
}

describe('orderLines', () => {
  it('sorts by whole seconds and keeps the order within one second', () => {
    const lines = [line(1, '#a', 2500), line(2, '#a', 2100), line(3, '#a', 1900), line(4, '#a', 2000)];
    expect(orderLines(lines).map((l) => l.id)).toEqual([3, 1, 2, 4]);
  });
});

describe('the lines of each buffer', () => {
  const buffers = ['#a', '#B[1]', 'bob', '*'];

  it('stay in the shown order through every change of the held lines', () => {
    const view = createConnection();
    const steps: [string, (v: ConnectionView) => void][] = [
      ['in order', (v) => [1, 2, 3].forEach((i) => v.addLine(line(i, '#a', i * 1000), 0))],
      ['an older second', (v) => v.addLine(line(4, '#a', 1500), 0)],
      ['the same second', (v) => v.addLine(line(null, '#a', 1999), 0)],
      ['another buffer, folded', (v) => v.addLine(line(5, '#b{1}', 900), 0)],
      ['its other spelling', (v) => v.addLine(line(6, '#B[1]', 800), 0)],
      ['saved lines of older ids', (v) => v.insertById({ ...line(-2, '#a', 3000), id: -2 }, { ...line(-1, 'bob', 10), id: -1 })],
      ['saved lines by id', (v) => v.insertById({ ...line(7, '#a', 2000), id: 7 }, { ...line(0, '*', 5), id: 0 })],
      ['a late line', (v) => v.addLine(line(-3, '#a', 1000), 0)],
      ['a late page among the newer lines', (v) => v.insertById(...[-7, -6, -5, -4].map((id) => ({ ...line(id, '#a', 1000 + id * 100), id })))],
      ['a redaction', (v) => v.rewriteLines((l) => l.id === 2, 'message deleted')],
      ['a cleared buffer', (v) => v.retainLines((l) => l.target !== 'bob')],
      ['another casemapping', (v) => (v.casemapping = 'ascii')],
    ];
    for (const [name, step] of steps) {
      step(view);
      expectInStep(view, buffers, name);
    }
    expect(view.bufferLines('#a')?.lines.find((l) => l.id === 2)?.text).toBe('message deleted');
    expect(view.lines.find((l) => l.id === 2)?.text).toBe('message deleted');
    expect(view.bufferLines('bob')).toBeUndefined();
    expect(view.bufferLines('#b{1}')?.lines.map((l) => l.id)).toEqual([5]);
  });

  it('of one second are shown in stored order, whatever order and path they came by', () => {
    const view = createConnection();
    const ids = Array.from({ length: 60 }, (_, i) => 100 + ((i * 37) % 60));
    ids.slice(0, 20).forEach((id) => view.addLine(line(id, '#a', 7000 + id), 0));
    view.insertById(...ids.slice(20, 40).map((id) => ({ ...line(id, '#a', 7000 + id), id })));
    ids.slice(40).forEach((id) => view.addLine(line(id, '#a', 7000 + id), 0));
    view.addLine(line(null, '#a', 7500), 0);
    view.addLine(line(90, '#a', 7900), 0);
    expect(view.bufferLines('#a')?.lines.map((l) => l.id)).toEqual([90, ...[...ids].sort((a, b) => a - b), null]);
  });

  it('raise their revision on every change and know the newest line from someone else', () => {
    const view = createConnection();
    view.nickname = 'me';
    view.addLine(line(1, '#a', 5000), 0);
    const buffer = view.bufferLines('#a')!;
    const first = buffer.revision;
    view.addLine(line(2, '#a', 9000, 'me', true), 0);
    view.addLine(line(3, '#a', 8000, '*'), 0);
    view.addLine(line(4, '#a', 7000), 0);
    expect(buffer.revision).toBe(first + 3);
    expect(buffer.newestForeign).toBe(7000);
    view.rewriteLines((l) => l.id === 4, 'gone');
    expect(buffer.revision).toBe(first + 4);
    view.retainLines((l) => l.id !== 4);
    expect(view.bufferLines('#a')?.newestForeign).toBe(5000);
  });
});
