// One typed function per native command. Argument keys are exactly the
// native side's; destructive commands always go out confirmed, because the
// page asks the user itself before calling them.
import type { ShellBridge } from './shell_bridge';
import type {
  AboutInfo,
  AutoconnectOutcome,
  BackupFile,
  ChannelListPage,
  ClearedMessages,
  DeletedBackups,
  FeedMessage,
  GeneralSettings,
  GeneralSettingsReply,
  HistoryMessage,
  HistorySettings,
  IgnoreEntry,
  MentionRules,
  MonitorRules,
  NetworkSettings,
  NewServer,
  NextEvents,
  PasswordInput,
  ProxySettings,
  SaslInput,
  SavedServer,
  SavedSignIn,
  SentMessage,
  ServerDetails,
  ServerSubscription,
  TrustedRoot,
  TypingState,
} from './types';

let current: ShellBridge | null = null;

export function setBridge(bridge: ShellBridge): void {
  current = bridge;
}

export function bridge(): ShellBridge {
  if (!current) throw new Error('No shell bridge has been set.');
  return current;
}

function call<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return bridge().invoke<T>(command, args);
}

const confirmed = true;

// Settings, proxy and certificates.
export const proxySettings = () => call<ProxySettings>('proxy_settings');
export const setProxySettings = (settings: ProxySettings) =>
  call<null>('set_proxy_settings', { settings });
export const saveProxyPassword = (id: number | null, input: PasswordInput) =>
  call<null>('save_proxy_password', { id, input });
export const deleteProxyPassword = (id: number | null) =>
  call<null>('delete_proxy_password', { id, confirmed });
export const loadTrustedRoots = (path: string) => call<TrustedRoot[]>('load_trusted_roots', { path });
export const trustCertificate = (id: number, fingerprint: string) =>
  call<null>('trust_certificate', { id, fingerprint });
export const defaultNickname = () => call<string | null>('default_nickname');
export const generalSettings = () => call<GeneralSettingsReply>('general_settings');
export const setGeneralSettings = (settings: GeneralSettings) =>
  call<null>('set_general_settings', { settings });

// Mention and channel-monitor rules and feeds.
export const mentionRules = () => call<MentionRules>('mention_rules');
export const setMentionRules = (rules: MentionRules) => call<null>('set_mention_rules', { rules });
export const listMentions = () => call<FeedMessage[]>('list_mentions');
export const monitorRules = () => call<MonitorRules>('monitor_rules');
export const setMonitorRules = (rules: MonitorRules) => call<null>('set_monitor_rules', { rules });
export const listMonitored = () => call<FeedMessage[]>('list_monitored');
export const clearMentions = () => call<null>('clear_mentions');
export const clearMonitor = () => call<null>('clear_monitor');

// Saved servers and bouncer networks.
export const listServers = () => call<SavedServer[]>('list_servers');
export const connectNetwork = (id: number) => call<null>('connect_network', { id });
export const setNetworkConnect = (id: number, connect: boolean) =>
  call<null>('set_network_connect', { id, connect });
export const addNetwork = (id: number, settings: NetworkSettings, password: PasswordInput | null) =>
  call<null>('add_network', { id, settings, password });
export const changeNetwork = (id: number, settings: NetworkSettings, password: PasswordInput | null) =>
  call<null>('change_network', { id, settings, password });
export const deleteNetwork = (id: number) => call<null>('delete_network', { id, confirmed });
export const addServer = (server: NewServer, details: ServerDetails) =>
  call<number>('add_server', { server, details });
export const updateServer = (id: number, server: NewServer, details: ServerDetails) =>
  call<null>('update_server', { id, server, details });
export const removeServer = (id: number, keepHistory: boolean) =>
  call<{ credentialsDeleted: boolean }>('remove_server', { id, keepHistory, confirmed });
export const listArchivedServers = () => call<SavedServer[]>('list_archived_servers');
export const deleteArchivedServer = (id: number) =>
  call<null>('delete_archived_server', { id, confirmed });
export const pendingCredentialCleanup = () => call<number>('pending_credential_cleanup');
export const retryCredentialCleanup = () => call<number>('retry_credential_cleanup');

// Application and profile.
export const about = () => call<AboutInfo>('about');
export const profileNeedsUpgrade = () => call<boolean>('profile_needs_upgrade');
export const upgradeProfile = () => call<null>('upgrade_profile');
export const quitApp = () => call<null>('quit_app');

// Signing in and saved secrets.
export const savedSignIn = (id: number) => call<SavedSignIn>('saved_sign_in', { id });
export interface ConnectChoices {
  auth: SaslInput | null;
  useSaved: boolean;
  serverPassword: PasswordInput | null;
  useSavedServerPassword: boolean;
  useClientCertificate: boolean;
}
export const connectServer = (id: number, choices: ConnectChoices) =>
  call<null>('connect_server', { id, ...choices });
export const saveClientCertificate = (id: number, certPath: string, keyPath: string | null) =>
  call<null>('save_client_certificate', { id, certPath, keyPath });
export const clearClientCertificate = (id: number) => call<null>('clear_client_certificate', { id });
export const saveServerPassword = (id: number, input: PasswordInput) =>
  call<null>('save_server_password', { id, input });
export const saveNickservPassword = (id: number, input: PasswordInput) =>
  call<null>('save_nickserv_password', { id, input });
export const deleteNickservPassword = (id: number) =>
  call<null>('delete_nickserv_password', { id, confirmed });
export const deleteServerPassword = (id: number) =>
  call<null>('delete_server_password', { id, confirmed });
export const saveSaslCredentials = (id: number, auth: SaslInput) =>
  call<null>('save_sasl_credentials', { id, auth });
export const deleteSaslCredentials = (id: number) =>
  call<null>('delete_sasl_credentials', { id, confirmed });

// Running sessions and the event stream.
export const autoconnect = () => call<AutoconnectOutcome[]>('autoconnect');
export const disconnectServer = (id: number, quit: string | null = null) =>
  call<null>('disconnect_server', { id, quit });
export const subscribeServer = (id: number) =>
  call<ServerSubscription | null>('subscribe_server', { id });
export const nextEvents = (subscription: number) => call<NextEvents>('next_events', { subscription });
export const unsubscribe = (subscription: number) => call<null>('unsubscribe', { subscription });

// Live server commands.
export const joinChannel = (id: number, channel: string, key = '') =>
  call<null>('join_channel', { id, channel, key });
export const partChannel = (id: number, channel: string, reason = '') =>
  call<null>('part_channel', { id, channel, reason });
export const setRealname = (id: number, realname: string) =>
  call<null>('set_realname', { id, realname });
export const sendMessage = (id: number, target: string, text: string) =>
  call<SentMessage>('send_message', { id, target, text });
export const sendMultiline = (id: number, target: string, lines: string[]) =>
  call<SentMessage | null>('send_multiline', { id, target, lines });
export const markRead = (id: number, target: string, time: number) =>
  call<null>('mark_read', { id, target, time });
export const setTyping = (id: number, target: string, state: TypingState) =>
  call<null>('set_typing', { id, target, state });
export const changeNickname = (id: number, nickname: string) =>
  call<null>('change_nickname', { id, nickname });
export const listIgnores = (id: number) => call<IgnoreEntry[]>('list_ignores', { id });
export const addIgnore = (id: number, nick: string, channel = '') =>
  call<null>('add_ignore', { id, nick, channel });
export const removeIgnore = (id: number, nick: string, channel = '') =>
  call<null>('remove_ignore', { id, nick, channel });
export const setTopic = (id: number, channel: string, topic: string | null) =>
  call<null>('set_topic', { id, channel, topic });
export const setMode = (id: number, target: string, change: string) =>
  call<null>('set_mode', { id, target, change });
export const kickMember = (id: number, channel: string, nickname: string, reason = '') =>
  call<null>('kick_member', { id, channel, nickname, reason });
export const whois = (id: number, nickname: string) => call<null>('whois', { id, nickname });
export const requestChannelList = (id: number, force: boolean) =>
  call<null>('request_channel_list', { id, force });
export const searchChannelList = (id: number, query: string) =>
  call<ChannelListPage>('search_channel_list', { id, query });
export const sendNotice = (id: number, target: string, text: string) =>
  call<null>('send_notice', { id, target, text });
export const sendCtcp = (id: number, target: string, command: string, params = '') =>
  call<null>('send_ctcp', { id, target, command, params });
export const sendRaw = (id: number, line: string) => call<null>('send_raw', { id, line });

// Conversations, history and drafts.
export const listBuffers = (id: number) => call<string[]>('list_buffers', { id });
export const setBufferClosed = (id: number, buffer: string, closed: boolean) =>
  call<null>('set_buffer_closed', { id, buffer, closed });
export const loadHistory = (id: number, buffer: string) =>
  call<HistoryMessage[]>('load_history', { id, buffer });
export const loadHistoryAfter = (id: number, buffer: string, after: number) =>
  call<HistoryMessage[]>('load_history_after', { id, buffer, after });
export const loadDraft = (id: number, buffer: string) =>
  call<string | null>('load_draft', { id, buffer });
export const saveDraft = (id: number, buffer: string, text: string) =>
  call<null>('save_draft', { id, buffer, text });
export const historySettings = () => call<HistorySettings>('history_settings');
export const setHistoryEnabled = (enabled: boolean) =>
  call<null>('set_history_enabled', { enabled });
export const setRetention = (days: number | null) => call<null>('set_retention', { days, confirmed });
export const clearHistory = () => call<ClearedMessages>('clear_history', { confirmed });
export const clearBuffer = (id: number, buffer: string) =>
  call<ClearedMessages>('clear_buffer', { id, buffer, confirmed });
export const listBackups = () => call<BackupFile[]>('list_backups');
export const deleteBackups = (names: string[]) =>
  call<DeletedBackups>('delete_backups', { names, confirmed });
