// The lists a server view keeps of its conversations and channels, and the
// sets of its marks. A flood lists and marks a conversation per line, so
// none of these may cost more with more names; every write goes through
// here, so that no path leaves an index behind its list.
import { compareConversations } from './sidebar';

/**
 * Names in the order they were added, compared under the server's folding,
 * with an index of their folded forms. Two names may fold equal once the
 * casemapping changed; both stay, a lookup gives the first and a removal
 * takes both, as a search of the list would.
 */
export class FoldedNames {
  #names: string[] = [];
  #index = new Map<string, string[]>();
  /** The names in the sidebar's order, kept only once someone asked for it. */
  #order: string[] | null = null;
  #copy: readonly string[] | null = null;
  #orderCopy: readonly string[] | null = null;
  #version = $state(0);
  #held = 0;
  #changedWhileHeld = false;

  /**
   * `fold` folds under the casemapping in force; `onKey` hears of each folded
   * form the index takes, outside any drawing, so that marks may be watched.
   */
  constructor(
    private readonly fold: (name: string) => string,
    private readonly onKey: (key: string) => void = () => {},
  ) {}

  /** The names, in the order added. */
  get names(): readonly string[] {
    void this.#version;
    return (this.#copy ??= Object.freeze([...this.#names]));
  }

  /** The names as the sidebar lists them: channels first, each group in the locale's order. */
  get sorted(): readonly string[] {
    void this.#version;
    this.#order ??= [...this.#names].sort(compareConversations);
    return (this.#orderCopy ??= Object.freeze([...this.#order]));
  }

  get length(): number {
    void this.#version;
    return this.#names.length;
  }

  /** The first listed name that folds equal to this one, in its listed spelling. */
  find(name: string): string | undefined {
    void this.#version;
    return this.#index.get(this.fold(name))?.[0];
  }

  has(name: string): boolean {
    return this.find(name) !== undefined;
  }

  /** Appends the name unless one that folds equal is listed; gives whether it did. */
  append(name: string): boolean {
    const key = this.fold(name);
    if (this.#index.has(key)) return false;
    this.#names.push(name);
    this.#index.set(key, [name]);
    this.onKey(key);
    if (this.#order !== null) this.#order.splice(insertionPoint(this.#order, name), 0, name);
    this.#changed();
    return true;
  }

  /** Removes every name that folds equal to this one. */
  remove(name: string): void {
    const key = this.fold(name);
    const gone = this.#index.get(key);
    if (gone === undefined) return;
    this.#index.delete(key);
    this.#names = this.#names.filter((n) => !gone.includes(n));
    if (this.#order !== null) this.#order = this.#order.filter((n) => !gone.includes(n));
    this.#changed();
  }

  /** The list becomes these names, as given. */
  replace(names: readonly string[]): void {
    this.#names = [...names];
    this.#order = null;
    this.refold();
  }

  /** Indexes the names again under the casemapping now in force. */
  refold(): void {
    this.#index.clear();
    for (const name of this.#names) {
      const key = this.fold(name);
      const same = this.#index.get(key);
      if (same) same.push(name);
      else {
        this.#index.set(key, [name]);
        this.onKey(key);
      }
    }
    this.#changed();
  }

  /**
   * Until the matching `release`, those who draw the list hear of no change:
   * a hand-over that lists thousands of conversations in steps has the
   * sidebar drawn once, not at every step. Answers stay current meanwhile.
   */
  hold(): void {
    this.#held++;
  }

  release(): void {
    if (--this.#held > 0 || !this.#changedWhileHeld) return;
    this.#changedWhileHeld = false;
    this.#version++;
  }

  #changed(): void {
    this.#copy = null;
    this.#orderCopy = null;
    if (this.#held > 0) this.#changedWhileHeld = true;
    else this.#version++;
  }
}

/** Where a name goes in the sidebar's order: after every name it sorts with, as the last added. */
function insertionPoint(order: readonly string[], name: string): number {
  let low = 0;
  let high = order.length;
  while (low < high) {
    const mid = (low + high) >>> 1;
    if (compareConversations(order[mid], name) <= 0) low = mid + 1;
    else high = mid;
  }
  return low;
}

class Flag {
  on = $state(false);
}

/**
 * Keys stored as they were given (folded under the casemapping of their
 * time, never folded again), in the order added. A watched key has a flag of
 * its own, so that a mark redraws only what shows that key.
 */
export class KeySet {
  #keys = new Set<string>();
  #flags = new Map<string, Flag>();
  #version = $state(0);

  constructor(keys: readonly string[] = []) {
    for (const key of keys) this.#keys.add(key);
  }

  has(key: string): boolean {
    const flag = this.#flags.get(key);
    if (flag !== undefined) return flag.on;
    void this.#version;
    return this.#keys.has(key);
  }

  add(key: string): void {
    if (this.#keys.has(key)) return;
    this.#keys.add(key);
    this.#changed(key, true);
  }

  delete(key: string): void {
    if (!this.#keys.delete(key)) return;
    this.#changed(key, false);
  }

  /** The set becomes these keys, as given. */
  replace(keys: readonly string[]): void {
    const before = this.#keys;
    this.#keys = new Set(keys);
    for (const [key, flag] of this.#flags) {
      if (before.has(key) !== this.#keys.has(key)) flag.on = this.#keys.has(key);
    }
    this.#version++;
  }

  /**
   * Gives the key a flag of its own. Called where a key comes to be shown,
   * never while drawing: a flag made while drawing would not be followed.
   */
  watch(key: string): void {
    if (this.#flags.has(key)) return;
    const flag = new Flag();
    flag.on = this.#keys.has(key);
    this.#flags.set(key, flag);
  }

  /** The keys, in the order added. */
  get keys(): string[] {
    void this.#version;
    return [...this.#keys];
  }

  get size(): number {
    void this.#version;
    return this.#keys.size;
  }

  #changed(key: string, on: boolean): void {
    const flag = this.#flags.get(key);
    if (flag !== undefined) flag.on = on;
    this.#version++;
  }
}
