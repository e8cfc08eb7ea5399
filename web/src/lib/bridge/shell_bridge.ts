// The one door between the page and the native program. Every command and
// every shell event passes through a ShellBridge; which transport carries it
// (the window's ipc: scheme, the loopback test bridge, or the in-memory fake
// of the unit tests) is chosen once at start.

/** A command's failure: its message is the native side's user sentence. */
export class CommandError extends Error {
  constructor(sentence: string) {
    super(sentence);
    this.name = 'CommandError';
  }
}

export type Unlisten = () => void;

export interface ShellBridge {
  /** Runs a named command with one JSON object of named arguments. */
  invoke<T>(command: string, args: Record<string, unknown>): Promise<T>;
  /** Registers a handler for a shell event; resolves once registered. */
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
}

/** The sentence to show for any failure of a command or of the page itself. */
export function errorText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (typeof failure === 'string') return failure;
  try {
    return JSON.stringify(failure);
  } catch {
    return String(failure);
  }
}

/**
 * Turns a command's HTTP-style answer into its result or its sentence. The
 * native side answers a success with the JSON result and a failure with the
 * sentence as a JSON string.
 */
export async function decodeAnswer<T>(response: Response): Promise<T> {
  const body = await response.text();
  if (response.ok) return (body === '' ? null : JSON.parse(body)) as T;
  let sentence = body;
  try {
    const parsed: unknown = JSON.parse(body);
    if (typeof parsed === 'string') sentence = parsed;
  } catch {
    // A non-JSON failure body is shown as it came.
  }
  throw new CommandError(sentence || `${response.status} ${response.statusText}`);
}

/**
 * Shell events arrive as this DOM event on the window, whatever the
 * transport; the native side delivers an event only while the page has
 * asked for it with "plugin:event|listen".
 */
export const shellEventName = 'vorn-shell-event';

export interface ShellEventDetail {
  event: string;
  payload: unknown;
}

export async function listenThroughShell(
  invoke: ShellBridge['invoke'],
  target: EventTarget,
  event: string,
  handler: (payload: unknown) => void,
): Promise<Unlisten> {
  await invoke('plugin:event|listen', { event });
  const listener = (e: Event) => {
    const detail = (e as CustomEvent<ShellEventDetail>).detail;
    if (detail && detail.event === event) handler(detail.payload);
  };
  target.addEventListener(shellEventName, listener);
  return () => {
    target.removeEventListener(shellEventName, listener);
    invoke('plugin:event|unlisten', { event }).catch(() => {});
  };
}
