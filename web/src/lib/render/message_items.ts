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

/** Stands for the lines left undrawn between two drawn stretches of a list. */
export interface RoomItem {
  kind: 'room';
  key: string;
}

/** What a list draws: its items, and room where lines between them are undrawn. */
export type DrawnItem = MessageItem | RoomItem;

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

/**
 * A window and the lines the user holds outside it, drawn together in their
 * order, with a room where undrawn lines lie between them.
 */
export interface HeldWindow {
  items: DrawnItem[];
  /** Whether lines older than the window exist. */
  more: boolean;
  /** Where the window's own items begin and end in `items`. */
  from: number;
  to: number;
}

/** Where `line` stands in `messages`, looked for outwards from `guess`; -1 when absent. */
export function placeNear(messages: readonly BufferLine[], line: BufferLine, guess: number): number {
  const from = Math.min(Math.max(guess, 0), messages.length - 1);
  for (let step = 0; from - step >= 0 || from + step < messages.length; step++) {
    if (messages[from + step] === line) return from + step;
    if (step > 0 && messages[from - step] === line) return from - step;
  }
  return -1;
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
    const window = this.#window(messages, size, end, kept);
    this.#entries = kept;
    return { items: window.items, more: window.more };
  }

  /**
   * The window `window` would give, and beside it the lines of `held`, in
   * the order of `messages`, that it leaves out: each with the separator it
   * starts a day with, and a room for each stretch of lines drawn by neither.
   * A held line that `messages` no longer holds is left out.
   */
  withHeld(
    messages: readonly BufferLine[],
    size: number,
    end: number,
    held: readonly BufferLine[],
  ): HeldWindow {
    const kept = new Map<BufferLine, Entry>();
    const window = this.#window(messages, size, end, kept);
    const outside = this.#placed(messages, held, end).filter((at) => at < window.start || at >= end);
    if (outside.length === 0) {
      this.#entries = kept;
      return { items: window.items, more: window.more, from: 0, to: window.items.length };
    }
    const items: DrawnItem[] = [];
    let rooms = 0;
    let last = -1;
    const add = (at: number) => {
      if (items.length > 0 && at !== last + 1) items.push(this.#room(rooms++));
      const entry = this.#entry(messages[at]);
      kept.set(messages[at], entry);
      if (at === 0 || dayOf(messages[at - 1].at) !== dayOf(messages[at].at)) {
        items.push((entry.separator ??= this.#separator(entry)));
      }
      items.push(entry.line);
      last = at;
    };
    const below = outside.findIndex((at) => at >= end);
    for (const at of below < 0 ? outside : outside.slice(0, below)) add(at);
    if (items.length > 0 && window.start !== last + 1) items.push(this.#room(rooms++));
    const from = items.length;
    items.push(...window.items);
    const to = items.length;
    last = end - 1;
    if (below >= 0) for (const at of outside.slice(below)) add(at);
    this.#entries = kept;
    return { items, more: window.more, from, to };
  }

  // One room for each stretch left undrawn, in order: a room that stays keeps
  // its element, and with it the height it was given.
  #rooms: RoomItem[] = [];
  #room(ordinal: number): RoomItem {
    this.#rooms[ordinal] ??= { kind: 'room', key: `room${ordinal}` };
    return this.#rooms[ordinal];
  }

  // Where each line of `lines` stands in `messages`, in order, looked for
  // from where it stood when last found (a line first held stood in the
  // window, which ends at `end`): lines placed before it since move it by as
  // many, so the search costs the lines that came, not every line held.
  #heldAt = new Map<BufferLine, number>();
  #placed(messages: readonly BufferLine[], lines: readonly BufferLine[], end: number): number[] {
    const found = new Map<BufferLine, number>();
    const places: number[] = [];
    for (const line of lines) {
      let at = placeNear(messages, line, this.#heldAt.get(line) ?? end - 1);
      // A line rewritten in place, as by a redaction, is a new object.
      if (at < 0 && line.id !== null) at = messages.findIndex((other) => other.id === line.id);
      if (at < 0) continue;
      found.set(messages[at], at);
      places.push(at);
    }
    this.#heldAt = found;
    return places.sort((a, b) => a - b);
  }

  #separator(entry: Entry): MessageItem & { kind: 'date' } {
    return { kind: 'date', key: `d${entry.line.key}`, label: this.#label(entry.line.line.at) };
  }

  /** The window's items, where its first line stands in `messages`, and whether older lines exist. */
  #window(
    messages: readonly BufferLine[],
    size: number,
    end: number,
    kept: Map<BufferLine, Entry>,
  ): { items: MessageItem[]; start: number; more: boolean } {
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
        if (items.length === size) return { items: items.reverse(), start: index, more: true };
        items.push((entry.separator ??= this.#separator(entry)));
      }
      day = before;
      index--;
    }
    return { items: items.reverse(), start: index + 1, more: index >= 0 };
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
