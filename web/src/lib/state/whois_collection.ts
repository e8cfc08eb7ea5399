// Collects the WHOIS replies of the server into the open WHOIS dialog.
import * as commands from '$lib/bridge/commands';
import { errorText } from '$lib/bridge/shell_bridge';
import type { AppState } from './app.svelte';
import { foldName } from './names';
import { isWhoisEnd, whoisLines } from './whois';

export async function openWhois(app: AppState, serverId: number, nick: string): Promise<void> {
  app.ui.whois = { serverId, nick, lines: [], done: false };
  const opened = app.ui.whois;
  try {
    await commands.whois(serverId, nick);
  } catch (e) {
    opened.lines.push({ label: '', text: errorText(e) });
    opened.done = true;
  }
}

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
