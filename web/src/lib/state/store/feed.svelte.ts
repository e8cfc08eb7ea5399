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
  lines = $state<BufferLine[]>([]);
  loaded = $state(false);
  #pending: BufferLine[] | null = null;

  constructor(
    private readonly app: FeedOwner,
    private readonly source: FeedSource,
  ) {}

  add(serverId: number, line: BufferLine): void {
    const withOrigin = { ...line, origin: { serverId, server: this.app.serverName(serverId) } };
    this.#offer(withOrigin);
  }

  #offer(line: BufferLine): void {
    if (this.#pending) {
      this.#pending.push(line);
      return;
    }
    if (!this.loaded) return;
    const serverId = line.origin?.serverId;
    if (
      line.id !== null &&
      this.lines.some((l) => l.id === line.id && l.origin?.serverId === serverId)
    ) {
      return;
    }
    this.lines.push(line);
  }

  async load(): Promise<void> {
    this.loaded = false;
    const pending: BufferLine[] = [];
    this.#pending = pending;
    try {
      const rows = await this.source.list();
      this.lines = rows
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
        }));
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
    for (const line of this.lines) if (hit(line)) line.text = deletedText;
    for (const line of this.#pending ?? []) if (hit(line)) line.text = deletedText;
  }

  async clear(): Promise<void> {
    try {
      await this.source.clear();
      this.lines = [];
    } catch (e) {
      this.app.error = errorText(e);
    }
  }
}

export function createFeed(app: FeedOwner, source: FeedSource): Feed {
  return new FeedState(app, source);
}
