// Brings one envelope of a followed server's event stream into its view. The
// interface composes no line of its own here: every shown line comes from a
// message event; the texts composed here are the server's error texts.
import type { EventEnvelope, EventOf, NicknameRefusal, SessionEvent } from '$lib/bridge/types';
import type { AppState } from '../store/app.svelte';
import {
  applyNetworkListing,
  bouncerDisconnectedText,
  failBouncerRequests,
  trackBouncerNetworks,
  settleBouncerAnswer,
} from './bouncer';
import { newestForeignTime, type BufferLine, type ConnectionView } from '../store/connection.svelte';
import { deletedText } from '../store/feed.svelte';
import { placeShown } from '../store/main_view';
import { foldName, statusBuffer, systemSender } from '../model/names';
import { channelMemberLimit, serverMemberLimit } from '../model/member_bounds';
import type { MemberChange } from '../model/member_list';
import { clearTyping, updateTyping } from '../model/typing';
import { collectWhois } from './whois_collection';

export const storageFailedText =
  'A message could not be saved locally. It is only available in this session.';

/** The server's error for a refused nickname, from the event or a snapshot. */
export const nicknameFailedText = (refusal: NicknameRefusal) => `${refusal.nickname}: ${refusal.reason}`;

/** The events whose only word to the user is the view's error. */
type ToldKind = 'nicknameFailed' | 'joinFailed' | 'partFailed' | 'left' | 'kicked' | 'serverError';

/** What each of them tells, whether it comes live or handed over after the page fell behind. */
const toldTexts: { [K in ToldKind]: (e: EventOf<K>) => string } = {
  nicknameFailed: nicknameFailedText,
  joinFailed: (e) => `${e.channel}: ${e.reason}`,
  partFailed: (e) => `${e.channel}: ${e.reason}`,
  left: (e) => `You left ${e.channel}.`,
  kicked: (e) =>
    e.reason !== ''
      ? `You were kicked from ${e.channel} by ${e.by} (${e.reason}).`
      : `You were kicked from ${e.channel} by ${e.by}.`,
  serverError: (e) => (e.context !== '' ? `${e.context}: ${e.text}` : e.text),
};

/** The clock the event application reads; tests replace it. */
export const clock = { now: () => Date.now() };

interface Context {
  app: AppState;
  id: number;
  view: ConnectionView;
  envelope: EventEnvelope;
}

type Handlers = { [K in SessionEvent['type']]?: (c: Context, e: EventOf<K>) => void };

export function applyEnvelope(
  app: AppState,
  id: number,
  view: ConnectionView,
  envelope: EventEnvelope,
): void {
  if (envelope.storageFailed) view.error = storageFailedText;
  const event = envelope.event;
  const handler = handlers[event.type] as ((c: Context, e: SessionEvent) => void) | undefined;
  handler?.({ app, id, view, envelope }, event);
}

const fold = (view: ConnectionView, name: string) => foldName(name, view.casemapping);

function dropBanLists(view: ConnectionView, channel: string): void {
  for (const mode of 'beI') {
    delete view.modeLists[`${fold(view, channel)} ${mode}`];
  }
}

/** Ends the part the user asked for (`asked`, the view's own unless given) when it is of this channel. */
function clearPendingPart(view: ConnectionView, channel: string, asked: { pendingPart: string } = view): boolean {
  if (asked.pendingPart === '' || fold(view, asked.pendingPart) !== fold(view, channel)) return false;
  asked.pendingPart = '';
  return true;
}

export function renameMember(view: ConnectionView, oldName: string, newName: string): void {
  for (const room of view.rooms) room.members.rename(oldName, newName);
}

/** The buffer of a private event is its sender; of any other, its target. */
function bufferOf(view: ConnectionView, sender: string, target: string): string {
  const toMe = view.nickname !== '' && fold(view, target) === fold(view, view.nickname);
  return toMe && sender !== '' && sender !== systemSender ? sender : target;
}

function sessionEnded(c: Context): void {
  c.view.clientCertificateTls12 = false;
  c.view.oper = false;
  c.view.resetSession();
}

const handlers: Handlers = {
  connected: ({ view }) => {
    view.status = 'connected';
    view.retry = null;
  },
  clientCertificateTls12: ({ view }) => {
    view.clientCertificateTls12 = true;
  },
  untrustedCertificate: ({ app, id }, e) => {
    app.ui.certificate = { serverId: id, fingerprint: e.fingerprint, reason: e.reason };
  },
  reconnecting: (c, e) => {
    const { app, id, view } = c;
    app.now = clock.now();
    sessionEnded(c);
    view.status = 'reconnecting';
    view.retry = { reason: e.reason, attempt: e.attempt, at: app.now + e.delaySeconds * 1000 };
    failBouncerRequests(app, id, bouncerDisconnectedText);
  },
  disconnected: (c, e) => {
    const { app, id, view } = c;
    app.hooks.disconnectChildren(id);
    failBouncerRequests(app, id, bouncerDisconnectedText);
    sessionEnded(c);
    view.status = 'disconnected';
    view.retry = null;
    view.started = false;
    view.error = e.reason;
  },
  casemapping: ({ view }, e) => {
    view.casemapping = e.mapping;
  },
  support: ({ view }, e) => {
    view.prefixes = e.prefixes.map((p) => ({ ...p }));
    view.mute = e.mute ? { ...e.mute } : null;
    view.modeSupport = { ...e.modes };
  },
  serverVersion: ({ view }, e) => {
    view.serverVersion = e.version;
  },
  oper: ({ view }, e) => {
    view.oper = e.oper;
  },
  nicknameChanged: ({ view }, e) => {
    if (view.nickname !== '') renameMember(view, view.nickname, e.nickname);
    view.nickname = e.nickname;
  },
  nicknameFailed: ({ view }, e) => {
    view.error = toldTexts.nicknameFailed(e);
  },
  message: (c, e) => applyMessage(c, e),
  typing: ({ view }, e) => {
    const buffer = bufferOf(view, e.sender, e.target);
    updateTyping(view.typing, fold(view, buffer), fold(view, e.sender), e.sender, e.state, clock.now());
  },
  redacted: ({ app, id, view, envelope }, e) => {
    const storedId = envelope.storedId;
    view.rewriteLines(
      (l) => (storedId !== null && l.id === storedId) || (l.msgid != null && l.msgid === e.msgid),
      deletedText,
    );
    app.mentionFeed.redact(id, storedId, e.msgid);
    app.monitorFeed.redact(id, storedId, e.msgid);
  },
  readMarker: ({ view }, e) => {
    if (e.time === null) return;
    const key = fold(view, e.target);
    view.readSent[key] = Math.max(view.readSent[key] ?? 0, e.time);
    if (e.time >= newestForeignTime(view, e.target)) {
      view.unreadKeys.delete(key);
      view.mentionKeys.delete(key);
    }
  },
  joined: ({ app, id, view }, e) => {
    app.hooks.unhideBuffer(id, view, e.channel);
    const listed = view.conversations.find(e.channel);
    view.conversations.append(e.channel);
    view.joinedChannels.append(e.channel);
    if (!view.roomOf(e.channel)) view.addRoom(e.channel);
    const activate =
      view.pendingChannel !== '' && fold(view, view.pendingChannel) === fold(view, e.channel);
    app.hooks.openBuffer(id, view, listed ?? e.channel, activate);
    view.pendingChannel = '';
    view.error = '';
  },
  joinFailed: ({ view }, e) => {
    view.pendingChannel = '';
    view.error = toldTexts.joinFailed(e);
  },
  partFailed: ({ view }, e) => {
    view.removeRoom(e.channel);
    clearPendingPart(view, e.channel);
    view.joinedChannels.remove(e.channel);
    view.error = toldTexts.partFailed(e);
  },
  left: ({ app, id, view }, e) => {
    view.removeRoom(e.channel);
    dropBanLists(view, e.channel);
    view.joinedChannels.remove(e.channel);
    if (clearPendingPart(view, e.channel)) app.hooks.closeBuffer(id, view, e.channel);
    view.error = toldTexts.left(e);
  },
  kicked: ({ view }, e) => {
    view.removeRoom(e.channel);
    dropBanLists(view, e.channel);
    view.joinedChannels.remove(e.channel);
    clearPendingPart(view, e.channel);
    view.error = toldTexts.kicked(e);
  },
  members: ({ view }, e) => {
    const room = view.roomOf(e.channel);
    if (!room) return;
    const list = e.members.map((m) => {
      const before = room.members.find(m.nickname);
      if (!before) return m;
      const merged = { ...m, away: before.away, account: before.account, bot: m.bot || before.bot };
      if (!m.host) {
        merged.user = before.user;
        merged.host = before.host;
      }
      return merged;
    });
    room.members.replace(list);
  },
  memberJoined: ({ view }, e) => {
    const room = view.roomOf(e.channel);
    if (!room || room.members.size >= channelMemberLimit) return;
    if (view.membersHeld >= serverMemberLimit) return;
    room.members.add(e.member);
  },
  memberUpdates: ({ view }, e) => {
    for (const update of e.updates) {
      const change: MemberChange = {};
      if (update.user !== null) change.user = update.user;
      if (update.host !== null) change.host = update.host;
      if (update.away !== null) change.away = update.away;
      if (update.bot !== null) change.bot = update.bot;
      if (update.account !== null) change.account = update.account;
      for (const room of view.rooms) room.members.update(update.nickname, change);
    }
  },
  memberLeft: ({ view }, e) => memberGone(view, e.channel, e.nickname),
  memberKicked: ({ view }, e) => memberGone(view, e.channel, e.nickname),
  memberQuit: ({ view }, e) => {
    clearTyping(view.typing, fold(view, e.nickname));
    for (const room of view.rooms) room.members.remove(e.nickname);
  },
  memberRenamed: ({ view }, e) => {
    clearTyping(view.typing, fold(view, e.nickname));
    renameMember(view, e.nickname, e.newNickname);
  },
  memberMode: ({ view }, e) => {
    view.roomOf(e.channel)?.members.setMode(e.nickname, e.mode, e.granted);
  },
  topic: ({ view }, e) => {
    const room = view.roomOf(e.channel);
    if (room) room.topic = e.topic;
  },
  channelModes: ({ view }, e) => {
    const room = view.roomOf(e.channel);
    if (room) room.modes = e.modes.map((m) => ({ ...m }));
  },
  modeList: ({ view }, e) => {
    view.modeLists[`${fold(view, e.channel)} ${e.mode}`] = e.entries.map((x) => ({ ...x }));
  },
  modeListChanged: ({ view }, e) => {
    const key = `${fold(view, e.channel)} ${e.mode}`;
    const list = view.modeLists[key];
    if (!list) return;
    const mask = fold(view, e.mask);
    const kept = list.filter((x) => fold(view, x.mask) !== mask);
    if (e.added) kept.push({ mask: e.mask, setBy: e.by, setAt: Math.floor(clock.now() / 1000) });
    view.modeLists[key] = kept;
  },
  whois: ({ app, id }, e) => collectWhois(app, id, e.nickname, e.code, e.params),
  serverError: ({ view }, e) => {
    view.error = toldTexts.serverError(e);
  },
  bouncerNetworks: ({ app, id }, e) => applyNetworkListing(app, id, e.networks),
  bouncerNetworkChanged: ({ app, id }, e) => {
    trackBouncerNetworks(app, id, e);
    app.hooks.refreshNetworks(id, false);
  },
  bouncerNetworkRemoved: ({ app, id }, e) => {
    trackBouncerNetworks(app, id, e);
    app.hooks.refreshNetworks(id, false);
  },
  bouncerBound: ({ app, id }) => {
    app.networkAttributes.delete(id);
    app.hooks.refreshNetworks(id, false);
  },
  bouncerAnswer: ({ app, id }, e) => settleBouncerAnswer(app, id, e),
};

function memberGone(view: ConnectionView, channel: string, nickname: string): void {
  const room = view.roomOf(channel);
  room?.members.remove(nickname);
  clearTyping(view.typing, fold(view, nickname), fold(view, channel));
}

function applyMessage(c: Context, e: EventOf<'message'>): void {
  const { app, id, view, envelope } = c;
  const line = {
    id: envelope.storedId,
    sender: e.sender,
    target: bufferOf(view, e.sender, e.target),
    text: e.text,
    at: e.time ?? clock.now(),
    sent: view.nickname !== '' && fold(view, e.sender) === fold(view, view.nickname),
    msgid: e.msgid,
  };
  const direct = view.nickname !== '' && fold(view, e.target) === fold(view, view.nickname);
  bringLine(app, id, view, line, {
    direct,
    mentioned: envelope.mentioned,
    replayed: e.replayed,
    monitored: envelope.monitored,
  });
}

/**
 * Everything a line does when it reaches the page: the monitor feed, its
 * conversation listed and shown again, the line itself (unless `shown` is
 * false), the marks and the notification. A live message and one the page
 * missed while it trailed go through here alike. `line.target` is its buffer.
 */
export function bringLine(
  app: AppState,
  id: number,
  view: ConnectionView,
  line: BufferLine,
  news: LineNews & { monitored: boolean },
  shown = true,
): void {
  const buffer = line.target;
  if (news.monitored) app.monitorFeed.add(id, { ...line, sent: false });
  listAgain(view, buffer);
  clearTyping(view.typing, fold(view, line.sender), fold(view, buffer));
  if (shown) view.addLine(line, app.clearedThroughId);
  markLine(app, id, view, line, news);
}

/**
 * How a line came: to the user alone, mentioning the user, replayed from the
 * server's history, handed over at a subscription rather than live.
 */
export interface LineNews {
  direct: boolean;
  mentioned: boolean;
  replayed: boolean;
  handedOver?: boolean;
}

/** Lists a conversation a line reached, shown again if the user had closed it. */
export function listAgain(view: ConnectionView, buffer: string): void {
  if (buffer === statusBuffer) return;
  view.hiddenKeys.delete(fold(view, buffer));
  view.conversations.append(buffer);
}

/** Whether the centre shows the buffer now. */
function onScreen(app: AppState, id: number, view: ConnectionView, buffer: string): boolean {
  if (app.selectedId !== id) return false;
  if (buffer === statusBuffer) return app.view === 'status';
  return app.view === 'buffer' && fold(view, view.channel) === fold(view, buffer);
}

interface Marks {
  unread: boolean;
  mentioned: boolean;
}

/**
 * The marks lines leave on their conversation: unread unless the user is
 * looking at it, mentioned in any case (the server's own conversation takes
 * no mention mark).
 */
export function markConversation(
  app: AppState,
  id: number,
  view: ConnectionView,
  buffer: string,
  marks: Marks,
): void {
  mark(view, buffer, onScreen(app, id, view, buffer), marks);
}

function mark(view: ConnectionView, buffer: string, shown: boolean, marks: Marks): void {
  if (marks.unread && !shown) view.unreadKeys.add(fold(view, buffer));
  if (marks.mentioned && buffer !== statusBuffer) view.mentionKeys.add(fold(view, buffer));
}

/**
 * What a line that the page has not shown before does to the unread and
 * mention marks, the mentions feed and the notifications: the same for a
 * line that comes live and for one the page missed and finds in saved
 * history. `line.target` is its buffer.
 */
export function markLine(app: AppState, id: number, view: ConnectionView, line: BufferLine, news: LineNews): void {
  const buffer = line.target;
  if (buffer === statusBuffer) {
    markConversation(app, id, view, buffer, { unread: true, mentioned: false });
    return;
  }
  if (line.sender === systemSender || line.sent) return;
  const shown = onScreen(app, id, view, buffer);
  const { direct } = news;
  const mentioned = !direct && news.mentioned;
  if (!news.replayed) {
    app.hooks.notify({
      kind: direct ? 'direct' : mentioned ? 'mention' : 'channel',
      onScreen: shown && app.hooks.hasFocus(),
      sender: line.sender,
      target: buffer,
      text: line.text,
      // Looked up only for a notification that is shown, not for every line of a flood.
      get server() {
        return app.serverName(id);
      },
    }, news.handedOver ? 'handOver' : 'live');
  }
  mark(view, buffer, shown, { unread: true, mentioned: direct || mentioned });
  if (mentioned) app.mentionFeed.add(id, { ...line, sent: false });
}

/** What the user had asked for, as the view held it before a snapshot cleared it. */
export interface Asked {
  pendingPart: string;
  pendingChannel: string;
  /** Where the user was when they asked for `pendingChannel`. */
  pendingChannelFrom: string;
}

/**
 * Brings an event the page did not receive, handed over at a subscription
 * whose snapshot already holds the session as the event left it: a read
 * marker or a redaction acts as live; the others only tell the user, and a
 * part the user asked for (`asked`) closes its conversation unless the
 * snapshot has the channel joined again; a join clears what came before it
 * and may open the channel the user asked for.
 * Gives what it tells the user, as the view's error: the empty text when it
 * clears what came before, null when it changes nothing.
 */
export function bringMissedEvent(
  app: AppState,
  id: number,
  view: ConnectionView,
  envelope: EventEnvelope,
  asked: Asked,
): string | null {
  const event = envelope.event;
  const told = envelope.storageFailed ? storageFailedText : null;
  switch (event.type) {
    case 'readMarker':
    case 'redacted': {
      const handler = handlers[event.type] as (c: Context, e: SessionEvent) => void;
      handler({ app, id, view, envelope }, event);
      return told;
    }
    case 'nicknameFailed':
      return toldTexts.nicknameFailed(event);
    case 'joinFailed':
      return toldTexts.joinFailed(event);
    case 'serverError':
      return toldTexts.serverError(event);
    case 'partFailed':
      clearPendingPart(view, event.channel, asked);
      return toldTexts.partFailed(event);
    case 'kicked':
      clearPendingPart(view, event.channel, asked);
      return toldTexts.kicked(event);
    case 'left':
      if (clearPendingPart(view, event.channel, asked) && !view.joinedChannels.has(event.channel)) {
        app.hooks.closeBuffer(id, view, event.channel);
      }
      return toldTexts.left(event);
    case 'joined':
      bringMissedJoin(app, id, view, event.channel, asked);
      return '';
    default:
      return told;
  }
}

/**
 * A join handed over, whose channel the snapshot already lists, unhides and
 * holds joined or not: only the join the user asked for is opened, selected
 * and loaded as live, and only while the snapshot still holds the channel
 * (not left or kicked from since) and the user has not gone elsewhere since
 * asking, so that a join answered while the page trailed takes no view from
 * them. A join nobody asked for loads nothing here.
 */
function bringMissedJoin(app: AppState, id: number, view: ConnectionView, channel: string, asked: Asked): void {
  if (asked.pendingChannel === '' || fold(view, asked.pendingChannel) !== fold(view, channel)) return;
  asked.pendingChannel = '';
  if (!view.joinedChannels.has(channel)) return;
  if (placeShown(app, view) !== asked.pendingChannelFrom) return;
  app.hooks.openBuffer(id, view, view.conversations.find(channel) ?? channel, true);
}
