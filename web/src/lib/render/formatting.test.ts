import { describe, expect, it } from 'vitest';
import {
  hasLink,
  highlightMentions,
  ircColour,
  ircColours,
  parseFormatting,
  splitLinks,
  trimLink,
  type Fragment,
} from './formatting';

const B = '\x02';
const C = '\x03';
const H = '\x04';

describe('parseFormatting', () => {
  it.each<[string, string, Fragment[]]>([
    ['plain text', 'hello world', [{ text: 'hello world' }]],
    ['empty text', '', []],
    ['bold toggled on and off', `${B}bold${B} plain`, [{ text: 'bold', bold: true }, { text: ' plain' }]],
    [
      'italic, underline and strikethrough',
      '\x1di\x1fu\x1es',
      [
        { text: 'i', italic: true },
        { text: 'u', italic: true, underline: true },
        { text: 's', italic: true, underline: true, strikethrough: true },
      ],
    ],
    [
      'colour with background, then cleared',
      `${C}4,12word${C} rest`,
      [{ text: 'word', fg: 4, bg: 12 }, { text: ' rest' }],
    ],
    ['comma right after the colour code', `${C},5x`, [{ text: ',5x' }]],
    ['three digits set two and show the third', `${C}123`, [{ text: '3', fg: 12 }]],
    ['a foreground keeps the background', `${C}1,2a${C}3b`, [{ text: 'a', fg: 1, bg: 2 }, { text: 'b', fg: 3, bg: 2 }]],
    ['a comma not followed by digits stays text', `${C}5,x`, [{ text: ',x', fg: 5 }]],
    ['colour 99', `${C}99x`, [{ text: 'x', fg: 99 }]],
    ['reset clears everything', `${B}${C}4a\x0fb`, [{ text: 'a', bold: true, fg: 4 }, { text: 'b' }]],
    ['reverse splits a word', `ab\x16cd`, [{ text: 'ab' }, { text: 'cd' }]],
    ['monospace splits a word', `${B}ab\x11cd`, [{ text: 'ab', bold: true }, { text: 'cd', bold: true }]],
    ['hex colour with six digits is dropped', `${H}ff00AAword`, [{ text: 'word' }]],
    ['hex colour with a background', `${H}ff00aa,00ff00word`, [{ text: 'word' }]],
    ['hex colour with four digits shows them', `${H}ff00 x`, [{ text: 'ff00 x' }]],
    ['other control characters stay text', 'a\x07b', [{ text: 'a\x07b' }]],
  ])('%s', (_name, input, expected) => {
    expect(parseFormatting(input)).toEqual(expected);
  });

  it('never gives a style key set to false', () => {
    for (const f of parseFormatting(`${B}a${B}b\x1dc\x1dd`)) {
      for (const value of Object.values(f)) expect(value).not.toBe(false);
    }
  });
});

describe('the colour table', () => {
  it('has 99 entries and no colour for 99', () => {
    expect(ircColours).toHaveLength(99);
    expect([ircColour(0), ircColour(4), ircColour(52), ircColour(98), ircColour(99)]).toEqual([
      '#ffffff',
      '#ff0000',
      '#ff0000',
      '#ffffff',
      undefined,
    ]);
  });
});

describe('trimLink', () => {
  it.each([
    ['https://a.test/x.', 'https://a.test/x'],
    ['https://a.test/x?!,', 'https://a.test/x'],
    ['https://a.test/x)', 'https://a.test/x'],
    ['https://a.test/x).', 'https://a.test/x'],
    ['https://a.test/wiki/A_(b)', 'https://a.test/wiki/A_(b)'],
    ['https://a.test/wiki/A_(b)).', 'https://a.test/wiki/A_(b)'],
    ['https://a.test/x:;', 'https://a.test/x'],
  ])('%s -> %s', (input, expected) => {
    expect(trimLink(input)).toBe(expected);
  });
});

describe('splitLinks', () => {
  it.each<[string, string, { text: string; href?: string }[]]>([
    ['no address', 'just text', [{ text: 'just text' }]],
    ['empty text', '', []],
    [
      'address followed by a full stop',
      'see https://a.test/x. ok',
      [{ text: 'see ' }, { text: 'https://a.test/x', href: 'https://a.test/x' }, { text: '. ok' }],
    ],
    [
      'address inside parentheses',
      '(http://a.test/y)',
      [{ text: '(' }, { text: 'http://a.test/y', href: 'http://a.test/y' }, { text: ')' }],
    ],
    ['capital scheme is not a link', 'HTTP://a.test', [{ text: 'HTTP://a.test' }]],
    [
      'stops at quotes and angle brackets',
      '<https://a.test/q>"',
      [{ text: '<' }, { text: 'https://a.test/q', href: 'https://a.test/q' }, { text: '>"' }],
    ],
    [
      'two addresses',
      'https://a.test https://b.test',
      [
        { text: 'https://a.test', href: 'https://a.test' },
        { text: ' ' },
        { text: 'https://b.test', href: 'https://b.test' },
      ],
    ],
    ['other schemes are text', 'javascript:alert(1) ftp://x', [{ text: 'javascript:alert(1) ftp://x' }]],
  ])('%s', (_name, input, expected) => {
    const runs = splitLinks(input);
    expect(runs).toEqual(expected);
    expect(runs.map((r) => r.text).join('')).toBe(input);
    expect(hasLink(input)).toBe(expected.some((r) => r.href !== undefined));
  });
});

describe('hasLink', () => {
  it.each<[string, string, boolean]>([
    ['plain words', 'nothing to open here', false],
    ['empty text', '', false],
    ['a scheme with nothing after it', 'see http:// later', false],
    ['a scheme at the very end', 'https://', false],
    ['an address at the start', 'https://a.test', true],
    ['an address after a word without a space', 'xhttps://a.test', true],
    ['an address that trims to its scheme', 'http://.', true],
    ['a capital scheme', 'HTTPS://a.test', false],
    ['another scheme', 'ftp://a.test mailto:x@a.test', false],
  ])('%s', (_name, input, expected) => {
    expect(hasLink(input)).toBe(expected);
    expect(splitLinks(input).some((r) => r.href !== undefined)).toBe(expected);
  });
});

describe('highlightMentions', () => {
  const mentions = (text: string, nick: string) =>
    highlightMentions([{ text }], nick)
      .filter((f) => f.mention)
      .map((f) => f.text);

  it.each<[string, string, string[]]>([
    ['alice and al_ are other words', 'alice al_ xal', []],
    ['a comma after the nickname', 'Al, hi', ['Al']],
    ['upper case', 'hey AL', ['AL']],
    ['several occurrences', 'al al', ['al', 'al']],
    ['inside an address', 'https://a.test/al al', ['al']],
    ['letters of other scripts are word characters', 'éal alé', []],
  ])('%s', (_name, text, expected) => {
    expect(mentions(text, 'al')).toEqual(expected);
  });

  it('treats pattern characters literally', () => {
    expect(mentions('a.b axb', 'a.b')).toEqual(['a.b']);
    expect(mentions('[x] yx', '[x]')).toEqual(['[x]']);
  });

  // Every character a nickname may hold that a pattern treats specially.
  it.each([
    'my-nick',
    'nick-',
    '[away]',
    'a]b',
    'back\\slash',
    '^caret',
    '{brace}',
    'pipe|x',
    '`tick',
    '_under_',
    'x-[]\\^{}|`_',
  ])('finds the nickname %s only where it stands as a word', (nick) => {
    const text = `${nick}: hi, x${nick} ${nick}y (${nick}) ${nick.toUpperCase()}`;
    expect(mentions(text, nick)).toEqual([nick, nick, nick.toUpperCase()]);
    expect(mentions('nothing to see', nick)).toEqual([]);
  });

  it('keeps fragments without an occurrence whole, and the style of split ones', () => {
    const input: Fragment[] = [{ text: 'nothing here', bold: true }, { text: 'hi al!', fg: 4 }];
    expect(highlightMentions(input, 'al')).toEqual([
      { text: 'nothing here', bold: true },
      { text: 'hi ', fg: 4 },
      { text: 'al', fg: 4, mention: true },
      { text: '!', fg: 4 },
    ]);
  });

  it('returns the fragments unchanged for an empty nickname', () => {
    const input: Fragment[] = [{ text: 'al' }];
    expect(highlightMentions(input, '')).toEqual(input);
  });

  it('leaves link runs as plain fragments of the same style', () => {
    expect(highlightMentions([{ text: 'al https://x.test', italic: true }], 'al')).toEqual([
      { text: 'al', italic: true, mention: true },
      { text: ' ', italic: true },
      { text: 'https://x.test', italic: true },
    ]);
  });
});
