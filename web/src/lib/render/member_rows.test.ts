import { describe, expect, it } from 'vitest';
import { drawnMemberRows, memberOverscan, unmeasuredRows } from './member_rows';

const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i);

describe('drawnMemberRows', () => {
  it('draws the rows in view with a margin, and the first and last row', () => {
    // 20 rows of 24 px in view from row 500 on.
    expect(drawnMemberRows(100000, 24, 500 * 24 + 5, 480)).toEqual([
      0,
      ...range(500 - memberOverscan, 500 + 21 + memberOverscan - 1),
      99999,
    ]);
    expect(drawnMemberRows(100000, 24, 0, 480)).toEqual([...range(0, 21 + memberOverscan - 1), 99999]);
    expect(drawnMemberRows(100000, 24, 99990 * 24, 480)).toEqual([0, ...range(99990 - memberOverscan, 99999)]);
  });

  it('keeps a held row drawn wherever it is, once', () => {
    const rows = drawnMemberRows(1000, 24, 500 * 24, 240, 3);
    expect(rows.slice(0, 3)).toEqual([0, 3, 500 - memberOverscan]);
    expect(drawnMemberRows(1000, 24, 500 * 24, 240, 900).slice(-2)).toEqual([900, 999]);
    expect(drawnMemberRows(1000, 24, 500 * 24, 240, 999).filter((i) => i === 999)).toHaveLength(1);
    expect(drawnMemberRows(1000, 24, 500 * 24, 240, 0).filter((i) => i === 0)).toHaveLength(1);
  });

  it('draws a fixed number before the view is measured, and copes with short and empty lists', () => {
    expect(drawnMemberRows(100000, 24, 0, 0)).toEqual([...range(0, unmeasuredRows + memberOverscan - 1), 99999]);
    expect(drawnMemberRows(3, 24, 0, 480)).toEqual([0, 1, 2]);
    expect(drawnMemberRows(0, 24, 0, 480)).toEqual([]);
    // A scroll position beyond the list (a list that just shrank) still shows its end.
    expect(drawnMemberRows(10, 24, 5000, 48)).toEqual(range(0, 9));
  });
});
