// The channel settings dialog's logic: which modes it offers, the form made
// from a channel's modes, the changes between them, and the MODE change
// texts they become under the server's limit per line.
import type { ChannelMode, ModeSupport, PrefixMode } from '$lib/bridge/types';

const baseLabels: Record<string, string> = {
  b: 'Bans',
  e: 'Ban exceptions',
  I: 'Invite exceptions',
  i: 'Invite only',
  k: 'Key',
  l: 'User limit',
  m: 'Moderated',
  n: 'No external messages',
  p: 'Private',
  s: 'Secret',
  t: 'Only operators set the topic',
};

export function modeLabel(letter: string): string {
  return baseLabels[letter] ?? letter;
}

/** A letter as the dialog names it, e.g. "Key (+k)". */
export function modeTitle(letter: string): string {
  return `${modeLabel(letter)} (+${letter})`;
}

const offered = (letters: string) => [...letters].filter((l) => l in baseLabels);

export interface OfferedModes {
  flags: string[];
  parameters: string[];
  lists: string[];
}

export function offeredModes(support: ModeSupport): OfferedModes {
  return {
    flags: offered(support.flags),
    parameters: offered(support.argumentAlways + support.argumentWhenSet),
    lists: offered(support.lists),
  };
}

export interface ModeForm {
  flags: Record<string, boolean>;
  params: Record<string, string>;
}

export interface ModeChange {
  mode: string;
  add: boolean;
  arg: string;
}

export function modeMap(modes: readonly ChannelMode[]): Map<string, string> {
  return new Map(modes.map((m) => [m.mode, m.argument ?? '']));
}

export function modeForm(support: ModeSupport, modes: readonly ChannelMode[]): ModeForm {
  const current = modeMap(modes);
  const form: ModeForm = { flags: {}, params: {} };
  for (const l of support.flags) form.flags[l] = current.has(l);
  for (const l of support.argumentAlways + support.argumentWhenSet) {
    form.params[l] = current.get(l) ?? '';
  }
  return form;
}

export function modeChanges(
  support: ModeSupport,
  modes: readonly ChannelMode[],
  form: ModeForm,
): ModeChange[] {
  const current = modeMap(modes);
  const changes: ModeChange[] = [];
  for (const l of support.flags) {
    const wanted = form.flags[l] ?? current.has(l);
    if (wanted !== current.has(l)) changes.push({ mode: l, add: wanted, arg: '' });
  }
  const parameter = (l: string, always: boolean) => {
    const old = current.get(l) ?? '';
    const next = (form.params[l] ?? old).trim();
    if (old === next) return;
    if ((current.has(l) && always) || next === '') {
      changes.push({ mode: l, add: false, arg: always ? old || '*' : '' });
    }
    if (next !== '') changes.push({ mode: l, add: true, arg: next });
  };
  for (const l of support.argumentAlways) parameter(l, true);
  for (const l of support.argumentWhenSet) parameter(l, false);
  return changes;
}

export const userLimitText = 'The user limit (+l) must be a whole number above 0.';

export function badValueText(letter: string): string {
  return `The value for +${letter} cannot contain spaces or start with a colon.`;
}

/** Checks the changes and cuts them into change texts of at most perLine changes. */
export function modeLines(
  changes: readonly ModeChange[],
  perLine: number,
): { lines: string[] } | { error: string } {
  for (const c of changes) {
    if (/[\s\x00-\x1f\x7f]/u.test(c.arg) || c.arg.startsWith(':')) return { error: badValueText(c.mode) };
    if (c.mode === 'l' && c.add && !/^[1-9][0-9]*$/.test(c.arg)) return { error: userLimitText };
  }
  const size = perLine > 0 ? perLine : Math.max(changes.length, 1);
  const lines: string[] = [];
  for (let start = 0; start < changes.length; start += size) {
    const group = changes.slice(start, start + size);
    let letters = '';
    let sign = '';
    for (const c of group) {
      const s = c.add ? '+' : '-';
      if (s !== sign) letters += s;
      sign = s;
      letters += c.mode;
    }
    const args = group.filter((c) => c.arg !== '').map((c) => ` ${c.arg}`);
    lines.push(letters + args.join(''));
  }
  return { lines };
}

/**
 * Carries the channel's new modes into the form, except for the fields the
 * user has changed away from the old modes.
 */
export function followModes(
  support: ModeSupport,
  form: ModeForm,
  before: readonly ChannelMode[],
  after: readonly ChannelMode[],
): void {
  const old = modeMap(before);
  const next = modeMap(after);
  for (const l of support.flags) {
    if ((form.flags[l] ?? false) === old.has(l)) form.flags[l] = next.has(l);
  }
  for (const l of support.argumentAlways + support.argumentWhenSet) {
    if ((form.params[l] ?? '').trim() === (old.get(l) ?? '')) form.params[l] = next.get(l) ?? '';
  }
}

/**
 * Whether the user may see and edit a list: bans always; the other lists
 * only with a prefix mode ranked at or above "o".
 */
export function maySeeList(letter: string, prefixes: readonly PrefixMode[], ownModes: string): boolean {
  if (letter === 'b') return true;
  const op = prefixes.findIndex((p) => p.mode === 'o');
  if (op < 0) return false;
  return prefixes.slice(0, op + 1).some((p) => ownModes.includes(p.mode));
}
