// The rows a member list draws. A channel may hold a hundred thousand
// members; a row for each would cost the page its memory and every change a
// long walk, so the list draws only the rows in view, with a margin on each
// side, and stands the rest in by its height. All rows are of one height.

/** Rows drawn beyond each edge of the view, so a short scroll finds them drawn. */
export const memberOverscan = 8;
/** The height of a row until one drawn row has been measured. */
export const memberRowPx = 24;
/** Rows drawn while the height of the view is not known. */
export const unmeasuredRows = 40;

/**
 * The positions (in the member order) of the rows to draw, ascending: those
 * in view with the margin, the first and the last row, and `held` (a row
 * that holds the focus, -1 for none) wherever it is.
 *
 * The first and the last row are always drawn, so that the Tab key from
 * before the list and Shift+Tab from after it enter at the first and the last
 * member, as they would if every row were there.
 */
export function drawnMemberRows(
  count: number,
  rowPx: number,
  scrollTop: number,
  viewPx: number,
  held = -1,
): number[] {
  if (count === 0) return [];
  const height = rowPx > 0 ? rowPx : memberRowPx;
  const shown = viewPx > 0 ? Math.ceil(viewPx / height) + 1 : unmeasuredRows;
  const top = Math.min(Math.max(Math.floor(scrollTop / height), 0), count - 1);
  const first = Math.max(top - memberOverscan, 0);
  const last = Math.min(top + shown + memberOverscan, count) - 1;
  const outside = [...new Set([0, held, count - 1])]
    .filter((index) => index >= 0 && index < count && (index < first || index > last))
    .sort((a, b) => a - b);
  const rows = outside.filter((index) => index < first);
  for (let index = first; index <= last; index++) rows.push(index);
  return rows.concat(outside.filter((index) => index > last));
}
