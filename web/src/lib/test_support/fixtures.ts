// Records and a fresh application state over the fake bridge, for the unit
// tests of the state modules.
import { setBridge } from '$lib/bridge';
import { FakeBridge } from '$lib/test_support/fake_bridge';
import type {
  EventEnvelope,
  Member,
  SavedServer,
  SessionEvent,
  SessionState,
} from '$lib/bridge/types';
import { type AppState } from '$lib/state/store/app.svelte';
import { createAppState } from '$lib/state/wiring';
import type { ConnectionView } from '$lib/state/store/connection.svelte';

export function savedServer(id: number, overrides: Partial<SavedServer> = {}): SavedServer {
  return {
    id,
    name: `server${id}`,
    host: 'irc.example.test',
    port: 6697,
    nickname: 'me',
    tls: true,
    autoconnect: false,
    clientCertPath: null,
    clientKeyPath: null,
    casemapping: 'rfc1459',
    details: {
      altNicknames: [],
      username: '',
      realname: '',
      autojoin: [],
      onConnect: [],
      regain: false,
      trustedRoots: [],
      trustedCertificates: [],
      proxy: null,
      websocket: null,
    },
    parentId: null,
    netid: null,
    ...overrides,
  };
}

export function sessionState(overrides: Partial<SessionState> = {}): SessionState {
  return {
    status: 'connected',
    generation: 1,
    nickname: 'me',
    joined: [],
    channels: [],
    casemapping: 'rfc1459',
    prefixes: [
      { mode: 'o', prefix: '@' },
      { mode: 'v', prefix: '+' },
    ],
    mute: null,
    modeSupport: { lists: 'beI', argumentAlways: 'k', argumentWhenSet: 'l', flags: 'imnpst', perLine: 4 },
    oper: false,
    serverVersion: 'test-1.0',
    reason: null,
    clientCertificateTls12: false,
    untrustedCertificate: null,
    bouncerNetworks: null,
    nicknameRefusal: null,
    ...overrides,
  };
}

export function member(nickname: string, overrides: Partial<Member> = {}): Member {
  return {
    nickname,
    modes: '',
    user: 'u',
    host: 'h',
    away: false,
    bot: false,
    account: null,
    ...overrides,
  };
}

let revision = 0;

export function envelope(
  event: SessionEvent,
  overrides: Partial<Omit<EventEnvelope, 'event'>> = {},
): EventEnvelope {
  return {
    revision: ++revision,
    event,
    storedId: null,
    storageFailed: false,
    mentioned: false,
    monitored: false,
    ...overrides,
  };
}

export function message(
  sender: string,
  target: string,
  text: string,
  extra: { time?: number | null; msgid?: string | null; replayed?: boolean } = {},
): SessionEvent {
  return {
    type: 'message',
    sender,
    target,
    text,
    time: extra.time ?? null,
    msgid: extra.msgid ?? null,
    replayed: extra.replayed ?? false,
  };
}

/** A fresh state on a fresh fake bridge, answering the quiet background commands. */
export function freshApp(): { app: AppState; fake: FakeBridge } {
  const fake = new FakeBridge()
    .answer('set_buffer_closed', null)
    .answer('mark_read', null)
    .answer('unsubscribe', null)
    .answer('load_history', [])
    .answer('load_draft', null);
  setBridge(fake);
  const app = createAppState();
  app.hooks.hasFocus = () => true;
  return { app, fake };
}

/** A fresh state with server 1 ("Net") connected as "me" and in `channels`, with alice. */
export function joinedServer(channels: string[]): { app: AppState; view: ConnectionView } {
  const { app } = freshApp();
  app.servers = [savedServer(1, { name: 'Net' })];
  const view = app.viewOf(1);
  view.status = 'connected';
  view.started = true;
  view.nickname = 'me';
  view.joined = [...channels];
  view.channels = [...channels];
  view.setRooms(channels.map((name) => ({ name, topic: '', members: [member('me'), member('alice')], modes: [] })));
  app.hooks.notify = () => {};
  return { app, view };
}
