import { beforeEach, describe, expect, it } from 'vitest';
import type { AppState } from '../store/app.svelte';
import type { ConnectionView } from '../store/connection.svelte';
import { isBouncer } from '../apply/bouncer';
import { disconnect, followServer, resyncFailedText, resyncReloadedText } from './follow';
import type { MissedLine, ServerSubscription } from '$lib/bridge/types';
import { foldName } from '../model/names';
import type { NotificationRequest } from '../model/records';
import { settle, type FakeBridge } from '$lib/test_support/fake_bridge';
import { envelope, freshApp, message, savedServer, sessionState } from '$lib/test_support/fixtures';

let app: AppState;
let fake: FakeBridge;
let view: ConnectionView;

const subscription = (id: number, revision: number, state = sessionState()): ServerSubscription => ({
  subscription: id,
  snapshot: { revision, state },
  missed: null,
});

/** Starts a loop and answers its subscription and buffer listing. */
async function follow(sub: ServerSubscription | null): Promise<{ loop: Promise<void> }> {
  const loop = followServer(app, 1, view);
  fake.take('subscribe_server').reply(sub);
  await settle();
  return { loop };
}

beforeEach(() => {
  ({ app, fake } = freshApp());
  fake.answer('list_buffers', []);
  app.servers = [savedServer(1)];
  view = app.viewOf(1);
});

describe('followServer', () => {
  it('applies the snapshot, then only envelopes newer than the last revision', async () => {
    void (await follow(
      subscription(9, 10, sessionState({ joined: ['#a'], channels: [{ name: '#a', topic: 't', members: [], modes: [] }] })),
    ));
    expect([view.status, view.started, view.joined, view.channels]).toEqual(['connected', true, ['#a'], ['#a']]);
    expect(app.subscriptionIds.get(1)).toBe(9);
    fake.take('next_events').reply({
      type: 'events',
      events: [
        envelope(message('x', '#a', 'old'), { revision: 10 }),
        envelope(message('x', '#a', 'new'), { revision: 11 }),
        envelope(message('x', '#a', 'again'), { revision: 11 }),
        envelope(message('x', '#a', 'older'), { revision: 5 }),
      ],
    });
    await settle();
    fake.take('next_events').reply({
      type: 'events',
      events: [envelope(message('x', '#a', 'next'), { revision: 12 })],
    });
    await settle();
    expect(view.lines.map((l) => l.text)).toEqual(['new', 'next']);
    expect(fake.calls('next_events').every((a) => a.subscription === 9)).toBe(true);
  });

  it("a snapshot's bouncer networks stand in for a listing the loop did not see", async () => {
    const networks = [savedServer(1), savedServer(2, { parentId: 1, netid: 'n1', autoconnect: true })];
    app.servers = networks;
    fake.answer('list_servers', networks).answer('list_archived_servers', []).answer('connect_network', null);
    const attributes = { name: 'One', host: 'irc.one.test' };
    void (await follow(subscription(3, 4, sessionState({ bouncerNetworks: [{ netid: 'n1', attributes }] }))));
    expect(isBouncer(app, 1)).toBe(true);
    expect(app.networkAttributes.get(1)?.get('n1')).toEqual(attributes);
    expect(fake.calls('connect_network')).toEqual([{ id: 2 }]);
  });

  it('a snapshot without bouncer networks keeps the ones already known', async () => {
    app.networkAttributes.set(1, new Map([['n1', { name: 'One' }]]));
    void (await follow(subscription(3, 4, sessionState({ status: 'disconnected' }))));
    expect(app.networkAttributes.get(1)?.get('n1')).toEqual({ name: 'One' });
    expect(fake.calls('list_servers')).toEqual([]);
  });

  describe('a nickname refused before the welcome', () => {
    const refusal = { nickname: 'newbie', reason: 'That nickname is already in use.' };
    const toast = 'newbie: That nickname is already in use.';
    const refused = (revision: number) => envelope({ type: 'nicknameFailed', ...refusal }, { revision });

    /** Every text the view's error is given from now on, as its toast follows them. */
    function errorsGiven(): string[] {
      const given: string[] = [];
      let error = view.error;
      Object.defineProperty(view, 'error', {
        configurable: true,
        get: () => error,
        set: (text: string) => given.push((error = text)),
      });
      return given;
    }

    it.each([
      { when: 'before the subscription, only in its snapshot', snapshot: refusal, poll: [refused(8)] },
      { when: 'after the subscription', snapshot: null, poll: [refused(11)] },
    ])('is told once when it came $when', async ({ snapshot, poll }) => {
      const given = errorsGiven();
      void (await follow(subscription(1, 10, sessionState({ status: 'connecting', nicknameRefusal: snapshot }))));
      fake.take('next_events').reply({ type: 'events', events: poll });
      await settle();
      expect(view.error).toBe(toast);
      expect(given.filter((text) => text === toast)).toHaveLength(1);
    });

    it('is not told again by the snapshot of a resync', async () => {
      void (await follow(subscription(1, 10, sessionState({ status: 'connecting' }))));
      fake.take('next_events').reply({ type: 'events', events: [refused(11)] });
      await settle();
      const given = errorsGiven();
      fake.take('next_events').reply({ type: 'resync' });
      await settle();
      fake.take('subscribe_server').reply(subscription(2, 30, sessionState({ status: 'connecting', nicknameRefusal: refusal })));
      await settle();
      expect(given).not.toContain(toast);
      expect(view.error).toBe(resyncReloadedText);
    });

    it('lost with an overflowed queue is told once after the resync, beside its sentence', async () => {
      void (await follow(subscription(1, 10, sessionState({ status: 'connecting' }))));
      const given = errorsGiven();
      fake.take('next_events').reply({ type: 'resync' });
      await settle();
      fake.take('subscribe_server').reply(subscription(2, 30, sessionState({ status: 'connecting', nicknameRefusal: refusal })));
      await settle();
      expect(view.error).toBe(`${toast}\n${resyncReloadedText}`);
      // The next resync's snapshot still holds it: told already.
      fake.take('next_events').reply({ type: 'resync' });
      await settle();
      fake.take('subscribe_server').reply(subscription(3, 40, sessionState({ status: 'connecting', nicknameRefusal: refusal })));
      await settle();
      expect(view.error).toBe(resyncReloadedText);
      expect(given.filter((text) => text.includes(toast))).toHaveLength(1);
    });

    it('of a new registration is told even when its text is the same', async () => {
      void (await follow(subscription(1, 10, sessionState({ status: 'connecting', nicknameRefusal: refusal }))));
      fake.take('next_events').reply({ type: 'events', events: [envelope({ type: 'reconnecting', reason: 'r', attempt: 1, delaySeconds: 2 }, { revision: 11 })] });
      await settle();
      fake.take('next_events').reply({ type: 'resync' });
      await settle();
      fake.take('subscribe_server').reply(subscription(2, 30, sessionState({ status: 'connecting', nicknameRefusal: refusal })));
      await settle();
      expect(view.error).toBe(`${toast}\n${resyncReloadedText}`);
    });
  });

  it('ends a superseded loop and unsubscribes what it got late', async () => {
    const first = followServer(app, 1, view);
    const second = followServer(app, 1, view);
    fake.take('subscribe_server').reply(subscription(1, 0));
    await first;
    expect(fake.calls('unsubscribe')).toEqual([{ subscription: 1 }]);
    fake.take('subscribe_server').reply(subscription(2, 0));
    await settle();
    expect(app.subscriptionIds.get(1)).toBe(2);
    expect(fake.pending('next_events')).toHaveLength(1);
    void second;
  });

  it('drops a late poll answer of an old loop', async () => {
    void (await follow(subscription(1, 0)));
    const oldPoll = fake.take('next_events');
    void followServer(app, 1, view);
    fake.take('subscribe_server').reply(subscription(2, 0));
    await settle();
    oldPoll.reply({ type: 'events', events: [envelope(message('x', '#a', 'late'), { revision: 50 })] });
    await settle();
    expect(view.lines).toEqual([]);
    expect(fake.pending('next_events').map((c) => c.args.subscription)).toEqual([2]);
  });

  it('ends without touching the view once the state is stopped or the view replaced', async () => {
    void (await follow(subscription(1, 0)));
    app.connections.set(1, (await import('../store/connection.svelte')).createConnection());
    fake.take('next_events').reply({ type: 'events', events: [envelope(message('x', '#a', 'x'), { revision: 1 })] });
    await settle();
    expect(view.lines).toEqual([]);
    expect(fake.pending('next_events')).toHaveLength(0);
  });

  it("after a resync brings each loaded conversation's lines stored after those it held, a page at a time", async () => {
    void (await follow(subscription(1, 100, sessionState({ untrustedCertificate: { fingerprint: 'F', reason: 'r' } }))));
    expect(app.ui.certificate).toEqual({ serverId: 1, fingerprint: 'F', reason: 'r' });
    app.ui.certificate = null;
    view.loaded['#a'] = true;
    view.loaded['#b'] = true;
    view.channels = ['#a', '#b'];
    fake.take('next_events').reply({
      type: 'events',
      events: [envelope(message('x', '#a', 'five', { time: 0 }), { revision: 101, storedId: 5 })],
    });
    await settle();
    view.addLine({ id: null, sender: 'x', target: '#a', text: 'unsaved', at: 0, sent: false }, 0);
    view.addLine({ id: 9, sender: 'x', target: '#a', text: 'nine', at: 0, sent: false }, 0);
    fake.take('next_events').reply({ type: 'resync' });
    await settle();
    // More than a page was stored in #a since its line 9; #b, which held
    // nothing, gets what was stored after the newest line the loop applied.
    const row = (id: number) => ({ id, sender: 'x', text: `#${id}`, createdAt: 1 });
    const saved: Record<string, number[]> = {
      '#a': [4, 5, 7, 9, ...Array.from({ length: 1001 }, (_, i) => 10 + i)],
      '#b': [3, 6],
    };
    fake.answer('load_history_after', ({ buffer, after }) =>
      (saved[buffer as string] ?? []).filter((id) => id > (after as number)).slice(0, 1000).map(row),
    );
    fake.take('subscribe_server').reply(subscription(2, 2000, sessionState({ untrustedCertificate: { fingerprint: 'F', reason: 'r' } })));
    await settle();
    expect(fake.calls('load_history_after')).toEqual([
      { id: 1, buffer: '#a', after: 9 },
      { id: 1, buffer: '#a', after: 1009 },
      { id: 1, buffer: '#b', after: 5 },
    ]);
    const texts = (buffer: string) => view.bufferLines(buffer)?.lines.map((l) => l.text) ?? [];
    expect(texts('#a')).toEqual(['five', 'unsaved', 'nine', ...Array.from({ length: 1001 }, (_, i) => `#${10 + i}`)]);
    expect(texts('#b')).toEqual(['#6']);
    expect(view.error).toBe(resyncReloadedText);
    expect(app.ui.certificate).toBeNull();
    fake.take('next_events').reply({
      type: 'events',
      events: [
        envelope(message('x', '#a', 'stale'), { revision: 2000 }),
        envelope(message('x', '#a', 'fresh'), { revision: 2001 }),
      ],
    });
    await settle();
    expect(texts('#a').slice(-1)).toEqual(['fresh']);
  });

  describe('lines missed while the page trailed count as they would have live, once', () => {
    interface Published {
      sender: string;
      target: string;
      text: string;
      storedId: number | null;
      mentioned?: boolean;
      monitored?: boolean;
      replayed?: boolean;
    }
    interface Case {
      name: string;
      nickname?: string;
      /** Shown live before the page fell behind. */
      shown?: Published[];
      missed: Published[];
      /** Published after the new snapshot, and found by the reload too. */
      later?: Published[];
      prepare?: () => void;
    }
    const line = (sender: string, target: string, text: string, storedId: number | null, more = {}): Published => ({
      sender,
      target,
      text,
      storedId,
      ...more,
    });
    const cases: Case[] = [
      {
        name: 'a private message in a conversation closed in this run',
        missed: [line('bob', 'me', 'hello again', 20)],
        prepare: () => {
          view.hidden = ['bob'];
        },
      },
      { name: 'a replayed line', missed: [line('bob', '#a', 'from the playback', 20, { replayed: true })] },
      { name: 'a mention', missed: [line('bob', '#a', 'me: there?', 20, { mentioned: true })] },
      { name: 'a monitored line', missed: [line('bob', '#watch', 'keyword', 20, { monitored: true })] },
      { name: 'a line in a channel named with +', missed: [line('bob', '+chan', 'hi', 20)] },
      { name: 'a line that was not saved', missed: [line('bob', 'me', 'lost', null, { mentioned: true })] },
      { name: "the user's own line", missed: [line('me', '#a', 'mine', 20)] },
      {
        name: 'a nickname changed among the lines',
        nickname: 'me2',
        missed: [line('bob', 'me', 'to the old name', 20), line('*', '#a', 'me is now known as me2', 21), line('carol', 'me2', 'to the new', 22)],
      },
      {
        name: 'lines already shown, then one more',
        shown: [line('bob', '#a', 'seen', 10, { mentioned: true }), line('carol', 'me', 'seen too', 11)],
        missed: [line('bob', '#b', 'unseen', 20)],
      },
      {
        name: 'a line stored while the reload reads history',
        missed: [line('bob', '#a', 'before', 20)],
        later: [line('carol', 'me', 'during the reload', 21), line('dave', '#a', 'me too', 22, { mentioned: true })],
      },
      {
        name: 'a conversation loaded while the page trailed',
        missed: [line('bob', '#c', 'elsewhere', 20)],
        prepare: () => {
          view.loaded['#b'] = true;
          view.addLine({ id: 30, sender: 'y', target: '#b', text: 'newer', at: 0, sent: false }, 0);
        },
      },
      { name: 'nothing missed: old history marks nothing', missed: [] },
    ];

    const notified: NotificationRequest[] = [];
    const mentionFeed: string[] = [];
    const monitorFeed: string[] = [];
    let revision = 0;

    function start(c: Case) {
      notified.length = mentionFeed.length = monitorFeed.length = 0;
      revision = 0;
      app.hooks.notify = (r) => notified.push(r);
      app.mentionFeed.add = (_id, l) => mentionFeed.push(l.text);
      app.monitorFeed.add = (_id, l) => monitorFeed.push(l.text);
      // The profile holds every saved line, under old ones that nothing should mark.
      const toUser = (p: Published) => ['me', 'me2'].includes(p.target) && p.sender !== '*';
      const history = [
        ...['#a', '#b', 'bob'].map((buffer) => ({ buffer, id: 1, sender: 'old', text: 'old', createdAt: 1 })),
        ...[...(c.shown ?? []), ...c.missed, ...(c.later ?? [])].flatMap((p) =>
          p.storedId === null ? [] : [{ buffer: toUser(p) ? p.sender : p.target, id: p.storedId, sender: p.sender, text: p.text, createdAt: 1 }],
        ),
      ];
      fake.answer('list_buffers', ['#a', '#b', 'bob']);
      fake.answer('load_history', ({ buffer }) => history.filter((r) => r.buffer === buffer));
      fake.answer('load_history_after', ({ buffer, after }) =>
        history.filter((r) => r.buffer === buffer && r.id > (after as number)),
      );
    }
    const state = (c: Case) => sessionState({ nickname: c.nickname ?? 'me', joined: ['#a'], channels: [{ name: '#a', topic: '', members: [], modes: [] }] });
    const envelopeOf = (p: Published) =>
      envelope(
        { type: 'message', sender: p.sender, target: p.target, text: p.text, time: 5, msgid: null, replayed: p.replayed ?? false },
        { revision: ++revision, storedId: p.storedId, mentioned: p.mentioned ?? false, monitored: p.monitored ?? false },
      );
    async function deliver(lines: Published[]) {
      fake.take('next_events').reply({ type: 'events', events: lines.map(envelopeOf) });
      await settle();
    }
    async function begin(c: Case) {
      start(c);
      void (await follow(subscription(1, 0, sessionState({ joined: ['#a'], channels: [{ name: '#a', topic: '', members: [], modes: [] }] }))));
      app.selectedId = 1;
      app.view = 'buffer';
      view.channel = '#a';
      view.loaded['#a'] = true;
      c.prepare?.();
      if (c.shown) await deliver(c.shown);
    }
    function outcome() {
      const sorted = (list: string[]) => [...list].sort();
      return {
        unread: sorted(view.unread),
        mentions: sorted(view.mentions),
        hidden: sorted(view.hidden),
        channels: sorted(view.channels),
        mentionFeed: [...mentionFeed],
        monitorFeed: [...monitorFeed],
        notified: notified.map((r) => [r.kind, r.target, r.text]),
        // The lines published in the case, leaving out the old ones a reload may bring.
        saved: view.lines.flatMap((l) => (l.id === null || l.id < 10 ? [] : [`${l.target} ${l.id}`])).sort(),
      };
    }

    it.each(cases)('$name', async (c) => {
      await begin(c);
      // Live, with a nickname change where the case has one.
      const renameAt = c.nickname ? c.missed.findIndex((p) => p.sender === '*') : -1;
      if (renameAt >= 0) {
        await deliver(c.missed.slice(0, renameAt));
        fake.take('next_events').reply({ type: 'events', events: [envelope({ type: 'nicknameChanged', nickname: c.nickname! }, { revision: ++revision })] });
        await settle();
        await deliver(c.missed.slice(renameAt));
      } else {
        await deliver(c.missed);
      }
      await deliver(c.later ?? []);
      const live = outcome();

      ({ app, fake } = freshApp());
      app.servers = [savedServer(1)];
      view = app.viewOf(1);
      await begin(c);
      fake.take('next_events').reply({ type: 'resync' });
      await settle();
      let nickname = 'me';
      const missed: MissedLine[] = c.missed.map((p) => {
        if (p.sender === '*' && c.nickname) nickname = c.nickname;
        const direct = foldName(p.target, 'rfc1459') === foldName(nickname, 'rfc1459');
        return {
          revision: ++revision,
          storedId: p.storedId,
          storageFailed: p.storedId === null,
          buffer: direct && p.sender !== '*' ? p.sender : p.target,
          sender: p.sender,
          text: p.text,
          time: 5,
          msgid: null,
          own: foldName(p.sender, 'rfc1459') === foldName(nickname, 'rfc1459'),
          direct,
          mentioned: p.mentioned ?? false,
          monitored: p.monitored ?? false,
          replayed: p.replayed ?? false,
        };
      });
      const channelLines = missed.filter((m) => m.sender === '*');
      fake.take('subscribe_server').reply({
        ...subscription(2, revision, state(c)),
        missed: {
          lines: missed.filter((m) => m.sender !== '*'),
          buffers: channelLines.map((m) => m.buffer),
          dropped: 0,
        },
      });
      await settle();
      await deliver(c.later ?? []);
      const resynced = outcome();
      expect(resynced).toEqual(live);
    });
  });

  it('reports a resync whose history could not be reloaded', async () => {
    void (await follow(subscription(1, 0)));
    fake.take('next_events').reply({ type: 'resync' });
    await settle();
    fake.answer('list_buffers', () => {
      throw new Error('Could not access the local database');
    });
    fake.take('subscribe_server').reply(subscription(2, 0));
    await settle();
    expect(view.error).toBe(resyncFailedText);
  });

  it('a null subscription ends a running or connecting view', async () => {
    view.started = true;
    view.status = 'connected';
    view.joined = ['#a'];
    await (await follow(null)).loop;
    expect([view.status, view.started, view.joined]).toEqual(['disconnected', false, []]);
    view.status = 'connecting';
    await (await follow(null)).loop;
    expect(view.status).toBe('disconnected');
  });

  it('closed ends the loop and forgets the subscription', async () => {
    const { loop } = await follow(subscription(3, 0));
    fake.take('next_events').reply({ type: 'closed' });
    await loop;
    expect(app.subscriptionIds.has(1)).toBe(false);
    expect(view.status).toBe('connected');
  });

  it('a failed poll marks the server disconnected with the failure text', async () => {
    const { loop } = await follow(subscription(3, 0));
    fake.take('next_events').fail('Connections are unavailable.');
    await loop;
    expect([view.status, view.started, view.error]).toEqual(['disconnected', false, 'Connections are unavailable.']);
  });
});

describe('disconnect', () => {
  it('ends the loop, sends the quit reason only when connected and clears the session', async () => {
    void (await follow(subscription(4, 0)));
    const done = disconnect(app, 1, 'bye');
    fake.take('disconnect_server').reply(null);
    await done;
    expect(fake.calls('disconnect_server')).toEqual([{ id: 1, quit: 'bye' }]);
    expect(fake.calls('unsubscribe')).toEqual([{ subscription: 4 }]);
    expect([view.status, view.started, view.retry, view.joined]).toEqual(['disconnected', false, null, []]);
    fake.take('next_events').reply({ type: 'events', events: [envelope({ type: 'connected' }, { revision: 1 })] });
    await settle();
    expect(view.status).toBe('disconnected');
  });

  it('sends no quit reason while reconnecting', async () => {
    view.status = 'reconnecting';
    fake.answer('disconnect_server', null);
    await disconnect(app, 1, 'bye');
    expect(fake.calls('disconnect_server')).toEqual([{ id: 1, quit: null }]);
  });

  it('on failure shows the error globally and follows the server again', async () => {
    const done = disconnect(app, 1);
    fake.take('disconnect_server').fail('Connections are unavailable.');
    await done;
    expect(app.error).toBe('Connections are unavailable.');
    expect(fake.pending('subscribe_server')).toHaveLength(1);
  });
});
