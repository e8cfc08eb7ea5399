import { describe, expect, it } from 'vitest';
import {
  completeNickname,
  completionCandidates,
  popupMatches,
  remember,
  slashCommands,
  type Completion,
} from './composing';

describe('popupMatches', () => {
  it.each<[string, string[]]>([
    ['/jo', ['/join']],
    ['/j', ['/j', '/join']],
    ['/J', ['/j', '/join']],
    ['/', []],
    ['/join ', []],
    ['/xyz', []],
    ['hello', []],
  ])('%j', (text, expected) => expect(popupMatches(text)).toEqual(expected));

  it('offers the 22 commands', () => expect(slashCommands).toHaveLength(22));
});

describe('remember', () => {
  it('puts the trimmed text first and keeps 100 entries', () => {
    let list: string[] = [];
    for (let i = 1; i <= 101; i++) list = remember(list, ` t${i} `);
    expect(list).toHaveLength(100);
    expect([list[0], list[99]]).toEqual(['t101', 't2']);
  });
});

describe('completeNickname', () => {
  const members = ['jane', 'Jack', 'bob'];

  it('cycles through the matches in locale order at the start of the text', () => {
    let r = completeNickname('ja', 2, null, members)!;
    expect([r.text, r.caret]).toEqual(['Jack, ', 6]);
    r = completeNickname(r.text, r.caret, r.completion, members)!;
    expect(r.text).toBe('jane, ');
    r = completeNickname(r.text, r.caret, r.completion, members)!;
    expect(r.text).toBe('Jack, ');
  });

  it('adds a single space after a word later in the text', () => {
    expect(completeNickname('hello ja', 8, null, members)?.text).toBe('hello Jack ');
    expect(completeNickname('hello ja there', 8, null, members)?.text).toBe('hello Jack  there');
  });

  it('does nothing without a word or a match', () => {
    expect(completeNickname('hello ', 6, null, members)).toBeNull();
    expect(completeNickname('zz', 2, null, members)).toBeNull();
  });

  it('starts anew when the inserted text was changed', () => {
    const previous: Completion = { start: 0, inserted: 'Jack, ', candidates: ['Jack', 'jane'], index: 0 };
    expect(completeNickname('Jack,xb', 7, previous, members)).toBeNull();
    expect(completeNickname('Jack, bo', 8, previous, members)?.text).toBe('Jack, bob ');
  });

  it('takes the members, else the partner and the own nickname', () => {
    expect(completionCandidates(['a'], 'bob', 'me')).toEqual(['a']);
    expect(completionCandidates([], 'bob', 'me')).toEqual(['bob', 'me']);
    expect(completionCandidates([], '', 'me')).toEqual(['me']);
    expect(completionCandidates([], '', '')).toEqual([]);
  });
});
