// The Mentions and Channel Monitor feeds: saved matches listed by the native
// side each time a feed is opened, plus the live lines offered meanwhile.
import { errorText } from '$lib/bridge/shell_bridge';
import type { BufferLine } from '../model/lines';
import type { FeedSource } from './hooks';

export const deletedText = 'message deleted';

export interface Feed {
  readonly lines: readonly BufferLine[];
  readonly loaded: boolean;
  add(serverId: number, line: BufferLine): void;
  load(): Promise<void>;
  redact(serverId: number, storedId: number | null, msgid: string | null): void;
  clear(): Promise<void>;
}

/** What a feed reads of the state that owns it. */
export interface FeedOwner {
  serverName(id: number): string;
  error: string;
}

class FeedState implements Feed {
  #lines = $state<BufferLine[]>([]);
  loaded = $state(false);
  #pending: BufferLine[] | null = null;
  // Stored ids held, by server: a live line is checked against these rather
  // than against every line the feed holds, which may be tens of thousands.
  #held = new Map<number, Set<number>>();

  constructor(
    private readonly app: FeedOwner,
    private readonly source: FeedSource,
  ) {}

  get lines(): readonly BufferLine[] {
    return this.#lines;
  }

  #replace(lines: BufferLine[]): void {
    this.#held.clear();
    for (const line of lines) this.#hold(line);
    this.#lines = lines;
  }

  #hold(line: BufferLine): void {
    if (line.id === null) return;
    const serverId = line.origin?.serverId ?? -1;
    let ids = this.#held.get(serverId);
    if (!ids) this.#held.set(serverId, (ids = new Set()));
    ids.add(line.id);
  }

  #holds(line: BufferLine): boolean {
    return line.id !== null && (this.#held.get(line.origin?.serverId ?? -1)?.has(line.id) ?? false);
  }

  add(serverId: number, line: BufferLine): void {
    const withOrigin = { ...line, origin: { serverId, server: this.app.serverName(serverId) } };
    this.#offer(withOrigin);
  }

  #offer(line: BufferLine): void {
    if (this.#pending) {
      this.#pending.push(line);
      return;
    }
    if (!this.loaded || this.#holds(line)) return;
    this.#hold(line);
    this.#lines.push(line);
  }

  async load(): Promise<void> {
    this.loaded = false;
    const pending: BufferLine[] = [];
    this.#pending = pending;
    try {
      const rows = await this.source.list();
      this.#replace(
        rows
          .slice()
          .reverse()
          .map((row) => ({
            id: row.id,
            sender: row.sender,
            target: row.buffer,
            text: row.text,
            at: row.createdAt * 1000,
            sent: false,
            origin: { serverId: row.serverId, server: this.app.serverName(row.serverId) },
          })),
      );
      this.loaded = true;
    } catch (e) {
      this.app.error = errorText(e);
    }
    if (this.#pending === pending) {
      this.#pending = null;
      for (const line of pending) this.#offer(line);
    }
  }

  redact(serverId: number, storedId: number | null, msgid: string | null): void {
    const hit = (l: BufferLine) =>
      l.origin?.serverId === serverId &&
      ((storedId !== null && l.id === storedId) ||
        (msgid !== null && l.msgid !== undefined && l.msgid === msgid));
    for (const line of this.#lines) if (hit(line)) line.text = deletedText;
    for (const line of this.#pending ?? []) if (hit(line)) line.text = deletedText;
  }

  async clear(): Promise<void> {
    try {
      await this.source.clear();
      this.#replace([]);
    } catch (e) {
      this.app.error = errorText(e);
    }
  }
}

export function createFeed(app: FeedOwner, source: FeedSource): Feed {
  return new FeedState(app, source);
}
