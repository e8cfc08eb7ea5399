// A sorted sequence kept in chunks of a few hundred items, so that putting
// an item in or taking one out moves the items of one chunk, not of the
// whole sequence: in a member list of a hundred thousand, a single splice of
// one flat array moved them all, and a netsplit makes thousands of such
// changes a second.

/** Chunks grow to twice this and are then split in two. */
const chunkItems = 256;

export class SortedChunks<T> {
  readonly #compare: (a: T, b: T) => number;
  #chunks: T[][] = [];
  #size = 0;

  /** `compare` must order distinct items strictly: equal only for the same item. */
  constructor(compare: (a: T, b: T) => number) {
    this.#compare = compare;
  }

  get size(): number {
    return this.#size;
  }

  /** The sequence becomes these items, which must already be sorted. */
  reset(sorted: readonly T[]): void {
    this.#chunks = [];
    for (let at = 0; at < sorted.length; at += chunkItems) this.#chunks.push(sorted.slice(at, at + chunkItems));
    this.#size = sorted.length;
  }

  toArray(): T[] {
    return this.#chunks.flat();
  }

  /** The item at a place of the sequence. */
  at(position: number): T | undefined {
    if (position < 0 || position >= this.#size) return undefined;
    let rest = position;
    for (const chunk of this.#chunks) {
      if (rest < chunk.length) return chunk[rest];
      rest -= chunk.length;
    }
    return undefined;
  }

  /** The place of the item, or -1 when it is not here. */
  indexOf(item: T): number {
    const [c, i] = this.#lowerBound(item);
    if (this.#chunks[c]?.[i] !== item) return -1;
    let position = i;
    for (let k = 0; k < c; k++) position += this.#chunks[k].length;
    return position;
  }

  insert(item: T): void {
    if (this.#chunks.length === 0) this.#chunks.push([]);
    const [c, i] = this.#lowerBound(item);
    const chunk = this.#chunks[c];
    chunk.splice(i, 0, item);
    this.#size++;
    if (chunk.length >= 2 * chunkItems) this.#chunks.splice(c + 1, 0, chunk.splice(chunkItems));
  }

  remove(item: T): boolean {
    const [c, i] = this.#lowerBound(item);
    const chunk = this.#chunks[c];
    if (chunk?.[i] !== item) return false;
    chunk.splice(i, 1);
    this.#size--;
    if (chunk.length === 0) this.#chunks.splice(c, 1);
    return true;
  }

  /**
   * The chunk and the place in it of the first item that does not sort
   * before `item`; past the last item of the last chunk when every one does.
   */
  #lowerBound(item: T): [number, number] {
    const chunks = this.#chunks;
    if (chunks.length === 0) return [0, 0];
    let low = 0;
    let high = chunks.length - 1;
    while (low < high) {
      const mid = (low + high) >>> 1;
      const chunk = chunks[mid];
      if (this.#compare(chunk[chunk.length - 1], item) < 0) low = mid + 1;
      else high = mid;
    }
    const chunk = chunks[low];
    let first = 0;
    let last = chunk.length;
    while (first < last) {
      const mid = (first + last) >>> 1;
      if (this.#compare(chunk[mid], item) < 0) first = mid + 1;
      else last = mid;
    }
    return [low, first];
  }
}
