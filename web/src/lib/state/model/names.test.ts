import { describe, expect, it } from 'vitest';
import {
  actionText,
  canSendTo,
  draftToSave,
  dropBufferEntry,
  foldName,
  isNickname,
  memberPrefix,
  memberRank,
  modeListKey,
  sortMembers,
} from './names';
import { member } from '$lib/test_support/fixtures';

describe('foldName', () => {
  it.each([
    ['rfc1459', 'NICK[]\\^', 'nick{}|~'],
    ['rfc1459-strict', 'NICK[]\\^', 'nick{}|^'],
    ['ascii', 'NICK[]\\^', 'nick[]\\^'],
    ['unknown-mapping', 'NICK[]\\^', 'nick{}|~'],
    ['rfc1459', 'Ünïcode', 'Ünïcode'],
    ['rfc1459', '#chan{}|~-_`é', '#chan{}|~-_`é'],
    ...['rfc1459', 'rfc1459-strict', 'ascii'].flatMap((mapping) => [
      [mapping, 'Nick', 'nick'],
      [mapping, 'a[b', mapping === 'ascii' ? 'a[b' : 'a{b'],
      [mapping, 'a]b', mapping === 'ascii' ? 'a]b' : 'a}b'],
      [mapping, 'a\\b', mapping === 'ascii' ? 'a\\b' : 'a|b'],
      [mapping, 'a^b', mapping === 'rfc1459' ? 'a~b' : 'a^b'],
    ]),
  ])('under %s folds %s to %s', (mapping, name, folded) => {
    expect(foldName(name, mapping)).toBe(folded);
  });
});

describe('actionText', () => {
  it.each([
    ['\x01ACTION waves\x01', 'waves'],
    ['\x01ACTION \x01', ''],
    ['\x01ACTION waves', null],
    ['\x01ACTIONwaves\x01', null],
    ['\x01ACTION a\x01b\x01', null],
    ['\x01ACTION a\nb\x01', null],
    ['ACTION waves', null],
    ['\x01VERSION\x01', null],
  ])('%j gives %j', (text, body) => {
    expect(actionText(text)).toBe(body);
  });
});

describe('canSendTo', () => {
  const joined = ['#Chan[1]'];
  it.each([
    ['connected', 'somebody', true],
    ['connected', '#chan{1}', true],
    ['connected', '#other', false],
    ['connected', '&local', false],
    ['connected', '', false],
    ['connecting', 'somebody', false],
    ['reconnecting', '#chan{1}', false],
  ] as const)('%s to %j is %s', (status, target, expected) => {
    expect(canSendTo(status, target, joined, 'rfc1459')).toBe(expected);
  });
});

describe('isNickname', () => {
  it.each([
    ['alice', true],
    ['[b]^', true],
    ['', false],
    ['*', false],
    ['#chan', false],
    ['&chan', false],
    [':x', false],
    ['a b', false],
    ['a,b', false],
    ['a\x07', false],
    ['a\x7f', false],
  ])('%j is %s', (name, expected) => {
    expect(isNickname(name)).toBe(expected);
  });
});

describe('member rank and prefix', () => {
  it.each([
    ['q', 0, '~'],
    ['a', 1, '&'],
    ['o', 2, '@'],
    ['h', 3, '%'],
    ['v', 4, '+'],
    ['vo', 2, '@'],
    ['', 5, ''],
    ['x', 5, ''],
  ])('modes %j rank %i and show %j', (modes, rank, prefix) => {
    expect(memberRank(modes)).toBe(rank);
    expect(memberPrefix(modes)).toBe(prefix);
  });

  it('sorts by rank, then folded nickname by code units, keeping ties stable', () => {
    const members = [
      member('zed'),
      member('Bob', { modes: 'v' }),
      member('alice', { modes: 'o' }),
      member('[x]'),
      member('{X}'),
      member('ann', { modes: 'v' }),
    ];
    expect(sortMembers(members, 'rfc1459').map((m) => m.nickname)).toEqual([
      'alice',
      'ann',
      'Bob',
      'zed',
      '[x]',
      '{X}',
    ]);
  });
});

describe('dropBufferEntry', () => {
  const channels = ['#a', '#B', 'carol'];
  it('opens the first remaining conversation when the open one closes', () => {
    expect(dropBufferEntry(channels, '#b', '#b', 'rfc1459')).toEqual({
      channels: ['#a', 'carol'],
      next: '#a',
    });
  });
  it('keeps the open conversation when another one closes', () => {
    expect(dropBufferEntry(channels, 'carol', '#A', 'rfc1459')).toEqual({
      channels: ['#B', 'carol'],
      next: 'carol',
    });
  });
  it('gives the empty text when nothing remains', () => {
    expect(dropBufferEntry(['#a'], '#a', '#a', 'rfc1459')).toEqual({ channels: [], next: '' });
  });
});

describe('draftToSave and modeListKey', () => {
  it.each([
    ['hello', 'hello'],
    ['/join #x', ''],
    ['  \u0085/msg x', ''],
    ['a /b', 'a /b'],
  ])('draft %j saves as %j', (text, saved) => {
    expect(draftToSave(text)).toBe(saved);
  });
  it('keys a mode list by folded channel and letter', () => {
    expect(modeListKey('#Chan[1]', 'b', 'rfc1459')).toBe('#chan{1} b');
  });
});
