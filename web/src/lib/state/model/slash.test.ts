import { describe, expect, it } from 'vitest';
import { parseInput, type CommandRecord } from './slash';

const err = (message: string): CommandRecord => ({ type: 'error', message });
const raw = (line: string): CommandRecord => ({ type: 'raw', line });
const A = (t: string) => `\x01ACTION ${t}\x01`;

const joinRefusal =
  'Use /join followed by channels separated by commas and, if they have keys, the keys in the same order.';
const msgRefusal = 'Use /msg followed by one nickname or channel and an optional message.';
const ctcpRefusal = 'Use /ctcp followed by a target, a command and optional parameters.';
const noticeRefusal = 'Use /notice followed by one nickname or channel and a text.';
const ignoreRefusal =
  'Use /ignore followed by an optional channel and a nickname, or alone to list who is ignored.';
const unignoreRefusal = 'Use /unignore followed by an optional channel and a nickname.';
const namesRefusal = 'Use /names in a channel, or followed by one channel.';

describe('parseInput', () => {
  it.each<[string, CommandRecord]>([
    // Messages and the shape of a command.
    ['hello', { type: 'message', text: 'hello' }],
    ['two\nlines', { type: 'message', text: 'two\nlines' }],
    [' /join #x', { type: 'message', text: ' /join #x' }],
    ['//join #x', { type: 'message', text: '/join #x' }],
    ['//me', { type: 'message', text: '/me' }],
    ['/join #a\n', err('Commands must fit on one line.')],
    ['/me a\rb', err('Commands must fit on one line.')],
    ['/raw a\0b', err('Commands must fit on one line.')],
    ['/', err('Enter a command.')],
    ['/ join', err('Enter a command.')],
    ['/join\u00a0#a', err('Enter a command.')],
    ['/me a\u2028b', err('Enter a command.')],
    ['/foo-bar', err('Enter a command.')],
    ['/héllo', err('Enter a command.')],
    // me and ame.
    ['/me waves', { type: 'message', text: A('waves') }],
    ['/ME\twaves ', { type: 'message', text: A('waves ') }],
    ['/me', err('Use /me followed by an action without control characters.')],
    ['/me   ', err('Use /me followed by an action without control characters.')],
    ['/me a\x01b', err('Use /me followed by an action without control characters.')],
    ['/ame hops', { type: 'ame', text: A('hops') }],
    ['/ame', err('Use /ame followed by an action without control characters.')],
    ['/ame a\tb', err('Use /ame followed by an action without control characters.')],
    // join.
    ['/join #a', { type: 'join', channels: [{ channel: '#a', key: '' }] }],
    [
      '/JOIN a,&b k1',
      { type: 'join', channels: [{ channel: '#a', key: 'k1' }, { channel: '&b', key: '' }] },
    ],
    [
      '/j #a,#b ,k2',
      { type: 'join', channels: [{ channel: '#a', key: '' }, { channel: '#b', key: 'k2' }] },
    ],
    ['/join', err(joinRefusal)],
    ['/join a,,b', err(joinRefusal)],
    ['/join a,', err(joinRefusal)],
    ['/join #a k1,k2', err(joinRefusal)],
    ['/join #a k1 extra', err(joinRefusal)],
    ['/join #a :k', err(joinRefusal)],
    ['/join #', err(joinRefusal)],
    // clear and list.
    ['/clear', { type: 'clear' }],
    ['/clear  ', { type: 'clear' }],
    ['/clear now', err('Use /clear alone to clear the open conversation.')],
    ['/list', { type: 'list', query: '' }],
    ['/list  rust  ', { type: 'list', query: 'rust' }],
    // away, kick and the catch-all.
    ['/away', raw('AWAY')],
    ['/away back soon', raw('AWAY :back soon')],
    ['/kick #chan nick  go away', raw('KICK #chan nick :go away')],
    ['/kick #chan nick', raw('KICK #chan nick')],
    ['/kick', raw('KICK')],
    ['/kick #chan  nick reason', raw('KICK #chan  nick reason')],
    ['/mode #chan +o nick', raw('MODE #chan +o nick')],
    ['/WhoWas bob', raw('WHOWAS bob')],
    // quit, disconnect, part.
    ['/quit', { type: 'quit', reason: '' }],
    ['/disconnect bye now', { type: 'quit', reason: 'bye now' }],
    ['/part', { type: 'part', reason: '' }],
    ['/part see you', { type: 'part', reason: 'see you' }],
    // nick and setname.
    ['/nick bob', { type: 'nick', nickname: 'bob' }],
    ['/nick', err('Use /nick followed by one nickname.')],
    ['/nick #bob', err('Use /nick followed by one nickname.')],
    ['/nick :bob', err('Use /nick followed by one nickname.')],
    ['/nick &bob', err('Use /nick followed by one nickname.')],
    ['/nick a,b', err('Use /nick followed by one nickname.')],
    ['/nick a b', err('Use /nick followed by one nickname.')],
    ['/setname  Jane Doe ', { type: 'setname', realname: 'Jane Doe' }],
    ['/setname', err('Use /setname followed by your new real name.')],
    // msg and query.
    ['/msg bob hello there', { type: 'query', target: 'bob', text: 'hello there' }],
    ['/query bob', { type: 'query', target: 'bob', text: '' }],
    ['/msg #chan\thi', { type: 'query', target: '#chan', text: 'hi' }],
    ['/msg', err(msgRefusal)],
    ['/msg :bob hi', err(msgRefusal)],
    ['/msg a,b hi', err(msgRefusal)],
    ['/msg # hi', err(msgRefusal)],
    ['/msg & hi', err(msgRefusal)],
    ['/msg bob\u00a0hi', err(msgRefusal)],
    ['/msg bob\x01 hi', err(msgRefusal)],
    // topic and names.
    ['/topic', { type: 'topic', text: null }],
    ['/topic New topic ', { type: 'topic', text: 'New topic ' }],
    ['/names', { type: 'names', channel: '' }],
    ['/names #a', { type: 'names', channel: '#a' }],
    ['/names x', err(namesRefusal)],
    ['/names #a #b', err(namesRefusal)],
    // ctcp.
    ['/ctcp bob ping 1 2', { type: 'ctcp', target: 'bob', command: 'PING', params: '1 2' }],
    ['/ctcp bob version', { type: 'ctcp', target: 'bob', command: 'VERSION', params: '' }],
    ['/ctcp version', err(ctcpRefusal)],
    ['/ctcp bob', err(ctcpRefusal)],
    ['/ctcp :bob ping', err(ctcpRefusal)],
    ['/ctcp bob pi-ng', err(ctcpRefusal)],
    ['/ctcp bob ping \x02', err(ctcpRefusal)],
    // notice.
    ['/notice bob  hello ', { type: 'notice', target: 'bob', text: 'hello ' }],
    ['/notice bob', err(noticeRefusal)],
    ['/notice bob   ', err(noticeRefusal)],
    ['/notice :bob hi', err(noticeRefusal)],
    ['/notice a,b hi', err(noticeRefusal)],
    // ignore and unignore.
    ['/ignore', { type: 'ignore', nick: '', channel: '' }],
    ['/ignore bob', { type: 'ignore', nick: 'bob', channel: '' }],
    ['/ignore #c bob', { type: 'ignore', nick: 'bob', channel: '#c' }],
    ['/ignore #c', err(ignoreRefusal)],
    ['/ignore bob carol', err(ignoreRefusal)],
    ['/ignore a,b', err(ignoreRefusal)],
    ['/ignore #c :bob', err(ignoreRefusal)],
    ['/ignore #c &bob', err(ignoreRefusal)],
    ['/unignore &c bob', { type: 'unignore', nick: 'bob', channel: '&c' }],
    ['/unignore', err(unignoreRefusal)],
    ['/unignore #c', err(unignoreRefusal)],
    // whois and raw.
    ['/whois bob', { type: 'whois', nickname: 'bob' }],
    ['/whois', err('Use /whois followed by one nickname.')],
    ['/whois #bob', err('Use /whois followed by one nickname.')],
    ['/raw PRIVMSG bob :hi ', raw('PRIVMSG bob :hi ')],
    ['/raw', err('Use /raw followed by the line to send.')],
    ['/raw   ', err('Use /raw followed by the line to send.')],
    // Not supported.
    ['/setkey x', err('/setkey is not supported yet.')],
    ['/DELKEY', err('/delkey is not supported yet.')],
    ['/showkey', err('/showkey is not supported yet.')],
    ['/keyx bob', err('/keyx is not supported yet.')],
  ])('%j', (input, expected) => {
    expect(parseInput(input)).toEqual(expected);
  });

  it('moves the words up for a CTCP command in a private conversation', () => {
    expect(parseInput('/ctcp version', 'bob')).toEqual({
      type: 'ctcp',
      target: 'bob',
      command: 'VERSION',
      params: '',
    });
    expect(parseInput('/ctcp PING 12 34', 'bob')).toEqual({
      type: 'ctcp',
      target: 'bob',
      command: 'PING',
      params: '12 34',
    });
    expect(parseInput('/ctcp carol time', 'bob')).toEqual({
      type: 'ctcp',
      target: 'carol',
      command: 'TIME',
      params: '',
    });
  });
});
