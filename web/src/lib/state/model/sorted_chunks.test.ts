import { describe, expect, it } from 'vitest';
import { SortedChunks } from './sorted_chunks';

describe('SortedChunks', () => {
  it('keeps the order of a sorted array through inserts and removals across many chunks', () => {
    const chunks = new SortedChunks<number>((a, b) => a - b);
    let reference: number[] = [];
    const initial = Array.from({ length: 1500 }, (_, i) => i * 10);
    chunks.reset(initial);
    reference = [...initial];
    // A fixed walk of insertions and removals, some at the ends, some inside.
    let seed = 7;
    const next = () => (seed = (seed * 48271) % 2147483647);
    for (let step = 0; step < 4000; step++) {
      const value = next() % 20000;
      if (next() % 3 === 0 && reference.length > 0) {
        const gone = reference[next() % reference.length];
        expect(chunks.remove(gone)).toBe(true);
        reference.splice(reference.indexOf(gone), 1);
      } else if (!reference.includes(value)) {
        chunks.insert(value);
        reference.push(value);
        reference.sort((a, b) => a - b);
      }
    }
    expect(chunks.size).toBe(reference.length);
    expect(chunks.toArray()).toEqual(reference);
    for (const position of [0, 1, 255, 256, 511, 512, reference.length - 1]) {
      expect(chunks.at(position)).toBe(reference[position]);
      expect(chunks.indexOf(reference[position])).toBe(position);
    }
    expect([chunks.at(-1), chunks.at(reference.length), chunks.indexOf(-5), chunks.remove(-5)]).toEqual([
      undefined,
      undefined,
      -1,
      false,
    ]);
  });

  it('empties and fills again', () => {
    const chunks = new SortedChunks<number>((a, b) => a - b);
    expect([chunks.remove(1), chunks.indexOf(1), chunks.at(0)]).toEqual([false, -1, undefined]);
    for (const value of [3, 1, 2]) chunks.insert(value);
    for (const value of [1, 2, 3]) chunks.remove(value);
    expect(chunks.size).toBe(0);
    chunks.insert(5);
    expect(chunks.toArray()).toEqual([5]);
  });
});
