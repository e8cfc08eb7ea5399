// Opens the WHOIS dialog and asks the server; the replies are gathered as
// events arrive.
import * as commands from '$lib/bridge/commands';
import { errorText } from '$lib/bridge/shell_bridge';
import type { AppState } from '../store/app.svelte';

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
