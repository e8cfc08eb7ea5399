import { describe, expect, it, vi } from 'vitest';
import { IpcBridge } from './ipc_bridge';
import { LoopbackBridge, loopbackToken } from './loopback_bridge';
import { CommandError, decodeAnswer, errorText } from './shell_bridge';
import { FakeBridge } from '$lib/test_support/fake_bridge';
import * as commands from './commands';

const answer = (status: number, body: string) => new Response(body, { status });

describe('transports', () => {
  it('the window posts JSON arguments to ipc://localhost/<command>', async () => {
    const fetcher = vi.fn(async () => answer(200, '{"subscription":3}'));
    const result = await new IpcBridge(fetcher as unknown as typeof fetch).invoke('next_events', { subscription: 3 });
    expect(result).toEqual({ subscription: 3 });
    expect(fetcher).toHaveBeenCalledWith('ipc://localhost/next_events', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: '{"subscription":3}',
    });
  });

  it('the loopback bridge sends the token with every command', async () => {
    const fetcher = vi.fn(async () => answer(200, 'null'));
    await new LoopbackBridge('abc', fetcher as unknown as typeof fetch).invoke('about', {});
    expect(fetcher).toHaveBeenCalledWith('/api/command/about', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Vorn-Token': 'abc' },
      body: '{}',
    });
  });

  it.each([
    [answer(400, '"Server not found."'), 'Server not found.'],
    [answer(500, 'plain failure'), 'plain failure'],
    [answer(403, ''), '403 '],
  ])('a failure answer rejects with its sentence', async (response, sentence) => {
    await expect(decodeAnswer(response)).rejects.toEqual(new CommandError(sentence));
  });

  it('an empty success body is null', async () => {
    expect(await decodeAnswer(answer(200, ''))).toBeNull();
  });

  it('the loopback bridge opens one event stream and hands its events to the window', async () => {
    const target = new EventTarget();
    vi.stubGlobal('window', target);
    try {
      const opened: string[] = [];
      const stream: Record<string, ((e?: unknown) => void) | null> = {};
      const bridge = new LoopbackBridge(
        'a b',
        vi.fn(async () => answer(200, 'null')) as unknown as typeof fetch,
        (url) => {
          opened.push(url);
          queueMicrotask(() => stream.onopen?.());
          return stream as unknown as EventSource;
        },
      );
      const seen: unknown[] = [];
      await bridge.listen('quit-requested', (p) => seen.push(p));
      await bridge.listen('close-requested', () => seen.push('close'));
      stream.onmessage?.({ data: '{"event":"quit-requested","payload":null}' });
      stream.onmessage?.({ data: '{"event":"close-requested","payload":null}' });
      expect(opened).toEqual(['/api/events?token=a%20b']);
      expect(seen).toEqual([null, 'close']);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('reads the token from the address, where a reload finds it again', () => {
    expect(loopbackToken({ href: 'http://127.0.0.1:4000/?token=t0k&x=1#h' } as Location)).toBe('t0k');
    expect(loopbackToken({ href: 'http://127.0.0.1:4000/' } as Location)).toBeNull();
  });

  it('errorText gives the sentence of any failure', () => {
    expect([errorText(new CommandError('a')), errorText('b'), errorText({ c: 1 })]).toEqual(['a', 'b', '{"c":1}']);
  });
});

describe('command bindings', () => {
  it('send the fixed values: confirmed destructive commands, empty optional texts, null quit', async () => {
    const fake = new FakeBridge();
    commands.setBridge(fake);
    for (const c of ['remove_server', 'join_channel', 'disconnect_server', 'clear_buffer', 'connect_server']) {
      fake.answer(c, null);
    }
    await commands.removeServer(4, true);
    await commands.joinChannel(4, '#a');
    await commands.disconnectServer(4);
    await commands.clearBuffer(4, '#a');
    await commands.connectServer(4, {
      auth: null,
      useSaved: true,
      serverPassword: null,
      useSavedServerPassword: false,
      useClientCertificate: false,
    });
    expect(fake.log).toEqual([
      { command: 'remove_server', args: { id: 4, keepHistory: true, confirmed: true } },
      { command: 'join_channel', args: { id: 4, channel: '#a', key: '' } },
      { command: 'disconnect_server', args: { id: 4, quit: null } },
      { command: 'clear_buffer', args: { id: 4, buffer: '#a', confirmed: true } },
      {
        command: 'connect_server',
        args: {
          id: 4,
          auth: null,
          useSaved: true,
          serverPassword: null,
          useSavedServerPassword: false,
          useClientCertificate: false,
        },
      },
    ]);
  });

  it('the fake releases each reply when the test says so', async () => {
    const fake = new FakeBridge();
    commands.setBridge(fake);
    const pending = commands.about();
    expect(fake.pending().map((c) => c.command)).toEqual(['about']);
    fake.take('about').fail('The local profile is unavailable.');
    await expect(pending).rejects.toThrow('The local profile is unavailable.');
  });
});

describe('shell events', () => {
  it('ask the shell for an event, deliver it from the window and stop asking on unlisten', async () => {
    const target = new EventTarget();
    const invoke = vi.fn(async () => null);
    const seen: unknown[] = [];
    const { listenThroughShell, shellEventName } = await import('./shell_bridge');
    const unlisten = await listenThroughShell(invoke as never, target, 'quit-requested', (p) => seen.push(p));
    const fire = (event: string, payload: unknown) =>
      target.dispatchEvent(new CustomEvent(shellEventName, { detail: { event, payload } }));
    fire('quit-requested', 1);
    fire('other', 2);
    unlisten();
    fire('quit-requested', 3);
    expect(seen).toEqual([1]);
    expect(invoke.mock.calls).toEqual([
      ['plugin:event|listen', { event: 'quit-requested' }],
      ['plugin:event|unlisten', { event: 'quit-requested' }],
    ]);
  });
});
