// The command bar's entries, made from the current state, and its plain
// word filter: no fuzzy matching and no ranking.
import type { AppState } from '../store/app.svelte';
import { disconnectByUser } from './bouncer';
import { closeView, markSeen, selectBuffer, showView } from './conversations';
import { isChannelName, sameName } from '../model/names';
import { openChannels, openJoin } from './slash_actions';

export type CommandCategory = 'Application' | 'Buffer' | 'Server' | 'Configuration';

export interface CommandEntry {
  category: CommandCategory;
  label: string;
  action: () => void;
}

export interface ThemeSwitch {
  readonly isDark: boolean;
  toggleTheme(): void;
}

/** Opens the channel list for the selected live server, if there is one. */
export function openChannelList(app: AppState): void {
  if (app.liveSelectedId !== null) openChannels(app, app.liveSelectedId);
}

export function commandBarEntries(app: AppState, theme: ThemeSwitch): CommandEntry[] {
  const entries: CommandEntry[] = [];
  const add = (category: CommandCategory, label: string, action: () => void) =>
    entries.push({ category, label, action });

  add('Application', 'About vorn', () => (app.ui.aboutOpen = true));
  add('Application', theme.isDark ? 'Switch to light theme' : 'Switch to dark theme', () =>
    theme.toggleTheme(),
  );
  add('Application', app.ui.showServerList ? 'Hide server list' : 'Show server list', () => {
    app.ui.showServerList = !app.ui.showServerList;
  });

  const id = app.selectedId;
  const view = app.connection;
  const open = app.activeBuffer;
  if (id !== null && view && app.view === 'buffer' && open !== '' && !app.isArchived) {
    if (isChannelName(open)) {
      add('Buffer', 'Toggle user list', () => (app.ui.showUserList = !app.ui.showUserList));
    }
    add('Buffer', 'Close buffer', () => (view.closeConfirm = open));
  }
  if (id !== null && app.canMarkRead) {
    const shown = app.shownBuffer;
    add('Buffer', 'Mark buffer as read', () => markSeen(app, id, shown));
  }
  if (id !== null && app.canClear) {
    add('Buffer', 'Clear buffer scrollback', () => (app.ui.clearBuffer = { serverId: id, buffer: open }));
  }
  if (app.view === 'channels') add('Buffer', 'Close channel list', () => closeView(app, 'channels'));
  else add('Buffer', 'Open channel list', () => openChannelList(app));
  for (const [name, feed] of [
    ['channel monitor', 'monitor'],
    ['mentions', 'mentions'],
  ] as const) {
    if (app.view === feed) add('Buffer', `Close ${name}`, () => closeView(app, feed));
    else add('Buffer', `Open ${name}`, () => showView(app, feed));
  }
  for (const server of app.servers) {
    const serverView = app.connections.get(server.id);
    for (const name of serverView?.channels ?? []) {
      if (server.id === id && open !== '' && sameName(name, open, serverView!.casemapping)) continue;
      const label = isChannelName(name)
        ? `Open ${name} on ${server.name}`
        : `Open query with ${name} on ${server.name}`;
      add('Buffer', label, () => void selectBuffer(app, server.id, name));
    }
  }

  for (const server of app.servers) {
    const status = app.connections.get(server.id)?.status ?? 'disconnected';
    if (status === 'connected') {
      add('Server', `Join a channel on ${server.name}`, () => openJoin(app, server.id));
      add('Server', `Disconnect from ${server.name}`, () => void disconnectByUser(app, server.id));
    } else if (status === 'disconnected') {
      add('Server', `Connect to ${server.name}`, () => app.hooks.openConnect(server.id));
    }
  }

  add('Configuration', 'Open settings', () => app.hooks.openSettings());
  return entries;
}

/** The entries whose category, a colon, a space and label hold every word typed. */
export function filterEntries<T extends { category: string; label: string }>(
  entries: readonly T[],
  search: string,
): T[] {
  const words = search
    .toLowerCase()
    .split(/\s+/u)
    .filter((w) => w !== '');
  if (words.length === 0) return [...entries];
  return entries.filter((e) => {
    const text = `${e.category}: ${e.label}`.toLowerCase();
    return words.every((w) => text.includes(w));
  });
}
