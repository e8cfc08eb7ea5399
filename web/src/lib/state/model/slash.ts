// What the input bar's text means: a message, or one slash command with its
// checked arguments, or the sentence that refuses it.

export interface JoinTarget {
  channel: string;
  key: string;
}

export type CommandRecord =
  | { type: 'message'; text: string }
  | { type: 'error'; message: string }
  | { type: 'ame'; text: string }
  | { type: 'join'; channels: JoinTarget[] }
  | { type: 'clear' }
  | { type: 'list'; query: string }
  | { type: 'raw'; line: string }
  | { type: 'quit'; reason: string }
  | { type: 'part'; reason: string }
  | { type: 'nick'; nickname: string }
  | { type: 'setname'; realname: string }
  | { type: 'query'; target: string; text: string }
  | { type: 'topic'; text: string | null }
  | { type: 'names'; channel: string }
  | { type: 'ctcp'; target: string; command: string; params: string }
  | { type: 'notice'; target: string; text: string }
  | { type: 'ignore' | 'unignore'; nick: string; channel: string }
  | { type: 'whois'; nickname: string };

export const ctcpCommands = [
  'ACTION',
  'CLIENTINFO',
  'USERINFO',
  'DCC',
  'PING',
  'SOURCE',
  'VERSION',
  'TIME',
] as const;
const unsupported = ['setkey', 'delkey', 'showkey', 'keyx'];

export const refusals = {
  oneLine: 'Commands must fit on one line.',
  enterCommand: 'Enter a command.',
  me: 'Use /me followed by an action without control characters.',
  ame: 'Use /ame followed by an action without control characters.',
  join: 'Use /join followed by channels separated by commas and, if they have keys, the keys in the same order.',
  clear: 'Use /clear alone to clear the open conversation.',
  nick: 'Use /nick followed by one nickname.',
  setname: 'Use /setname followed by your new real name.',
  msg: 'Use /msg followed by one nickname or channel and an optional message.',
  names: 'Use /names in a channel, or followed by one channel.',
  ctcp: 'Use /ctcp followed by a target, a command and optional parameters.',
  notice: 'Use /notice followed by one nickname or channel and a text.',
  ignore: 'Use /ignore followed by an optional channel and a nickname, or alone to list who is ignored.',
  unignore: 'Use /unignore followed by an optional channel and a nickname.',
  whois: 'Use /whois followed by one nickname.',
  raw: 'Use /raw followed by the line to send.',
} as const;

const control = /[\x00-\x1f\x7f]/;
const singleChannel = /^[#&][^\s,\x00-\x1f\x7f]+$/u;
const asciiWord = /^[A-Za-z0-9]+$/;

const refuse = (message: string): CommandRecord => ({ type: 'error', message });
const words = (text: string) => text.split(/[ \t]+/).filter((w) => w !== '');
const isBlank = (text: string) => text.trim() === '';

export function isSingleChannel(name: string): boolean {
  return singleChannel.test(name);
}

/** One nickname as /nick and /whois take it. */
function validNick(text: string): boolean {
  if (text === '' || '#: &'.includes(text[0])) return false;
  return !/[\s,\x00-\x1f\x7f]/u.test(text);
}

function parseJoin(arg: string): CommandRecord {
  const parts = words(arg);
  if (parts.length < 1 || parts.length > 2) return refuse(refusals.join);
  const channels = parts[0]
    .split(',')
    .map((name) => (name !== '' && !name.startsWith('#') && !name.startsWith('&') ? `#${name}` : name));
  const keys = parts.length > 1 ? parts[1].split(',') : [];
  if (keys.length > channels.length) return refuse(refusals.join);
  if (!channels.every(isSingleChannel)) return refuse(refusals.join);
  if (keys.some((k) => k.startsWith(':') || /[\s\x00-\x1f\x7f]/u.test(k))) {
    return refuse(refusals.join);
  }
  return { type: 'join', channels: channels.map((channel, i) => ({ channel, key: keys[i] ?? '' })) };
}

function parseMsg(arg: string): CommandRecord {
  const match = /^(\S*)([\s\S]*)$/u.exec(arg)!;
  const target = match[1];
  let rest = match[2];
  if (rest !== '' && rest[0] !== ' ' && rest[0] !== '\t') return refuse(refusals.msg);
  rest = rest.replace(/^[ \t]+/, '');
  if (
    target === '' ||
    target.startsWith(':') ||
    /[,\s\x00-\x1f\x7f]/u.test(target) ||
    target === '#' ||
    target === '&'
  ) {
    return refuse(refusals.msg);
  }
  return { type: 'query', target, text: rest };
}

function parseCtcp(arg: string, queryPartner: string): CommandRecord {
  if (control.test(arg)) return refuse(refusals.ctcp);
  let parts = words(arg);
  if (queryPartner !== '' && parts.length > 0) {
    const first = parts[0].toUpperCase();
    if ((ctcpCommands as readonly string[]).includes(first)) parts = [queryPartner, ...parts];
  }
  const [target, command, ...params] = parts;
  if (!target || !command || target.startsWith(':') || !asciiWord.test(command)) {
    return refuse(refusals.ctcp);
  }
  return { type: 'ctcp', target, command: command.toUpperCase(), params: params.join(' ') };
}

function parseNotice(arg: string): CommandRecord {
  const match = /^(\S+)[ \t]+([\s\S]*)$/u.exec(arg);
  if (!match || isBlank(match[2])) return refuse(refusals.notice);
  const target = match[1];
  if (target.startsWith(':') || target.includes(',')) return refuse(refusals.notice);
  return { type: 'notice', target, text: match[2] };
}

function parseIgnore(arg: string, type: 'ignore' | 'unignore'): CommandRecord {
  const sentence = type === 'ignore' ? refusals.ignore : refusals.unignore;
  if (/[,\x00-\x1f\x7f]/.test(arg)) return refuse(sentence);
  const parts = words(arg);
  let channel = '';
  if (parts.length > 0 && (parts[0].startsWith('#') || parts[0].startsWith('&'))) {
    channel = parts.shift()!;
  }
  const nick = parts.shift() ?? '';
  if (parts.length > 0) return refuse(sentence);
  if (nick !== '' && /^[:#&]/.test(nick)) return refuse(sentence);
  if (nick === '' && (type === 'unignore' || channel !== '')) return refuse(sentence);
  return { type, nick, channel };
}

function action(arg: string): string | null {
  if (isBlank(arg) || control.test(arg)) return null;
  return `\x01ACTION ${arg}\x01`;
}

export function parseInput(text: string, queryPartner = ''): CommandRecord {
  if (!text.startsWith('/')) return { type: 'message', text };
  if (text.startsWith('//')) return { type: 'message', text: text.slice(1) };
  if (/[\r\n\0]/.test(text)) return refuse(refusals.oneLine);

  const head = /^\/(\S+)([\s\S]*)$/u.exec(text);
  if (!head) return refuse(refusals.enterCommand);
  const rest = head[2];
  if (rest !== '' && rest[0] !== ' ' && rest[0] !== '\t') return refuse(refusals.enterCommand);
  const arg = rest.replace(/^[ \t]+/, '');
  if (/[\u2028\u2029]/.test(arg)) return refuse(refusals.enterCommand);
  const name = head[1].toLowerCase();

  switch (name) {
    case 'me': {
      const t = action(arg);
      return t === null ? refuse(refusals.me) : { type: 'message', text: t };
    }
    case 'ame': {
      const t = action(arg);
      return t === null ? refuse(refusals.ame) : { type: 'ame', text: t };
    }
    case 'join':
    case 'j':
      return parseJoin(arg);
    case 'clear':
      return isBlank(arg) ? { type: 'clear' } : refuse(refusals.clear);
    case 'list':
      return { type: 'list', query: arg.trim() };
    case 'away':
      return { type: 'raw', line: arg !== '' ? `AWAY :${arg}` : 'AWAY' };
    case 'kick': {
      const m = /^([#&][^\s,\x00-\x1f\x7f]+) (\S+) +([\s\S]*)$/u.exec(arg);
      if (m && !isBlank(m[3])) {
        return { type: 'raw', line: `KICK ${m[1]} ${m[2]} :${m[3].replace(/^\s+/u, '')}` };
      }
      break;
    }
    case 'quit':
    case 'disconnect':
      return { type: 'quit', reason: arg };
    case 'part':
      return { type: 'part', reason: arg };
    case 'nick':
      return validNick(arg) ? { type: 'nick', nickname: arg } : refuse(refusals.nick);
    case 'setname':
      return isBlank(arg) ? refuse(refusals.setname) : { type: 'setname', realname: arg.trim() };
    case 'msg':
    case 'query':
      return parseMsg(arg);
    case 'topic':
      return { type: 'topic', text: arg === '' ? null : arg };
    case 'names':
      return arg === '' || isSingleChannel(arg)
        ? { type: 'names', channel: arg }
        : refuse(refusals.names);
    case 'ctcp':
      return parseCtcp(arg, queryPartner);
    case 'notice':
      return parseNotice(arg);
    case 'ignore':
    case 'unignore':
      return parseIgnore(arg, name);
    case 'whois':
      return validNick(arg) ? { type: 'whois', nickname: arg } : refuse(refusals.whois);
    case 'raw':
      return isBlank(arg) ? refuse(refusals.raw) : { type: 'raw', line: arg };
  }
  if (unsupported.includes(name)) return refuse(`/${name} is not supported yet.`);
  if (asciiWord.test(name)) {
    const verb = name.toUpperCase();
    return { type: 'raw', line: arg !== '' ? `${verb} ${arg}` : verb };
  }
  return refuse(refusals.enterCommand);
}
