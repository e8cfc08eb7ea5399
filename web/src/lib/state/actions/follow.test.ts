import { beforeEach, describe, expect, it } from 'vitest';
import type { AppState } from '../store/app.svelte';
import type { ConnectionView } from '../store/connection.svelte';
import { isBouncer } from '../apply/bouncer';
import { disconnect, followServer, resyncFailedText, resyncReloadedText } from './follow';
import type { ServerSubscription } from '$lib/bridge/types';
import type { NotificationRequest } from '../model/records';
import { settle, type FakeBridge } from '$lib/test_support/fake_bridge';
import { envelope, freshApp, message, savedServer, sessionState } from '$lib/test_support/fixtures';

let app: AppState;
let fake: FakeBridge;
let view: ConnectionView;

const subscription = (id: number, revision: number, state = sessionState()): ServerSubscription => ({
  subscription: id,
  snapshot: { revision, state },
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

  it('resubscribes after resync, reloads loaded history in id order and compares from the new revision', async () => {
    void (await follow(subscription(1, 100, sessionState({ untrustedCertificate: { fingerprint: 'F', reason: 'r' } }))));
    expect(app.ui.certificate).toEqual({ serverId: 1, fingerprint: 'F', reason: 'r' });
    app.ui.certificate = null;
    view.loaded['#a'] = true;
    view.channels = ['#a'];
    view.addLine({ id: 5, sender: 'x', target: '#a', text: 'five', at: 0, sent: false }, 0);
    view.addLine({ id: null, sender: 'x', target: '#a', text: 'unsaved', at: 0, sent: false }, 0);
    view.addLine({ id: 9, sender: 'x', target: '#a', text: 'nine', at: 0, sent: false }, 0);
    fake.take('next_events').reply({ type: 'resync' });
    await settle();
    fake.answer('load_history', ({ buffer }) =>
      buffer === '#a'
        ? [
            { id: 4, sender: 'x', text: 'four', createdAt: 1 },
            { id: 5, sender: 'x', text: 'five', createdAt: 1 },
            { id: 7, sender: 'x', text: 'seven', createdAt: 1 },
          ]
        : [],
    );
    fake.take('subscribe_server').reply(subscription(2, 20, sessionState({ untrustedCertificate: { fingerprint: 'F', reason: 'r' } })));
    await settle();
    expect(view.lines.map((l) => l.text)).toEqual(['four', 'five', 'unsaved', 'seven', 'nine']);
    expect(view.error).toBe(resyncReloadedText);
    expect(app.ui.certificate).toBeNull();
    fake.take('next_events').reply({
      type: 'events',
      events: [
        envelope(message('x', '#a', 'stale'), { revision: 20 }),
        envelope(message('x', '#a', 'fresh'), { revision: 21 }),
      ],
    });
    await settle();
    expect(view.lines.map((l) => l.text).slice(-1)).toEqual(['fresh']);
  });

  it('a line missed while the view fell behind marks its conversation as a live line would, once', async () => {
    const notified: NotificationRequest[] = [];
    app.hooks.notify = (r) => notified.push(r);
    const rooms = ['#a', '#b', '#c'].map((name) => ({ name, topic: '', members: [], modes: [] }));
    void (await follow(subscription(1, 0, sessionState({ joined: ['#a', '#b', '#c'], channels: rooms }))));
    app.selectedId = 1;
    app.view = 'buffer';
    view.channel = '#a';
    view.loaded['#a'] = true;
    // A line in #c is shown live, and read.
    fake.take('next_events').reply({
      type: 'events',
      events: [envelope(message('z', '#c', 'shown before'), { revision: 1, storedId: 5 })],
    });
    await settle();
    expect(view.unread).toEqual(['#c']);
    view.unread = [];
    notified.length = 0;

    // The view falls behind; meanwhile #b, which the page never loaded, gets
    // a line that mentions the user and another one.
    const history: Record<string, { id: number; sender: string; text: string; createdAt: number }[]> = {
      '#a': [],
      '#b': [
        { id: 3, sender: 'y', text: 'an old line', createdAt: 1 },
        { id: 7, sender: 'y', text: 'me: are you there?', createdAt: 2 },
        { id: 8, sender: 'z', text: 'something else', createdAt: 2 },
      ],
      '#c': [{ id: 5, sender: 'z', text: 'shown before', createdAt: 1 }],
    };
    fake.answer('list_buffers', ['#a', '#b', '#c']);
    fake.answer('load_history', ({ buffer }) => history[buffer as string] ?? []);
    const mentions = [7, 2].map((id) => ({ id, serverId: 1, buffer: '#b', sender: 'y', text: 'me', createdAt: 1 }));
    fake.answer('list_mentions', [...mentions, { ...mentions[0], serverId: 2 }]);
    const resync = async (sub: number) => {
      fake.take('next_events').reply({ type: 'resync' });
      await settle();
      fake.take('subscribe_server').reply(subscription(sub, 10, sessionState({ joined: ['#a', '#b', '#c'], channels: rooms })));
      await settle();
    };
    await resync(2);
    expect(view.error).toBe(resyncReloadedText);
    expect(view.mentions).toEqual(['#b']);
    expect(view.unread).toEqual(['#b']);
    expect(notified.map((r) => [r.kind, r.target, r.text])).toEqual([
      ['mention', '#b', 'me: are you there?'],
      ['channel', '#b', 'something else'],
    ]);
    expect(view.lines.some((l) => l.text === 'shown before')).toBe(true);

    // Read, then another resync finds the same lines: nothing is marked again.
    view.unread = [];
    view.mentions = [];
    await resync(3);
    expect([view.unread, view.mentions, notified.length]).toEqual([[], [], 2]);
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
