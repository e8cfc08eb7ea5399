import { CommandError, type ShellBridge, type Unlisten } from '$lib/bridge/shell_bridge';

/** One command the page invoked on the fake, waiting for the test's answer. */
export interface FakeCall {
  command: string;
  args: Record<string, unknown>;
  reply(value: unknown): void;
  fail(sentence: string): void;
}

type Args = { [key: string]: any }; // eslint-disable-line @typescript-eslint/no-explicit-any
type Responder = (args: Args) => unknown;

/**
 * In-memory transport for unit tests. Each invocation waits until the test
 * releases it (`take(...).reply(...)`), unless an automatic answer was set
 * for its command with `answer`. Every invocation is logged in `log`.
 */
export class FakeBridge implements ShellBridge {
  readonly log: { command: string; args: Record<string, unknown> }[] = [];
  private readonly queue: FakeCall[] = [];
  private readonly responders = new Map<string, Responder>();
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();

  /** Answers every later call of the command at once (a thrown error fails it). */
  answer(command: string, responder: Responder): this;
  answer(command: string, value: unknown): this;
  answer(command: string, responder: unknown): this {
    this.responders.set(
      command,
      typeof responder === 'function' ? (responder as Responder) : () => responder,
    );
    return this;
  }

  invoke<T>(command: string, args: Record<string, unknown>): Promise<T> {
    this.log.push({ command, args });
    return new Promise<T>((resolve, reject) => {
      const call: FakeCall = {
        command,
        args,
        reply: (value) => resolve(value as T),
        fail: (sentence) => reject(new CommandError(sentence)),
      };
      const responder = this.responders.get(command);
      if (!responder) {
        this.queue.push(call);
        return;
      }
      try {
        call.reply(responder(args));
      } catch (e) {
        call.fail(e instanceof Error ? e.message : String(e));
      }
    });
  }

  async listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten> {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(handler);
    return () => set.delete(handler);
  }

  emit(event: string, payload: unknown = null): void {
    for (const handler of this.listeners.get(event) ?? []) handler(payload);
  }

  /** The calls still waiting for an answer, oldest first. */
  pending(command?: string): FakeCall[] {
    return this.queue.filter((c) => command === undefined || c.command === command);
  }

  /** Takes the oldest waiting call (of the command, when given); throws when none waits. */
  take(command?: string): FakeCall {
    const index = this.queue.findIndex((c) => command === undefined || c.command === command);
    if (index < 0) {
      const waiting = this.queue.map((c) => c.command).join(', ') || 'nothing';
      throw new Error(`no pending ${command ?? 'call'} (waiting: ${waiting})`);
    }
    return this.queue.splice(index, 1)[0];
  }

  calls(command: string): Record<string, unknown>[] {
    return this.log.filter((c) => c.command === command).map((c) => c.args);
  }
}

/** Lets every promise chain that can advance do so. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 20; i++) await new Promise<void>((r) => setTimeout(r, 0));
}
