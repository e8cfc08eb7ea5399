// Which server and conversation the centre shows, loading a conversation's
// saved history and draft once, and the unread and mention flags.
import * as commands from '$lib/bridge/commands';
import { errorText } from '$lib/bridge/shell_bridge';
import type { HistoryMessage } from '$lib/bridge/types';
import type { AppState } from '../store/app.svelte';
import type { CentreView, FeedView } from '../model/records';
import {
  lineFromHistory,
  newestForeignTime,
  type BufferLine,
  type ConnectionView,
} from '../store/connection.svelte';
import { dropBufferEntry, foldName, isNickname, removeKey, statusBuffer } from '../model/names';

export const loadConversationsFailed = 'Could not load saved conversations.';
export const loadBufferFailed = 'Could not load saved history or the draft for this conversation.';

/** The most saved lines one history call answers. */
export const historyPage = 1000;

/** Switches the centre, reloading a feed and listing a view as it opens. */
export function showView(app: AppState, view: CentreView): void {
  app.view = view;
  app.centreChanges++;
  loadShownFeed(app);
  if (view === 'mentions' || view === 'monitor' || view === 'channels') {
    if (!app.openViews.includes(view)) app.openViews.push(view as FeedView);
  }
}

/** Loads the feed on screen (if one is) from the profile, as showing it does. */
export function loadShownFeed(app: AppState): void {
  if (app.view === 'mentions') void app.mentionFeed.load();
  if (app.view === 'monitor') void app.monitorFeed.load();
}

/** Appends saved conversation names that are neither hidden nor listed. */
export function addSavedNames(view: ConnectionView, names: readonly string[]): void {
  for (const name of names) {
    if (name === statusBuffer) continue;
    if (view.hiddenKeys.has(foldName(name, view.casemapping))) continue;
    view.conversations.append(name);
  }
}

/**
 * Shows the server, then lists its saved conversations and opens `buffer`
 * (by default its first conversation, when none is open). The listing waits
 * on the program: a conversation, server or view the user chose meanwhile
 * stands, and nothing is opened over it.
 */
export async function selectServer(app: AppState, id: number, buffer?: string): Promise<void> {
  if (app.selectedId !== id) {
    // A confirmation asked about one server must not be answered on another.
    app.removeConfirm = null;
    app.archiveDeleteConfirm = null;
    app.resetSignIn();
  }
  app.selectedId = id;
  const view = app.viewOf(id);
  if (!view.started) view.casemapping = app.savedServer(id)?.casemapping || 'rfc1459';
  showView(app, view.channel !== '' ? 'buffer' : 'status');
  const shown = app.centreChanges;
  void loadBuffer(app, id, view, statusBuffer);
  let listed = false;
  try {
    addSavedNames(view, await commands.listBuffers(id));
    listed = true;
  } catch {
    view.error = loadConversationsFailed;
  }
  if (app.centreChanges !== shown) return;
  if (buffer !== undefined) await openBuffer(app, id, view, buffer, true);
  else if (listed && view.channel === '' && view.channels.length > 0) {
    await openBuffer(app, id, view, view.channels[0], true);
  }
}

export async function selectBuffer(app: AppState, id: number, buffer: string): Promise<void> {
  if (app.selectedId !== id) await selectServer(app, id, buffer);
  else await openBuffer(app, id, app.viewOf(id), buffer, true);
}

export function toggleStatus(app: AppState, id: number): void {
  const view = app.connections.get(id);
  if (app.selectedId === id && app.view === 'status' && view && view.channel !== '') {
    showView(app, 'buffer');
    return;
  }
  if (app.selectedId !== id) void selectServer(app, id);
  // A server selected with no conversation open shows its status already,
  // and opens its first conversation once listed, as selecting it does.
  if (app.view !== 'status') showView(app, 'status');
}

export function openBuffer(
  app: AppState,
  id: number,
  view: ConnectionView,
  buffer: string,
  activate = true,
): Promise<boolean> {
  if (activate || view.channel === '') view.channel = buffer;
  if (activate && app.selectedId === id) showView(app, 'buffer');
  return loadBuffer(app, id, view, buffer);
}

export async function loadBuffer(
  app: AppState,
  id: number,
  view: ConnectionView,
  buffer: string,
): Promise<boolean> {
  const key = foldName(buffer, view.casemapping);
  if (view.loaded[key]) return true;
  if (view.loading[key]) return false;
  view.loading[key] = true;
  // The stored id after which every saved line must come.
  let after = Number.POSITIVE_INFINITY;
  let newestPage: HistoryMessage[];
  try {
    const [rows, draft] = await Promise.all([
      commands.loadHistory(id, buffer),
      commands.loadDraft(id, buffer),
    ]);
    newestPage = rows;
    // Lines that came while the page trailed, or before it subscribed, may
    // already sit here, and a hand-over may have named saved lines it did
    // not carry: every saved line from the oldest of them on belongs here.
    for (const l of view.bufferLines(buffer)?.lines ?? []) if (l.id !== null && l.id < after) after = l.id;
    const start = view.savedFrom.get(key);
    if (start !== undefined) after = Math.min(after, start - 1);
    view.insertById(...savedLines(app, id, view, buffer, rows));
    view.drafts[key] = draft ?? '';
    view.loaded[key] = true;
    view.savedFrom.delete(key);
  } catch {
    view.error = loadBufferFailed;
    return false;
  } finally {
    delete view.loading[key];
  }
  // A short newest page holds every saved line. A full one is the newest by
  // time, which need not hold every line stored after that oldest one (a late
  // catch-up stores older times): those follow, a page at a time, while the
  // conversation is already open.
  if (newestPage.length >= historyPage && after !== Number.POSITIVE_INFINITY) {
    bringSavedAfter(app, id, view, buffer, after).catch(() => {
      view.error = loadBufferFailed;
    });
  }
  return true;
}

/**
 * Notes the smallest stored id of a conversation's saved lines that a
 * hand-over named without carrying them, until the conversation is loaded
 * (a loaded one gets them with the reload).
 */
export function noteSavedStart(view: ConnectionView, buffer: string, start: number | null): void {
  const key = foldName(buffer, view.casemapping);
  if (start === null || view.loaded[key]) return;
  const known = view.savedFrom.get(key);
  if (known === undefined || start < known) view.savedFrom.set(key, start);
}

/** Saved rows of a conversation as its lines, leaving out those held or cleared. */
function savedLines(
  app: AppState,
  id: number,
  view: ConnectionView,
  buffer: string,
  rows: readonly HistoryMessage[],
): (BufferLine & { id: number })[] {
  const saved = app.savedServer(id)?.nickname ?? '';
  return rows
    .filter((row) => view.admits(row.id, buffer, app.clearedThroughId))
    .map((row) => lineFromHistory(view, saved, buffer, row));
}

/** Puts saved rows of a conversation in among its lines by id. */
export function insertSaved(
  app: AppState,
  id: number,
  view: ConnectionView,
  buffer: string,
  rows: readonly HistoryMessage[],
): void {
  view.insertById(...savedLines(app, id, view, buffer, rows));
}

/** Brings a conversation's lines stored after `after`, a page at a time, until a page comes back short. */
export async function bringSavedAfter(
  app: AppState,
  id: number,
  view: ConnectionView,
  buffer: string,
  after: number,
): Promise<void> {
  for (;;) {
    const rows = await commands.loadHistoryAfter(id, buffer, after);
    insertSaved(app, id, view, buffer, rows);
    if (rows.length < historyPage) return;
    after = rows[rows.length - 1].id;
  }
}

export function markSeen(app: AppState, id: number, buffer: string): void {
  const view = app.connections.get(id);
  if (!view) return;
  const key = foldName(buffer, view.casemapping);
  const t = newestForeignTime(view, buffer);
  if (buffer !== statusBuffer && view.status === 'connected' && t > (view.readSent[key] ?? 0)) {
    view.readSent[key] = t;
    commands.markRead(id, buffer, t).catch(() => {});
  }
  view.unreadKeys.delete(key);
  view.mentionKeys.delete(key);
}

export async function clearConversation(app: AppState, id: number, buffer: string): Promise<void> {
  const view = app.connections.get(id);
  if (!view) return;
  try {
    const { throughId } = await commands.clearBuffer(id, buffer);
    const through = throughId ?? 0;
    const key = foldName(buffer, view.casemapping);
    view.cleared[key] = through;
    view.retainLines(
      (l) => foldName(l.target, view.casemapping) !== key || (l.id !== null && l.id > through),
    );
  } catch (e) {
    view.error = errorText(e);
  }
}

export function closeBufferLocally(
  app: AppState,
  id: number,
  view: ConnectionView,
  buffer: string,
): void {
  markSeen(app, id, buffer);
  const { next } = dropBufferEntry(view.channels, view.channel, buffer, view.casemapping);
  view.conversations.remove(buffer);
  view.channel = next;
  view.hiddenKeys.add(foldName(buffer, view.casemapping));
  commands.setBufferClosed(id, buffer, true).catch((e) => (view.error = errorText(e)));
  if (next !== '') void openBuffer(app, id, view, next, true);
  else if (app.selectedId === id) showView(app, 'status');
}

export function unhideBuffer(id: number, view: ConnectionView, buffer: string): void {
  view.hiddenKeys.delete(foldName(buffer, view.casemapping));
  commands.setBufferClosed(id, buffer, false).catch((e) => (view.error = errorText(e)));
}

export async function openConversation(app: AppState, id: number, buffer: string): Promise<void> {
  const view = app.viewOf(id);
  const listed = view.conversations.find(buffer);
  unhideBuffer(id, view, buffer);
  if (!listed) view.conversations.append(buffer);
  if (app.selectedId !== id) await selectServer(app, id, listed ?? buffer);
  else await openBuffer(app, id, view, listed ?? buffer, true);
}

export async function openQuery(app: AppState, id: number, nick: string): Promise<void> {
  if (!app.connections.has(id) || !isNickname(nick)) return;
  await openConversation(app, id, nick);
}

export function closeView(app: AppState, name: FeedView): void {
  removeKey(app.openViews, name);
  if (app.view === name) showView(app, app.connection && app.connection.channel !== '' ? 'buffer' : 'status');
}

/** The clear button of a feed view: empties the feed on screen without asking. */
export function clearFeed(app: AppState): Promise<void> {
  if (app.view === 'mentions') return app.mentionFeed.clear();
  if (app.view === 'monitor') return app.monitorFeed.clear();
  return Promise.resolve();
}
