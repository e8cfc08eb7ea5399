// What the benches of private messages from many senders share, in Chromium
// (window_senders.mjs) and in the real window (window_senders_real.mjs):
// their arguments, the lines they send, how they wait and how they print.
import { waitUntil } from '../e2e/support/harness.mjs';

export const smoke = process.env.VORN_BENCH_SMOKE === '1';
/** The numbers of senders, side by side (argument 2). */
export const sizes = (process.argv[2] ?? (smoke ? '3,40' : '3,3000,30000')).split(',').map(Number);
/** The private messages of the hand-over (argument 3). */
export const handOverLines = Number(process.argv[3] ?? (smoke ? 300 : 10_000));
/** The live lines of each kind per number of senders. */
export const rounds = smoke ? 2 : 5;
const limit = Number(process.env.VORN_BENCH_LIMIT ?? 900) * 1000;
export const serverName = 'Senders';

export const privateLine = (from, text) => `:${from}!u@example.org PRIVMSG me :${text}\r\n`;
export const titleOf = (from) => `${from} (${serverName})`;
/** The sender of the live line of round `r` of `kind`, among `count` senders. */
export const liveSender = (kind, r, count) => (kind === 'existing' ? `s${(r * 7919) % count}` : `fresh${r}`);
export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length === 0 ? NaN : sorted[Math.floor((sorted.length - 1) / 2)];
};
export const ms = (value) => (Number.isFinite(value) ? `${Math.round(value)} ms` : '–');
export const sec = (value) => (Number.isFinite(value) ? `${(value / 1000).toFixed(2)} s` : 'not within the limit');

/** Waits as waitUntil does, giving null instead of failing once the limit has passed. */
export async function withinBenchLimit(what, check) {
  try {
    return await waitUntil(what, check, limit);
  } catch (error) {
    if (!String(error).includes('timed out')) throw error;
    console.log(`${what}: not within ${limit / 1000} s`);
    return null;
  }
}

/** Sends a message from each of `count` senders, a thousand lines a write. */
export async function sendFrom(send, prefix, count) {
  for (let i = 0; i < count; i += 1000) {
    let chunk = '';
    for (let j = i; j < Math.min(count, i + 1000); j++) chunk += privateLine(`${prefix}${j}`, `hello ${j}`);
    await send(chunk);
  }
}

/** Prints rows of cells as columns. */
export function printTable(table) {
  const widths = table[0].map((_, i) => Math.max(...table.map((row) => row[i].length)));
  for (const row of table) console.log(row.map((cell, i) => cell.padEnd(widths[i])).join('  '));
}
