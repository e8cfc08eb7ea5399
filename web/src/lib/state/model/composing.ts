// The input bar's helpers that need no page: the slash-command popup's
// matches, the per-conversation history of sent texts and nickname
// completion with Tab.

export const slashCommands = [
  '/ame',
  '/away',
  '/clear',
  '/ctcp',
  '/disconnect',
  '/ignore',
  '/j',
  '/join',
  '/list',
  '/me',
  '/msg',
  '/names',
  '/nick',
  '/notice',
  '/part',
  '/query',
  '/quit',
  '/raw',
  '/setname',
  '/topic',
  '/unignore',
  '/whois',
] as const;

export const inputHistoryLimit = 100;

/** The commands the popup offers for the whole text, none when it does not apply. */
export function popupMatches(text: string): string[] {
  if (!/^\/\S+$/u.test(text)) return [];
  const typed = text.toLowerCase();
  return slashCommands.filter((c) => c.startsWith(typed));
}

/** The list with the trimmed text in front, cut to the limit. */
export function remember(list: readonly string[], text: string): string[] {
  return [text.trim(), ...list].slice(0, inputHistoryLimit);
}

export interface Completion {
  start: number;
  inserted: string;
  candidates: string[];
  index: number;
}

export interface Completed {
  text: string;
  caret: number;
  completion: Completion;
}

/** Whom Tab may complete: a channel's members, else the partner and oneself. */
export function completionCandidates(
  members: readonly string[],
  privatePartner: string,
  ownNick: string,
): string[] {
  if (members.length > 0) return [...members];
  return [privatePartner, ownNick].filter((n) => n !== '');
}

function insert(text: string, start: number, end: number, nick: string): [string, string, number] {
  const inserted = nick + (start === 0 ? ', ' : ' ');
  return [text.slice(0, start) + inserted + text.slice(end), inserted, start + inserted.length];
}

/** Whether the caret sits right after what the previous completion put in. */
export function continuesCompletion(text: string, caret: number, previous: Completion | null): boolean {
  return (
    previous !== null &&
    caret === previous.start + previous.inserted.length &&
    text.slice(previous.start, caret) === previous.inserted
  );
}

export function completeNickname(
  text: string,
  caret: number,
  previous: Completion | null,
  candidates: readonly string[],
): Completed | null {
  if (previous && continuesCompletion(text, caret, previous)) {
    const index = (previous.index + 1) % previous.candidates.length;
    const [next, inserted, at] = insert(text, previous.start, caret, previous.candidates[index]);
    return { text: next, caret: at, completion: { ...previous, inserted, index } };
  }
  const word = /\S+$/u.exec(text.slice(0, caret))?.[0] ?? '';
  if (word === '') return null;
  const lower = word.toLowerCase();
  const matches = candidates
    .filter((c) => c.toLowerCase().startsWith(lower))
    .sort((a, b) => a.localeCompare(b));
  if (matches.length === 0) return null;
  const start = caret - word.length;
  const [next, inserted, at] = insert(text, start, caret, matches[0]);
  return { text: next, caret: at, completion: { start, inserted, candidates: matches, index: 0 } };
}
