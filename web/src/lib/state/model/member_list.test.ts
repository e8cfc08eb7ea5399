import { describe, expect, it } from 'vitest';
import type { Member } from '$lib/bridge/types';
import { MemberList, type MemberTally } from './member_list';
import { foldName, sortMembers } from './names';
import { member } from '$lib/test_support/fixtures';

// The room as a plain list, changed the slow and obvious way: what every
// change of the indexed list must come to.
class PlainRoom {
  members: Member[] = [];
  constructor(public casemapping: string) {}
  #same = (a: string, b: string) => foldName(a, this.casemapping) === foldName(b, this.casemapping);
  add(m: Member): void {
    if (!this.members.some((x) => this.#same(x.nickname, m.nickname))) this.members.push({ ...m });
  }
  remove(nick: string): void {
    this.members = this.members.filter((x) => !this.#same(x.nickname, nick));
  }
  update(nick: string, change: Partial<Member>): void {
    this.members = this.members.map((x) => (this.#same(x.nickname, nick) ? { ...x, ...change } : x));
  }
  setMode(nick: string, mode: string, granted: boolean): void {
    const at = this.members.findIndex((x) => this.#same(x.nickname, nick));
    if (at < 0) return;
    const rest = this.members[at].modes.split(mode).join('');
    this.members[at] = { ...this.members[at], modes: granted ? rest + mode : rest };
  }
  rename(oldName: string, newName: string): void {
    const found = this.members.find((x) => this.#same(x.nickname, oldName));
    if (!found) return;
    this.members = this.members
      .filter((x) => x === found || !this.#same(x.nickname, newName))
      .map((x) => (x === found ? { ...x, nickname: newName } : x));
  }
}

// A small fixed-seed generator, so that a failing sequence comes back.
function generator(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 2 ** 32;
  };
}

describe('MemberList', () => {
  it('keeps the room and the shown order equal to the plain list after any sequence of changes', () => {
    const random = generator(20261215);
    const pick = <T>(items: readonly T[]): T => items[Math.floor(random() * items.length)];
    // Few names, spelled so that they fold together under some casemappings only.
    const names = ['al', 'AL', 'a[', 'A{', 'a^', 'a~', 'bo', 'Bo', 'b\\', 'B|', 'cy', '[z]', '{Z}', 'é', 'É'];
    const mappings = ['rfc1459', 'ascii', 'rfc1459-strict'];
    let casemapping = 'rfc1459';
    const tally: MemberTally = { held: 0 };
    const list = new MemberList((name) => foldName(name, casemapping), tally);
    const plain = new PlainRoom(casemapping);
    const someone = () => member(pick(names), { modes: pick(['', 'v', 'o', 'ov', 'q', 'h']), away: random() < 0.5 });

    for (let step = 0; step < 4000; step++) {
      const roll = random();
      if (roll < 0.3) {
        const m = someone();
        list.add(m);
        plain.add(m);
      } else if (roll < 0.45) {
        const nick = pick(names);
        list.remove(nick);
        plain.remove(nick);
      } else if (roll < 0.6) {
        const [nick, mode, granted] = [pick(names), pick([...'qaohv']), random() < 0.6];
        list.setMode(nick, mode, granted);
        plain.setMode(nick, mode, granted);
      } else if (roll < 0.75) {
        const [from, to] = [pick(names), pick(names)];
        list.rename(from, to);
        plain.rename(from, to);
      } else if (roll < 0.85) {
        const [nick, change] = [pick(names), { away: random() < 0.5, host: `h${step}` }];
        list.update(nick, change);
        plain.update(nick, change);
      } else if (roll < 0.95) {
        casemapping = pick(mappings);
        plain.casemapping = casemapping;
        list.refold();
      } else {
        // A whole list may hold names that fold together.
        const members = Array.from({ length: Math.floor(random() * 8) }, someone);
        list.replace(members);
        plain.members = members.map((m) => ({ ...m }));
      }
      expect(list.list()).toEqual(plain.members);
      expect(list.shown()).toEqual(sortMembers(plain.members, casemapping));
      expect([list.size, tally.held]).toEqual([plain.members.length, plain.members.length]);
      const nick = pick(names);
      expect(list.find(nick)).toEqual(plain.members.find((m) => foldName(m.nickname, casemapping) === foldName(nick, casemapping)));
      for (const m of plain.members) expect(list.shownAt(list.shownIndexOf(m.nickname))?.nickname).toBe(m.nickname);
    }
  });

  it('finds members under the fold in force after the casemapping changes', () => {
    let casemapping = 'ascii';
    const list = new MemberList((name) => foldName(name, casemapping));
    list.replace([member('Ab[')]);
    expect([list.add(member('AB{')), list.find('ab{')?.nickname, list.find('AB[')?.nickname]).toEqual([true, 'AB{', 'Ab[']);
    casemapping = 'rfc1459';
    list.refold();
    expect([list.find('ab{')?.nickname, list.find('aB]')]).toEqual(['Ab[', undefined]);
    expect(list.add(member('aB[')), 'a member of that folded name is here').toBe(false);
    // Both fold alike now: the order shown puts them in the room's order.
    expect(list.shown().map((m) => m.nickname)).toEqual(['Ab[', 'AB{']);
    list.remove('ab{');
    expect(list.size).toBe(0);
  });

  it('moves a member in the shown order as its rank changes, and a renamed one keeps its place in the room', () => {
    const list = new MemberList((name) => foldName(name, 'rfc1459'));
    list.replace(['cy', 'bo', 'al'].map((n) => member(n)));
    list.setMode('CY', 'o', true);
    expect(list.shown().map((m) => m.nickname)).toEqual(['cy', 'al', 'bo']);
    list.setMode('cy', 'o', false);
    list.rename('BO', 'aa');
    expect(list.shown().map((m) => m.nickname)).toEqual(['aa', 'al', 'cy']);
    expect(list.list().map((m) => m.nickname)).toEqual(['cy', 'aa', 'al']);
  });

  it('counts its members among the server’s until its room goes', () => {
    const tally: MemberTally = { held: 0 };
    const one = new MemberList((name) => name, tally);
    const two = new MemberList((name) => name, tally);
    one.replace([member('a'), member('b')]);
    two.add(member('c'));
    two.add(member('c'));
    expect(tally.held).toBe(3);
    one.remove('a');
    one.rename('b', 'c');
    expect(tally.held).toBe(2);
    one.detach();
    one.add(member('d'));
    expect(tally.held).toBe(1);
  });

  it('tells its readers about every read and every change once', () => {
    const seen = { read: 0, changed: 0 };
    const list = new MemberList((name) => name, { held: 0 }, {
      read: () => seen.read++,
      changed: () => seen.changed++,
    });
    list.add(member('a'));
    list.add(member('a'));
    list.update('a', { away: true });
    list.remove('x');
    expect(seen).toEqual({ read: 0, changed: 2 });
    expect([list.size, list.find('a')?.away, list.shownAt(0)?.nickname, list.shownIndexOf('a')]).toEqual([1, true, 'a', 0]);
    expect(seen.read).toBe(4);
  });
});
