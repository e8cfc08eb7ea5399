// The lines of an open WHOIS dialog, gathered from the replies as they come.
import type { AppState } from '../store/app.svelte';
import { foldName } from '../model/names';
import { isWhoisEnd, whoisLines } from '../model/whois';

export function collectWhois(
  app: AppState,
  serverId: number,
  nickname: string,
  code: number,
  params: readonly string[],
): void {
  const open = app.ui.whois;
  if (!open || open.done || open.serverId !== serverId) return;
  const casemapping = app.connections.get(serverId)?.casemapping ?? 'rfc1459';
  if (foldName(open.nick, casemapping) !== foldName(nickname, casemapping)) return;
  open.lines.push(...whoisLines(code, params));
  if (isWhoisEnd(code)) open.done = true;
}
