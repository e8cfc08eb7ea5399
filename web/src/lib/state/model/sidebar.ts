// What the server sidebar derives from the state: the order of servers and
// conversations, the entries of a server's menu and its small texts.
import type { SavedServer } from '$lib/bridge/types';
import { isChannelName } from './names';

/** Each top-level server followed by its bouncer networks, all in saved order. */
export function liveServerOrder(servers: readonly SavedServer[]): SavedServer[] {
  const ordered: SavedServer[] = [];
  for (const server of servers) {
    if (server.parentId != null) continue;
    ordered.push(server, ...servers.filter((s) => s.parentId === server.id));
  }
  return ordered;
}

// Ignores case and accents, as the user reads the names.
const collator = new Intl.Collator(undefined, { sensitivity: 'base' });

/** Channels before private conversations, each group in the locale's order. */
export function compareConversations(a: string, b: string): number {
  return Number(!isChannelName(a)) - Number(!isChannelName(b)) || collator.compare(a, b);
}

/** The conversations in the sidebar's order; names that sort alike keep theirs. */
export function sortConversations(names: readonly string[]): string[] {
  return [...names].sort(compareConversations);
}

export function cleanupNotice(count: number): string {
  const noun = count === 1 ? 'server are' : 'servers are';
  return `Saved credentials of ${count} removed ${noun} still in the system credential store.`;
}

export interface ServerGroupFlags {
  connected: boolean;
  connecting: boolean;
  reconnecting: boolean;
  started: boolean;
  archived: boolean;
  network: boolean;
  connectWithBouncer: boolean;
  bouncer: boolean;
  networkEditable: boolean;
}

export type ServerMenuEvent =
  | 'join'
  | 'connect'
  | 'disconnect'
  | 'edit'
  | 'addNetwork'
  | 'editNetwork'
  | 'deleteNetwork'
  | 'toggleNetworkConnect'
  | 'deleteHistory';

export interface ServerMenuEntry {
  label: string;
  event: ServerMenuEvent;
}

/** The server menu's entries, in order, each only under its condition. */
export function serverMenuEntries(g: ServerGroupFlags): ServerMenuEntry[] {
  const entries: ServerMenuEntry[] = [];
  const add = (when: boolean, label: string, event: ServerMenuEvent) => {
    if (when) entries.push({ label, event });
  };
  const live = !g.archived;
  add(g.connected, 'Join channel…', 'join');
  add(
    live && !g.connected && !g.connecting,
    g.network ? 'Connect' : 'Connect…',
    'connect',
  );
  add(g.started && !g.reconnecting, 'Disconnect', 'disconnect');
  add(g.reconnecting, 'Cancel reconnecting', 'disconnect');
  add(live && !g.network, 'Edit server…', 'edit');
  add(g.bouncer, 'Add network…', 'addNetwork');
  add(live && g.network && g.networkEditable, 'Edit network…', 'editNetwork');
  add(live && g.network && g.networkEditable, 'Delete network…', 'deleteNetwork');
  add(
    live && g.network,
    g.connectWithBouncer ? 'Stop connecting this network' : 'Connect this network with the bouncer',
    'toggleNetworkConnect',
  );
  add(g.archived, 'Delete history…', 'deleteHistory');
  return entries;
}

export function serverStatusTitle(statusOpen: boolean, statusUnread: boolean): string {
  if (statusOpen) return 'Close server status';
  return statusUnread ? 'Server status — new activity' : 'Server status';
}
