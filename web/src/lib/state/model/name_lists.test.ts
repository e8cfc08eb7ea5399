// @vitest-environment happy-dom
import { flushSync } from 'svelte';
import { watch } from '$lib/test_support/page_reads.svelte';
import { describe, expect, it } from 'vitest';
import { ConnectionView } from '../store/connection.svelte';
import { foldName } from './names';
import { sortConversations } from './sidebar';

/** What a search of the list itself answers: the first that folds equal, all of them removed. */
const byList = {
  find: (list: readonly string[], name: string, cm: string) =>
    list.find((entry) => foldName(entry, cm) === foldName(name, cm)),
  remove: (list: readonly string[], name: string, cm: string) =>
    list.filter((entry) => foldName(entry, cm) !== foldName(name, cm)),
};

// Names that fold equal under some casemappings and not under others.
const alphabet = ['#a', '#A', '#a[', '#a{', '#A{', 'bob^', 'BOB~', 'bob~', 'é', 'e', 'E', 'x\\', 'x|', '&c', 'zed'];
const casemappings = ['rfc1459', 'ascii', 'rfc1459-strict'];

/** A small deterministic generator, so that a failure names its seed. */
function random(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

type Op =
  | { op: 'append' | 'remove'; name: string }
  | { op: 'replace'; names: string[] }
  | { op: 'casemapping'; to: string };

function randomOps(seed: number, count: number): Op[] {
  const next = random(seed);
  const pick = <T>(from: readonly T[]) => from[Math.floor(next() * from.length)];
  return Array.from({ length: count }, (): Op => {
    const r = next();
    if (r < 0.55) return { op: 'append', name: pick(alphabet) };
    if (r < 0.75) return { op: 'remove', name: pick(alphabet) };
    if (r < 0.85) return { op: 'replace', names: Array.from({ length: Math.floor(next() * 6) }, () => pick(alphabet)) };
    return { op: 'casemapping', to: pick(casemappings) };
  });
}

describe('the conversation and channel lists', () => {
  it.each([1, 2, 3, 4, 5, 6, 7, 8])(
    'answer as a search of the list does through appends, removals, replacements and casemapping changes (seed %i)',
    (seed) => {
      const view = new ConnectionView();
      let list: string[] = [];
      for (const step of randomOps(seed, 300)) {
        const cm = view.casemapping;
        switch (step.op) {
          case 'append':
            if (byList.find(list, step.name, cm) === undefined) list.push(step.name);
            view.conversations.append(step.name);
            break;
          case 'remove':
            list = byList.remove(list, step.name, cm);
            view.conversations.remove(step.name);
            break;
          case 'replace':
            list = [...step.names];
            view.channels = step.names;
            break;
          case 'casemapping':
            view.casemapping = step.to;
            break;
        }
        const now = view.casemapping;
        expect(view.channels, JSON.stringify(step)).toEqual(list);
        for (const probe of alphabet) {
          expect(view.conversations.find(probe), `${probe} after ${JSON.stringify(step)}`).toBe(byList.find(list, probe, now));
        }
        // Read at every step, so that the order is kept by insertion, not sorted again.
        expect(view.conversations.sorted).toEqual(sortConversations(list));
      }
    },
  );

  it('keep two names that fold equal after a casemapping change: the first found, both removed', () => {
    const view = new ConnectionView();
    view.casemapping = 'ascii';
    view.joinedChannels.append('#a[');
    view.joinedChannels.append('#a{');
    expect(view.joined).toEqual(['#a[', '#a{']);
    view.casemapping = 'rfc1459';
    expect([view.joinedChannels.find('#A{'), view.joinedChannels.has('#a[')]).toEqual(['#a[', true]);
    expect(view.joinedChannels.append('#A[')).toBe(false);
    view.joinedChannels.remove('#a{');
    expect([view.joined, view.joinedChannels.has('#a[')]).toEqual([[], false]);
  });

  it('insert a new conversation where sorting them all puts it, ties after those already listed', () => {
    const view = new ConnectionView();
    view.channels = ['zed', '#b', 'é', 'alice'];
    expect(view.conversations.sorted).toEqual(['#b', 'alice', 'é', 'zed']);
    for (const name of ['e', '#a', 'Bob', '&c', 'E']) view.conversations.append(name);
    expect(view.conversations.sorted).toEqual(sortConversations(view.channels));
    expect(view.conversations.sorted).toEqual(['&c', '#a', '#b', 'alice', 'Bob', 'é', 'e', 'zed']);
  });
});

describe('the unread, mention and hidden marks', () => {
  it('keep their keys as stored, never folded again after a casemapping change', () => {
    const view = new ConnectionView();
    view.casemapping = 'ascii';
    const sets = [view.unreadKeys, view.mentionKeys, view.hiddenKeys];
    for (const set of sets) {
      set.add(foldName('#A[', view.casemapping));
      set.add('#a[');
      set.add('bob');
    }
    view.casemapping = 'rfc1459';
    for (const set of sets) {
      expect(set.keys).toEqual(['#a[', 'bob']);
      expect([set.has('#a['), set.has('#a{'), set.has('#A[')]).toEqual([true, false, false]);
      set.delete('#a{');
      expect(set.size).toBe(2);
      set.delete('#a[');
      expect(set.keys).toEqual(['bob']);
    }
    expect([view.unread, view.mentions, view.hidden]).toEqual([['bob'], ['bob'], ['bob']]);
  });

  it('answer alike for a watched key and another, through adds, removals and replacements', () => {
    const view = new ConnectionView();
    view.conversations.append('alice');
    const set = view.unreadKeys;
    const cases: [string, () => void, boolean, boolean][] = [
      ['added', () => set.add('alice'), true, false],
      ['other added', () => set.add('carol'), true, true],
      ['added again', () => set.add('alice'), true, true],
      ['replaced', () => (view.unread = ['carol']), false, true],
      ['removed', () => set.delete('carol'), false, false],
      ['replaced again', () => (view.unread = ['alice', 'carol']), true, true],
    ];
    for (const [name, change, alice, carol] of cases) {
      change();
      expect([set.has('alice'), set.has('carol')], name).toEqual([alice, carol]);
    }
    expect(view.unread).toEqual(['alice', 'carol']);
  });
});

describe('a held list', () => {
  it('answers at once but tells those who draw it once, at its release', () => {
    const view = new ConnectionView();
    const list = view.conversations;
    let drawn = 0;
    const stop = watch(() => {
      void list.sorted;
      drawn++;
    });
    flushSync();
    list.hold();
    for (const name of ['bob', '#a', 'carol']) list.append(name);
    list.remove('bob');
    flushSync();
    expect([drawn, list.find('CAROL'), list.names]).toEqual([1, 'carol', ['#a', 'carol']]);
    list.release();
    flushSync();
    expect([drawn, list.sorted]).toEqual([2, ['#a', 'carol']]);
    list.hold();
    list.release();
    flushSync();
    expect(drawn).toBe(2);
    stop();
  });
});
