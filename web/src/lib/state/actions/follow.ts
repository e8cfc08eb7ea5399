// One following loop per running server: a subscription with a snapshot of
// the session's state, then an endless long poll whose envelopes go to the
// event application. A generation counter on the view ends superseded loops.
import * as commands from '$lib/bridge/commands';
import { errorText } from '$lib/bridge/shell_bridge';
import type { MissedLines, NextEvents, SessionEvent, SessionState } from '$lib/bridge/types';
import type { AppState } from '../store/app.svelte';
import { foldName, statusBuffer } from '../model/names';
import type { BufferLine, ConnectionView } from '../store/connection.svelte';
import {
  applyNetworkListing,
  bouncerAnswerMissedText,
  failBouncerRequests,
} from '../apply/bouncer';
import {
  applyEnvelope,
  type Asked,
  bringLine,
  bringMissedEvent,
  clock,
  listAgain,
  markConversation,
  nicknameFailedText,
  storageFailedText,
} from '../apply/events';
import {
  addSavedNames,
  bringSavedAfter,
  insertSaved,
  loadShownFeed,
  noteSavedStart,
  unhideBuffer,
} from './conversations';

export const resyncReloadedText =
  'This view fell behind and was reloaded from saved history. Messages that were not saved are missing.';
export const resyncFailedText =
  'This view fell behind and saved history could not be reloaded. Restart vorn to see it.';
export const historyLoadFailedText = 'Could not load saved history.';
/** The words for missed messages that the program gave up without notifying them. */
export const unnotifiedText = (count: number) =>
  count === 1 ? '1 missed message was not notified.' : `${count} missed messages were not notified.`;

/** How many handed-over lines are applied between two chances for the page to draw and answer; tests change it. */
export const handOverPace = { step: 250 };

/**
 * Lets the page draw and take clicks and keys before the next step. A
 * message, not a timer: nested timers wait at least 4 ms each, which over
 * a hand-over's many steps adds up to a pause of its own.
 */
const nextTurn = () =>
  new Promise<void>((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });

/**
 * How long the sidebar waits after a hand-over for the first poll, and then
 * for the live notifications it brought to be sent, so that a live line is
 * notified before the sidebar is drawn; far shorter than that drawing.
 */
const liveCatchUpMs = 100;

/** The most envelopes one poll answers. */
const pollEnvelopes = 256;
/** How long after the last full poll the page still counts as trailing. */
export const trailingHoldMs = 1000;

// A burst comes as full polls with now and then one that is not; the lists
// then draw seldom, so the page counts as trailing from a full poll until no
// full one has come for a while, not only until the next poll that is not.
class TrailingMark {
  readonly #view: ConnectionView;
  #timer: ReturnType<typeof setTimeout> | null = null;

  constructor(view: ConnectionView) {
    this.#view = view;
  }

  poll(envelopes: number): void {
    if (envelopes < pollEnvelopes) return;
    this.#cancel();
    this.#view.trailing = true;
    this.#timer = setTimeout(() => this.end(), trailingHoldMs);
  }

  end(): void {
    this.#cancel();
    this.#view.trailing = false;
  }

  #cancel(): void {
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = null;
  }
}

function markDisconnected(view: ConnectionView): void {
  view.status = 'disconnected';
  view.started = false;
  view.joined = [];
  view.setRooms([]);
  view.modeLists = {};
}

export async function followServer(app: AppState, id: number, view: ConnectionView): Promise<void> {
  const generation = ++view.view;
  const current = () =>
    !app.stopped && app.connections.get(id) === view && view.view === generation;
  let lastRevision = 0;
  let resync = false;
  // The nickname refusal of the current registration this loop has told, so
  // that one is told once whether its event or a snapshot brings it.
  let toldRefusal: string | null = null;
  // The newest stored id of a line this loop applied from an event.
  let appliedThrough = 0;
  const trailing = new TrailingMark(view);
  // The sidebar is drawn once for a hand-over and the saved conversations
  // the reload then lists, not at every step of them.
  let sidebarHeld = false;
  const drawSidebar = () => {
    if (sidebarHeld) view.conversations.release();
    sidebarHeld = false;
  };
  try {
    for (;;) {
      drawSidebar();
      // Taken before any missed line joins the view: the reload brings each
      // loaded conversation's lines stored after these.
      const held = heldThrough(view, appliedThrough);
      const answer = await commands.subscribeServer(id);
      if (!current()) {
        if (answer) commands.unsubscribe(answer.subscription).catch(() => {});
        return;
      }
      if (answer === null) {
        // A connection that was being started and never got a session ends
        // here too, or it would read "connecting" for ever.
        if (view.started || view.status === 'connecting') {
          markDisconnected(view);
          view.retry = null;
        }
        return;
      }
      app.subscriptionIds.set(id, answer.subscription);
      const state = answer.snapshot.state;
      // The snapshot forgets the part and the join the user asked for; a
      // handed-over departure from that channel still closes its
      // conversation, and a handed-over join of it still opens it.
      const asked: Asked = {
        pendingPart: view.pendingPart,
        pendingChannel: view.pendingChannel,
        pendingChannelFrom: view.pendingChannelFrom,
      };
      applySnapshot(id, view, state);
      if (state.status === 'disconnected') app.hooks.disconnectChildren(id);
      // The bouncer may have listed its networks before this subscription;
      // the snapshot stands in for the event this loop never saw.
      if (state.bouncerNetworks !== null) applyNetworkListing(app, id, state.bouncerNetworks);
      if (state.untrustedCertificate && !resync) {
        app.ui.certificate = { serverId: id, ...state.untrustedCertificate };
      }
      let told: string | null = null;
      // Conversations whose first load the hand-over started bring their own
      // saved lines; in steps, that load may already have ended.
      let loading = new Set<string>();
      if (answer.missed) {
        const loadedBefore = new Set(Object.keys(view.loaded).filter((key) => view.loaded[key]));
        // Lines given up may have been entries of the feed on screen, which
        // then reads them from the profile as showing it does.
        if (answer.missed.dropped > 0) loadShownFeed(app);
        view.conversations.hold();
        sidebarHeld = true;
        const brought = await bringMissed(app, id, view, answer.missed, asked, current);
        if (brought === null) return;
        appliedThrough = Math.max(appliedThrough, brought.newest);
        told = brought.told;
        loading = new Set(
          [...Object.keys(view.loading), ...Object.keys(view.loaded)].filter((key) => !loadedBefore.has(key)),
        );
      }
      // A join handed over cleared what the view told before it, as live.
      if (told === '') view.error = '';
      // Likewise a nickname refused before the welcome, which changes nothing
      // else: its event may have come to this loop, or with the hand-over,
      // which then tells it, or have been given up.
      const refusal = state.nicknameRefusal ? nicknameFailedText(state.nicknameRefusal) : null;
      const untold = refusal !== null && refusal !== toldRefusal ? refusal : null;
      toldRefusal = refusal;
      // Each resync is told anew, even when its sentence is the one already
      // shown (the user may have closed that toast).
      if (resync) view.error = '';
      const reloaded = await reloadSavedHistory(app, id, view, held, loading);
      if (!current()) return;
      // All reach the user through the view's one error, in this order. A
      // session that ended told why after anything handed over, as its
      // event would have live.
      const ended = state.status === 'disconnected' && state.reason ? state.reason : null;
      const unnotified = answer.missed?.unnotified ?? 0;
      const said = [
        ended ?? (told || null) ?? untold,
        resync ? (reloaded ? resyncReloadedText : resyncFailedText) : reloaded ? null : historyLoadFailedText,
        unnotified > 0 ? unnotifiedText(unnotified) : null,
      ].filter((text) => text !== null);
      if (said.length > 0) view.error = said.join('\n');
      lastRevision = answer.snapshot.revision;

      let poll = nextPoll(answer.subscription);
      // Drawing thousands of conversations takes the page seconds. What came
      // live meanwhile is applied, and its notifications sent, before that,
      // when the program answers at once, as it does with envelopes waiting.
      if (sidebarHeld && !(await settledWithin(poll, liveCatchUpMs))) drawSidebar();
      if (!current()) return;
      for (;;) {
        const next = await poll;
        if (!current()) return;
        if (next.type === 'events') trailing.poll(next.events.length);
        else trailing.end();
        if (next.type === 'closed') {
          if (app.subscriptionIds.get(id) === answer.subscription) app.subscriptionIds.delete(id);
          return;
        }
        if (next.type === 'resync') {
          failBouncerRequests(app, id, bouncerAnswerMissedText);
          resync = true;
          break;
        }
        // The next batch is asked for before this one is applied, so that the
        // program gathers it meanwhile and no envelope waits on the page's work.
        poll = nextPoll(answer.subscription);
        for (const envelope of next.events) {
          if (envelope.revision <= lastRevision) continue;
          lastRevision = envelope.revision;
          applyEnvelope(app, id, view, envelope);
          if (!current()) return;
          if (envelope.storedId !== null) appliedThrough = Math.max(appliedThrough, envelope.storedId);
          toldRefusal = refusalAfter(envelope.event, toldRefusal);
        }
        if (sidebarHeld) {
          // A notification facility that hangs holds neither the sidebar nor the loop.
          await settledWithin(app.hooks.liveNotificationsTaken(), liveCatchUpMs);
          if (!current()) return;
          drawSidebar();
        }
      }
    }
  } catch (e) {
    trailing.end();
    if (!current()) return;
    view.status = 'disconnected';
    view.started = false;
    view.error = errorText(e);
  } finally {
    drawSidebar();
  }
}

/** The refusal told after an event: its own, none once the registration it belonged to is over. */
function refusalAfter(event: SessionEvent, told: string | null): string | null {
  switch (event.type) {
    case 'nicknameFailed':
      return nicknameFailedText(event);
    case 'connected':
    case 'connectionLost':
    case 'reconnecting':
    case 'disconnected':
      return null;
    default:
      return told;
  }
}

/**
 * Through which stored id each loaded conversation is whole: its newest held
 * line, or, when it holds none, the newest line this loop applied (0 when
 * none, and then the reload takes the newest saved page).
 */
function heldThrough(view: ConnectionView, appliedThrough: number): Map<string, number> {
  const held = new Map<string, number>();
  for (const [key, loaded] of Object.entries(view.loaded)) {
    if (loaded) held.set(key, appliedThrough);
  }
  for (const line of view.lines) {
    if (line.id === null) continue;
    const key = foldName(line.target, view.casemapping);
    const through = held.get(key);
    if (through !== undefined && line.id > through) held.set(key, line.id);
  }
  return held;
}

/**
 * Puts what the page did not receive through what live events do, in the
 * order published: a line as a live line, another event through its live
 * handler or, where the snapshot already holds what it changed, only its
 * word to the user. Then the conversations the program named only are
 * listed, shown again and marked, with no notification. A line that was not
 * saved marks and notifies but is not shown, as the reload's sentence says.
 * Thousands of lines are brought in short steps, between which the page
 * draws and answers; it stops once the view is no longer `current`.
 * Gives the newest stored id and the last error a line or event told (the
 * empty text when a join cleared those before it), or null when it stopped.
 */
async function bringMissed(
  app: AppState,
  id: number,
  view: ConnectionView,
  missed: MissedLines,
  asked: Asked,
  current: () => boolean,
): Promise<{ newest: number; told: string | null } | null> {
  let newest = 0;
  let told: string | null = null;
  let next = 0;
  let brought = 0;
  // Only the end of a step awaits: an await at every line would let the
  // page draw after each one.
  const endOfStep = () => ++brought % handOverPace.step === 0;
  const stillCurrentAfterTurn = async () => {
    await nextTurn();
    return current();
  };
  const eventsBefore = (revision: number) => {
    for (; next < missed.events.length && missed.events[next].revision < revision; next++) {
      told = bringMissedEvent(app, id, view, missed.events[next], asked) ?? told;
    }
  };
  // A conversation opened between two steps loads its saved lines from the
  // start named here, so every start is noted before the first line comes.
  for (const { buffer, start } of missed.buffers) noteSavedStart(view, buffer, start);
  for (const m of missed.lines) {
    if (endOfStep() && !(await stillCurrentAfterTurn())) return null;
    eventsBefore(m.revision);
    const line: BufferLine = {
      id: m.storedId,
      sender: m.sender,
      target: m.buffer,
      text: m.text,
      at: m.time ?? clock.now(),
      sent: m.own,
      msgid: m.msgid,
    };
    const news = {
      direct: m.direct,
      mentioned: m.mentioned,
      replayed: m.replayed,
      monitored: m.monitored,
      handedOver: true,
    };
    bringLine(app, id, view, line, news, m.storedId !== null);
    if (m.storageFailed) told = storageFailedText;
    if (m.storedId !== null) newest = Math.max(newest, m.storedId);
  }
  eventsBefore(Number.POSITIVE_INFINITY);
  for (const { buffer, unread, mentioned } of missed.buffers) {
    if (endOfStep() && !(await stillCurrentAfterTurn())) return null;
    listAgain(view, buffer);
    markConversation(app, id, view, buffer, { unread, mentioned });
  }
  return { newest, told };
}

/** Whether the promise is settled, either way, within `ms`. */
function settledWithin(promise: Promise<unknown>, ms: number): Promise<boolean> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<boolean>((resolve) => (timer = setTimeout(() => resolve(false), ms)));
  return Promise.race([promise.then(() => true, () => true), late]).finally(() => clearTimeout(timer));
}

/** A poll whose failure only the loop that awaits it reports: a loop that ends first leaves it. */
function nextPoll(subscription: number): Promise<NextEvents> {
  const poll = commands.nextEvents(subscription);
  poll.catch(() => {});
  return poll;
}

export function applySnapshot(
  id: number,
  view: ConnectionView,
  state: SessionState,
): void {
  view.clientCertificateTls12 = state.clientCertificateTls12;
  view.status = state.status;
  view.started = state.status !== 'disconnected';
  view.nickname = state.nickname;
  view.casemapping = state.casemapping;
  view.retry =
    state.status === 'reconnecting' ? { reason: state.reason ?? '', attempt: 0, at: null } : null;
  view.joined = [...state.joined];
  view.prefixes = state.prefixes.map((p) => ({ ...p }));
  view.mute = state.mute ? { ...state.mute } : null;
  view.modeSupport = { ...state.modeSupport };
  view.oper = state.oper;
  view.serverVersion = state.serverVersion;
  view.setRooms(state.channels);
  view.modeLists = {};
  view.pendingChannel = '';
  view.pendingPart = '';
  view.typing = {};
  for (const channel of state.joined) {
    unhideBuffer(id, view, channel);
    view.conversations.append(channel);
  }
  if (state.status === 'disconnected' && state.reason) view.error = state.reason;
}

/**
 * Reloads the saved history of the loaded conversations at a subscription:
 * every line stored after the one through which a conversation was whole
 * (`held`), a page at a time, however many; the newest saved page of one
 * that held none. Those whose first load runs (`loading`) bring their own.
 * Lines only join the view here: what they mark and notify came with the
 * subscription. Gives whether it could.
 */
export async function reloadSavedHistory(
  app: AppState,
  id: number,
  view: ConnectionView,
  held: ReadonlyMap<string, number>,
  loading: ReadonlySet<string> = new Set(),
): Promise<boolean> {
  try {
    addSavedNames(view, await commands.listBuffers(id));
    for (const buffer of [statusBuffer, ...view.channels]) {
      const key = foldName(buffer, view.casemapping);
      if (view.loaded[key] !== true || loading.has(key)) continue;
      const after = held.get(key) ?? 0;
      if (after === 0) insertSaved(app, id, view, buffer, await commands.loadHistory(id, buffer));
      else await bringSavedAfter(app, id, view, buffer, after);
    }
    return true;
  } catch {
    return false;
  }
}

export async function disconnect(app: AppState, id: number, quit = ''): Promise<void> {
  app.hooks.disconnectChildren(id);
  const view = app.connections.get(id);
  if (view) view.view++;
  try {
    await commands.disconnectServer(id, view?.status === 'connected' ? quit : null);
    const still = app.connections.get(id);
    if (still) {
      dropSubscription(app, id);
      markDisconnected(still);
      still.retry = null;
      still.pendingChannel = '';
      still.pendingPart = '';
    }
  } catch (e) {
    app.error = errorText(e);
    if (view && app.connections.get(id) === view) void followServer(app, id, view);
  }
}

export function dropSubscription(app: AppState, id: number): void {
  const subscription = app.subscriptionIds.get(id);
  app.subscriptionIds.delete(id);
  if (subscription !== undefined) commands.unsubscribe(subscription).catch(() => {});
}
