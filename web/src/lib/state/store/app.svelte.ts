// The one application state object. Every field is observable; operations
// only assign fields and never draw anything themselves.
import { getContext, setContext } from 'svelte';
import { SvelteMap } from 'svelte/reactivity';
import type {
  BackupFile,
  GeneralSettings,
  HistorySettings,
  NewServer,
  SavedServer,
} from '$lib/bridge/types';
import type { Unlisten } from '$lib/bridge/shell_bridge';
import { foldName, statusBuffer } from '../model/names';
import {
  initialGeneral,
  initialUi,
  type CentreView,
  type FeedView,
  type PendingDraft,
  type RetentionChoice,
  type SecretSource,
  type UiState,
  type UpdateState,
} from '../model/records';
import { initialDetailsForm, initialServerForm, type DetailsForm } from '../model/server_form';
import { typingText } from '../model/typing';
import { ConnectionView, type BufferLine } from './connection.svelte';
import { createFeed, type Feed } from './feed.svelte';
import type { AppHooks, FeedSource } from './hooks';

/** What the state's creator hands in: the hooks and the feeds' sources. */
export interface StateEffects {
  hooks(app: AppState): AppHooks;
  mentions: FeedSource;
  monitor: FeedSource;
}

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
  /**
   * Raised whenever the centre is switched, so that a choice still waiting
   * on the program knows that the user has made a later one since.
   */
  centreChanges = 0;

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

  hooks: AppHooks;

  constructor(effects: StateEffects) {
    this.hooks = effects.hooks(this);
    this.mentionFeed = createFeed(this, effects.mentions);
    this.monitorFeed = createFeed(this, effects.monitor);
  }

  /**
   * The input bar's text: the saved draft of the open conversation, or a
   * per-server command draft kept only in memory in the status buffer.
   */
  get messageInput(): string {
    const id = this.selectedId;
    if (this.activeBuffer !== '') {
      const view = this.connection;
      return view?.drafts[foldName(this.activeBuffer, view.casemapping)] ?? '';
    }
    return id === null ? '' : (this.commandDrafts[id] ?? '');
  }

  set messageInput(text: string) {
    const id = this.selectedId;
    if (id === null) return;
    const view = this.connection;
    const buffer = this.activeBuffer;
    if (view && buffer !== '') {
      view.drafts[foldName(buffer, view.casemapping)] = text;
      this.hooks.saveDraft(id, buffer, text, view);
    } else {
      this.commandDrafts[id] = text;
    }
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
    return c.unreadKeys.has(key) || c.mentionKeys.has(key);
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
  /**
   * Something shown reads the clock: the open server's reconnect countdown
   * (the centre shows the server, not a feed) or the open conversation's
   * typing line. The clock runs only while this holds.
   */
  readonly clockShown = $derived(
    ((this.view === 'status' || this.view === 'buffer') && this.connection?.retry?.at != null) ||
      this.typing !== '',
  );

  /** Forgets the connect dialog's sign-in choices and every typed secret. */
  resetSignIn(): void {
    this.useServerPassword = false;
    this.serverPasswordMode = 'temporary';
    this.serverPassword = '';
    this.rememberPassword = true;
    this.savedPassword = null;
    this.forgetServerPasswordConfirm = false;
    this.serverPasswordNotice = '';
    this.useSasl = false;
    this.saslMode = 'temporary';
    this.saslUsername = '';
    this.saslPassword = '';
    this.rememberSasl = true;
    this.savedSasl = null;
    this.forgetConfirm = false;
    this.credentialNotice = '';
    this.useClientCertificate = false;
    this.clientCertPath = '';
    this.clientKeyPath = '';
    this.certificateNotice = '';
  }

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

const contextKey = Symbol('vorn-app');

export function provideApp(app: AppState): AppState {
  return setContext(contextKey, app);
}

export function useApp(): AppState {
  const app = getContext<AppState | undefined>(contextKey);
  if (!app) throw new Error('useApp called outside the application component');
  return app;
}
