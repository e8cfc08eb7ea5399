// The keys under which a message list draws its items.
//
// An item that stays in the window keeps its key, so its row is kept as it
// is. When every item of the window is new, as under a flood of lines, each
// new item may take the key of the gone item drawn in its place (if it is of
// the same kind): its row is then filled with the new line instead of being
// taken down and built again, which saves making and styling every element
// of the window on every draw.
import type { DrawnItem } from './message_items';

export class RowSlots {
  #items: readonly DrawnItem[] = [];
  #keys = new Map<DrawnItem, string>();
  #next = 0;

  /**
   * The key of every item of `items`. Rows are reused only when `reuse`
   * holds: not while the user has something in a row, such as the focus.
   */
  assign(items: readonly DrawnItem[], reuse: boolean): ReadonlyMap<DrawnItem, string> {
    const old = this.#keys;
    const keys = new Map<DrawnItem, string>();
    const replaced = reuse && !items.some((item) => old.has(item));
    items.forEach((item, index) => {
      const before = this.#items[index];
      const key =
        old.get(item) ??
        (replaced && before !== undefined && before.kind === item.kind ? old.get(before) : undefined) ??
        `s${this.#next++}`;
      keys.set(item, key);
    });
    this.#items = items;
    this.#keys = keys;
    return keys;
  }
}
