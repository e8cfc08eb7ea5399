import { describe, expect, it } from 'vitest';
import {
  clearTyping,
  nextTypingState,
  typingText,
  updateTyping,
  type OutgoingTyping,
  type TypingTable,
} from './typing';

describe('incoming typing', () => {
  it('shows active for 6 s and paused for 30 s, and done removes at once', () => {
    const t: TypingTable = {};
    updateTyping(t, '#c', 'alice', 'alice', 'active', 1000);
    expect(typingText(t, '#c', 6999)).toBe('alice is typing…');
    expect(typingText(t, '#c', 7000)).toBe('');
    updateTyping(t, '#c', 'alice', 'alice', 'paused', 1000);
    expect(typingText(t, '#c', 30999)).toBe('alice is typing…');
    expect(typingText(t, '#c', 31000)).toBe('');
    updateTyping(t, '#c', 'alice', 'alice', 'done', 2000);
    expect(t).toEqual({});
  });

  it('names one, two, three people, then several', () => {
    const t: TypingTable = {};
    const texts: string[] = [];
    for (const nick of ['alice', 'bob', 'carol', 'dave']) {
      updateTyping(t, '#c', nick, nick, 'active', 0);
      texts.push(typingText(t, '#c', 1));
    }
    expect(texts).toEqual([
      'alice is typing…',
      'alice and bob are typing…',
      'alice, bob and carol are typing…',
      'Several people are typing…',
    ]);
  });

  it('drops expired entries and empty buffers at the next update', () => {
    const t: TypingTable = {};
    updateTyping(t, '#a', 'x', 'x', 'active', 0);
    updateTyping(t, '#b', 'y', 'y', 'active', 10000);
    expect(Object.keys(t)).toEqual(['#b']);
  });

  it('clears one person in one buffer or in all', () => {
    const t: TypingTable = {};
    updateTyping(t, '#a', 'x', 'x', 'active', 0);
    updateTyping(t, '#b', 'x', 'x', 'active', 0);
    updateTyping(t, '#b', 'y', 'y', 'active', 0);
    clearTyping(t, 'x', '#a');
    expect(Object.keys(t)).toEqual(['#b']);
    clearTyping(t, 'x');
    expect(Object.keys(t['#b'])).toEqual(['y']);
  });
});

describe('nextTypingState', () => {
  const record = (state: OutgoingTyping['state'], at = 0): OutgoingTyping => ({
    state,
    at,
    serverId: 1,
    target: '#c',
  });

  it.each([
    ['first keystroke', record(null), 'h', 0, 'active'],
    ['too soon after active', record('active', 0), 'he', 3499, null],
    ['refresh after 3500 ms', record('active', 0), 'hel', 3500, 'active'],
    ['after paused', record('paused', 0), 'hell', 100, 'active'],
    ['after done', record('done', 0), 'x', 100, 'active'],
    ['emptied after paused', record('paused'), '', 10, 'done'],
    ['emptied again', record('done'), '', 10, null],
    ['blank when never sent', record(null), '   ', 10, null],
    ['slash after active', record('active'), '/', 10, 'done'],
    ['slash command never announced', record(null), '/join', 10, null],
  ] as const)('%s', (_name, rec, text, now, expected) => {
    expect(nextTypingState(rec, text, now)).toBe(expected);
  });
});
