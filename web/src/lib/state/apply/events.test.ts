import { beforeEach, describe, expect, it, vi } from 'vitest';
import { applyEnvelope, clock, storageFailedText } from './events';
import type { AppState } from '../store/app.svelte';
import type { NotificationRequest } from '../model/records';
import type { ConnectionView } from '../store/connection.svelte';
import type { SessionEvent } from '$lib/bridge/types';
import { envelope, freshApp, member, message, savedServer } from '$lib/test_support/fixtures';
import { settle, type FakeBridge } from '$lib/test_support/fake_bridge';
import { emptyNetworkSettings } from '../actions/network_dialog';
import { channelMemberLimit, serverMemberLimit } from '../model/member_bounds';
import { isChannelOperator } from '../store/main_view';

// Counts the names folded, the work of a member event, where a timing would
// depend on the machine.
const folds = vi.hoisted(() => ({ count: 0 }));
vi.mock('../model/names', async (importOriginal) => {
  const names = await importOriginal<typeof import('../model/names')>();
  return {
    ...names,
    foldName: (name: string, casemapping: string) => {
      folds.count++;
      return names.foldName(name, casemapping);
    },
  };
});

let app: AppState;
let fake: FakeBridge;
let view: ConnectionView;
let notified: NotificationRequest[];

const apply = (event: SessionEvent, extra = {}) => applyEnvelope(app, 1, view, envelope(event, extra));

beforeEach(() => {
  ({ app, fake } = freshApp());
  app.servers = [savedServer(1, { name: 'Net' })];
  view = app.viewOf(1);
  view.status = 'connected';
  view.started = true;
  view.nickname = 'me';
  view.joined = ['#chan'];
  view.channels = ['#chan'];
  view.setRooms([
    {
      name: '#Chan',
      topic: 'old',
      members: [member('me', { modes: 'o' }), member('Alice', { modes: 'v', away: true, account: 'acct' })],
      modes: [],
    },
  ]);
  notified = [];
  app.hooks.notify = (r) => notified.push(r);
  clock.now = () => 1_000_000;
});

describe('connection state events', () => {
  it('connected clears the retry', () => {
    view.status = 'reconnecting';
    view.retry = { reason: 'x', attempt: 1, at: null };
    apply({ type: 'connected' });
    expect([view.status, view.retry]).toEqual(['connected', null]);
  });

  it('reconnecting empties the session and counts down from now', () => {
    view.oper = true;
    view.clientCertificateTls12 = true;
    view.typing = { '#chan': { bob: { nick: 'bob', until: 2e6 } } };
    view.pendingChannel = '#x';
    apply({ type: 'reconnecting', reason: 'Ping timeout', attempt: 2, delaySeconds: 5 });
    expect(view.status).toBe('reconnecting');
    expect(view.retry).toEqual({ reason: 'Ping timeout', attempt: 2, at: 1_005_000 });
    expect([view.oper, view.clientCertificateTls12, view.joined, view.rooms, view.typing, view.pendingChannel])
      .toEqual([false, false, [], [], {}, '']);
    expect(app.now).toBe(1_000_000);
  });

  it('disconnected ends the session, shows the reason and stops the networks', async () => {
    app.servers = [savedServer(1), savedServer(2, { parentId: 1, netid: 'n' })];
    app.viewOf(2).status = 'connected';
    fake.answer('disconnect_server', null);
    apply({ type: 'disconnected', reason: 'Closing link' });
    expect([view.status, view.started, view.retry, view.error, view.joined]).toEqual([
      'disconnected', false, null, 'Closing link', [],
    ]);
    await settle();
    expect(fake.calls('disconnect_server')).toEqual([{ id: 2, quit: '' }]);
  });

  it.each([
    [{ type: 'clientCertificateTls12' }, (v: ConnectionView) => v.clientCertificateTls12, true],
    [{ type: 'casemapping', mapping: 'ascii' }, (v: ConnectionView) => v.casemapping, 'ascii'],
    [{ type: 'serverVersion', version: 'x-2' }, (v: ConnectionView) => v.serverVersion, 'x-2'],
    [{ type: 'oper', oper: true }, (v: ConnectionView) => v.oper, true],
    [{ type: 'nicknameFailed', nickname: 'me_', reason: 'Nickname is already in use' },
      (v: ConnectionView) => v.error, 'me_: Nickname is already in use'],
    [{ type: 'serverError', code: '482', context: '#chan', text: 'You are not an operator' },
      (v: ConnectionView) => v.error, '#chan: You are not an operator'],
    [{ type: 'serverError', code: 'ERR', context: '', text: 'Plain' }, (v: ConnectionView) => v.error, 'Plain'],
    [{ type: 'notice' }, (v: ConnectionView) => v.status, 'connected'],
    [{ type: 'channelMode' }, (v: ConnectionView) => v.status, 'connected'],
  ] as [SessionEvent, (v: ConnectionView) => unknown, unknown][])('%j', (event, read, expected) => {
    apply(event);
    expect(read(view)).toEqual(expected);
  });

  it('support replaces prefixes, mute and mode classes', () => {
    const modes = { lists: 'b', argumentAlways: 'k', argumentWhenSet: 'l', flags: 'n', perLine: 6 };
    apply({ type: 'support', prefixes: [{ mode: 'q', prefix: '~' }], mute: { mode: 'q', mask: 'm:' }, modes });
    expect([view.prefixes, view.mute, view.modeSupport]).toEqual([[{ mode: 'q', prefix: '~' }], { mode: 'q', mask: 'm:' }, modes]);
  });

  it('untrustedCertificate opens the trust dialog', () => {
    apply({ type: 'untrustedCertificate', fingerprint: 'AA:BB', reason: 'self-signed' });
    expect(app.ui.certificate).toEqual({ serverId: 1, fingerprint: 'AA:BB', reason: 'self-signed' });
  });

  it('storageFailed sets the error before the event applies', () => {
    apply(message('alice', '#chan', 'hi'), { storageFailed: true });
    expect(view.error).toBe(storageFailedText);
  });

  it('nicknameChanged renames the own member in every room', () => {
    apply({ type: 'nicknameChanged', nickname: 'me2' });
    expect(view.nickname).toBe('me2');
    expect(view.rooms[0].members.list().map((m) => m.nickname)).toEqual(['me2', 'Alice']);
  });
});

describe('messages', () => {
  it('a private message lands under the sender, unread, mentioned and notified as direct', () => {
    apply(message('Bob', 'ME', 'psst', { time: 5000 }), { storedId: 7 });
    expect(view.channels).toEqual(['#chan', 'Bob']);
    expect(view.lines).toEqual([
      { id: 7, sender: 'Bob', target: 'Bob', text: 'psst', at: 5000, sent: false, msgid: null },
    ]);
    expect(view.unread).toEqual(['bob']);
    expect(view.mentions).toEqual(['bob']);
    expect(notified).toEqual([
      { kind: 'direct', onScreen: false, sender: 'Bob', target: 'Bob', text: 'psst', server: 'Net' },
    ]);
  });

  it('a private message open on screen is mentioned but not unread', () => {
    app.selectedId = 1;
    app.view = 'buffer';
    view.channel = 'bob';
    apply(message('Bob', 'me', 'psst'));
    expect(view.unread).toEqual([]);
    expect(view.mentions).toEqual(['bob']);
    expect(notified[0].onScreen).toBe(true);
    expect(view.lines[0].at).toBe(1_000_000);
  });

  it('own echoed lines are sent and mark nothing', () => {
    apply(message('ME', '#chan', 'hello'));
    expect(view.lines[0].sent).toBe(true);
    expect([view.unread, view.mentions, notified]).toEqual([[], [], []]);
  });

  it('system lines in a channel mark nothing; lines in "*" mark the status buffer', () => {
    apply(message('*', '#chan', 'alice joined'));
    expect(view.unread).toEqual([]);
    apply(message('*', '*', 'server notice'));
    expect(view.unread).toEqual(['*']);
    view.unread = [];
    app.selectedId = 1;
    app.view = 'status';
    apply(message('irc.test', '*', 'another'));
    expect(view.unread).toEqual([]);
    expect(view.channels).toEqual(['#chan']);
  });

  it('mentions and monitored lines go to the feeds; replayed lines never notify', async () => {
    fake.answer('list_mentions', []).answer('list_monitored', []);
    await app.mentionFeed.load();
    await app.monitorFeed.load();
    apply(message('alice', '#chan', 'me: hi', { replayed: true }), { storedId: 3, mentioned: true, monitored: true });
    expect(view.mentions).toEqual(['#chan']);
    expect(view.unread).toEqual(['#chan']);
    expect(notified).toEqual([]);
    expect(app.mentionLines.map((l) => [l.id, l.origin])).toEqual([[3, { serverId: 1, server: 'Net' }]]);
    expect(app.monitorLines.map((l) => l.id)).toEqual([3]);
    apply(message('alice', '#chan', 'plain'));
    expect(notified.map((n) => n.kind)).toEqual(['channel']);
  });

  it('a message reopens a closed conversation and stops the sender typing there', () => {
    view.hidden = ['carol'];
    view.typing = { carol: { carol: { nick: 'carol', until: 2e6 } } };
    apply(message('carol', 'me', 'back'));
    expect(view.hidden).toEqual([]);
    expect(view.channels).toContain('carol');
    expect(view.typing).toEqual({});
  });
});

describe('typing, redaction and read markers', () => {
  it('typing to the own nickname shows in the sender conversation', () => {
    apply({ type: 'typing', sender: 'Bob', target: 'me', state: 'active' });
    expect(view.typing).toEqual({ bob: { bob: { nick: 'Bob', until: 1_006_000 } } });
    apply({ type: 'typing', sender: 'Bob', target: 'me', state: 'done' });
    expect(view.typing).toEqual({});
  });

  it('redacted rewrites lines by stored id or msgid in every buffer and in the feeds', async () => {
    fake.answer('list_mentions', []);
    await app.mentionFeed.load();
    apply(message('a', '#chan', 'one', { msgid: 'm1' }), { storedId: 1, mentioned: true });
    apply(message('a', '#other', 'two', { msgid: 'm2' }), { storedId: 2 });
    apply(message('a', '#chan', 'three', { msgid: 'm3' }), { storedId: 3 });
    apply({ type: 'redacted', sender: 'x', target: 'y', msgid: 'm2' });
    apply({ type: 'redacted', sender: 'x', target: 'y', msgid: 'zz' }, { storedId: 1 });
    expect(view.lines.map((l) => l.text)).toEqual(['message deleted', 'message deleted', 'three']);
    expect(app.mentionLines.map((l) => l.text)).toEqual(['message deleted']);
  });

  it('readMarker clears flags only when it covers the newest foreign line', () => {
    apply(message('alice', '#chan', 'a', { time: 100 }));
    apply(message('alice', '#chan', 'b', { time: 200 }));
    apply({ type: 'readMarker', target: '#CHAN', time: 150 });
    expect(view.unread).toEqual(['#chan']);
    expect(view.readSent['#chan']).toBe(150);
    apply({ type: 'readMarker', target: '#chan', time: null });
    apply({ type: 'readMarker', target: '#chan', time: 200 });
    expect(view.unread).toEqual([]);
    apply({ type: 'readMarker', target: '#chan', time: 120 });
    expect(view.readSent['#chan']).toBe(200);
  });
});

describe('channels', () => {
  it('joined lists and opens the channel, active only when requested', async () => {
    view.channel = '#chan';
    view.pendingChannel = '#New';
    view.error = 'old';
    apply({ type: 'joined', channel: '#new' });
    await settle();
    expect(view.channels).toEqual(['#chan', '#new']);
    expect(view.joined).toEqual(['#chan', '#new']);
    expect(view.roomOf('#NEW')?.record()).toEqual({ name: '#new', topic: '', members: [], modes: [] });
    expect([view.channel, view.pendingChannel, view.error]).toEqual(['#new', '', '']);
    apply({ type: 'joined', channel: '#third' });
    expect(view.channel).toBe('#new');
    expect(fake.calls('set_buffer_closed')).toContainEqual({ id: 1, buffer: '#third', closed: false });
  });

  it('joinFailed and partFailed report the channel and reason', () => {
    view.pendingChannel = '#x';
    apply({ type: 'joinFailed', channel: '#x', reason: 'Cannot join channel (+k)' });
    expect([view.pendingChannel, view.error]).toEqual(['', '#x: Cannot join channel (+k)']);
    view.pendingPart = '#chan';
    apply({ type: 'partFailed', channel: '#CHAN', reason: 'No such channel' });
    expect([view.rooms, view.joined, view.pendingPart, view.error]).toEqual([[], [], '', '#CHAN: No such channel']);
  });

  it('left after the own part closes the buffer and drops the ban lists', () => {
    view.modeLists = { '#chan b': [], '#chan e': [], '#chan I': [], '#chan q': [] };
    view.pendingPart = '#chan';
    view.channel = '#chan';
    apply({ type: 'left', channel: '#chan' });
    expect(Object.keys(view.modeLists)).toEqual(['#chan q']);
    expect([view.rooms, view.joined, view.channels, view.channel, view.hidden]).toEqual([[], [], [], '', ['#chan']]);
    expect(view.error).toBe('You left #chan.');
  });

  it('left without a part request keeps the conversation listed', () => {
    apply({ type: 'left', channel: '#chan' });
    expect(view.channels).toEqual(['#chan']);
  });

  it.each([
    ['', 'You were kicked from #chan by op.'],
    ['spam', 'You were kicked from #chan by op (spam).'],
  ])('kicked with reason %j', (reason, text) => {
    apply({ type: 'kicked', channel: '#chan', by: 'op', reason });
    expect([view.rooms, view.joined, view.error]).toEqual([[], [], text]);
  });

  it('topic and channelModes change only an existing room', () => {
    apply({ type: 'topic', channel: '#chan', topic: 'new' });
    apply({ type: 'topic', channel: '#none', topic: 'x' });
    apply({ type: 'channelModes', channel: '#CHAN', modes: [{ mode: 'n', argument: null }] });
    expect(view.rooms).toHaveLength(1);
    expect([view.rooms[0].topic, view.rooms[0].modes]).toEqual(['new', [{ mode: 'n', argument: null }]]);
  });

  it('modeList caches and modeListChanged edits only a cached list', () => {
    apply({ type: 'modeListChanged', channel: '#chan', mode: 'b', mask: '*!*@x', added: true, by: 'op' });
    expect(view.modeLists).toEqual({});
    apply({ type: 'modeList', channel: '#Chan', mode: 'b', entries: [{ mask: 'A!*@*', setBy: 's', setAt: 1 }] });
    apply({ type: 'modeListChanged', channel: '#chan', mode: 'b', mask: 'a!*@*', added: false, by: 'op' });
    apply({ type: 'modeListChanged', channel: '#chan', mode: 'b', mask: 'b!*@*', added: true, by: 'op' });
    expect(view.modeLists['#chan b']).toEqual([{ mask: 'b!*@*', setBy: 'op', setAt: 1000 }]);
  });
});

describe('members', () => {
  const members = () => view.rooms[0].members.list();
  const nicks = () => members().map((m) => m.nickname);

  it('members replaces the list and keeps what the new entries lack', () => {
    apply({
      type: 'members',
      channel: '#chan',
      members: [member('alice', { host: '', user: '', bot: false }), member('new')],
    });
    expect(members()[0]).toMatchObject({ nickname: 'alice', user: 'u', host: 'h', away: true, account: 'acct' });
    expect(nicks()).toEqual(['alice', 'new']);
  });

  it('memberJoined adds a copy once', () => {
    apply({ type: 'memberJoined', channel: '#chan', member: member('Bob') });
    apply({ type: 'memberJoined', channel: '#chan', member: member('BOB') });
    apply({ type: 'memberJoined', channel: '#none', member: member('x') });
    expect(nicks()).toEqual(['me', 'Alice', 'Bob']);
  });

  // A quarter of a million members take long on a loaded machine: the test's
  // time limit only guards against a hang.
  it('memberJoined adds nobody past the member bounds', () => {
    const many = (prefix: string, count: number) => Array.from({ length: count }, (_, n) => member(`${prefix}${n}`));
    view.joined = ['#chan', '#b', '#c'];
    view.setRooms([
      { name: '#Chan', topic: '', members: many('a', channelMemberLimit), modes: [] },
      { name: '#b', topic: '', members: many('b', channelMemberLimit), modes: [] },
      { name: '#c', topic: '', members: many('c', serverMemberLimit - 2 * channelMemberLimit - 1), modes: [] },
    ]);
    const held = () => view.rooms.reduce((sum, r) => sum + r.members.size, 0);
    apply({ type: 'memberJoined', channel: '#chan', member: member('pastChannel') });
    apply({ type: 'memberJoined', channel: '#c', member: member('last') });
    apply({ type: 'memberJoined', channel: '#c', member: member('pastServer') });
    expect(view.rooms[0].members.size).toBe(channelMemberLimit);
    expect(view.rooms[2].members.list().at(-1)!.nickname).toBe('last');
    expect(held()).toBe(serverMemberLimit);
    apply({ type: 'memberQuit', nickname: 'a1', reason: '' });
    apply({ type: 'memberJoined', channel: '#chan', member: member('after') });
    expect(members().at(-1)!.nickname).toBe('after');
    expect(held()).toBe(serverMemberLimit);
  }, 120_000);

  it('memberUpdates sets only the given fields', () => {
    apply({ type: 'memberUpdates', updates: [{ nickname: 'alice', user: null, host: 'new.host', away: false, bot: null, account: null }] });
    expect(members()[1]).toMatchObject({ user: 'u', host: 'new.host', away: false, account: 'acct' });
  });

  it('memberLeft, memberKicked and memberQuit remove the member and its typing', () => {
    view.typing = { '#chan': { alice: { nick: 'Alice', until: 2e6 } }, alice: { alice: { nick: 'Alice', until: 2e6 } } };
    apply({ type: 'memberLeft', channel: '#chan', nickname: 'ALICE', reason: '' });
    expect(nicks()).toEqual(['me']);
    expect(Object.keys(view.typing)).toEqual(['alice']);
    apply({ type: 'memberQuit', nickname: 'alice', reason: '' });
    expect(view.typing).toEqual({});
    apply({ type: 'memberKicked', channel: '#chan', nickname: 'me', by: 'x', reason: '' });
    expect(nicks()).toEqual([]);
  });

  it('memberRenamed renames and drops whoever already had the new name', () => {
    apply({ type: 'memberJoined', channel: '#chan', member: member('Carol') });
    apply({ type: 'memberRenamed', nickname: 'alice', newNickname: 'carol' });
    expect(nicks()).toEqual(['me', 'carol']);
  });

  it('keeps the shown order by rank and folded name, ties in the room order', () => {
    const shown = () => view.rooms[0].members.shown().map((m) => m.nickname);
    apply({ type: 'memberJoined', channel: '#chan', member: member('al[') });
    apply({ type: 'memberJoined', channel: '#chan', member: member('Bob', { modes: 'v' }) });
    expect(shown()).toEqual(['me', 'Alice', 'Bob', 'al[']);
    apply({ type: 'memberMode', channel: '#chan', nickname: 'AL{', mode: 'q', granted: true });
    apply({ type: 'memberMode', channel: '#chan', nickname: 'me', mode: 'o', granted: false });
    expect(shown()).toEqual(['al[', 'Alice', 'Bob', 'me']);
    apply({ type: 'memberRenamed', nickname: 'bob', newNickname: 'Aaron' });
    expect(shown()).toEqual(['al[', 'Aaron', 'Alice', 'me']);
    expect(nicks()).toEqual(['me', 'Alice', 'al[', 'Aaron']);
    // Under ascii "al[" and "al{" no longer fold alike: both may be here, and
    // rfc1459 then ties them, in the room's order.
    apply({ type: 'casemapping', mapping: 'ascii' });
    apply({ type: 'memberJoined', channel: '#chan', member: member('AL{', { modes: 'q' }) });
    apply({ type: 'casemapping', mapping: 'rfc1459' });
    expect(shown()).toEqual(['al[', 'AL{', 'Aaron', 'Alice', 'me']);
    apply({ type: 'memberQuit', nickname: 'Al[', reason: '' });
    expect(shown()).toEqual(['Aaron', 'Alice', 'me']);
  });

  it('finds members under a new casemapping and after a whole new list', () => {
    apply({ type: 'casemapping', mapping: 'ascii' });
    apply({ type: 'memberJoined', channel: '#chan', member: member('x[') });
    apply({ type: 'memberJoined', channel: '#chan', member: member('x{') });
    apply({ type: 'memberLeft', channel: '#chan', nickname: 'X{', reason: '' });
    expect(nicks()).toEqual(['me', 'Alice', 'x[']);
    apply({ type: 'casemapping', mapping: 'rfc1459' });
    apply({ type: 'memberMode', channel: '#chan', nickname: 'X{', mode: 'v', granted: true });
    expect(members()[2].modes).toBe('v');
    apply({ type: 'members', channel: '#chan', members: [member('Zed'), member('me')] });
    apply({ type: 'memberJoined', channel: '#chan', member: member('zED') });
    apply({ type: 'memberLeft', channel: '#chan', nickname: 'ME', reason: '' });
    expect(nicks()).toEqual(['Zed']);
  });

  it('memberMode moves a granted letter to the end and revokes it', () => {
    apply({ type: 'memberMode', channel: '#chan', nickname: 'alice', mode: 'o', granted: true });
    expect(members()[1].modes).toBe('vo');
    apply({ type: 'memberMode', channel: '#chan', nickname: 'alice', mode: 'v', granted: false });
    expect(members()[1].modes).toBe('o');
    apply({ type: 'memberMode', channel: '#none', nickname: 'alice', mode: 'v', granted: true });
  });
});

describe('member events in a large room', () => {
  // What one event costs in a room of this many members, counted in names
  // folded (the window's operator rule included). The own member comes last,
  // where a walk through the room would find it last.
  function cost(size: number, event: SessionEvent): number {
    const crowd = Array.from({ length: size - 1 }, (_, n) => member(`user${n}`, { modes: n % 10 === 0 ? 'v' : '' }));
    view.nickname = 'me';
    view.setRooms([
      { name: '#Chan', topic: '', members: [...crowd, member('me', { modes: 'o' })], modes: [] },
      { name: '#other', topic: '', members: [member('user7'), member('me')], modes: [] },
    ]);
    folds.count = 0;
    apply(event);
    isChannelOperator(view, view.roomOf('#chan'), view.nickname);
    return folds.count;
  }

  it.each<SessionEvent>([
    { type: 'memberJoined', channel: '#chan', member: member('newcomer') },
    { type: 'memberJoined', channel: '#chan', member: member('ME') },
    { type: 'memberLeft', channel: '#chan', nickname: 'user500', reason: '' },
    { type: 'memberKicked', channel: '#chan', nickname: 'User7', by: 'me', reason: '' },
    { type: 'memberQuit', nickname: 'user7', reason: '' },
    { type: 'memberRenamed', nickname: 'user7', newNickname: 'user8' },
    { type: 'nicknameChanged', nickname: 'me2' },
    { type: 'memberMode', channel: '#chan', nickname: 'Me', mode: 'v', granted: true },
    { type: 'memberMode', channel: '#chan', nickname: 'me', mode: 'o', granted: false },
    { type: 'memberUpdates', updates: [{ nickname: 'user7', user: null, host: 'h2', away: true, bot: null, account: null }] },
  ])('$type costs the same in a room of a thousand and of a hundred thousand', (event) => {
    // Short of the bound, which would refuse the join.
    expect(cost(channelMemberLimit - 1, event)).toBe(cost(1_000, event));
  }, 60_000);
});

describe('whois and bouncer events', () => {
  it('whois events fill the open query', () => {
    app.ui.whois = { serverId: 1, nick: 'alice', lines: [], done: false };
    apply({ type: 'whois', nickname: 'Alice', code: 330, params: ['Alice', 'acct', 'logged in'] });
    expect(app.ui.whois.lines).toEqual([{ label: 'Account', text: 'acct' }]);
  });

  it('network events keep the attributes and reload the server lists', async () => {
    const lists = vi.fn(() => []);
    fake.answer('list_servers', lists).answer('list_archived_servers', []);
    apply({ type: 'bouncerNetworks', networks: [{ netid: 'n1', attributes: { name: 'One', host: 'h' } }] });
    apply({ type: 'bouncerNetworkChanged', network: { netid: 'n1', attributes: { host: '', port: '6697' } } });
    expect(app.networkAttributes.get(1)?.get('n1')).toEqual({ name: 'One', port: '6697' });
    apply({ type: 'bouncerNetworkRemoved', netid: 'n1' });
    expect(app.networkAttributes.get(1)?.size).toBe(0);
    apply({ type: 'bouncerBound', netid: 'n1' });
    expect(app.networkAttributes.has(1)).toBe(false);
    await settle();
    expect(lists).toHaveBeenCalledTimes(4);
  });

  it('a failed deletion answer becomes the global error; others consume tickets in order', () => {
    app.pendingNetworkRequests.set(1, [1, 2]);
    app.ui.network = { bouncerId: 1, ticket: 2, busy: true, error: '', networkId: null, settings: emptyNetworkSettings(), password: '', passwordSent: true };
    apply({ type: 'bouncerAnswer', request: 'DELNETWORK', netid: 'n', error: 'Not allowed' });
    expect(app.error).toBe('Not allowed');
    apply({ type: 'bouncerAnswer', request: 'ADDNETWORK', netid: 'n', error: null });
    expect(app.ui.network?.busy).toBe(true);
    apply({ type: 'bouncerAnswer', request: 'ADDNETWORK', netid: 'n', error: 'Bad host.' });
    expect(app.ui.network).toMatchObject({ busy: false, error: 'Bad host. Enter the password again.' });
  });

  it('reconnecting fails pending network requests', () => {
    app.pendingNetworkRequests.set(1, [1]);
    app.ui.network = { bouncerId: 1, ticket: 1, busy: true, error: '', networkId: null, settings: emptyNetworkSettings(), password: '', passwordSent: false };
    apply({ type: 'reconnecting', reason: '', attempt: 1, delaySeconds: 1 });
    expect(app.ui.network).toMatchObject({
      busy: false,
      error: 'The bouncer disconnected before answering. Try again once it is connected.',
    });
    expect(app.pendingNetworkRequests.has(1)).toBe(false);
  });
});
