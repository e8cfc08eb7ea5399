// The lines of one server: all of them in the order they are held, and each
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

/** One buffer's lines in the order shown. */
export class BufferLines {
  #revision = $state(0);
  readonly #lines: BufferLine[];
  #newestForeign = 0;

  /** `lines` must already be in the order shown. */
  constructor(lines: BufferLine[]) {
    this.#lines = lines;
    for (const line of lines) this.#noteForeign(line);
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

  /** A line held after every other line of the buffer goes after the last line of its second. */
  append(line: BufferLine): void {
    const second = secondOf(line);
    let low = 0;
    let high = this.#lines.length;
    if (high > 0 && secondOf(this.#lines[high - 1]) <= second) {
      low = high;
    } else {
      while (low < high) {
        const middle = (low + high) >>> 1;
        if (secondOf(this.#lines[middle]) <= second) low = middle + 1;
        else high = middle;
      }
    }
    if (low === this.#lines.length) this.#lines.push(line);
    else this.#lines.splice(low, 0, line);
    this.#noteForeign(line);
    this.#revision++;
  }

  replace(old: BufferLine, line: BufferLine): void {
    const index = this.#lines.indexOf(old);
    if (index < 0) return;
    this.#lines[index] = line;
    this.#revision++;
  }

  #noteForeign(line: BufferLine): void {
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

  add(line: BufferLine): void {
    this.#held.push(line);
    if (line.id !== null) this.#noteId(line.id);
    const key = this.#keyOf(line.target);
    const buffer = this.#buffers.get(key);
    if (buffer) buffer.append(line);
    else this.#buffers.set(key, new BufferLines([line]));
    this.#revision++;
  }

  /** Puts lines (oldest first, none of them held) in front of every held line. */
  prepend(lines: BufferLine[]): void {
    if (lines.length === 0) return;
    for (const l of lines) if (l.id !== null) this.#noteId(l.id);
    this.#held = [...lines, ...this.#held];
    this.#regroup(this.#keysOf(lines));
  }

  /**
   * Puts each saved line (none of them held) before the first held line of
   * its own conversation with a greater stored id, or at the end; lines
   * without an id keep their places after the lines held before them. Only a
   * conversation's own lines are in stored order among themselves (another's
   * newest page may sit in front of them all), and the place of a greater id
   * never comes before that of a smaller one, so one pass places them all.
   */
  insertById(lines: (BufferLine & { id: number })[]): void {
    if (lines.length === 0) return;
    const keys = new Map<string, string>();
    const keyOf = (target: string) => {
      let key = keys.get(target);
      if (key === undefined) keys.set(target, (key = this.#keyOf(target)));
      return key;
    };
    // Per conversation, its saved lines oldest first and how many are placed.
    const waiting = new Map<string, { rows: (BufferLine & { id: number })[]; next: number }>();
    for (const line of [...lines].sort((a, b) => a.id - b.id)) {
      const key = keyOf(line.target);
      let entry = waiting.get(key);
      if (!entry) waiting.set(key, (entry = { rows: [], next: 0 }));
      entry.rows.push(line);
    }
    const merged: BufferLine[] = [];
    for (const line of this.#held) {
      const entry = line.id === null ? undefined : waiting.get(keyOf(line.target));
      if (entry) {
        const { rows } = entry;
        while (entry.next < rows.length && rows[entry.next].id < line.id!) merged.push(rows[entry.next++]);
      }
      merged.push(line);
    }
    for (const { rows, next } of waiting.values()) for (let i = next; i < rows.length; i++) merged.push(rows[i]);
    for (const l of lines) this.#noteId(l.id);
    this.#held = merged;
    this.#regroup(new Set(waiting.keys()));
  }

  retain(keep: (line: BufferLine) => boolean): void {
    const kept = this.#held.filter(keep);
    if (kept.length === this.#held.length) return;
    this.#held = kept;
    this.#ids = new Set(kept.flatMap((l) => (l.id === null ? [] : [l.id])));
    this.#regroup();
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

  /** Groups the held lines again, as after a change of casemapping. */
  regroup(): void {
    this.#regroup();
  }

  #keysOf(lines: readonly BufferLine[]): Set<string> {
    return new Set(lines.map((l) => this.#keyOf(l.target)));
  }

  /** Builds the shown order of the given buffers (all when none) from the held order. */
  #regroup(only?: Set<string>): void {
    const keys = new Map<string, string>();
    const groups = new Map<string, BufferLine[]>();
    for (const line of this.#held) {
      let key = keys.get(line.target);
      if (key === undefined) keys.set(line.target, (key = this.#keyOf(line.target)));
      if (only && !only.has(key)) continue;
      let group = groups.get(key);
      if (!group) groups.set(key, (group = []));
      group.push(line);
    }
    if (!only) this.#buffers.clear();
    else for (const key of only) if (!groups.has(key)) this.#buffers.delete(key);
    for (const [key, group] of groups) this.#buffers.set(key, new BufferLines(orderLines(group)));
    this.#revision++;
  }
}
