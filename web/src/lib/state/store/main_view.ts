// What the main window derives from the state: the feed shown in the centre,
// the title bar's texts and whether the user may edit a channel's modes.
import type { AppState } from './app.svelte';
import type { SettingsPage } from '../model/records';
import type { ConnectionView } from './connection.svelte';
import type { Room } from './room.svelte';
import { foldName } from '../model/names';

export interface FeedDescription {
  title: string;
  settingsLabel?: string;
  settingsPage?: SettingsPage;
}

export function feedDescription(view: AppState['view']): FeedDescription | null {
  switch (view) {
    case 'channels':
      return { title: 'Channels' };
    case 'monitor':
      return {
        title: 'Channel Monitor',
        settingsLabel: 'Channel monitor settings',
        settingsPage: 'channel-monitor',
      };
    case 'mentions':
      return { title: 'Mentions', settingsLabel: 'Mentions settings', settingsPage: 'mentions' };
    default:
      return null;
  }
}

/** Where the user is: the selected server, what the centre shows and `view`'s open conversation. */
export function placeShown(app: AppState, view: ConnectionView): string {
  return JSON.stringify([app.selectedId, app.view, foldName(view.channel, view.casemapping)]);
}

/** The live nickname, else the one saved for the server, else nothing. */
export function ownNickname(app: AppState): string {
  return app.connection?.nickname || app.selected?.nickname || '';
}

export function windowTitle(app: AppState, openBuffer: string): string {
  const feed = feedDescription(app.view);
  if (feed) return feed.title;
  const server = app.selected;
  if (!server) return 'vorn';
  return openBuffer !== '' ? `${openBuffer} @ ${server.name}` : `Status @ ${server.name}`;
}

export function modeSummary(room: Pick<Room, 'modes'> | undefined): string {
  if (!room || room.modes.length === 0) return '';
  return `+${room.modes.map((m) => m.mode).join('')}`;
}

/** Whether the user holds a rank above the server's lowest prefix mode, or is an IRC operator. */
export function isChannelOperator(
  view: ConnectionView | undefined,
  room: Room | undefined,
  nickname: string,
): boolean {
  if (!view) return false;
  if (view.oper) return true;
  if (!room) return false;
  const own = room.members.find(nickname);
  if (!own) return false;
  const prefixModes = view.prefixes.map((p) => p.mode);
  if (prefixModes.length > 1) {
    const lowest = prefixModes[prefixModes.length - 1];
    return [...own.modes].some((m) => m !== lowest);
  }
  return own.modes !== '';
}
