// The one application state object. Every field is observable; operations
// only assign fields and never draw anything themselves.
import { getContext, setContext } from 'svelte';
import { SvelteMap } from 'svelte/reactivity';
import type {
  BackupFile,
  GeneralSettings,
  HistorySettings,
  NetworkSettings,
  NewServer,
  SavedServer,
} from '$lib/bridge/types';
import type { Unlisten } from '$lib/bridge/shell_bridge';
import { ConnectionView, type BufferLine } from './connection.svelte';
import { readInput, writeInput, type PendingDraft } from './drafts';
import { createFeed, type Feed } from './feed.svelte';
import { foldName, statusBuffer } from './names';
import { typingText } from './typing';
import type { WhoisView } from './whois';
import { initialDetailsForm, initialServerForm, type DetailsForm } from './server_form';
import { defaultHooks } from './hooks';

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
export interface NotificationRequest {
  kind: 'direct' | 'mention' | 'channel';
  onScreen: boolean;
  sender: string;
  target: string;
  text: string;
  server: string;
}

/**
 * Actions that components and the event application reach through the
 * state, so that a test can stand in for the ones that touch the platform.
 */
export interface AppHooks {
  notify(request: NotificationRequest): void;
  scheduledUpdateCheck(): void;
  handleCloseRequest(): Promise<boolean>;
  quit(): void;
  hasFocus(): boolean;
  openConnect(id: number): void;
  openSettings(page?: SettingsPage, id?: number): void;
  trustReviewedCertificate(): Promise<void>;
  retryCleanup(): Promise<void>;
  deleteArchive(id: number): Promise<void>;
  toggleNetworkConnect(id: number): Promise<void>;
  networkSettings(id: number): NetworkSettings | null;
  openAddNetwork(bouncerId: number): void;
  openEditNetwork(id: number): void;
  confirmDeleteNetwork(): Promise<void>;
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

const initialUi = (): UiState => ({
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

export class AppState {
  servers = $state<SavedServer[]>([]);
  archived = $state<SavedServer[]>([]);
  pendingCleanup = $state(0);
  loading = $state(true);
  upgradeNeeded = $state(false);
  saving = $state(false);
  /** A removal, history deletion or credential retry is under way. */
  serverBusy = $state(false);
  /** The removed server whose history deletion awaits confirmation. */
  archiveDeleteConfirm = $state<number | null>(null);
  error = $state('');
  info = $state<{ title: string; description: string } | null>(null);
  readonly connections = new SvelteMap<number, ConnectionView>();
  selectedId = $state<number | null>(null);
  view = $state<CentreView>('status');
  openViews = $state<FeedView[]>([]);
  general = $state<GeneralSettings>(initialGeneral());
  updatesSupported = $state(false);
  update = $state<UpdateState>({ available: null, status: '', busy: false });
  now = $state(Date.now());
  readonly mentionFeed: Feed;
  readonly monitorFeed: Feed;
  ui = $state<UiState>(initialUi());
  /** The status buffer's input per server: kept in memory only, never saved. */
  commandDrafts = $state<Record<number, string>>({});
  /** The start-up load of the general settings, which a close request waits for. */
  generalLoad: Promise<boolean> | null = null;
  /** The updater's description of the version the last check found. */
  foundUpdate: { version: string } | null = null;

  // The server editor (settings dialog, Servers page).
  form = $state<NewServer>(initialServerForm());
  detailsForm = $state<DetailsForm>(initialDetailsForm());
  editingId = $state<number | null>(null);
  adding = $state(false);
  formError = $state('');
  /** The server whose removal awaits confirmation. */
  removeConfirm = $state<number | null>(null);

  // The connect dialog's sign-in choices; typed secrets live only while it is open.
  useServerPassword = $state(false);
  serverPasswordMode = $state<SecretSource>('temporary');
  serverPassword = $state('');
  rememberPassword = $state(true);
  savedPassword = $state<boolean | null>(null);
  forgetServerPasswordConfirm = $state(false);
  serverPasswordNotice = $state('');
  useSasl = $state(false);
  saslMode = $state<SecretSource>('temporary');
  saslUsername = $state('');
  saslPassword = $state('');
  rememberSasl = $state(true);
  savedSasl = $state<boolean | null>(null);
  forgetConfirm = $state(false);
  credentialNotice = $state('');
  useClientCertificate = $state(false);
  clientCertPath = $state('');
  clientKeyPath = $state('');
  certificateNotice = $state('');
  credentialBusy = $state(false);

  // The History page of the settings dialog.
  historyConfig = $state<HistorySettings | null>(null);
  retentionChoice = $state<RetentionChoice>('90');
  retentionConfirm = $state(false);
  settingsBusy = $state(false);
  notice = $state('');
  backups = $state<BackupFile[]>([]);
  selectedBackups = $state<string[]>([]);
  backupConfirm = $state(false);
  clearConfirm = $state(false);
  deleteWithHistory = $state(false);
  clearBackupSnapshot = $state<string[]>([]);

  // Kept for the state's own operations, not handed to components.
  clearedThroughId = 0;
  readonly subscriptionIds = new Map<number, number>();
  readonly networkAttributes = new Map<number, Map<string, Record<string, string>>>();
  readonly pendingNetworkRequests = new Map<number, number[]>();
  readonly userDisconnectedNetworks = new Set<number>();
  nextTicket = 1;
  stopped = false;
  readonly pendingDrafts = new Map<string, PendingDraft>();
  listeners: Unlisten[] = [];
  timers: ReturnType<typeof setInterval>[] = [];

  hooks: AppHooks = defaultHooks(this);

  constructor() {
    this.mentionFeed = createFeed(this, 'mentions');
    this.monitorFeed = createFeed(this, 'monitor');
  }

  /** The input bar's text: the open conversation's draft or the command draft. */
  get messageInput(): string {
    return readInput(this);
  }

  set messageInput(text: string) {
    writeInput(this, text);
  }

  get mentionLines(): readonly BufferLine[] {
    return this.mentionFeed.lines;
  }

  get monitorLines(): readonly BufferLine[] {
    return this.monitorFeed.lines;
  }

  readonly selected = $derived(
    this.servers.find((s) => s.id === this.selectedId) ??
      this.archived.find((s) => s.id === this.selectedId),
  );
  readonly isArchived = $derived(this.archived.some((s) => s.id === this.selectedId));
  readonly liveSelectedId = $derived(
    this.servers.some((s) => s.id === this.selectedId) ? this.selectedId : null,
  );
  readonly connection = $derived(
    this.selectedId === null ? undefined : this.connections.get(this.selectedId),
  );
  readonly activeBuffer = $derived(
    this.view === 'buffer' ? (this.connection?.channel ?? '') : '',
  );
  readonly shownBuffer = $derived(
    this.activeBuffer !== '' ? this.activeBuffer : this.view === 'status' ? statusBuffer : '',
  );
  readonly canMarkRead = $derived.by(() => {
    const c = this.connection;
    if (!c || this.shownBuffer === '') return false;
    const key = foldName(this.shownBuffer, c.casemapping);
    return c.unread.includes(key) || c.mentions.includes(key);
  });
  readonly canClear = $derived.by(() => {
    const c = this.connection;
    if (this.selectedId === null || this.isArchived || !c || this.activeBuffer === '') return false;
    return (c.bufferLines(this.activeBuffer)?.lines.length ?? 0) > 0;
  });
  readonly typing = $derived.by(() => {
    const c = this.connection;
    if (!c || this.activeBuffer === '') return '';
    return typingText(c.typing, foldName(this.activeBuffer, c.casemapping), this.now);
  });

  /** The server's view, made when missing. */
  viewOf(id: number): ConnectionView {
    let view = this.connections.get(id);
    if (!view) {
      view = new ConnectionView();
      this.connections.set(id, view);
    }
    return view;
  }

  savedServer(id: number): SavedServer | undefined {
    return this.servers.find((s) => s.id === id) ?? this.archived.find((s) => s.id === id);
  }

  serverName(id: number): string {
    return this.savedServer(id)?.name ?? '';
  }

  isLive(id: number): boolean {
    return this.servers.some((s) => s.id === id);
  }
}

export function createAppState(): AppState {
  return new AppState();
}

const contextKey = Symbol('vorn-app');

export function provideApp(app: AppState): AppState {
  return setContext(contextKey, app);
}

export function useApp(): AppState {
  const app = getContext<AppState | undefined>(contextKey);
  if (!app) throw new Error('useApp called outside the application component');
  return app;
}
