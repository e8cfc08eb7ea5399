// The interface's view of one server: what the event stream reports about
// its session, plus the conversations, lines and marks the page keeps.
import type {
  ChannelState,
  HistoryMessage,
  ModeListEntry,
  ModeSupport,
  MuteMode,
  PrefixMode,
  SessionStatus,
} from '$lib/bridge/types';
import type { BufferLine, RetryInfo } from '../model/lines';
import { LineStore, type BufferLines } from './line_store.svelte';
import { foldName, statusBuffer } from '../model/names';
import { FoldedNames, KeySet } from '../model/name_lists.svelte';
import type { MemberTally } from '../model/member_list';
import { Room } from './room.svelte';
import type { TypingTable } from '../model/typing';

export type { BufferLine, LineOrigin, RetryInfo } from '../model/lines';

export const defaultModeSupport = (): ModeSupport => ({
  lists: 'beI',
  argumentAlways: 'k',
  argumentWhenSet: 'l',
  flags: 'imnpst',
  perLine: 3,
});

export class ConnectionView {
  status = $state<SessionStatus>('disconnected');
  retry = $state<RetryInfo | null>(null);
  started = $state(false);
  /** Generation counter of the following loop: raised to end the current loop. */
  view = $state(0);
  #casemapping = $state('rfc1459');
  nickname = $state('');
  clientCertificateTls12 = $state(false);
  channel = $state('');
  /** The conversation marks, each key folded as it was stored. */
  readonly unreadKeys = new KeySet();
  readonly mentionKeys = new KeySet();
  /** The conversations the user closed in this run. */
  readonly hiddenKeys = new KeySet();
  /** The conversations listed, private ones included. */
  readonly conversations = new FoldedNames(
    (name) => foldName(name, this.#casemapping),
    (key) => {
      this.unreadKeys.watch(key);
      this.mentionKeys.watch(key);
    },
  );
  readonly joinedChannels = new FoldedNames((name) => foldName(name, this.#casemapping));
  readSent = $state<Record<string, number>>({});
  cleared = $state<Record<string, number>>({});
  #rooms = $state.raw<Room[]>([]);
  #tally: MemberTally = { held: 0 };
  modeLists = $state<Record<string, ModeListEntry[]>>({});
  prefixes = $state<PrefixMode[]>([]);
  mute = $state<MuteMode | null>(null);
  modeSupport = $state<ModeSupport>(defaultModeSupport());
  oper = $state(false);
  serverVersion = $state('');
  drafts = $state<Record<string, string>>({});
  loaded = $state<Record<string, boolean>>({});
  loading = $state<Record<string, boolean>>({});
  /**
   * Per folded conversation not loaded yet, the smallest stored id of its
   * saved lines that a hand-over did not carry: opening it brings every
   * saved line from there.
   */
  readonly savedFrom = new Map<string, number>();
  error = $state('');
  typing = $state<TypingTable>({});
  pendingChannel = $state('');
  /** Where the user was (`placeShown`) when they asked to join `pendingChannel`. */
  pendingChannelFrom = '';
  /** Counts the joins asked for, so that a timer ends only its own. */
  joinRequests = 0;
  pendingPart = $state('');
  closeConfirm = $state('');
  sending = $state(false);
  /** Whether the page trails this server's events: full polls came, the last within a moment. */
  trailing = $state(false);

  // Lines are never capped: the store keeps each buffer's lines and the id
  // index up to date line by line, so no update scans every line.
  #store = new LineStore((target) => foldName(target, this.#casemapping));

  constructor() {
    this.unreadKeys.watch(statusBuffer);
  }

  /** The server's casemapping; a change groups the held lines and names again under it. */
  get casemapping(): string {
    return this.#casemapping;
  }

  set casemapping(value: string) {
    if (value === this.#casemapping) return;
    this.#casemapping = value;
    this.#store.regroup();
    for (const room of this.#rooms) room.members.refold();
    this.conversations.refold();
    this.joinedChannels.refold();
  }

  get channels(): readonly string[] {
    return this.conversations.names;
  }

  set channels(names: readonly string[]) {
    this.conversations.replace(names);
  }

  get joined(): readonly string[] {
    return this.joinedChannels.names;
  }

  set joined(names: readonly string[]) {
    this.joinedChannels.replace(names);
  }

  get unread(): readonly string[] {
    return this.unreadKeys.keys;
  }

  set unread(keys: readonly string[]) {
    this.unreadKeys.replace(keys);
  }

  get mentions(): readonly string[] {
    return this.mentionKeys.keys;
  }

  set mentions(keys: readonly string[]) {
    this.mentionKeys.replace(keys);
  }

  get hidden(): readonly string[] {
    return this.hiddenKeys.keys;
  }

  set hidden(keys: readonly string[]) {
    this.hiddenKeys.replace(keys);
  }

  /** Per joined channel, its room. */
  get rooms(): readonly Room[] {
    return this.#rooms;
  }

  /** The rooms become copies of these channel records. */
  setRooms(records: readonly ChannelState[]): void {
    for (const room of this.#rooms) room.members.detach();
    this.#tally = { held: 0 };
    this.#rooms = records.map((r) => this.#newRoom(r));
  }

  /** Appends an empty room for the channel. */
  addRoom(channel: string): Room {
    const room = this.#newRoom({ name: channel, topic: '', members: [], modes: [] });
    this.#rooms = [...this.#rooms, room];
    return room;
  }

  /** Removes the room of the channel, when there is one. */
  removeRoom(channel: string): void {
    const key = foldName(channel, this.casemapping);
    const gone = this.#rooms.filter((r) => foldName(r.name, this.casemapping) === key);
    if (gone.length === 0) return;
    for (const room of gone) room.members.detach();
    this.#rooms = this.#rooms.filter((r) => !gone.includes(r));
  }

  /** How many members all the rooms hold together. */
  get membersHeld(): number {
    return this.#tally.held;
  }

  #newRoom(record: ChannelState): Room {
    return new Room(record, (name) => foldName(name, this.#casemapping), this.#tally);
  }

  get lines(): readonly BufferLine[] {
    return this.#store.lines;
  }

  /** A buffer's lines in the order shown, or nothing while it has none. */
  bufferLines(buffer: string): BufferLines | undefined {
    return this.#store.buffer(foldName(buffer, this.#casemapping));
  }

  hasLineId(id: number): boolean {
    return this.#store.has(id);
  }

  /** The greatest stored id of a line this view has held, 0 when none. */
  get newestLineId(): number {
    return this.#store.newestId;
  }

  /** Whether a line with this stored id may still enter the view. */
  admits(id: number | null, target: string, clearedThroughId: number): boolean {
    if (id === null) return true;
    if (id <= clearedThroughId) return false;
    const mark = this.cleared[foldName(target, this.casemapping)];
    if (mark !== undefined && id <= mark) return false;
    return !this.#store.has(id);
  }

  /**
   * Adds a line unless its stored id is cleared or already shown: in its
   * place by that id among its conversation's lines, however it came.
   */
  addLine(line: BufferLine, clearedThroughId: number): boolean {
    if (!this.admits(line.id, line.target, clearedThroughId)) return false;
    this.#store.add(line);
    return true;
  }

  /** Adds saved lines, each in its place by stored id, leaving out those already held. */
  insertById(...lines: (BufferLine & { id: number })[]): void {
    const fresh = new Map<number, BufferLine & { id: number }>();
    for (const l of lines) if (!this.#store.has(l.id) && !fresh.has(l.id)) fresh.set(l.id, l);
    this.#store.insertById([...fresh.values()]);
  }

  /** Keeps only the lines the predicate accepts. */
  retainLines(keep: (line: BufferLine) => boolean): void {
    this.#store.retain(keep);
  }

  /** Replaces the text of every line the predicate selects. */
  rewriteLines(select: (line: BufferLine) => boolean, text: string): void {
    this.#store.rewrite(select, text);
  }

  /** Empties what a session's end makes stale. */
  resetSession(): void {
    this.joined = [];
    this.setRooms([]);
    this.modeLists = {};
    this.pendingChannel = '';
    this.pendingPart = '';
    this.typing = {};
  }

  roomOf(channel: string): Room | undefined {
    const key = foldName(channel, this.casemapping);
    return this.rooms.find((r) => foldName(r.name, this.casemapping) === key);
  }
}

export function createConnection(): ConnectionView {
  return new ConnectionView();
}

export function lineFromHistory(
  view: ConnectionView,
  savedNickname: string,
  buffer: string,
  row: HistoryMessage,
): BufferLine & { id: number } {
  const own = view.nickname || savedNickname;
  return {
    id: row.id,
    sender: row.sender,
    target: buffer,
    text: row.text,
    at: row.createdAt * 1000,
    sent: own !== '' && foldName(own, view.casemapping) === foldName(row.sender, view.casemapping),
  };
}

/** The newest time of a line from someone else in the buffer, 0 when none. */
export function newestForeignTime(view: ConnectionView, buffer: string): number {
  return view.bufferLines(buffer)?.newestForeign ?? 0;
}
