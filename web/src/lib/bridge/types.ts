// The JSON records that cross between the native side and the page, in the
// exact shapes the native side writes them.

export type SessionStatus = 'connecting' | 'connected' | 'reconnecting' | 'disconnected';
export type TypingState = 'active' | 'paused' | 'done';

export interface Member {
  nickname: string;
  modes: string;
  user: string;
  host: string;
  away: boolean;
  bot: boolean;
  account: string | null;
}

export interface MemberUpdate {
  nickname: string;
  user: string | null;
  host: string | null;
  away: boolean | null;
  bot: boolean | null;
  account: string | null;
}

export interface ChannelMode {
  mode: string;
  argument: string | null;
}

export interface ChannelState {
  name: string;
  topic: string;
  members: Member[];
  modes: ChannelMode[];
}

export interface PrefixMode {
  mode: string;
  prefix: string;
}

export interface MuteMode {
  mode: string;
  mask: string;
}

export interface ModeSupport {
  lists: string;
  argumentAlways: string;
  argumentWhenSet: string;
  flags: string;
  perLine: number;
}

export interface ModeListEntry {
  mask: string;
  setBy: string;
  setAt: number | null;
}

export interface BouncerNetwork {
  netid: string;
  attributes: Record<string, string>;
}

export interface UntrustedCertificate {
  fingerprint: string;
  reason: string;
}

export interface NicknameRefusal {
  nickname: string;
  reason: string;
}

export interface SessionState {
  status: SessionStatus;
  generation: number;
  nickname: string;
  joined: string[];
  channels: ChannelState[];
  casemapping: string;
  prefixes: PrefixMode[];
  mute: MuteMode | null;
  modeSupport: ModeSupport;
  oper: boolean;
  serverVersion: string;
  reason: string | null;
  clientCertificateTls12: boolean;
  untrustedCertificate: UntrustedCertificate | null;
  /** A bouncer's networks as its events left them; null until it lists them. */
  bouncerNetworks: BouncerNetwork[] | null;
  /** The last nickname refused before the welcome; null once welcomed or ended. */
  nicknameRefusal: NicknameRefusal | null;
}

export type SessionEvent =
  | { type: 'connected' }
  | { type: 'clientCertificateTls12' }
  | { type: 'untrustedCertificate'; fingerprint: string; reason: string }
  | { type: 'casemapping'; mapping: string }
  | { type: 'nicknameChanged'; nickname: string }
  | { type: 'nicknameFailed'; nickname: string; reason: string }
  | {
      type: 'message';
      sender: string;
      target: string;
      text: string;
      time: number | null;
      msgid: string | null;
      replayed: boolean;
    }
  | { type: 'joined'; channel: string }
  | { type: 'joinFailed'; channel: string; reason: string }
  | { type: 'partFailed'; channel: string; reason: string }
  | { type: 'left'; channel: string }
  | { type: 'members'; channel: string; members: Member[] }
  | { type: 'memberJoined'; channel: string; member: Member }
  | { type: 'memberUpdates'; updates: MemberUpdate[] }
  | { type: 'memberLeft'; channel: string; nickname: string; reason: string }
  | { type: 'memberKicked'; channel: string; nickname: string; by: string; reason: string }
  | { type: 'memberQuit'; nickname: string; reason: string }
  | { type: 'kicked'; channel: string; by: string; reason: string }
  | { type: 'memberRenamed'; nickname: string; newNickname: string }
  | { type: 'memberMode'; channel: string; nickname: string; mode: string; granted: boolean }
  | { type: 'support'; prefixes: PrefixMode[]; mute: MuteMode | null; modes: ModeSupport }
  | { type: 'channelModes'; channel: string; modes: ChannelMode[] }
  | { type: 'modeList'; channel: string; mode: string; entries: ModeListEntry[] }
  | { type: 'modeListChanged'; channel: string; mode: string; mask: string; added: boolean; by: string }
  | { type: 'serverVersion'; version: string }
  | { type: 'oper'; oper: boolean }
  | { type: 'whois'; nickname: string; code: number; params: string[] }
  | { type: 'topic'; channel: string; topic: string }
  | { type: 'redacted'; sender: string; target: string; msgid: string }
  | { type: 'typing'; sender: string; target: string; state: TypingState }
  | { type: 'readMarker'; target: string; time: number | null }
  | { type: 'bouncerNetworks'; networks: BouncerNetwork[] }
  | { type: 'bouncerNetworkChanged'; network: BouncerNetwork }
  | { type: 'bouncerNetworkRemoved'; netid: string }
  | { type: 'bouncerBound'; netid: string }
  | { type: 'bouncerAnswer'; request: string; netid: string; error: string | null }
  | { type: 'serverError'; code: string; context: string; text: string }
  | { type: 'reconnecting'; reason: string; attempt: number; delaySeconds: number }
  | { type: 'disconnected'; reason: string }
  | { type: 'notice' }
  | { type: 'connectionLost' }
  | { type: 'channelMode' };

export type EventKind = SessionEvent['type'];
export type EventOf<K extends EventKind> = Extract<SessionEvent, { type: K }>;

export interface EventEnvelope {
  revision: number;
  event: SessionEvent;
  storedId: number | null;
  storageFailed: boolean;
  mentioned: boolean;
  monitored: boolean;
}

/** A line the program published while this page's queue had overflowed, as the program judged it then. */
export interface MissedLine {
  revision: number;
  storedId: number | null;
  storageFailed: boolean;
  buffer: string;
  sender: string;
  text: string;
  time: number | null;
  msgid: string | null;
  own: boolean;
  direct: boolean;
  mentioned: boolean;
  monitored: boolean;
  replayed: boolean;
}

/** A conversation whose missed lines came only as its name, with the marks they would have set. */
export interface MissedBuffer {
  buffer: string;
  /** A line from someone else that is not a channel system line, not covered by a later read marker. */
  unread: boolean;
  /** A given-up line that was direct or mentioned the user, not covered by a later read marker. */
  mentioned: boolean;
  /**
   * The smallest stored id of this conversation's lines that the hand-over
   * does not carry (given up, or a channel system line kept only as its
   * name); null when none of them was saved.
   */
  start: number | null;
}

export interface MissedLines {
  /** The lines kept whole, oldest first. */
  lines: MissedLine[];
  /**
   * The events the page acts on that neither the snapshot nor saved history
   * carries, and the user's own joins, oldest first; their revisions
   * interleave with the lines'.
   */
  events: EventEnvelope[];
  /** Conversations whose missed lines came only as their name: channel system lines and given-up lines. */
  buffers: MissedBuffer[];
  /** Lines given up beyond the program's bounds, kept only in `buffers`. */
  dropped: number;
  /** Given-up lines that would have raised a notification of kind direct or mention. */
  unnotified: number;
}

export interface ServerSubscription {
  subscription: number;
  snapshot: { revision: number; state: SessionState };
  /**
   * What the page did not receive: at a core's first subscription everything
   * applied before it, later what an overflow lost; null when nothing overflowed.
   */
  missed: MissedLines | null;
}

export type NextEvents =
  | { type: 'events'; events: EventEnvelope[] }
  | { type: 'resync' }
  | { type: 'closed' };

export interface AutoconnectOutcome {
  id: number;
  error: string | null;
}

export interface ProxySettings {
  kind: 'none' | 'tor' | 'socks5' | 'http';
  host: string;
  port: number;
  username: string;
}

export interface TrustedRoot {
  der: string;
  sha256: string;
}

export interface ServerDetails {
  altNicknames: string[];
  username: string;
  realname: string;
  autojoin: string[];
  onConnect: string[];
  regain: boolean;
  trustedRoots: TrustedRoot[];
  trustedCertificates: string[];
  proxy: ProxySettings | null;
  websocket: string | null;
}

export interface SavedServer {
  id: number;
  name: string;
  host: string;
  port: number;
  nickname: string;
  tls: boolean;
  autoconnect: boolean;
  clientCertPath: string | null;
  clientKeyPath: string | null;
  casemapping: string;
  details: ServerDetails;
  parentId: number | null;
  netid: string | null;
}

export interface NewServer {
  name: string;
  host: string;
  port: number;
  nickname: string;
  tls: boolean;
  autoconnect: boolean;
}

export interface NetworkSettings {
  name: string;
  host: string;
  port: number | null;
  tls: boolean;
  nickname: string;
  username: string;
  realname: string;
}

export interface GeneralSettings {
  showJoin: boolean;
  showPart: boolean;
  showQuit: boolean;
  showKick: boolean;
  showNickChange: boolean;
  replyVersion: boolean;
  replyTime: boolean;
  replyPing: boolean;
  replySource: boolean;
  keepRunning: boolean;
  notifyDirect: boolean;
  notifyMentions: boolean;
  notifyChannel: boolean;
  notifyContent: boolean;
  notifySound: boolean;
  sendTyping: boolean;
  checkUpdates: boolean;
}

export interface GeneralSettingsReply {
  settings: GeneralSettings;
  error: string | null;
  trayMissing: boolean;
  updatesSupported: boolean;
}

export interface Criterion {
  users: string[];
  channels: string[];
  server: string;
}

export interface Inclusivities {
  channels: string[];
  servers: string[];
  criteria: Criterion[];
}

export interface NicknameRule {
  include: Inclusivities;
  exclude: Inclusivities;
  caseInsensitive: boolean;
}

export interface WordRule {
  words: string[];
  caseInsensitive: boolean;
  include: Inclusivities;
  exclude: Inclusivities;
}

export interface MentionRules {
  nickname: NicknameRule;
  matches: WordRule[];
}

export interface MonitorRules {
  include: Inclusivities;
  exclude: Inclusivities;
}

export interface FeedMessage {
  id: number;
  serverId: number;
  buffer: string;
  sender: string;
  text: string;
  createdAt: number;
}

export interface IgnoreEntry {
  nick: string;
  channel: string;
}

export interface HistoryMessage {
  id: number;
  sender: string;
  text: string;
  createdAt: number;
}

export interface ClearedMessages {
  count: number;
  throughId: number | null;
}

export interface HistorySettings {
  enabled: boolean;
  retentionDays: number | null;
  cleanupConfirmed: boolean;
}

export interface BackupFile {
  name: string;
  kind: 'backup' | 'failed';
  bytes: number;
}

export interface DeletedBackups {
  deleted: string[];
  failed: string[];
}

export interface AboutInfo {
  version: string;
  platform: string;
  arch: string;
}

export interface SavedSignIn {
  sasl: boolean;
  serverPassword: boolean;
  clientCertificate: boolean;
}

export interface PasswordInput {
  password: string;
}

export interface SaslInput {
  username: string;
  password: string;
}

/** stored id or null, storage failed, the nickname sent as, echo expected */
export type SentMessage = [number | null, boolean, string, boolean];

export interface ChannelListEntry {
  channel: string;
  users: number;
  topic: string;
}

export interface ChannelListPage {
  entries: ChannelListEntry[];
  total: number;
  status: 'idle' | 'requested' | 'receiving' | 'updated';
  stalled: boolean;
  supportsList: boolean;
  connected: boolean;
  updatedSecondsAgo: number | null;
}
