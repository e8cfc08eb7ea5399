import { beforeEach, describe, expect, it } from 'vitest';
import { settle, type FakeBridge } from '$lib/test_support/fake_bridge';
import { freshApp, savedServer } from '$lib/test_support/fixtures';
import type { AppState } from '../store/app.svelte';
import type { ConnectionView } from '../store/connection.svelte';
import { clock } from '../apply/events';
import { confirmSplit, send, splitLines } from './send';
import { confirmClose, join, joinListed, joinTimer, pendingJoinLimitMs } from './slash_actions';

let app: AppState;
let fake: FakeBridge;
let view: ConnectionView;
// The timers that would end unanswered joins, fired by hand.
let joinTimers: { run: () => void; ms: number }[];

const sent = (id: number | null = 7, failed = false, echo = false) => [id, failed, 'me', echo];

function openIn(buffer: string): void {
  view.channel = buffer;
  app.view = buffer === '' ? 'status' : 'buffer';
  if (buffer !== '') view.loaded[buffer.toLowerCase()] = true;
}

function type(text: string): void {
  app.messageInput = text;
  fake.log.length = 0;
}

beforeEach(() => {
  ({ app, fake } = freshApp());
  fake.answer('save_draft', null);
  app.servers = [savedServer(1)];
  app.selectedId = 1;
  view = app.viewOf(1);
  view.status = 'connected';
  view.started = true;
  view.nickname = 'me';
  view.joined = ['#a', '#b'];
  view.channels = ['#a', '#b'];
  openIn('#a');
  clock.now = () => 5000;
  joinTimers = [];
  joinTimer.start = (run, ms) => void joinTimers.push({ run, ms });
});

describe('splitLines', () => {
  it.each<[string, string[]]>([
    ['one', ['one']],
    ['a\r\nb\rc\nd', ['a', 'b', 'c', 'd']],
    ['a\n\n  \n b ', ['a', ' b ']],
    ['', []],
    [' \t', []],
  ])('%j', (text, lines) => expect(splitLines(text)).toEqual(lines));
});

describe('sending a message', () => {
  it('adds the own line only when the server does not echo, and empties the input', async () => {
    fake.answer('send_message', sent());
    type('hello');
    await send(app);
    expect(fake.calls('send_message')).toEqual([{ id: 1, target: '#a', text: 'hello' }]);
    expect(view.lines).toEqual([{ id: 7, sender: 'me', target: '#a', text: 'hello', at: 5000, sent: true }]);
    expect(app.messageInput).toBe('');
    expect(fake.calls('save_draft').at(-1)).toEqual({ id: 1, buffer: '#a', text: '' });

    fake.answer('send_message', sent(8, false, true));
    type('again');
    await send(app);
    expect(view.lines).toHaveLength(1);
  });

  it('sends a text whose other lines are blank as one message', async () => {
    fake.answer('send_message', sent());
    type('one\n   ');
    await send(app);
    expect(fake.calls('send_multiline')).toEqual([]);
    expect(fake.calls('send_message')).toHaveLength(1);
  });

  it('sends several lines as one batch when the server takes it', async () => {
    fake.answer('send_multiline', sent(9));
    type('a\nb\nc');
    await send(app);
    expect(fake.calls('send_multiline')).toEqual([{ id: 1, target: '#a', lines: ['a', 'b', 'c'] }]);
    expect(view.lines.map((l) => l.text)).toEqual(['a\nb\nc']);
    expect(app.messageInput).toBe('');
  });

  it('asks before splitting, and sends nothing when the input changed meanwhile', async () => {
    fake.answer('send_multiline', null).answer('send_message', sent());
    type('a\nb\nc');
    await send(app);
    expect(app.ui.splitConfirm).toEqual({ count: 3, serverId: 1, buffer: '#a', text: 'a\nb\nc' });
    expect([view.error, app.messageInput]).toEqual(['', 'a\nb\nc']);

    const request = app.ui.splitConfirm!;
    app.messageInput = 'changed';
    await confirmSplit(app, request);
    expect(fake.calls('send_message')).toEqual([]);

    app.messageInput = 'a\nb\nc';
    await confirmSplit(app, request);
    expect(fake.calls('send_message').map((a) => a.text)).toEqual(['a', 'b', 'c']);
    expect(app.messageInput).toBe('');
  });

  it('keeps only the unsent lines in the draft when a line fails', async () => {
    type('a\nb\nc');
    const sending = send(app, true);
    await settle();
    fake.take('send_message').reply(sent(1));
    await settle();
    fake.take('send_message').fail('Cannot send to channel');
    await sending;
    expect(view.lines.map((l) => l.text)).toEqual(['a']);
    expect(app.messageInput).toBe('b\nc');
    expect(view.error).toBe('Cannot send to channel');
  });

  it('keeps the whole text when the first line fails', async () => {
    fake.answer('send_message', () => {
      throw new Error('Not connected.');
    });
    type('a\nb');
    await send(app, true);
    expect([app.messageInput, view.error]).toEqual(['a\nb', 'Not connected.']);
  });

  it('does not empty an input the user changed while sending', async () => {
    type('first');
    const sending = send(app);
    await settle();
    app.messageInput = 'second';
    fake.take('send_message').reply(sent());
    await sending;
    expect(app.messageInput).toBe('second');
  });

  it('drops a second submit while one is sending', async () => {
    type('first');
    const sending = send(app);
    await settle();
    await send(app);
    expect(fake.calls('send_message')).toHaveLength(1);
    fake.take('send_message').reply(sent());
    await sending;
  });

  it('tells the user when a sent message was not saved', async () => {
    fake.answer('send_message', sent(null, true));
    type('x');
    await send(app);
    expect(view.error).toBe('Message sent, but it could not be saved locally. Do not resend it.');
    expect(app.messageInput).toBe('');
  });

  it.each<[string, string, string]>([
    ['#a', '', 'Enter a message.'],
    ['', '/me waves', 'Open a channel or conversation to send messages.'],
    ['#a', '/msg #c hi', 'Connect and join the channel before sending.'],
    ['#a', '/msg #c', 'Enter a message for the channel.'],
    ['#a', '/msg :x hi', 'Use /msg followed by one nickname or channel and an optional message.'],
    ['#a', '/msg * hi', 'Enter one valid nickname.'],
    ['#a', '/names x', 'Use /names in a channel, or followed by one channel.'],
  ])('in %j, %j fails with %j', async (buffer, text, sentence) => {
    openIn(buffer);
    type(text === '' ? '\n' : text);
    await send(app);
    expect(view.error).toBe(sentence);
    expect(fake.calls('send_message')).toEqual([]);
    expect(app.view).toBe(buffer === '' ? 'status' : 'buffer');
    expect(view.channel).toBe(buffer);
  });

  it('opens a private conversation with /msg and sends nothing without a message', async () => {
    view.conversations.append('Bob');
    type('/msg bob');
    await send(app);
    expect([view.channel, app.view, view.error]).toEqual(['Bob', 'buffer', '']);
    expect(fake.calls('send_message')).toEqual([]);
    expect(view.drafts['#a']).toBe('');
  });

  it('sends /msg to a new conversation under the typed name', async () => {
    fake.answer('send_message', sent());
    type('/msg carol hi there');
    await send(app);
    expect(view.channels).toContain('carol');
    expect(fake.calls('send_message')).toEqual([{ id: 1, target: 'carol', text: 'hi there' }]);
    expect(view.lines.at(-1)?.target).toBe('carol');
  });

  it('sends /me as an action to the open conversation', async () => {
    fake.answer('send_message', sent());
    type('/me waves');
    await send(app);
    expect(fake.calls('send_message')[0].text).toBe('\x01ACTION waves\x01');
  });

  it('sends /ame to the joined channels in order and names the failed ones', async () => {
    view.joined = ['#b', '#a'];
    fake.answer('send_message', (args) => {
      if (args.target === '#b') throw new Error('nope');
      return sent();
    });
    type('/ame hops');
    await send(app);
    expect(fake.calls('send_message').map((a) => a.target)).toEqual(['#a', '#b']);
    expect(view.error).toBe('Not sent to #b.');
    expect(app.messageInput).toBe('');
  });

  it('fails /ame with the last failure when every channel failed', async () => {
    fake.answer('send_message', () => {
      throw new Error('nope');
    });
    type('/ame hops');
    await send(app);
    expect([view.error, app.messageInput]).toEqual(['nope', '/ame hops']);
    view.joined = [];
    await send(app);
    expect(view.error).toBe('Join a channel before using /ame.');
  });

  it('does nothing on a removed server', async () => {
    app.archived = [savedServer(2)];
    app.selectedId = 2;
    app.viewOf(2);
    app.messageInput = 'x';
    await send(app);
    expect(fake.calls('send_message')).toEqual([]);
  });
});

describe('carrying out commands', () => {
  it.each<[string, string, Record<string, unknown>]>([
    ['/nick bob', 'change_nickname', { id: 1, nickname: 'bob' }],
    ['/setname Jane', 'set_realname', { id: 1, realname: 'Jane' }],
    ['/topic', 'set_topic', { id: 1, channel: '#a', topic: null }],
    ['/topic new', 'set_topic', { id: 1, channel: '#a', topic: 'new' }],
    ['/names', 'send_raw', { id: 1, line: 'NAMES #a' }],
    ['/names #z', 'send_raw', { id: 1, line: 'NAMES #z' }],
    ['/mode #a +o x', 'send_raw', { id: 1, line: 'MODE #a +o x' }],
    ['/ctcp bob ping 1 2', 'send_ctcp', { id: 1, target: 'bob', command: 'PING', params: '1 2' }],
    ['/notice bob hi', 'send_notice', { id: 1, target: 'bob', text: 'hi' }],
    ['/part bye', 'part_channel', { id: 1, channel: '#a', reason: 'bye' }],
  ])('%j calls %s', async (text, command, args) => {
    fake.answer(command, null);
    type(text);
    await send(app);
    expect(fake.calls(command)).toEqual([args]);
    expect([view.error, app.messageInput]).toEqual(['', '']);
  });

  it.each<[string, string, string]>([
    ['/join #x', 'disconnected', 'Connect before joining a channel.'],
    ['/nick x', 'disconnected', 'Connect before changing your nickname.'],
    ['/setname x', 'disconnected', 'Connect before changing your real name.'],
    ['/raw X', 'disconnected', 'Connect before sending commands to the server.'],
    ['/whois x', 'connecting', 'Connect before sending commands to the server.'],
    ['/names', 'disconnected', 'Connect before sending commands to the server.'],
  ])('%j while %s is refused', async (text, status, sentence) => {
    view.status = status as 'disconnected';
    type(text);
    await send(app);
    expect([view.error, app.messageInput]).toEqual([sentence, text]);
  });

  it.each<[string, string, string]>([
    ['', '/clear', 'Open a conversation to clear it.'],
    ['', '/names', 'Use /names in a channel, or followed by one channel.'],
    ['bob', '/topic', 'Open a channel to see or change its topic.'],
    ['', '/part', 'Open a channel or conversation to leave it.'],
    ['#gone', '/part', 'You are not joined to this channel.'],
  ])('in %j, %j is refused', async (buffer, text, sentence) => {
    openIn(buffer);
    type(text);
    await send(app);
    expect(view.error).toBe(sentence);
  });

  it('refuses /quit on a server that is not running', async () => {
    view.started = false;
    type('/quit');
    await send(app);
    expect(view.error).toBe('This server is not connected.');
  });

  it('/quit disconnects with the reason', async () => {
    fake.answer('disconnect_server', null);
    type('/quit bye');
    await send(app);
    expect(fake.calls('disconnect_server')).toEqual([{ id: 1, quit: 'bye' }]);
    expect(view.status).toBe('disconnected');
  });

  it('/clear asks the main window to confirm', async () => {
    type('/clear');
    await send(app);
    expect(app.ui.clearBuffer).toEqual({ serverId: 1, buffer: '#a' });
  });

  it('/list opens the channel list with the query', async () => {
    type('/list rust');
    await send(app);
    expect(app.ui.channels).toEqual({ serverId: 1, query: 'rust', nonce: 1 });
    expect(app.view).toBe('channels');
  });

  it('/part of a private conversation closes it without sending', async () => {
    view.conversations.append('bob');
    openIn('bob');
    type('/part');
    await send(app);
    expect(fake.calls('part_channel')).toEqual([]);
    expect(view.channels).not.toContain('bob');
  });

  it('/part refuses a second leave while one is awaited', async () => {
    view.pendingPart = '#b';
    type('/part');
    await send(app);
    expect(view.error).toBe('Wait for the current leave request to finish.');
  });

  it('/part failure clears the pending leave', async () => {
    fake.answer('part_channel', () => {
      throw new Error('No such channel');
    });
    type('/part');
    await send(app);
    expect([view.pendingPart, view.error]).toEqual(['', 'No such channel']);
  });

  it('/ignore adds, lists and /unignore removes, with their notices', async () => {
    fake.answer('add_ignore', null).answer('remove_ignore', null);
    type('/ignore #c bob');
    await send(app);
    expect(app.info).toEqual({ title: 'Ignored', description: 'bob in #c' });
    type('/unignore bob');
    await send(app);
    expect(app.info).toEqual({ title: 'Unignored', description: 'bob in server1' });

    fake.answer('list_ignores', [{ nick: 'bob', channel: '#c' }, { nick: 'eve', channel: '' }]);
    type('/ignore');
    await send(app);
    expect(app.info).toEqual({ title: 'Ignored', description: '#c bob\neve' });
    fake.answer('list_ignores', []);
    type('/ignore');
    await send(app);
    expect(app.info).toEqual({ title: 'Nothing ignored', description: '' });
  });

  it('/ignore works while disconnected', async () => {
    view.status = 'disconnected';
    fake.answer('add_ignore', null);
    type('/ignore bob');
    await send(app);
    expect(fake.calls('add_ignore')).toEqual([{ id: 1, nick: 'bob', channel: '' }]);
  });

  it('/whois opens the WHOIS dialog', async () => {
    fake.answer('whois', null);
    type('/whois bob');
    await send(app);
    expect(app.ui.whois?.nick).toBe('bob');
  });
});

describe('joining', () => {
  it('requests each channel in order and keeps the first as the pending join', async () => {
    fake.answer('join_channel', null);
    type('/join #x,#y k');
    await send(app);
    expect(fake.calls('join_channel')).toEqual([
      { id: 1, channel: '#x', key: 'k' },
      { id: 1, channel: '#y', key: '' },
    ]);
    expect(view.pendingChannel).toBe('#x');
    type('/join #z');
    await send(app);
    expect(view.error).toBe('Wait for the current join to finish.');
  });

  it('opens a channel already joined and sends nothing', async () => {
    type('/join #B');
    await send(app);
    expect(fake.calls('join_channel')).toEqual([]);
    expect([view.channel, view.pendingChannel, view.error]).toEqual(['#b', '', '']);
  });

  it('sets the pending join only for channels actually requested', async () => {
    fake.answer('join_channel', null);
    type('/join #a,#new');
    await send(app);
    expect(fake.calls('join_channel').map((a) => a.channel)).toEqual(['#new']);
    expect(view.pendingChannel).toBe('#new');
  });

  it('clears the pending join when the first request fails', async () => {
    fake.answer('join_channel', () => {
      throw new Error('Not connected.');
    });
    type('/join #x');
    await send(app);
    expect([view.pendingChannel, view.error, app.messageInput]).toEqual(['', 'Not connected.', '/join #x']);
  });

  it('reports a later failure with its channel and keeps the earlier requests', async () => {
    fake.answer('join_channel', (args) => {
      if (args.channel === '#y') throw new Error('Bad key');
      return null;
    });
    type('/join #x,#y,#z');
    await send(app);
    expect(fake.calls('join_channel').map((a) => a.channel)).toEqual(['#x', '#y']);
    expect([view.pendingChannel, view.error, app.messageInput]).toEqual(['#x', '#y: Bad key', '']);
  });

  it('join trims the channel and reports by its result', async () => {
    fake.answer('join_channel', null);
    expect(await join(app, 1, ' #q ', 'k')).toBe('');
    expect(fake.calls('join_channel')).toEqual([{ id: 1, channel: '#q', key: 'k' }]);
    expect(await join(app, 1, '#r')).toBe('Wait for the current join to finish.');
    expect(await join(app, 5, '#r')).toBe('Connect before joining a channel.');
  });

  it('join opens a channel already joined, as /join does, and leaves later joins free', async () => {
    fake.answer('join_channel', null);
    openIn('');
    expect(await join(app, 1, ' #B ')).toBe('');
    expect(fake.calls('join_channel')).toEqual([]);
    expect([view.channel, app.view, view.pendingChannel]).toEqual(['#b', 'buffer', '']);
    expect(await join(app, 1, '#new')).toBe('');
    expect(fake.calls('join_channel')).toEqual([{ id: 1, channel: '#new', key: '' }]);
  });

  it('a join left unanswered for a minute ends silently and lets the next one through', async () => {
    fake.answer('join_channel', null);
    expect(await join(app, 1, '#quiet')).toBe('');
    type('/join #next');
    await send(app);
    expect(view.error).toBe('Wait for the current join to finish.');
    expect(joinTimers.map((t) => t.ms)).toEqual([pendingJoinLimitMs]);
    expect(pendingJoinLimitMs).toBe(60_000);

    joinTimers[0].run();
    expect(view.pendingChannel).toBe('');
    view.error = '';
    await send(app);
    expect([view.pendingChannel, view.error]).toEqual(['#next', '']);
  });

  it('the minute of an answered join does not end the join asked for after it', async () => {
    fake.answer('join_channel', null);
    expect(await join(app, 1, '#one')).toBe('');
    view.pendingChannel = ''; // the server answered
    type('/join #two');
    await send(app);
    joinTimers[0].run();
    expect(view.pendingChannel).toBe('#two');
    joinTimers[1].run();
    expect(view.pendingChannel).toBe('');
  });

  it('joinListed opens a channel already joined', async () => {
    openIn('');
    expect(await joinListed(app, 1, '#A')).toBe('');
    expect(fake.calls('join_channel')).toEqual([]);
    expect([view.channel, app.view]).toEqual(['#a', 'buffer']);
  });
});

describe('confirmClose', () => {
  it('leaves a joined channel and closes a private conversation at once', async () => {
    fake.answer('part_channel', null);
    view.closeConfirm = '#a';
    await confirmClose(app, 1, view);
    expect([view.closeConfirm, view.pendingPart]).toEqual(['', '#a']);
    expect(fake.calls('part_channel')).toEqual([{ id: 1, channel: '#a', reason: '' }]);

    view.pendingPart = '';
    view.conversations.append('bob');
    view.closeConfirm = 'bob';
    await confirmClose(app, 1, view);
    expect(view.channels).not.toContain('bob');
  });

  it('does nothing while a leave is awaited', async () => {
    view.pendingPart = '#b';
    view.closeConfirm = '#a';
    await confirmClose(app, 1, view);
    expect(view.closeConfirm).toBe('#a');
  });
});
