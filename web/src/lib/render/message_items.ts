// The things a message list draws: each line, with a date separator before
// the first line of every local calendar day.
import type { BufferLine } from './buffer_line';

export const messageWindowSize = 150;
/**
 * The most items a list draws beside the rows the user holds: three steps,
 * so that a step taken in at one end lets as many leave at the other.
 */
export const mostDrawnItems = 3 * messageWindowSize;
export const stickToBottomPx = 32;
export const loadMoreThresholdPx = 200;

export type MessageItem =
  | { kind: 'date'; key: string; label: string }
  | { kind: 'line'; key: string; line: BufferLine };

const dateFormat = new Intl.DateTimeFormat(undefined, {
  weekday: 'long',
  year: 'numeric',
  month: 'long',
  day: 'numeric',
});

function dayOf(at: number): string {
  const d = new Date(at);
  return `${d.getFullYear()}-${d.getMonth() + 1}-${d.getDate()}`;
}

/** The newest items of a list, oldest first, and whether older ones exist. */
export interface MessageWindow {
  items: MessageItem[];
  more: boolean;
}

/** A line's item, and the separator drawn before it when it starts a day. */
interface Entry {
  line: MessageItem & { kind: 'line' };
  separator?: MessageItem & { kind: 'date' };
}

/**
 * The items of one list. A keyed list redraws every row whose item is a new
 * object, formatting and all, so each line keeps one item for as long as it
 * stays in the window: new lines then add rows instead of rebuilding them.
 * Only the last window's items are kept, so what is held follows the window
 * and not the number of lines.
 *
 * A line is keyed by its stored id; a line without one by the order in which
 * the list first saw it, so that lines put in front of it do not change its
 * key; a separator by the line it stands before.
 */
export class MessageItems {
  #entries = new Map<BufferLine, Entry>();
  #unstored = 0;
  readonly #label: (at: number) => string;

  constructor(label: (at: number) => string = (at) => dateFormat.format(at)) {
    this.#label = label;
  }

  /**
   * The newest `size` items of the lines before `end` of `messages` (all of
   * them by default), built from the last of those lines back: the cost
   * follows the window and not the number of lines held.
   */
  window(messages: readonly BufferLine[], size: number, end = messages.length): MessageWindow {
    const kept = new Map<BufferLine, Entry>();
    const items: MessageItem[] = [];
    let index = end - 1;
    let day = index >= 0 ? dayOf(messages[index].at) : '';
    while (index >= 0 && items.length < size) {
      const line = messages[index];
      const entry = this.#entry(line);
      kept.set(line, entry);
      items.push(entry.line);
      const before = index > 0 ? dayOf(messages[index - 1].at) : '';
      if (before !== day) {
        if (items.length === size) {
          this.#entries = kept;
          return { items: items.reverse(), more: true };
        }
        entry.separator ??= { kind: 'date', key: `d${entry.line.key}`, label: this.#label(line.at) };
        items.push(entry.separator);
      }
      day = before;
      index--;
    }
    this.#entries = kept;
    return { items: items.reverse(), more: index >= 0 };
  }

  #entry(line: BufferLine): Entry {
    const known = this.#entries.get(line);
    if (known) return known;
    const key = line.id !== null ? `l${line.id}` : `u${this.#unstored++}`;
    return { line: { kind: 'line', key, line } };
  }
}

/** Every item of `messages`. */
export function messageItems(
  messages: readonly BufferLine[],
  label?: (at: number) => string,
): MessageItem[] {
  return new MessageItems(label).window(messages, Infinity).items;
}

/** How many items the lines of `messages` from `from` up to `to` make, their separators included. */
export function itemCount(messages: readonly BufferLine[], from: number, to: number): number {
  let items = 0;
  for (let index = Math.max(0, from); index < to; index++) {
    items++;
    if (index === 0 || dayOf(messages[index - 1].at) !== dayOf(messages[index].at)) items++;
  }
  return items;
}
