// One following loop per running server: a subscription with a snapshot of
// the session's state, then an endless long poll whose envelopes go to the
// event application. A generation counter on the view ends superseded loops.
import * as commands from '$lib/bridge/commands';
import { errorText } from '$lib/bridge/shell_bridge';
import type { NextEvents, SessionState } from '$lib/bridge/types';
import type { AppState } from '../store/app.svelte';
import { appendName, foldName, isChannelName, statusBuffer, systemSender } from '../model/names';
import { lineFromHistory, type BufferLine, type ConnectionView } from '../store/connection.svelte';
import {
  applyNetworkListing,
  bouncerAnswerMissedText,
  failBouncerRequests,
} from '../apply/bouncer';
import { applyEnvelope, markLine, nicknameFailedText } from '../apply/events';
import { addSavedNames, unhideBuffer } from './conversations';

export const resyncReloadedText =
  'This view fell behind and was reloaded from saved history. Messages that were not saved are missing.';
export const resyncFailedText =
  'This view fell behind and saved history could not be reloaded. Restart vorn to see it.';
export const historyLoadFailedText = 'Could not load saved history.';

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
  // The newest stored line the page has had of this server: a line stored
  // after it that a reload finds was missed, and marks as a live line would.
  let seenThrough = 0;
  const trailing = new TrailingMark(view);
  try {
    for (;;) {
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
      applySnapshot(id, view, state);
      if (state.status === 'disconnected') app.hooks.disconnectChildren(id);
      // The bouncer may have listed its networks before this subscription;
      // the snapshot stands in for the event this loop never saw.
      if (state.bouncerNetworks !== null) applyNetworkListing(app, id, state.bouncerNetworks);
      if (state.untrustedCertificate && !resync) {
        app.ui.certificate = { serverId: id, ...state.untrustedCertificate };
      }
      // Likewise a nickname refused before the welcome, which changes nothing
      // else; a resync's snapshot holds one this loop has already shown.
      if (state.nicknameRefusal && !resync) view.error = nicknameFailedText(state.nicknameRefusal);
      seenThrough = Math.max(seenThrough, await reloadSavedHistory(app, id, view, resync, seenThrough));
      if (!current()) return;
      lastRevision = answer.snapshot.revision;

      let poll = nextPoll(answer.subscription);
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
          seenThrough = Math.max(seenThrough, view.newestLineId);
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
        }
      }
    }
  } catch (e) {
    trailing.end();
    if (!current()) return;
    view.status = 'disconnected';
    view.started = false;
    view.error = errorText(e);
  }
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
    appendName(view.channels, channel, view.casemapping);
  }
  if (state.status === 'disconnected' && state.reason) view.error = state.reason;
}

/**
 * Reloads the saved history of the loaded conversations. After a resync
 * (`resync`), every conversation's saved lines stored after `seenThrough`
 * that the page never had are lines it missed: they set the marks and raise
 * the notifications a live line would, in loaded conversations and the
 * others alike. Gives the newest stored id it read, 0 when none.
 */
export async function reloadSavedHistory(
  app: AppState,
  id: number,
  view: ConnectionView,
  resync: boolean,
  seenThrough = 0,
): Promise<number> {
  if (resync) view.error = '';
  // Without a line of this server seen, nothing tells a missed line from an old one.
  const findMissed = resync && seenThrough > 0;
  let newest = 0;
  try {
    addSavedNames(view, await commands.listBuffers(id));
    const saved = app.savedServer(id)?.nickname ?? '';
    const missed: BufferLine[] = [];
    for (const buffer of [statusBuffer, ...view.channels]) {
      const loaded = view.loaded[foldName(buffer, view.casemapping)] === true;
      if (!loaded && !findMissed) continue;
      const rows = await commands.loadHistory(id, buffer);
      const fresh = rows
        .filter((row) => row.id > app.clearedThroughId && !view.hasLineId(row.id))
        .map((row) => lineFromHistory(view, saved, buffer, row));
      for (const row of rows) newest = Math.max(newest, row.id);
      if (findMissed) missed.push(...fresh.filter((line) => line.id > seenThrough));
      if (loaded) view.insertById(...fresh);
    }
    if (missed.length > 0) await markMissedLines(app, id, view, missed);
    if (resync) view.error = resyncReloadedText;
  } catch {
    view.error = resync ? resyncFailedText : historyLoadFailedText;
  }
  return newest;
}

async function markMissedLines(app: AppState, id: number, view: ConnectionView, missed: BufferLine[]) {
  // Whether a channel line mentions the user the program decided as it
  // stored the line, by the user's mention rules; its mentions feed keeps
  // that verdict, so the page asks it rather than judge the text again.
  const foreign = (line: BufferLine) => !line.sent && line.sender !== systemSender;
  const mentions = missed.some((line) => foreign(line) && isChannelName(line.target))
    ? new Set((await commands.listMentions()).filter((row) => row.serverId === id).map((row) => row.id))
    : new Set<number>();
  missed.sort((a, b) => (a.id ?? 0) - (b.id ?? 0));
  for (const line of missed) {
    const direct = line.target !== statusBuffer && !isChannelName(line.target);
    markLine(app, id, view, line, { direct, mentioned: line.id !== null && mentions.has(line.id), replayed: false });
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
