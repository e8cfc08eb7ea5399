// The things a message list draws: each line, with a date separator before
// the first line of every local calendar day.
import type { BufferLine } from '$lib/state/store/connection.svelte';

export const messageWindowSize = 150;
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

const lineKey = (line: BufferLine, index: number) => (line.id !== null ? `l${line.id}` : `p${index}`);

/**
 * The newest `size` items of `messages`, built from the newest line back:
 * a list draws only its window, so the cost follows the window and not the
 * number of lines held. A separator is keyed by the place of the line it
 * stands before and its date.
 */
export function messageWindow(
  messages: readonly BufferLine[],
  size: number,
  label: (at: number) => string = (at) => dateFormat.format(at),
): MessageWindow {
  const items: MessageItem[] = [];
  let index = messages.length - 1;
  let day = index >= 0 ? dayOf(messages[index].at) : '';
  while (index >= 0 && items.length < size) {
    const line = messages[index];
    items.push({ kind: 'line', key: lineKey(line, index), line });
    const before = index > 0 ? dayOf(messages[index - 1].at) : '';
    if (before !== day) {
      if (items.length === size) return { items: items.reverse(), more: true };
      items.push({ kind: 'date', key: `d${index}:${day}`, label: label(line.at) });
    }
    day = before;
    index--;
  }
  return { items: items.reverse(), more: index >= 0 };
}

/** Every item of `messages`. */
export function messageItems(
  messages: readonly BufferLine[],
  label?: (at: number) => string,
): MessageItem[] {
  return messageWindow(messages, Infinity, label).items;
}

/** How many items the newest `count` lines of `messages` make, their separators included. */
export function newestItemCount(messages: readonly BufferLine[], count: number): number {
  let items = 0;
  for (let index = messages.length - 1; index >= Math.max(0, messages.length - count); index--) {
    items++;
    if (index === 0 || dayOf(messages[index - 1].at) !== dayOf(messages[index].at)) items++;
  }
  return items;
}
