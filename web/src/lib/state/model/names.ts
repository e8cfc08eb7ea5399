// Name helpers shared by every part of the interface. All comparisons of
// channel, buffer and nick names go through foldName under the server's
// casemapping.
import type { Member, SessionStatus } from '$lib/bridge/types';

export const statusBuffer = '*';
export const systemSender = '*';

// Every character any casemapping folds; a name without one folds to itself.
const foldable = /[A-Z[\]\\^]/;

export function foldName(name: string, casemapping: string): string {
  // Most names come folded already, and a flood folds several per line.
  if (!foldable.test(name)) return name;
  let out = '';
  for (const ch of name) {
    if (ch >= 'A' && ch <= 'Z') out += ch.toLowerCase();
    else if (casemapping === 'ascii') out += ch;
    else if (ch === '[') out += '{';
    else if (ch === ']') out += '}';
    else if (ch === '\\') out += '|';
    else if (ch === '^' && casemapping !== 'rfc1459-strict') out += '~';
    else out += ch;
  }
  return out;
}

export function sameName(a: string, b: string, casemapping: string): boolean {
  return foldName(a, casemapping) === foldName(b, casemapping);
}

/** The body of a CTCP ACTION, or null when the text is not exactly one. */
export function actionText(text: string): string | null {
  const prefix = '\x01ACTION ';
  if (!text.startsWith(prefix) || !text.endsWith('\x01') || text.length < prefix.length + 1) {
    return null;
  }
  const body = text.slice(prefix.length, -1);
  return /[\x01\r\n]/.test(body) ? null : body;
}

export function isChannelName(name: string): boolean {
  return name.startsWith('#') || name.startsWith('&');
}

export function canSendTo(
  status: SessionStatus,
  target: string,
  joined: readonly string[],
  casemapping: string,
): boolean {
  if (status !== 'connected' || target === '') return false;
  if (!isChannelName(target)) return true;
  return includesName(joined, target, casemapping);
}

export function isNickname(name: string): boolean {
  if (name === '' || name === '*') return false;
  if ('#&:'.includes(name[0])) return false;
  return !/[\s\x00-\x1f\x7f,]/u.test(name);
}

export function includesName(list: readonly string[], name: string, casemapping: string): boolean {
  return findName(list, name, casemapping) !== undefined;
}

/** The entry of the list that folds equal to the name, in its listed spelling. */
export function findName(
  list: readonly string[],
  name: string,
  casemapping: string,
): string | undefined {
  const key = foldName(name, casemapping);
  return list.find((entry) => foldName(entry, casemapping) === key);
}

export function removeKey(list: string[], key: string): void {
  const index = list.indexOf(key);
  if (index >= 0) list.splice(index, 1);
}

export function dropBufferEntry(
  channels: readonly string[],
  open: string,
  closing: string,
  casemapping: string,
): { channels: string[]; next: string } {
  const key = foldName(closing, casemapping);
  const rest = channels.filter((c) => foldName(c, casemapping) !== key);
  const closingIsOpen = foldName(open, casemapping) === key;
  return { channels: rest, next: closingIsOpen ? (rest[0] ?? '') : open };
}

const rankLetters = 'qaohv';
const rankPrefixes = '~&@%+';
export const noRank = 5;

export function memberRank(modes: string): number {
  for (let i = 0; i < rankLetters.length; i++) {
    if (modes.includes(rankLetters[i])) return i;
  }
  return noRank;
}

export function memberPrefix(modes: string): string {
  const rank = memberRank(modes);
  return rank === noRank ? '' : rankPrefixes[rank];
}

export function sortMembers(members: readonly Member[], casemapping: string): Member[] {
  const keyed = members.map((m) => ({
    m,
    rank: memberRank(m.modes),
    key: foldName(m.nickname, casemapping),
  }));
  // Array.prototype.sort is stable; plain < compares UTF-16 code units.
  keyed.sort((a, b) => a.rank - b.rank || (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));
  return keyed.map((k) => k.m);
}

export function draftToSave(text: string): string {
  return text.replace(/^[\s\u0085]+/u, '').startsWith('/') ? '' : text;
}

export function modeListKey(channel: string, mode: string, casemapping: string): string {
  return `${foldName(channel, casemapping)} ${mode}`;
}
