import {
  decodeAnswer,
  listenThroughShell,
  type ShellBridge,
  type Unlisten,
} from './shell_bridge';

/**
 * The window's transport: every command is a POST of its JSON arguments to
 * ipc://localhost/<command> on the program's own scheme. Answers are JSON
 * texts, never script source.
 */
export class IpcBridge implements ShellBridge {
  constructor(private readonly fetcher: typeof fetch = fetch.bind(globalThis)) {}

  async invoke<T>(command: string, args: Record<string, unknown>): Promise<T> {
    const response = await this.fetcher(`ipc://localhost/${encodeURIComponent(command)}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(args),
    });
    return decodeAnswer<T>(response);
  }

  async listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten> {
    return listenThroughShell(this.invoke.bind(this), window, event, handler);
  }
}
