import { beforeEach, describe, expect, it } from 'vitest';
import type { AppState } from '../store/app.svelte';
import type { ConnectionView } from '../store/connection.svelte';
import { isBouncer } from '../apply/bouncer';
import { disconnect, followServer, handOverPace, resyncFailedText, resyncReloadedText, unnotifiedText } from './follow';
import { loadBuffer, selectBuffer } from './conversations';
import { join, joinListed } from './slash_actions';
import type { EventEnvelope, MissedLine, MissedLines, ServerSubscription, SessionEvent } from '$lib/bridge/types';
import { deletedText } from '../store/feed.svelte';
import { foldName } from '../model/names';
import type { NotificationRequest } from '../model/records';
import { CommandError } from '$lib/bridge/shell_bridge';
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

/** A line the program publishes, as the tables of missed lines give it. */
interface Published {
  sender: string;
  target: string;
  text: string;
  storedId: number | null;
  mentioned?: boolean;
  monitored?: boolean;
  replayed?: boolean;
  msgid?: string;
  storageFailed?: boolean;
}

/** Ends the loop's poll with a resync and answers the subscription that follows. */
async function resyncTo(sub: ServerSubscription): Promise<void> {
  fake.take('next_events').reply({ type: 'resync' });
  await settle();
  fake.take('subscribe_server').reply(sub);
  await settle();
}

/** Lets the page take its turns until it got somewhere, however many steps that takes. */
async function until(done: () => boolean): Promise<void> {
  for (let turns = 0; !done(); turns++) {
    if (turns > 10_000) throw new Error('the page never got there');
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
}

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

    it('handed over with the first subscription is told once, and not again by a later snapshot', async () => {
      const given = errorsGiven();
      const missed = { lines: [], events: [refused(8)], buffers: [], dropped: 0, unnotified: 0 };
      void (await follow({ ...subscription(1, 10, sessionState({ status: 'connecting', nicknameRefusal: refusal })), missed }));
      expect(view.error).toBe(toast);
      await resyncTo(subscription(2, 30, sessionState({ status: 'connecting', nicknameRefusal: refusal })));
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
      const sorted = (list: readonly string[]) => [...list].sort();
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
          events: [],
          buffers: channelLines.map((m) => ({ buffer: m.buffer, unread: false, mentioned: false, start: m.storedId })),
          dropped: 0,
          unnotified: 0,
        },
      });
      await settle();
      await deliver(c.later ?? []);
      const resynced = outcome();
      expect(resynced).toEqual(live);
    });
  });

  describe('what the page did not receive comes to it once, as it would have live', () => {
    type Item = { line: Published } | { event: SessionEvent; storedId?: number };
    interface Case {
      name: string;
      /** How the page came not to receive them. */
      by: 'overflow' | 'first subscription';
      /** Delivered live before the overflow. */
      shown?: Item[];
      missed: Item[];
      /**
       * The lines the program gave up beyond its bounds, kept only as their
       * conversation's marks: by stored id, or by text for a line not saved.
       */
      givenUp?: (number | string)[];
      /** How many of those would have notified as direct or mention. */
      unnotified?: number;
      /** The joined channels of the snapshot taken after them. */
      joined?: string[];
      /** Runs before the missed lines, after the loop's first subscription when they are lost in an overflow. */
      prepare?: () => void | Promise<void>;
      /** Conversations opened before the views are compared. */
      open?: string[];
      /** The feed on screen from the start. */
      feed?: 'mentions' | 'monitor';
      /** Where the held run is told otherwise than the live one, as the hand-over means it to be. */
      departs?: Partial<Told>;
      /** Checks the held run before the conversations are opened. */
      held?: () => void;
    }
    type Told = Awaited<ReturnType<typeof run>>['told'];
    const say = (sender: string, target: string, text: string, storedId: number | null, more: Partial<Published> = {}): Item => ({
      line: { sender, target, text, storedId, ...more },
    });
    const happen = (event: SessionEvent, storedId?: number): Item => ({ event, storedId });
    const chat = (target: string, from: number, count: number): Item[] =>
      Array.from({ length: count }, (_, i) => say('x', target, `${target} ${from + i}`, from + i));
    const holdOld = (buffer: string) => {
      view.loaded[buffer] = true;
      view.conversations.append(buffer);
      for (const id of [1, 2, 3]) view.addLine({ id, sender: 'old', target: buffer, text: 'old', at: 1000, sent: false }, 0);
    };
    const readAfterwards = [
      say('bob', '#b', 'me: look', 20, { mentioned: true }),
      say('carol', 'me', 'psst', 21),
      happen({ type: 'readMarker', target: '#b', time: 1000 }),
      happen({ type: 'readMarker', target: 'carol', time: 1000 }),
    ];

    const cases: Case[] = [
      {
        name: 'a mention and a private message, then read markers covering them, all lost in one overflow',
        by: 'overflow',
        missed: [...readAfterwards, say('dave', '#b', 'me: and now?', 22, { mentioned: true })],
      },
      {
        name: 'a mention given up beyond the bound and a private message, then read markers covering them',
        by: 'overflow',
        missed: readAfterwards,
        givenUp: [20],
        unnotified: 1,
        open: ['#b'],
      },
      {
        name: 'redactions of a shown line and of lines handed over from the same overflow',
        by: 'overflow',
        shown: [say('bob', '#a', 'first', 10, { msgid: 'm1' })],
        missed: [
          say('bob', '#a', 'second', 20, { msgid: 'm2' }),
          say('bob', '#b', 'me: secret', 21, { mentioned: true, msgid: 'm3' }),
          happen({ type: 'redacted', sender: 'bob', target: '#a', msgid: 'm1' }, 10),
          happen({ type: 'redacted', sender: 'bob', target: '#a', msgid: 'm2' }, 20),
          happen({ type: 'redacted', sender: 'bob', target: '#b', msgid: 'm3' }, 21),
        ],
      },
      {
        name: 'a /nick refused after the welcome',
        by: 'overflow',
        missed: [say('bob', '#a', 'before', 20), happen({ type: 'nicknameFailed', nickname: 'taken', reason: 'That nickname is already in use.' })],
      },
      {
        name: 'a failed join',
        by: 'overflow',
        missed: [happen({ type: 'joinFailed', channel: '#x', reason: 'Cannot join channel (+i)' }), say('bob', '#a', 'after', 20)],
      },
      {
        name: 'a line that could not be saved after a failed join',
        by: 'overflow',
        missed: [happen({ type: 'joinFailed', channel: '#x', reason: 'Cannot join channel (+i)' }), say('bob', '#a', 'unsaved', null, { storageFailed: true })],
      },
      {
        name: 'a failed part',
        by: 'overflow',
        missed: [happen({ type: 'partFailed', channel: '#b', reason: "You're not on that channel" })],
        joined: ['#a'],
      },
      {
        name: 'a server error',
        by: 'overflow',
        missed: [happen({ type: 'serverError', code: '404', context: '#a', text: 'Cannot send to channel' })],
      },
      {
        name: "the user's own kick",
        by: 'overflow',
        missed: [happen({ type: 'kicked', channel: '#b', by: 'op', reason: 'bye' })],
        joined: ['#a'],
      },
      {
        name: 'the part the user asked for',
        by: 'overflow',
        prepare: () => {
          view.pendingPart = '#b';
        },
        missed: [happen({ type: 'left', channel: '#b' })],
        joined: ['#a'],
      },
      {
        name: 'lines beyond the bound in a channel never loaded, a private conversation closed in this run and a new one',
        by: 'overflow',
        prepare: () => {
          view.hidden = ['bob'];
        },
        missed: [
          say('x', '#a', 'on screen as it came', 19),
          say('bob', 'me', 'are you there', 20),
          say('x', '#never', 'plain one', 21),
          say('dave', '#never', 'me: ping', 22, { mentioned: true }),
          say('erin', '#never', 'keyword early', 23, { monitored: true }),
          say('irc.test', '*', 'server notice', 24),
          say('carol', 'me', 'new here', 25),
          say('erin', '#never', 'keyword late', 26, { monitored: true }),
          say('x', '#never', 'plain two', 27),
          say('frank', '#never', 'me: again', 28, { mentioned: true }),
          say('me', '#never', 'mine', 29),
        ],
        givenUp: [19, 20, 21, 22, 23, 24, 25],
        unnotified: 3,
        open: ['#never', 'bob', 'carol', '*'],
      },
      {
        name: 'lines applied before the first subscription, to a conversation loaded before it and to one never loaded',
        by: 'first subscription',
        prepare: () => holdOld('#old'),
        missed: [
          say('irc.test', '*', 'welcome', 10),
          say('*', '#old', 'newcomer has joined', 11),
          ...chat('#old', 12, 1100),
          say('bob', '#old', 'me: hi', 1112, { mentioned: true }),
          say('*', '#new', 'me has joined', 1113),
          say('x', '#new', 'hello new', 1114),
          say('zed', 'me', 'psst', 1115),
          say('yan', 'me', 'from the playback', 1116, { replayed: true }),
        ],
        joined: ['#a', '#old', '#new'],
        open: ['#new'],
      },
      ...(['overflow', 'first subscription'] as const).map(
        (by): Case => ({
          name: `a server error, then a join, ${by === 'overflow' ? 'lost in one overflow' : 'before the first subscription'}`,
          by,
          missed: [
            happen({ type: 'serverError', code: '422', context: '', text: 'MOTD File is missing' }),
            say('*', '#new', 'me has joined #new', 30),
            happen({ type: 'joined', channel: '#new' }),
          ],
          joined: ['#a', '#b', '#new'],
          // Not asked for: not loaded at the hand-over (live loads it), so compared once opened.
          held: () => expect(view.loaded['#new']).toBeUndefined(),
          open: ['#new'],
        }),
      ),
      {
        name: 'a kick, then a join of the same channel again',
        by: 'overflow',
        missed: [happen({ type: 'kicked', channel: '#b', by: 'op', reason: 'bye' }), happen({ type: 'joined', channel: '#b' })],
        open: ['#b'],
      },
      {
        name: 'a channel the user asked to join, joined while the page trailed',
        by: 'overflow',
        prepare: () => askToJoin('#new'),
        missed: [say('*', '#new', 'me has joined #new', 30), happen({ type: 'joined', channel: '#new' }), say('x', '#new', 'welcome', 31)],
        joined: ['#a', '#b', '#new'],
        // Loaded once, by the opening, not again by the reload.
        held: () => expect(fake.calls('load_history').filter((a) => a.buffer === '#new')).toHaveLength(1),
      },
      {
        name: "a channel the user asked to join from another server's channel list, joined while the page trailed",
        by: 'overflow',
        prepare: async () => {
          app.servers = [savedServer(1), savedServer(2)];
          app.selectedId = 2;
          app.view = 'channels';
          fake.answer('join_channel', null);
          await joinListed(app, 1, '#new');
        },
        missed: [say('*', '#new', 'me has joined #new', 30), happen({ type: 'joined', channel: '#new' })],
        joined: ['#a', '#b', '#new'],
      },
      {
        name: 'a channel the user asked to join before choosing another conversation, joined while the page trailed',
        by: 'overflow',
        prepare: async () => {
          await askToJoin('#new');
          await selectBuffer(app, 1, '#b');
        },
        missed: [say('*', '#new', 'me has joined #new', 30), happen({ type: 'joined', channel: '#new' })],
        joined: ['#a', '#b', '#new'],
        // Live, the join's answer took the user there; handed over, it leaves them where they went.
        departs: { open: '#b' },
        held: () => expect(view.loaded['#new']).toBeUndefined(),
        open: ['#new'],
      },
      ...[
        { how: 'kicked from', event: { type: 'kicked', channel: '#k', by: 'op', reason: 'bye' } as const },
        { how: 'made to leave', event: { type: 'left', channel: '#k' } as const },
      ].map(
        ({ how, event }): Case => ({
          name: `a channel the user asked to join, joined and ${how} in one overflow`,
          by: 'overflow',
          prepare: () => askToJoin('#k'),
          missed: [
            say('*', '#k', 'me has joined #k', 30),
            happen({ type: 'joined', channel: '#k' }),
            say('*', '#k', 'me is gone from #k', 31),
            happen(event),
          ],
          // Live, the join opened it before the departure; handed over, nothing is opened.
          departs: { open: '#a' },
          held: () => expect(view.loaded['#k']).toBeUndefined(),
          open: ['#k'],
        }),
      ),
      {
        name: 'more than 10,000 lines of a conversation never loaded, the oldest given up',
        by: 'overflow',
        missed: chat('#never', 100, 10_300),
        givenUp: Array.from({ length: 300 }, (_, i) => 100 + i),
        open: ['#never'],
      },
      {
        name: 'system lines of a channel before its first line kept, and more than a page after it',
        by: 'first subscription',
        missed: [say('*', '#sys', 'me has joined #sys', 50), say('*', '#sys', 'x has joined #sys', 51), ...chat('#sys', 52, 1001)],
        joined: ['#a', '#b', '#sys'],
        open: ['#sys'],
      },
      {
        name: 'a given-up line that was never saved and one that was',
        by: 'overflow',
        missed: [say('x', '#never', 'never saved', null), say('x', '#never', 'saved', 40)],
        givenUp: ['never saved', 40],
        open: ['#never'],
      },
      ...(['mentions', 'monitor'] as const).map(
        (feed): Case => ({
          name: `the ${feed} feed on screen, some of its lines given up`,
          by: 'overflow',
          feed,
          missed: [
            say('bob', '#b', 'me: one', 20, { mentioned: true, monitored: true }),
            say('carol', '#b', 'me: two', 21, { mentioned: true, monitored: true }),
            say('dave', '#b', 'me: three', 22, { mentioned: true, monitored: true }),
          ],
          givenUp: [20, 21],
          unnotified: 2,
          open: ['#b'],
        }),
      ),
    ];

    /** Asks to join a channel as the join dialog does, from where the user is. */
    async function askToJoin(channel: string) {
      fake.answer('join_channel', null);
      await join(app, 1, channel);
    }

    const notified: NotificationRequest[] = [];
    const offered: string[] = [];
    const redactions: string[] = [];
    interface Row {
      buffer: string;
      id: number;
      sender: string;
      text: string;
      createdAt: number;
      mentioned?: boolean;
      monitored?: boolean;
    }
    let saved: Row[] = [];
    let revision = 0;

    const toUser = (p: Published) => foldName(p.target, 'rfc1459') === 'me' && p.sender !== '*';
    const bufferOf = (p: Published) => (toUser(p) ? p.sender : p.target);

    /** Publishes an item as the program does: stores it, then gives its envelope. */
    function publish(item: Item): EventEnvelope {
      if ('line' in item) {
        const p = item.line;
        if (p.storedId !== null) {
          saved.push({ buffer: bufferOf(p), id: p.storedId, sender: p.sender, text: p.text, createdAt: 1, mentioned: p.mentioned, monitored: p.monitored });
        }
        return envelope(
          // Saved at the same second, so that the view orders them by id alone.
          { type: 'message', sender: p.sender, target: p.target, text: p.text, time: 1000, msgid: p.msgid ?? null, replayed: p.replayed ?? false },
          {
            revision: ++revision,
            storedId: p.storedId,
            storageFailed: p.storageFailed ?? false,
            mentioned: p.mentioned ?? false,
            monitored: p.monitored ?? false,
          },
        );
      }
      if (item.event.type === 'redacted') {
        for (const row of saved) if (row.id === item.storedId) row.text = deletedText;
      }
      return envelope(item.event, { revision: ++revision, storedId: item.storedId ?? null });
    }

    /** What the program hands over for envelopes the page did not receive, as the contract says. */
    function handOver(envelopes: EventEnvelope[], givenUp: (number | string)[]): MissedLines {
      const missed: MissedLines = { lines: [], events: [], buffers: [], dropped: 0, unnotified: 0 };
      const named = (buffer: string, storedId: number | null) => {
        let entry = missed.buffers.find((b) => b.buffer === buffer);
        if (!entry) missed.buffers.push((entry = { buffer, unread: false, mentioned: false, start: null }));
        if (storedId !== null && (entry.start === null || storedId < entry.start)) entry.start = storedId;
        return entry;
      };
      for (const e of envelopes) {
        if (e.event.type !== 'message') {
          if (e.event.type === 'readMarker') {
            const covered = missed.buffers.find((b) => b.buffer === (e.event as { target: string }).target);
            if (covered) covered.unread = covered.mentioned = false;
          }
          missed.events.push(e);
          continue;
        }
        const { sender, target, text, time, msgid, replayed } = e.event;
        const direct = foldName(target, 'rfc1459') === 'me';
        const own = sender === 'me';
        const buffer = direct && sender !== '*' ? sender : target;
        if (sender === '*' && buffer !== '*') {
          named(buffer, e.storedId);
        } else if (givenUp.includes(e.storedId ?? text)) {
          const entry = named(buffer, e.storedId);
          entry.unread ||= !own;
          entry.mentioned ||= !own && (direct || e.mentioned);
          missed.dropped++;
          if (!own && !replayed && (direct || e.mentioned)) missed.unnotified++;
        } else {
          missed.lines.push({
            revision: e.revision,
            storedId: e.storedId,
            storageFailed: e.storageFailed,
            buffer,
            sender,
            text,
            time,
            msgid,
            own,
            direct,
            mentioned: e.mentioned,
            monitored: e.monitored,
            replayed,
          });
        }
      }
      return missed;
    }

    const state = (joined: string[]) =>
      sessionState({ joined, channels: joined.map((name) => ({ name, topic: '', members: [], modes: [] })) });

    async function deliver(envelopes: EventEnvelope[]) {
      fake.take('next_events').reply({ type: 'events', events: envelopes });
      await settle();
    }

    /** Runs the case live, or with its items not received, and gives what the user can tell. */
    async function run(c: Case, received: boolean) {
      ({ app, fake } = freshApp());
      app.servers = [savedServer(1)];
      view = app.viewOf(1);
      notified.length = offered.length = redactions.length = 0;
      saved = ['#a', '#b', '#old', '#new', '#never', 'bob', 'carol'].flatMap((buffer) =>
        [1, 2, 3].map((id) => ({ buffer, id, sender: 'old', text: 'old', createdAt: 1 })),
      );
      revision = 0;
      app.hooks.notify = (r) => notified.push(r);
      app.mentionFeed.add = (_id, l) => offered.push(`mentions: ${l.text}`);
      app.monitorFeed.add = (_id, l) => offered.push(`monitor: ${l.text}`);
      app.mentionFeed.redact = (_id, storedId, msgid) => redactions.push(`mentions: ${storedId} ${msgid}`);
      app.monitorFeed.redact = (_id, storedId, msgid) => redactions.push(`monitor: ${storedId} ${msgid}`);
      const forBuffer = (buffer: string) => saved.filter((r) => r.buffer === buffer).sort((a, b) => a.id - b.id);
      fake.answer('list_buffers', ['#a', '#b']);
      fake.answer('load_history', ({ buffer }) => forBuffer(buffer).slice(-1000));
      fake.answer('load_history_after', ({ buffer, after }) => forBuffer(buffer).filter((r) => r.id > after).slice(0, 1000));
      // The feeds list the profile's matches, newest first.
      const matches = (which: 'mentioned' | 'monitored') => () =>
        saved
          .filter((r) => r[which])
          .sort((a, b) => b.id - a.id)
          .map((r) => ({ id: r.id, serverId: 1, buffer: r.buffer, sender: r.sender, text: r.text, createdAt: r.createdAt }));
      fake.answer('list_mentions', matches('mentioned')).answer('list_monitored', matches('monitored'));
      if (c.feed === 'mentions') delete (app.mentionFeed as Partial<typeof app.mentionFeed>).add;
      if (c.feed === 'monitor') delete (app.monitorFeed as Partial<typeof app.monitorFeed>).add;
      app.selectedId = 1;
      app.view = c.feed ?? 'buffer';
      if (c.feed) await (c.feed === 'mentions' ? app.mentionFeed : app.monitorFeed).load();
      view.channel = '#a';
      view.loaded['#a'] = true;
      const after = state(c.joined ?? ['#a', '#b']);
      let unnotified = 0;
      if (c.by === 'first subscription') {
        await c.prepare?.();
        const none: MissedLines = { lines: [], events: [], buffers: [], dropped: 0, unnotified: 0 };
        if (received) {
          await follow({ ...subscription(1, 0, after), missed: none });
          await deliver(c.missed.map(publish));
        } else {
          const missed = handOver(c.missed.map(publish), c.givenUp ?? []);
          unnotified = missed.unnotified;
          await follow({ ...subscription(1, revision, after), missed });
          // A hand-over of thousands of lines takes many of the page's turns.
          await until(() => fake.pending('next_events').length > 0);
        }
      } else {
        await follow(subscription(1, 0, state(['#a', '#b'])));
        await c.prepare?.();
        if (c.shown) await deliver(c.shown.map(publish));
        if (received) {
          await deliver(c.missed.map(publish));
        } else {
          const missed = handOver(c.missed.map(publish), c.givenUp ?? []);
          unnotified = missed.unnotified;
          await resyncTo({ ...subscription(2, revision, after), missed });
          await until(() => fake.pending('next_events').length > 0);
        }
      }
      const sorted = (list: readonly string[]) => [...list].sort();
      const told = {
        unread: sorted(view.unread),
        mentions: sorted(view.mentions),
        hidden: sorted(view.hidden),
        channels: sorted(view.channels),
        joined: sorted(view.joined),
        closed: fake.calls('set_buffer_closed').filter((a) => a.closed).map((a) => a.buffer),
        offered: [...offered],
        redactions: [...redactions],
        notified: notified.map((r) => `${r.kind} ${r.target} ${r.text}`),
        error: view.error,
        open: view.channel,
        centre: app.view,
        feeds: [...app.mentionFeed.lines, ...app.monitorFeed.lines].map((l) => `${l.id} ${l.text}`),
      };
      if (!received) c.held?.();
      for (const buffer of c.open ?? []) await loadBuffer(app, 1, view, buffer);
      await settle();
      // An unsaved line is not shown after a resync, as its sentence says.
      const views: Record<string, string[]> = {};
      for (const key of new Set(view.lines.map((l) => foldName(l.target, 'rfc1459')))) {
        views[key] = (view.bufferLines(key)?.lines ?? []).flatMap((l) => (l.id === null ? [] : [`${l.id} ${l.sender} ${l.text}`]));
      }
      return { told, views, unnotified };
    }

    it.each(cases)('$name', async (c) => {
      const live = await run(c, true);
      const held = await run(c, false);
      const lost = new Set(
        [...(c.shown ?? []), ...c.missed].flatMap((item) =>
          'line' in item && c.givenUp?.includes(item.line.storedId ?? item.line.text) ? [item.line.text] : [],
        ),
      );
      const kept = (told: string) => ![...lost].some((text) => told.endsWith(` ${text}`));
      expect(held.unnotified).toBe(c.unnotified ?? 0);
      const error = [
        live.told.error,
        c.by === 'overflow' ? resyncReloadedText : '',
        held.unnotified > 0 ? unnotifiedText(held.unnotified) : '',
      ];
      expect(held.told).toEqual({
        ...live.told,
        offered: live.told.offered.filter(kept),
        notified: live.told.notified.filter(kept),
        error: error.filter((text) => text !== '').join('\n'),
        ...c.departs,
      });
      expect(held.views).toEqual(live.views);
      for (const lines of Object.values(held.views)) {
        const ids = lines.map((l) => Number(l.split(' ')[0]));
        expect(ids).toEqual([...new Set(ids)].sort((a, b) => a - b));
      }
    });

    describe('a conversation opened while its lines still come shows every saved line once, in stored order', () => {
      interface Opening {
        /** The channel the user asked to join, opened by its handed-over join, or a click on a listed private conversation. */
        by: 'asked join' | 'click';
        /** Where in the hand-over: after its first step, halfway through, in its last step. */
        at: 'early' | 'middle' | 'last';
        /** How many lines of that conversation, all in one second. */
        lines: number;
        /** How many of the oldest of them the program gave up. */
        givenUp: number;
      }
      const openings: (Opening & { name: string })[] = (['asked join', 'click'] as const).flatMap((by) =>
        (['early', 'middle', 'last'] as const).flatMap((at) =>
          [
            { by, at, lines: 3000, givenUp: 0 },
            { by, at, lines: 15_000, givenUp: 5000 },
          ].map((o) => ({ ...o, name: `${by} at the ${at} step, ${o.lines} lines${o.givenUp ? `, the oldest ${o.givenUp} given up` : ''}` })),
        ),
      );
      const poll = 256;
      // Tens of thousands of lines through the loop take seconds on a busy machine.
      const tens = 60_000;

      /**
       * Publishes the lines, delivers them live in polls or hands them over
       * in steps after an overflow, opens the conversation on the way, and
       * gives its stored ids as shown and the ids saved for it.
       */
      async function opened(o: Opening, received: boolean, clickAfter?: number) {
        ({ app, fake } = freshApp());
        app.servers = [savedServer(1)];
        view = app.viewOf(1);
        saved = [];
        revision = 0;
        const buffer = o.by === 'click' ? 'bob' : '#new';
        const forBuffer = (name: string) => saved.filter((r) => r.buffer === name).sort((a, b) => a.id - b.id);
        let paging = false;
        // The saved rows after the newest page come once every line came, as
        // a busy program may answer them: the lines still coming meet that page alone.
        let allCame = () => {};
        const cameAll = new Promise<void>((resolve) => (allCame = resolve));
        fake.answer('list_buffers', ['#a', '#b', 'bob']);
        fake.answer('load_history', ({ buffer: name }) => forBuffer(name).slice(-1000));
        fake.answer('load_history_after', async ({ buffer: name, after }) => {
          paging = true;
          await cameAll;
          const rows = forBuffer(name).filter((r) => r.id > after).slice(0, 1000);
          paging = rows.length === 1000;
          return rows;
        });
        app.selectedId = 1;
        app.view = 'buffer';
        view.channel = '#a';
        view.loaded['#a'] = true;
        let id = 10;
        const carried = o.lines - o.givenUp;
        const items: Item[] = [];
        if (o.by === 'asked join') {
          // Lines of another channel first put the join halfway through.
          if (o.at === 'middle') items.push(...Array.from({ length: carried }, () => say('x', '#b', 'other', id++)));
          items.push(say('*', '#new', 'me has joined #new', id++), happen({ type: 'joined', channel: '#new' }));
        }
        const first = id;
        for (let i = 0; i < o.lines; i++) {
          items.push(o.by === 'click' ? say('bob', 'me', `bob ${i}`, id++) : say('x', '#new', `new ${i}`, id++));
        }
        const givenUp = Array.from({ length: o.givenUp }, (_, i) => first + i);
        // The click comes as the page brings the line of that conversation at this place in what it receives.
        const clickAt = clickAfter ?? { early: poll + 1, middle: Math.floor(carried / 2), last: carried - 50 }[o.at];
        let brought = 0;
        app.hooks.notify = (r) => {
          if (o.by === 'click' && r.target === 'bob' && ++brought === clickAt) void selectBuffer(app, 1, 'bob');
        };
        await follow(subscription(1, 0, state(['#a', '#b'])));
        if (o.by === 'asked join') await askToJoin('#new');
        const envelopes = items.map(publish);
        const after = state(['#a', '#b', '#new']);
        if (received) {
          for (let i = 0; i < envelopes.length; i += poll) await deliver(envelopes.slice(i, i + poll));
        } else {
          const missed = handOver(envelopes, givenUp);
          // The asked join in the last step: the whole hand-over in one.
          handOverPace.step = o.by === 'asked join' && o.at === 'last' ? Number.POSITIVE_INFINITY : 250;
          await resyncTo({ ...subscription(2, revision, after), missed });
          await until(() => fake.pending('next_events').length > 0);
        }
        allCame();
        await until(() => fake.pending('next_events').length > 0 && view.loaded[buffer] === true && !paging);
        await settle();
        const shown = (view.bufferLines(buffer)?.lines ?? []).flatMap((l) => (l.id === null ? [] : [l.id]));
        return { shown, saved: forBuffer(buffer).map((r) => r.id) };
      }

      /** What the user can tell of the shown ids, beside what a whole conversation in stored order shows. */
      const told = (ids: number[], all: number[]) => {
        const shown = new Set(ids);
        return {
          shown: ids.length,
          once: shown.size === ids.length,
          inStoredOrder: ids.every((x, i) => i === 0 || ids[i - 1] < x),
          bottom: ids.at(-1),
          missing: all.filter((x) => !shown.has(x)).length,
        };
      };
      const whole = (all: number[]) => ({ shown: all.length, once: true, inStoredOrder: true, bottom: all.at(-1), missing: 0 });

      it.each(openings)('$name', async (o) => {
        try {
          const live = await opened(o, true);
          const held = await opened(o, false);
          expect(told(held.shown, held.saved), 'held').toEqual(whole(held.saved));
          expect(told(live.shown, live.saved), 'live').toEqual(whole(live.saved));
          expect(held.shown).toEqual(live.shown);
        } finally {
          handOverPace.step = 250;
        }
      }, tens);

      it('opened while 3,000 live lines of one second are still arriving', async () => {
        for (const clickAfter of [1, poll, 1000, 2000]) {
          const { shown, saved: all } = await opened({ by: 'click', at: 'early', lines: 3000, givenUp: 0 }, true, clickAfter);
          expect(told(shown, all), `clicked at line ${clickAfter}`).toEqual(whole(all));
        }
      }, tens);
    });

    it('says how many missed messages were not notified, one or more', () => {
      expect(unnotifiedText(1)).toBe('1 missed message was not notified.');
      expect(unnotifiedText(3)).toBe('3 missed messages were not notified.');
    });
  });

  it('a part handed over leaves a channel the snapshot holds joined again listed and open', async () => {
    const joined = sessionState({ joined: ['#a', '#b'], channels: [] });
    void (await follow(subscription(1, 10, joined)));
    view.pendingPart = '#b';
    const left = envelope({ type: 'left', channel: '#b' }, { revision: 20 });
    await resyncTo({ ...subscription(2, 30, joined), missed: { lines: [], events: [left], buffers: [], dropped: 0, unnotified: 0 } });
    expect([view.channels, view.hidden, view.joined]).toEqual([['#a', '#b'], [], ['#a', '#b']]);
    expect(fake.calls('set_buffer_closed').filter((a) => a.closed)).toEqual([]);
  });

  it('a hand-over of thousands of private messages notifies each without failing the reload', async () => {
    // Like the browser's transport, the bridge refuses requests beyond a few at once.
    const invoke = fake.invoke.bind(fake);
    let inFlight = 0;
    fake.invoke = <T>(command: string, args: Record<string, unknown>): Promise<T> => {
      if (inFlight >= 6) return Promise.reject(new CommandError('Failed to fetch'));
      inFlight++;
      return invoke<T>(command, args).finally(() => inFlight--);
    };
    fake.answer('plugin:notification|is_permission_granted', true).answer('plugin:notification|notify', null);
    void (await follow(subscription(1, 10)));
    const lines: MissedLine[] = Array.from({ length: 3000 }, (_, i) => ({
      revision: 11 + i,
      storedId: 100 + i,
      storageFailed: false,
      buffer: 'bob',
      sender: 'bob',
      text: `line ${i}`,
      time: 5,
      msgid: null,
      own: false,
      direct: true,
      mentioned: false,
      monitored: false,
      replayed: false,
    }));
    await resyncTo({ ...subscription(2, 4000), missed: { lines, events: [], buffers: [], dropped: 0, unnotified: 0 } });
    expect([view.error, app.error]).toEqual([resyncReloadedText, '']);
    expect(fake.calls('plugin:notification|notify')).toHaveLength(3000);
    expect(fake.calls('plugin:notification|notify')[2999]).toEqual({ title: 'bob (server1)', body: 'New message' });
  });

  describe('a hand-over of thousands of lines', () => {
    /** Lets the page run until the condition holds, failing after many turns rather than a time. */
    const missedLine = (i: number, buffer: string, sender: string, more: Partial<MissedLine> = {}): MissedLine => ({
      revision: 11 + i,
      storedId: 100 + i,
      storageFailed: false,
      buffer,
      sender,
      text: `line ${i}`,
      time: 5,
      msgid: null,
      own: false,
      direct: false,
      mentioned: false,
      monitored: false,
      replayed: false,
      ...more,
    });
    // Private messages from 600 senders, mentions and plain lines in two
    // channels, a few replayed, read markers among them, and conversations
    // named only.
    const lines = Array.from({ length: 1800 }, (_, i) =>
      i % 3 === 0
        ? missedLine(i, `p${i / 3}`, `p${i / 3}`, { direct: true })
        : i % 3 === 1
          ? missedLine(i, '#a', 'x', { mentioned: i % 7 === 0 })
          : missedLine(i, '#b', 'y', { replayed: i % 11 === 0 }),
    );
    const missed: MissedLines = {
      lines,
      events: [
        envelope({ type: 'readMarker', target: 'p3', time: 1000 }, { revision: 11 + 900 }),
        envelope({ type: 'readMarker', target: '#b', time: 1000 }, { revision: 11 + 1500 }),
      ],
      buffers: Array.from({ length: 300 }, (_, i) => ({ buffer: `n${i}`, unread: true, mentioned: i % 2 === 0, start: null })),
      dropped: 0,
      unnotified: 0,
    };
    const late = envelope(message('late', 'me', 'live now'), { revision: 5000, storedId: 9000 });

    /**
     * Follows a first subscription that hands all of it over, with the live
     * line ready at the first poll unless `liveLine` is false. Also tells how
     * often the sidebar was let draw, in all and when the live line's
     * notification was asked for.
     */
    async function handOver(step: number, liveLine = true, facilityHangs = false) {
      ({ app, fake } = freshApp());
      app.servers = [savedServer(1)];
      view = app.viewOf(1);
      handOverPace.step = step;
      let drawn = 0;
      let drawnAtLive = -1;
      const notified: string[] = [];
      app.hooks.notify = (r, lane) => {
        notified.push(`${lane} ${r.kind} ${r.target} ${r.text}`);
        if (lane === 'live') drawnAtLive = drawn;
      };
      if (facilityHangs) app.hooks.liveNotificationsTaken = () => new Promise(() => {});
      fake.answer('list_buffers', ['saved one', 'saved two']).answer('load_history', []);
      let polls = 0;
      fake.answer('next_events', () =>
        polls++ === 0 && liveLine ? { type: 'events', events: [late] } : new Promise(() => {}),
      );
      // Those who draw the sidebar hear of the hand-over's changes at its release.
      const release = view.conversations.release.bind(view.conversations);
      let savedAtDrawing = false;
      view.conversations.release = () => {
        if (++drawn === 1) savedAtDrawing = view.conversations.find('saved two') !== undefined;
        release();
      };
      // What the page shows between two of its turns.
      const seen = new Set<number>();
      const watch = setInterval(() => seen.add(view.lines.length), 0);
      const loop = followServer(app, 1, view);
      fake.take('subscribe_server').reply({ ...subscription(1, 10, sessionState({ nickname: 'me' })), missed });
      await until(() => (liveLine ? notified.some((n) => n.includes('live now')) : polls > 0));
      clearInterval(watch);
      await until(() => drawn > 0);
      const outcome = {
        lines: view.lines.map((l) => `${l.target} ${l.id} ${l.text}`),
        unread: view.unread,
        mentions: view.mentions,
        channels: view.channels,
        notified,
      };
      return { loop, outcome, between: [...seen].filter((n) => n > 0 && n < lines.length), drawn, drawnAtLive, savedAtDrawing };
    }

    it('applies it in steps, then the live envelope that came meanwhile, as in one piece', async () => {
      try {
        const whole = await handOver(Number.POSITIVE_INFINITY);
        const stepped = await handOver(250);
        expect(stepped.outcome).toEqual(whole.outcome);
        expect(whole.between).toEqual([]);
        expect(stepped.between.length).toBeGreaterThan(2);
        const notified = stepped.outcome.notified;
        expect(notified.at(-1)).toBe('live direct late live now');
        expect(notified.slice(0, -1).every((n) => n.startsWith('handOver '))).toBe(true);
        expect(notified.filter((n) => n.includes('direct p'))).toHaveLength(600);
        expect(stepped.outcome.lines.at(-1)).toBe('late 9000 live now');
        expect(stepped.outcome.channels).toHaveLength(2 + 600 + 300 + 2 + 1);
      } finally {
        handOverPace.step = 250;
      }
    });

    it('draws the sidebar once, after the live line that came meanwhile is notified, or without one or its turn', async () => {
      try {
        for (const step of [Number.POSITIVE_INFINITY, 250]) {
          const withLive = await handOver(step);
          expect([withLive.drawnAtLive, withLive.drawn, withLive.savedAtDrawing], `step ${step}`).toEqual([0, 1, true]);
          const without = await handOver(step, false);
          expect([without.drawn, without.savedAtDrawing], `step ${step}, nothing live`).toEqual([1, true]);
          const hanging = await handOver(step, true, true);
          expect([hanging.drawnAtLive, hanging.drawn], `step ${step}, a facility that hangs`).toEqual([0, 1]);
        }
      } finally {
        handOverPace.step = 250;
      }
    });

    it('stops once the view is no longer current', async () => {
      handOverPace.step = 100;
      try {
        fake.answer('disconnect_server', null);
        const loop = followServer(app, 1, view);
        fake.take('subscribe_server').reply({ ...subscription(1, 10, sessionState({ nickname: 'me' })), missed });
        await until(() => view.lines.length > 0);
        void disconnect(app, 1);
        const at = view.lines.length;
        await loop;
        await settle();
        expect(at).toBeLessThan(lines.length);
        expect(view.lines.length).toBe(at);
        expect([fake.calls('next_events'), fake.calls('list_buffers')]).toEqual([[], []]);
      } finally {
        handOverPace.step = 250;
      }
    });
  });

  it('a session that ended before the first subscription tells why, after what was handed over', async () => {
    const failed = envelope({ type: 'serverError', code: '465', context: '', text: 'You are banned' }, { revision: 3 });
    void (await follow({
      ...subscription(1, 10, sessionState({ status: 'disconnected', reason: 'Closing link' })),
      missed: { lines: [], events: [failed], buffers: [], dropped: 0, unnotified: 0 },
    }));
    expect(view.error).toBe('Closing link');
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

  it('tells every resync anew, even when its sentence is already shown', async () => {
    void (await follow(subscription(1, 0)));
    const errors: string[] = [];
    for (const next of [2, 3]) {
      fake.take('next_events').reply({ type: 'resync' });
      await settle();
      let during = '';
      fake.answer('list_buffers', () => {
        during = view.error;
        return [];
      });
      fake.take('subscribe_server').reply(subscription(next, 0));
      await settle();
      errors.push(during, view.error);
    }
    expect(errors).toEqual(['', resyncReloadedText, '', resyncReloadedText]);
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
