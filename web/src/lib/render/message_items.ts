// The things a message list draws: each line, with a date separator before
// the first line of every local calendar day.
import type { BufferLine } from '$lib/state/connection.svelte';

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

export function messageItems(
  messages: readonly BufferLine[],
  label: (at: number) => string = (at) => dateFormat.format(at),
): MessageItem[] {
  const items: MessageItem[] = [];
  let day = '';
  messages.forEach((line, index) => {
    const lineDay = dayOf(line.at);
    if (lineDay !== day) {
      day = lineDay;
      items.push({ kind: 'date', key: `d${items.length}:${lineDay}`, label: label(line.at) });
    }
    items.push({ kind: 'line', key: line.id !== null ? `l${line.id}` : `p${index}`, line });
  });
  return items;
}

/** The lines of a conversation in the order shown: by whole second, then as kept. */
export function orderLines(lines: readonly BufferLine[]): BufferLine[] {
  return lines
    .map((line, index) => ({ line, index, second: Math.floor(line.at / 1000) }))
    .sort((a, b) => a.second - b.second || a.index - b.index)
    .map((e) => e.line);
}
