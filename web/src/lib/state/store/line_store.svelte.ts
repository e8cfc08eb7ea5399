// The lines of one server: all of them in the order they came, and each
// buffer's lines in the order they are shown.
//
// Lines are never capped, so a flood leaves hundreds of thousands of them
// here. Everything one new line changes is therefore kept up to date as the
// line arrives (its buffer's shown order, the newest foreign time, the id
// index) instead of being derived again from every line on each change:
// the cost of an update must not grow with what is held. The lines are plain
// objects in plain arrays; a line that changes is replaced, and a revision
// counter per buffer tells readers that something did.
import { SvelteMap } from 'svelte/reactivity';
import type { BufferLine } from '../model/lines';
import { systemSender } from '../model/names';

const secondOf = (line: BufferLine) => Math.floor(line.at / 1000);

/** The lines of a conversation in the order shown: by whole second, then as held. */
export function orderLines(lines: readonly BufferLine[]): BufferLine[] {
  return lines
    .map((line, index) => ({ line, index, second: secondOf(line) }))
    .sort((a, b) => a.second - b.second || a.index - b.index)
    .map((e) => e.line);
}

const isForeign = (line: BufferLine) => !line.sent && line.sender !== systemSender;

/**
 * A line's place among its conversation's lines as held: its stored id; for
 * a line without one, just after the greatest id the conversation had when
 * it came, so that it stays after the lines held before it whatever comes
 * later. Lines come from live events, hand-overs and pages of saved rows in
 * no one order, and the stored order is the only one they all agree on.
 */
type Rank = number;

/** A line with its rank, as a buffer is built again from others. */
interface Ranked {
  line: BufferLine;
  rank: Rank;
}

/** One buffer's lines in the order shown: by whole second, then by rank. */
export class BufferLines {
  #revision = $state(0);
  readonly #lines: BufferLine[] = [];
  // Only a line without an id keeps its rank aside: every other line's is its id.
  readonly #unstoredRanks = new Map<BufferLine, Rank>();
  #newestId = 0;
  #newestForeign = 0;

  /** `ranked` must already be in the order shown. */
  constructor(ranked: readonly Ranked[] = []) {
    for (const { line, rank } of ranked) {
      this.#lines.push(line);
      if (line.id === null) this.#unstoredRanks.set(line, rank);
      this.#noteLine(line);
    }
  }

  /** Raised on every change; the array itself stays the same object. */
  get revision(): number {
    return this.#revision;
  }

  get lines(): readonly BufferLine[] {
    void this.#revision;
    return this.#lines;
  }

  /** The newest time of a line from someone else, 0 when none. */
  get newestForeign(): number {
    void this.#revision;
    return this.#newestForeign;
  }

  /** Every line with its rank, in the order shown. */
  ranked(): Ranked[] {
    return this.#lines.map((line) => ({ line, rank: this.#rankOf(line) }));
  }

  /**
   * Places one line by its stored id: at the end when it is the newest (the
   * common case, at constant cost), else where a binary search puts it.
   */
  place(line: BufferLine): void {
    let rank: Rank;
    if (line.id !== null) rank = line.id;
    else this.#unstoredRanks.set(line, (rank = this.#newestId + 0.5));
    const second = secondOf(line);
    const last = this.#lines.length - 1;
    if (last < 0 || this.#before(this.#lines[last], second, rank)) this.#lines.push(line);
    else this.#lines.splice(this.#after(second, rank), 0, line);
    this.#noteLine(line);
    this.#revision++;
  }

  /**
   * Places saved lines (all with an id): only the lines from where the
   * oldest of them goes are merged with them, so a page of rows newer than
   * every held line costs what appending it does.
   */
  placeAll(lines: readonly (BufferLine & { id: number })[]): void {
    const coming = lines
      .map((line) => ({ line, second: secondOf(line) }))
      .sort((a, b) => a.second - b.second || a.line.id - b.line.id);
    const tail = this.#lines.splice(this.#after(coming[0].second, coming[0].line.id));
    let held = 0;
    for (const { line, second } of coming) {
      while (held < tail.length && this.#before(tail[held], second, line.id)) this.#lines.push(tail[held++]);
      this.#lines.push(line);
      this.#noteLine(line);
    }
    for (; held < tail.length; held++) this.#lines.push(tail[held]);
    this.#revision++;
  }

  replace(old: BufferLine, line: BufferLine): void {
    const index = this.#lines.indexOf(old);
    if (index < 0) return;
    this.#lines[index] = line;
    const rank = this.#unstoredRanks.get(old);
    if (rank !== undefined) {
      this.#unstoredRanks.delete(old);
      this.#unstoredRanks.set(line, rank);
    }
    this.#revision++;
  }

  #rankOf(line: BufferLine): Rank {
    return line.id ?? this.#unstoredRanks.get(line)!;
  }

  /** Whether a held line goes before (or, of equal rank, stays before) a line of this second and rank. */
  #before(held: BufferLine, second: number, rank: Rank): boolean {
    const s = secondOf(held);
    return s < second || (s === second && this.#rankOf(held) <= rank);
  }

  /** Where a line of this second and rank goes: after every line that goes before it. */
  #after(second: number, rank: Rank): number {
    let low = 0;
    let high = this.#lines.length;
    while (low < high) {
      const middle = (low + high) >>> 1;
      if (this.#before(this.#lines[middle], second, rank)) low = middle + 1;
      else high = middle;
    }
    return low;
  }

  #noteLine(line: BufferLine): void {
    if (line.id !== null && line.id > this.#newestId) this.#newestId = line.id;
    if (isForeign(line) && line.at > this.#newestForeign) this.#newestForeign = line.at;
  }
}

export class LineStore {
  #held: BufferLine[] = [];
  #revision = $state(0);
  #ids = new Set<number>();
  #newestId = 0;
  #buffers = new SvelteMap<string, BufferLines>();
  readonly #keyOf: (target: string) => string;

  /** `keyOf` folds a target into its buffer key under the casemapping in force. */
  constructor(keyOf: (target: string) => string) {
    this.#keyOf = keyOf;
  }

  /** Every line, in the order it came. */
  get lines(): readonly BufferLine[] {
    void this.#revision;
    return this.#held;
  }

  has(id: number): boolean {
    return this.#ids.has(id);
  }

  /** The greatest stored id a line held here has had, 0 when none. */
  get newestId(): number {
    return this.#newestId;
  }

  #noteId(id: number): void {
    this.#ids.add(id);
    if (id > this.#newestId) this.#newestId = id;
  }

  buffer(key: string): BufferLines | undefined {
    return this.#buffers.get(key);
  }

  /** Adds a line (not held) to its buffer, in its place by stored id. */
  add(line: BufferLine): void {
    this.#held.push(line);
    if (line.id !== null) this.#noteId(line.id);
    this.#bufferFor(line.target).place(line);
    this.#revision++;
  }

  /** Adds saved lines (none of them held, in any order), each in its place by stored id. */
  insertById(lines: (BufferLine & { id: number })[]): void {
    if (lines.length === 0) return;
    const groups = new Map<string, (BufferLine & { id: number })[]>();
    for (const line of [...lines].sort((a, b) => a.id - b.id)) {
      const key = this.#keyOf(line.target);
      let group = groups.get(key);
      if (!group) groups.set(key, (group = []));
      group.push(line);
      this.#held.push(line);
      this.#noteId(line.id);
    }
    for (const group of groups.values()) this.#bufferFor(group[0].target).placeAll(group);
    this.#revision++;
  }

  #bufferFor(target: string): BufferLines {
    const key = this.#keyOf(target);
    let buffer = this.#buffers.get(key);
    if (!buffer) this.#buffers.set(key, (buffer = new BufferLines()));
    return buffer;
  }

  retain(keep: (line: BufferLine) => boolean): void {
    const kept = this.#held.filter(keep);
    if (kept.length === this.#held.length) return;
    this.#held = kept;
    this.#ids = new Set(kept.flatMap((l) => (l.id === null ? [] : [l.id])));
    for (const [key, buffer] of [...this.#buffers]) {
      const ranked = buffer.ranked().filter((r) => keep(r.line));
      if (ranked.length === buffer.lines.length) continue;
      if (ranked.length === 0) this.#buffers.delete(key);
      else this.#buffers.set(key, new BufferLines(ranked));
    }
    this.#revision++;
  }

  /** Replaces the text of every line the predicate selects. */
  rewrite(select: (line: BufferLine) => boolean, text: string): void {
    let changed = false;
    this.#held.forEach((line, index) => {
      if (!select(line)) return;
      const rewritten = { ...line, text };
      this.#held[index] = rewritten;
      this.#buffers.get(this.#keyOf(line.target))?.replace(line, rewritten);
      changed = true;
    });
    if (changed) this.#revision++;
  }

  /** Groups the lines again, as after a change of casemapping, each keeping its place. */
  regroup(): void {
    const groups = new Map<string, (Ranked & { second: number; index: number })[]>();
    let index = 0;
    for (const buffer of this.#buffers.values()) {
      for (const { line, rank } of buffer.ranked()) {
        const key = this.#keyOf(line.target);
        let group = groups.get(key);
        if (!group) groups.set(key, (group = []));
        group.push({ line, rank, second: secondOf(line), index: index++ });
      }
    }
    this.#buffers.clear();
    for (const [key, group] of groups) {
      group.sort((a, b) => a.second - b.second || a.rank - b.rank || a.index - b.index);
      this.#buffers.set(key, new BufferLines(group));
    }
    this.#revision++;
  }
}
