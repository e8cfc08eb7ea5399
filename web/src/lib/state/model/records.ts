// The plain records of the application state: the centre's views, the
// dialogs' state, the update and notification requests, and the defaults
// each starts from.
import type { GeneralSettings, NetworkSettings } from '$lib/bridge/types';
import type { WhoisView } from './whois';

export type CentreView = 'status' | 'buffer' | 'channels' | 'mentions' | 'monitor';
export type FeedView = 'mentions' | 'monitor' | 'channels';
export type SettingsPage = 'servers' | 'general' | 'history' | 'channel-monitor' | 'mentions';

export type SecretSource = 'temporary' | 'saved';
export type RetentionChoice = '30' | '90' | '365' | 'unlimited';

export const clockTickMs = 1000;

export interface Prompt {
  title: string;
  description: string;
  value: string;
  placeholder: string;
  confirmLabel: string;
  submit: (value: string) => void | Promise<void>;
}

export interface UiState {
  showServerList: boolean;
  showUserList: boolean;
  aboutOpen: boolean;
  commandBarOpen: boolean;
  settingsOpen: boolean;
  settingsPage: SettingsPage;
  joinOpen: boolean;
  joinServerId: number | null;
  connectOpen: boolean;
  connectServerId: number | null;
  network: NetworkDialog | null;
  deleteNetwork: number | null;
  whois: WhoisView | null;
  prompt: Prompt | null;
  channels: { serverId: number | null; query: string; nonce: number };
  clearBuffer: { serverId: number; buffer: string } | null;
  channelModes: { serverId: number; channel: string } | null;
  certificate: { serverId: number; fingerprint: string; reason: string } | null;
  splitConfirm: { count: number; serverId: number; buffer: string; text: string } | null;
  quitConfirm: boolean;
}

/** The network dialog's form and the request the bouncer's answer settles. */
export interface NetworkDialog {
  bouncerId: number;
  networkId: number | null;
  settings: NetworkSettings;
  password: string;
  error: string;
  busy: boolean;
  ticket: number;
  passwordSent: boolean;
}

export interface UpdateState {
  available: string | null;
  status: string;
  busy: boolean;
}

/** A message the event application hands on for a desktop notification. */
/**
 * Which requests a notification waits behind: a live line's only behind other
 * live ones, a hand-over's behind every request asked for before it.
 */
export type NotificationLane = 'live' | 'handOver';

export interface NotificationRequest {
  kind: 'direct' | 'mention' | 'channel';
  onScreen: boolean;
  sender: string;
  target: string;
  text: string;
  server: string;
}

export const initialGeneral = (): GeneralSettings => ({
  showJoin: true,
  showPart: true,
  showQuit: true,
  showKick: true,
  showNickChange: true,
  replyVersion: true,
  replyTime: true,
  replyPing: true,
  replySource: true,
  keepRunning: false,
  notifyDirect: true,
  notifyMentions: true,
  notifyChannel: false,
  notifyContent: false,
  notifySound: false,
  sendTyping: false,
  checkUpdates: false,
});

export const initialUi = (): UiState => ({
  showServerList: true,
  showUserList: true,
  aboutOpen: false,
  commandBarOpen: false,
  settingsOpen: false,
  settingsPage: 'servers',
  joinOpen: false,
  joinServerId: null,
  connectOpen: false,
  connectServerId: null,
  network: null,
  deleteNetwork: null,
  whois: null,
  prompt: null,
  channels: { serverId: null, query: '', nonce: 0 },
  clearBuffer: null,
  channelModes: null,
  certificate: null,
  splitConfirm: null,
  quitConfirm: false,
});

/** A draft write in flight, and the newer text to write once it lands. */
export interface PendingDraft {
  value: string;
  version: number;
  done: Promise<void>;
}
