// Who is typing where: short-lived entries per folded buffer and folded nick,
// and the rule that decides which state the input bar sends.
import type { TypingState } from '$lib/bridge/types';

export const typingActiveExpiryMs = 6000;
export const typingPausedExpiryMs = 30000;
export const typingResendMs = 3500;
export const typingPauseAfterMs = 5000;

export interface TypingEntry {
  nick: string;
  until: number;
}

/** folded buffer -> (folded nick -> entry) */
export type TypingTable = Record<string, Record<string, TypingEntry>>;

export function updateTyping(
  typing: TypingTable,
  bufferKey: string,
  nickKey: string,
  nick: string,
  state: TypingState,
  now: number,
): void {
  for (const [buffer, entries] of Object.entries(typing)) {
    for (const [key, entry] of Object.entries(entries)) {
      if (entry.until <= now) delete entries[key];
    }
    if (Object.keys(entries).length === 0) delete typing[buffer];
  }
  if (state === 'done') {
    clearTyping(typing, nickKey, bufferKey);
    return;
  }
  const expiry = state === 'active' ? typingActiveExpiryMs : typingPausedExpiryMs;
  (typing[bufferKey] ??= {})[nickKey] = { nick, until: now + expiry };
}

export function clearTyping(typing: TypingTable, nickKey: string, bufferKey?: string): void {
  const buffers = bufferKey === undefined ? Object.keys(typing) : [bufferKey];
  for (const buffer of buffers) {
    const entries = typing[buffer];
    if (!entries) continue;
    delete entries[nickKey];
    if (Object.keys(entries).length === 0) delete typing[buffer];
  }
}

export function typingText(typing: TypingTable, bufferKey: string, now: number): string {
  const entries = typing[bufferKey];
  if (!entries) return '';
  const nicks = Object.values(entries)
    .filter((e) => e.until > now)
    .map((e) => e.nick)
    .sort((a, b) => a.localeCompare(b));
  if (nicks.length === 0) return '';
  if (nicks.length === 1) return `${nicks[0]} is typing…`;
  if (nicks.length <= 3) {
    return `${nicks.slice(0, -1).join(', ')} and ${nicks[nicks.length - 1]} are typing…`;
  }
  return 'Several people are typing…';
}

export interface OutgoingTyping {
  state: TypingState | null;
  at: number;
  serverId: number | null;
  target: string;
}

export function nextTypingState(
  record: OutgoingTyping,
  text: string,
  now: number,
): TypingState | null {
  if (text.trim() === '' || text.startsWith('/')) {
    return record.state === 'active' || record.state === 'paused' ? 'done' : null;
  }
  if (record.state === 'active' && now - record.at < typingResendMs) return null;
  return 'active';
}
