import { describe, expect, it } from 'vitest';
import type { ChannelMode, ModeSupport } from '$lib/bridge/types';
import {
  followModes,
  maySeeList,
  modeChanges,
  modeForm,
  modeLines,
  offeredModes,
  type ModeChange,
} from './channel_modes';

const support: ModeSupport = {
  lists: 'beIq',
  argumentAlways: 'kf',
  argumentWhenSet: 'l',
  flags: 'imnpstC',
  perLine: 3,
};
const modes = (set: Record<string, string | null>): ChannelMode[] =>
  Object.entries(set).map(([mode, argument]) => ({ mode, argument }));
const change = (text: string): ModeChange => ({
  mode: text[1],
  add: text[0] === '+',
  arg: text.slice(3),
});

describe('offeredModes', () => {
  it('offers only letters of the base table, in the server order', () => {
    expect(offeredModes(support)).toEqual({
      flags: ['i', 'm', 'n', 'p', 's', 't'],
      parameters: ['k', 'l'],
      lists: ['b', 'e', 'I'],
    });
  });
});

describe('modeChanges', () => {
  const current = modes({ n: null, t: null, k: 'old', l: '20' });
  it.each<[string, ChannelMode[], (f: ReturnType<typeof modeForm>) => void, string[]]>([
    ['nothing changed', current, () => {}, []],
    ['moderated on, no external off', current, (f) => ((f.flags.m = true), (f.flags.n = false)), ['+m', '-n']],
    ['new key', current, (f) => (f.params.k = ' new '), ['-k old', '+k new']],
    ['key emptied', current, (f) => (f.params.k = ''), ['-k old']],
    ['key without its text emptied', modes({ k: null }), (f) => (f.params.k = ''), []],
    ['key without its text replaced', modes({ k: null }), (f) => (f.params.k = 'x'), ['-k *', '+k x']],
    ['first key', modes({}), (f) => (f.params.k = 'x'), ['+k x']],
    ['new limit', current, (f) => (f.params.l = '30'), ['+l 30']],
    ['limit emptied', current, (f) => (f.params.l = '  '), ['-l']],
  ])('%s', (_, now, edit, expected) => {
    const form = modeForm(support, now);
    edit(form);
    const texts = modeChanges(support, now, form).map(
      (c) => `${c.add ? '+' : '-'}${c.mode}${c.arg !== '' ? ` ${c.arg}` : ''}`,
    );
    expect(texts).toEqual(expected);
  });
});

describe('modeLines', () => {
  it.each<[string[], number, string[] | string]>([
    [['+i', '-m', '+n', '+l 10'], 3, ['+i-m+n', '+l 10']],
    [['+m', '-n'], 3, ['+m-n']],
    [['-k old', '+k new'], 3, ['-k+k old new']],
    [['-l'], 3, ['-l']],
    [['+i', '+m', '+n', '+p', '+s'], 3, ['+imn', '+ps']],
    [['+i', '+m', '+n', '+p', '+s'], 0, ['+imnps']],
    [['-i', '-m', '+b a!b@c', '+b d!e@f'], 2, ['-im', '+bb a!b@c d!e@f']],
    [[], 3, []],
    [['+l 0'], 3, 'The user limit (+l) must be a whole number above 0.'],
    [['+l 05'], 3, 'The user limit (+l) must be a whole number above 0.'],
    [['+l ten'], 3, 'The user limit (+l) must be a whole number above 0.'],
    [['+k a b'], 3, 'The value for +k cannot contain spaces or start with a colon.'],
    [['+m', '+k :x'], 3, 'The value for +k cannot contain spaces or start with a colon.'],
    [['+b a\x07b'], 3, 'The value for +b cannot contain spaces or start with a colon.'],
  ])('%j per %i', (changes, perLine, expected) => {
    expect(modeLines(changes.map(change), perLine)).toEqual(
      typeof expected === 'string' ? { error: expected } : { lines: expected },
    );
  });
});

describe('followModes', () => {
  it('takes the new modes except where the user edited the field', () => {
    const before = modes({ n: null, l: '20' });
    const form = modeForm(support, before);
    form.flags.m = true;
    form.params.l = '25';
    followModes(support, form, before, modes({ n: null, t: null, l: '30', k: 'x' }));
    expect([form.flags.m, form.flags.t, form.flags.n, form.params.l, form.params.k]).toEqual([
      true, true, true, '25', 'x',
    ]);
    followModes(support, form, modes({ n: null, t: null, l: '30', k: 'x' }), modes({}));
    expect([form.flags.t, form.flags.n, form.params.k]).toEqual([false, false, '']);
  });
});

describe('maySeeList', () => {
  const qaohv = ['q', 'a', 'o', 'h', 'v'].map((mode) => ({ mode, prefix: '' }));
  it.each([
    ['b', qaohv, '', true],
    ['e', qaohv, 'o', true],
    ['e', qaohv, 'q', true],
    ['I', qaohv, 'hv', false],
    ['e', [{ mode: 'h', prefix: '%' }], 'h', false],
  ])('%s with %j holding %s', (letter, prefixes, own, expected) => {
    expect(maySeeList(letter, prefixes, own)).toBe(expected);
  });
});
