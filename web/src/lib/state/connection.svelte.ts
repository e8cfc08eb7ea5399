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
import { foldName } from './names';
import type { TypingTable } from './typing';

export interface LineOrigin {
  serverId: number;
  server: string;
}

export interface BufferLine {
  id: number | null;
  sender: string;
  target: string;
  text: string;
  at: number;
  sent: boolean;
  msgid?: string | null;
  origin?: LineOrigin;
}

export interface RetryInfo {
  reason: string;
  attempt: number;
  at: number | null;
}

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
  casemapping = $state('rfc1459');
  nickname = $state('');
  clientCertificateTls12 = $state(false);
  channel = $state('');
  channels = $state<string[]>([]);
  hidden = $state<string[]>([]);
  unread = $state<string[]>([]);
  mentions = $state<string[]>([]);
  readSent = $state<Record<string, number>>({});
  cleared = $state<Record<string, number>>({});
  joined = $state<string[]>([]);
  rooms = $state<ChannelState[]>([]);
  modeLists = $state<Record<string, ModeListEntry[]>>({});
  prefixes = $state<PrefixMode[]>([]);
  mute = $state<MuteMode | null>(null);
  modeSupport = $state<ModeSupport>(defaultModeSupport());
  oper = $state(false);
  serverVersion = $state('');
  drafts = $state<Record<string, string>>({});
  loaded = $state<Record<string, boolean>>({});
  loading = $state<Record<string, boolean>>({});
  error = $state('');
  typing = $state<TypingTable>({});
  pendingChannel = $state('');
  pendingPart = $state('');
  closeConfirm = $state('');
  sending = $state(false);

  // Lines are never capped, so whether a stored id is already shown is
  // answered by this index rather than by a scan of every line.
  #lines = $state<BufferLine[]>([]);
  #ids = new Set<number>();

  get lines(): readonly BufferLine[] {
    return this.#lines;
  }

  /** The lines of each buffer, keyed by folded target, derived once per change. */
  readonly byBuffer = $derived.by(() => {
    const groups = new Map<string, BufferLine[]>();
    for (const line of this.#lines) {
      const key = foldName(line.target, this.casemapping);
      let group = groups.get(key);
      if (!group) groups.set(key, (group = []));
      group.push(line);
    }
    return groups;
  });

  hasLineId(id: number): boolean {
    return this.#ids.has(id);
  }

  /** Whether a line with this stored id may still enter the view. */
  admits(id: number | null, target: string, clearedThroughId: number): boolean {
    if (id === null) return true;
    if (id <= clearedThroughId) return false;
    const mark = this.cleared[foldName(target, this.casemapping)];
    if (mark !== undefined && id <= mark) return false;
    return !this.#ids.has(id);
  }

  /** Appends a line unless its stored id is cleared or already shown. */
  addLine(line: BufferLine, clearedThroughId: number): boolean {
    if (!this.admits(line.id, line.target, clearedThroughId)) return false;
    this.#lines.push(line);
    if (line.id !== null) this.#ids.add(line.id);
    return true;
  }

  /** Puts saved lines (oldest first) in front of every line of the view. */
  prependLines(lines: BufferLine[]): void {
    const fresh = lines.filter((l) => l.id === null || !this.#ids.has(l.id));
    for (const l of fresh) if (l.id !== null) this.#ids.add(l.id);
    if (fresh.length > 0) this.#lines.unshift(...fresh);
  }

  /**
   * Puts one saved line before the first line with a greater stored id, or
   * at the end; lines without an id keep their places.
   */
  insertById(line: BufferLine & { id: number }): void {
    if (this.#ids.has(line.id)) return;
    const index = this.#lines.findIndex((l) => l.id !== null && l.id > line.id);
    if (index < 0) this.#lines.push(line);
    else this.#lines.splice(index, 0, line);
    this.#ids.add(line.id);
  }

  /** Keeps only the lines the predicate accepts. */
  retainLines(keep: (line: BufferLine) => boolean): void {
    const kept = this.#lines.filter(keep);
    if (kept.length === this.#lines.length) return;
    this.#lines = kept;
    this.#ids = new Set(kept.flatMap((l) => (l.id === null ? [] : [l.id])));
  }

  /** Replaces the text of every line the predicate selects. */
  rewriteLines(select: (line: BufferLine) => boolean, text: string): void {
    for (const line of this.#lines) if (select(line)) line.text = text;
  }

  /** Empties what a session's end makes stale. */
  resetSession(): void {
    this.joined = [];
    this.rooms = [];
    this.modeLists = {};
    this.pendingChannel = '';
    this.pendingPart = '';
    this.typing = {};
  }

  roomOf(channel: string): ChannelState | undefined {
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
