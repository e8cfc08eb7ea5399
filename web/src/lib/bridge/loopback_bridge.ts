import {
  decodeAnswer,
  listenThroughShell,
  type ShellBridge,
  type Unlisten,
} from './shell_bridge';

export const tokenHeader = 'X-Vorn-Token';

/**
 * The browser test transport of `vorn --serve`: the same commands as POSTs
 * to /api/command/<command> on the loopback origin, each carrying the
 * per-run token the page was opened with.
 */
export class LoopbackBridge implements ShellBridge {
  constructor(
    private readonly token: string,
    private readonly fetcher: typeof fetch = fetch.bind(globalThis),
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
    return listenThroughShell(this.invoke.bind(this), window, event, handler);
  }
}

/**
 * Takes the token out of the page's address (?token=...) and removes it from
 * the visible URL, so it does not linger in history or get copied along.
 */
export function takeLoopbackToken(location: Location, history: History): string | null {
  const url = new URL(location.href);
  const token = url.searchParams.get('token');
  if (token === null) return null;
  url.searchParams.delete('token');
  history.replaceState(history.state, '', url.pathname + url.search + url.hash);
  return token;
}
