import { describe, expect, it } from 'vitest';
import { createConnection, lineFromHistory, type BufferLine } from './connection.svelte';

const line = (id: number | null, target = '#c', text = 'hi'): BufferLine => ({
  id,
  sender: 'alice',
  target,
  text,
  at: 1000,
  sent: false,
  msgid: null,
});

describe('addLine', () => {
  it('appends a stored id once and a line without id every time', () => {
    const view = createConnection();
    expect(view.addLine(line(5), 0)).toBe(true);
    expect(view.addLine(line(5, '#other', 'again'), 0)).toBe(false);
    expect(view.addLine(line(null), 0)).toBe(true);
    expect(view.addLine(line(null), 0)).toBe(true);
    expect(view.lines.map((l) => l.id)).toEqual([5, null, null]);
  });

  it('skips ids at or below the global and the buffer cleared marks', () => {
    const view = createConnection();
    view.cleared['#c{1}'] = 10;
    expect(view.addLine(line(3), 3)).toBe(false);
    expect(view.addLine(line(10, '#C[1]'), 3)).toBe(false);
    expect(view.addLine(line(10, '#other'), 3)).toBe(true);
    expect(view.addLine(line(11, '#c[1]'), 3)).toBe(true);
    expect(view.addLine(line(null, '#c[1]'), 3)).toBe(true);
  });

  it('keeps the id index in step when lines are dropped', () => {
    const view = createConnection();
    view.addLine(line(1), 0);
    view.addLine(line(2, '#d'), 0);
    view.retainLines((l) => l.target !== '#c');
    expect(view.hasLineId(1)).toBe(false);
    expect(view.addLine(line(1), 0)).toBe(true);
  });

  it('puts saved and late lines in stored-id order around unsaved lines, each once', () => {
    const view = createConnection();
    view.addLine(line(20), 0);
    view.addLine(line(null, '#c', 'unsaved'), 0);
    view.addLine(line(30), 0);
    view.insertById({ ...line(10), id: 10 }, { ...line(20), id: 20 });
    view.insertById({ ...line(25), id: 25 });
    view.addLine(line(22), 0);
    view.insertById({ ...line(40), id: 40 });
    view.addLine(line(null, '#c', 'unsaved too'), 0);
    view.addLine(line(35), 0);
    expect(view.bufferLines('#c')?.lines.map((l) => l.id)).toEqual([10, 20, null, 22, 25, 30, 35, 40, null]);
  });

  it('groups lines by folded buffer', () => {
    const view = createConnection();
    view.addLine(line(1, '#A[1]'), 0);
    view.addLine(line(2, '#a{1}'), 0);
    view.addLine(line(3, 'bob'), 0);
    expect(view.bufferLines('#a{1}')?.lines.map((l) => l.id)).toEqual([1, 2]);
    expect(view.bufferLines('BOB')?.lines.length).toBe(1);
  });
});

describe('lineFromHistory', () => {
  it('marks own lines by the session nickname, else the saved one', () => {
    const view = createConnection();
    const row = { id: 1, sender: 'ME', text: 't', createdAt: 7 };
    expect(lineFromHistory(view, 'me', '#c', row)).toEqual({
      id: 1,
      sender: 'ME',
      target: '#c',
      text: 't',
      at: 7000,
      sent: true,
    });
    view.nickname = 'other';
    expect(lineFromHistory(view, 'me', '#c', row).sent).toBe(false);
    view.nickname = '';
    expect(lineFromHistory(view, '', '#c', row).sent).toBe(false);
  });
});
