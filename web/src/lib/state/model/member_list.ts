// The members of one room. A channel may hold a hundred thousand members and
// see dozens of joins and parts a second, so no change walks the room: an
// index of folded nicknames finds a member, the room's own order is kept by
// insertion, and the order the list shows (by rank, then folded nickname,
// ties in the room's order) is kept sorted in chunks, each change touching
// one chunk, instead of sorting again. Only a whole new list or a new
// casemapping costs the room's size.
import type { Member } from '$lib/bridge/types';
import { memberRank } from './names';
import { SortedChunks } from './sorted_chunks';

/** Folds a nickname under the server's current casemapping. */
export type Fold = (name: string) => string;

/** Members held across all the rooms of one server, kept as each room changes. */
export interface MemberTally {
  held: number;
}

/** What the room's readers and writers are told: reactive state hooks in here. */
export interface MemberListHooks {
  /** Called by every read, so that a reader may depend on the list. */
  read(): void;
  /** Called once after every change. */
  changed(): void;
}

/** The fields of a member that an update may change. */
export type MemberChange = Partial<Omit<Member, 'nickname' | 'modes'>>;

interface Entry {
  member: Member;
  /** The folded nickname. */
  key: string;
  rank: number;
  /** The place in the room's order: later arrivals have higher ones. */
  seq: number;
}

const quiet: MemberListHooks = { read: () => {}, changed: () => {} };

function compare(a: Entry, b: Entry): number {
  // Plain < compares UTF-16 code units, as sortMembers does.
  if (a.rank !== b.rank) return a.rank - b.rank;
  if (a.key !== b.key) return a.key < b.key ? -1 : 1;
  return a.seq - b.seq;
}

export class MemberList {
  readonly #fold: Fold;
  readonly #hooks: MemberListHooks;
  #tally: MemberTally;
  // A Set keeps insertion order, and removes in constant time: the room's order.
  #order = new Set<Entry>();
  // Under one folded nickname, in the room's order; more than one only when a
  // list or a new casemapping brings names that fold together.
  #index = new Map<string, Entry[]>();
  #shown = new SortedChunks<Entry>(compare);
  #seq = 0;

  constructor(fold: Fold, tally: MemberTally = { held: 0 }, hooks: MemberListHooks = quiet) {
    this.#fold = fold;
    this.#tally = tally;
    this.#hooks = hooks;
  }

  get size(): number {
    this.#hooks.read();
    return this.#order.size;
  }

  /** The first member, in the room's order, whose nickname folds equal. */
  find(nickname: string): Member | undefined {
    this.#hooks.read();
    return this.#index.get(this.#fold(nickname))?.[0]?.member;
  }

  /** The members in the room's order. Costs the room's size. */
  list(): Member[] {
    this.#hooks.read();
    return Array.from(this.#order, (e) => e.member);
  }

  /** The members in the order shown. Costs the room's size. */
  shown(): Member[] {
    this.#hooks.read();
    return this.#shown.toArray().map((e) => e.member);
  }

  /** The member at a place of the order shown. */
  shownAt(position: number): Member | undefined {
    this.#hooks.read();
    return this.#shown.at(position)?.member;
  }

  /** The place in the order shown of the member of exactly that nickname, or -1. */
  shownIndexOf(nickname: string): number {
    this.#hooks.read();
    const entry = this.#index.get(this.#fold(nickname))?.find((e) => e.member.nickname === nickname);
    return entry ? this.#shown.indexOf(entry) : -1;
  }

  /** Appends a copy of the member unless someone of that folded nickname is here. */
  add(member: Member): boolean {
    const key = this.#fold(member.nickname);
    if (this.#index.has(key)) return false;
    this.#insert({ ...member }, key);
    this.#hooks.changed();
    return true;
  }

  /** Removes every member whose nickname folds equal. */
  remove(nickname: string): boolean {
    const bucket = this.#index.get(this.#fold(nickname));
    if (!bucket) return false;
    for (const entry of [...bucket]) this.#delete(entry);
    this.#hooks.changed();
    return true;
  }

  /** Gives every member whose nickname folds equal the fields of the change. */
  update(nickname: string, change: MemberChange): boolean {
    const bucket = this.#index.get(this.#fold(nickname));
    if (!bucket) return false;
    // A new record, so that whoever shows the old one sees it change.
    for (const entry of bucket) entry.member = { ...entry.member, ...change };
    this.#hooks.changed();
    return true;
  }

  /** Takes a mode letter out of the member's modes and, when granted, appends it. */
  setMode(nickname: string, mode: string, granted: boolean): boolean {
    const entry = this.#index.get(this.#fold(nickname))?.[0];
    if (!entry) return false;
    const rest = entry.member.modes.split(mode).join('');
    this.#unshow(entry);
    entry.member = { ...entry.member, modes: granted ? rest + mode : rest };
    entry.rank = memberRank(entry.member.modes);
    this.#show(entry);
    this.#hooks.changed();
    return true;
  }

  /**
   * Renames the first member named like the old name; everyone else named
   * like the new one leaves the room. The member keeps its place in the
   * room's order.
   */
  rename(oldName: string, newName: string): boolean {
    const oldKey = this.#fold(oldName);
    const found = this.#index.get(oldKey)?.[0];
    if (!found) return false;
    const newKey = this.#fold(newName);
    for (const entry of [...(this.#index.get(newKey) ?? [])]) {
      if (entry !== found) this.#delete(entry);
    }
    this.#unshow(found);
    this.#unindex(found);
    found.member = { ...found.member, nickname: newName };
    found.key = newKey;
    this.#indexEntry(found);
    this.#show(found);
    this.#hooks.changed();
    return true;
  }

  /** The list becomes these members (copied), in this order. */
  replace(members: readonly Member[]): void {
    this.#tally.held -= this.#order.size;
    this.#order = new Set();
    this.#index = new Map();
    this.#seq = 0;
    for (const member of members) {
      const entry = this.#entry({ ...member }, this.#fold(member.nickname));
      this.#order.add(entry);
      this.#indexEntry(entry);
    }
    this.#tally.held += this.#order.size;
    this.#sortShown();
    this.#hooks.changed();
  }

  /** Folds every nickname again, after the casemapping changed. */
  refold(): void {
    this.#index = new Map();
    for (const entry of this.#order) {
      entry.key = this.#fold(entry.member.nickname);
      this.#indexEntry(entry);
    }
    this.#sortShown();
    this.#hooks.changed();
  }

  /** Stops counting this list's members among the server's, as its room goes. */
  detach(): void {
    this.#tally.held -= this.#order.size;
    this.#tally = { held: this.#order.size };
  }

  #entry(member: Member, key: string): Entry {
    return { member, key, rank: memberRank(member.modes), seq: this.#seq++ };
  }

  #insert(member: Member, key: string): void {
    const entry = this.#entry(member, key);
    this.#order.add(entry);
    this.#indexEntry(entry);
    this.#show(entry);
    this.#tally.held++;
  }

  #delete(entry: Entry): void {
    this.#order.delete(entry);
    this.#unindex(entry);
    this.#unshow(entry);
    this.#tally.held--;
  }

  #indexEntry(entry: Entry): void {
    const bucket = this.#index.get(entry.key);
    if (!bucket) {
      this.#index.set(entry.key, [entry]);
      return;
    }
    // Keep the bucket in the room's order.
    let at = bucket.length;
    while (at > 0 && bucket[at - 1].seq > entry.seq) at--;
    bucket.splice(at, 0, entry);
  }

  #unindex(entry: Entry): void {
    const bucket = this.#index.get(entry.key);
    if (!bucket) return;
    if (bucket.length === 1) {
      if (bucket[0] === entry) this.#index.delete(entry.key);
      return;
    }
    const at = bucket.indexOf(entry);
    if (at >= 0) bucket.splice(at, 1);
  }

  #show(entry: Entry): void {
    this.#shown.insert(entry);
  }

  #unshow(entry: Entry): void {
    this.#shown.remove(entry);
  }

  #sortShown(): void {
    this.#shown.reset([...this.#order].sort(compare));
  }
}
