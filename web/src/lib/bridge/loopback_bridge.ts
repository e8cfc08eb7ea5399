import {
  decodeAnswer,
  listenThroughShell,
  shellEventName,
  type ShellBridge,
  type ShellEventDetail,
  type Unlisten,
} from './shell_bridge';

export const tokenHeader = 'X-Vorn-Token';

/** Opens the event stream of the loopback origin (EventSource in a browser). */
export type EventStreamOpener = (url: string) => Pick<EventSource, 'onopen' | 'onerror' | 'onmessage'>;

/**
 * The browser test transport of `vorn --serve`: the same commands as POSTs
 * to /api/command/<command> on the loopback origin, each carrying the
 * per-run token the page was opened with. Shell events come over one event
 * stream, opened with the first listener, and are dispatched on the window
 * exactly as the window's transport delivers them.
 */
export class LoopbackBridge implements ShellBridge {
  private events: Promise<void> | null = null;

  constructor(
    private readonly token: string,
    private readonly fetcher: typeof fetch = fetch.bind(globalThis),
    private readonly openEvents: EventStreamOpener = (url) => new EventSource(url),
  ) {}

  async invoke<T>(command: string, args: Record<string, unknown>): Promise<T> {
    const response = await this.fetcher(`/api/command/${encodeURIComponent(command)}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', [tokenHeader]: this.token },
      body: JSON.stringify(args),
    });
    return decodeAnswer<T>(response);
  }

  async listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten> {
    await this.followEvents();
    return listenThroughShell(this.invoke.bind(this), window, event, handler);
  }

  /** Resolves once the stream is open (or has failed: it retries by itself). */
  private followEvents(): Promise<void> {
    this.events ??= new Promise((resolve) => {
      const stream = this.openEvents(`/api/events?token=${encodeURIComponent(this.token)}`);
      stream.onopen = () => resolve();
      stream.onerror = () => resolve();
      stream.onmessage = (message: MessageEvent<string>) => {
        const detail = JSON.parse(message.data) as ShellEventDetail;
        window.dispatchEvent(new CustomEvent(shellEventName, { detail }));
      };
    });
    return this.events;
  }
}

/**
 * The token of the page's address (?token=...). It stays in the address: the
 * bridge serves the page only with it, and since no cookie carries it (a
 * cookie would reach every port of the host), a reload finds it there.
 */
export function loopbackToken(location: Location): string | null {
  return new URL(location.href).searchParams.get('token');
}
