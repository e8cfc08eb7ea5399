// IRC formatting codes, web addresses and nickname highlights turned into
// plain records. Components show these records as text only; nothing here
// produces markup.

export interface Fragment {
  text: string;
  bold?: true;
  italic?: true;
  underline?: true;
  strikethrough?: true;
  mention?: true;
  fg?: number;
  bg?: number;
}

export interface LinkRun {
  text: string;
  href?: string;
}

type Style = Omit<Fragment, 'text'>;
type Toggle = 'bold' | 'italic' | 'underline' | 'strikethrough';

/** Colour numbers 0 to 98; 99 (and anything else) keeps the theme's colour. */
export const ircColours: readonly string[] = [
  '#ffffff', '#000000', '#00007f', '#009300', '#ff0000', '#7f0000', '#9c009c', '#fc7f00',
  '#ffff00', '#00fc00', '#009393', '#00ffff', '#0000fc', '#ff00ff', '#7f7f7f', '#d2d2d2',
  '#470000', '#472100', '#474700', '#324700', '#004700', '#00472c', '#004747', '#002747',
  '#000047', '#2e0047', '#470047', '#47002a',
  '#740000', '#743a00', '#747400', '#517400', '#007400', '#007449', '#007474', '#004074',
  '#000074', '#4b0074', '#740074', '#740045',
  '#b50000', '#b56300', '#b5b500', '#7db500', '#00b500', '#00b571', '#00b5b5', '#0063b5',
  '#0000b5', '#7500b5', '#b500b5', '#b5006b',
  '#ff0000', '#ff8c00', '#ffff00', '#b2ff00', '#00ff00', '#00ffa0', '#00ffff', '#008cff',
  '#0000ff', '#a500ff', '#ff00ff', '#ff0098',
  '#ff5959', '#ffb459', '#ffff71', '#cfff60', '#6fff6f', '#65ffc9', '#6dffff', '#59b4ff',
  '#5959ff', '#c459ff', '#ff66ff', '#ff59bc',
  '#ff9c9c', '#ffd39c', '#ffff9c', '#e2ff9c', '#9cff9c', '#9cffdb', '#9cffff', '#9cd3ff',
  '#9c9cff', '#dc9cff', '#ff9cff', '#ff94d3',
  '#000000', '#131313', '#282828', '#363636', '#4d4d4d', '#656565', '#818181', '#9f9f9f',
  '#bcbcbc', '#e2e2e2', '#ffffff',
];

export function ircColour(n: number | undefined): string | undefined {
  return n === undefined ? undefined : ircColours[n];
}

const toggles: Record<string, Toggle> = {
  '\x02': 'bold',
  '\x1d': 'italic',
  '\x1f': 'underline',
  '\x1e': 'strikethrough',
};

const isDigit = (c: string | undefined) => c !== undefined && c >= '0' && c <= '9';
const isHex = (c: string | undefined) => c !== undefined && /^[0-9a-fA-F]$/.test(c);

/** Reads up to two decimal digits at i; gives the number and the next index. */
function readNumber(text: string, i: number): [number, number] | null {
  if (!isDigit(text[i])) return null;
  const end = isDigit(text[i + 1]) ? i + 2 : i + 1;
  return [Number(text.slice(i, end)), end];
}

function hexRun(text: string, i: number): boolean {
  for (let k = 0; k < 6; k++) if (!isHex(text[i + k])) return false;
  return true;
}

export function parseFormatting(text: string): Fragment[] {
  const out: Fragment[] = [];
  let style: Style = {};
  let run = '';
  const end = () => {
    if (run !== '') out.push({ text: run, ...style });
    run = '';
  };
  let i = 0;
  while (i < text.length) {
    const c = text[i];
    const toggle = toggles[c];
    if (toggle) {
      end();
      style = { ...style };
      if (style[toggle]) delete style[toggle];
      else style[toggle] = true;
      i++;
    } else if (c === '\x0f') {
      end();
      style = {};
      i++;
    } else if (c === '\x16' || c === '\x11') {
      end();
      i++;
    } else if (c === '\x04') {
      end();
      i++;
      if (hexRun(text, i)) {
        i += 6;
        if (text[i] === ',' && hexRun(text, i + 1)) i += 7;
      }
    } else if (c === '\x03') {
      end();
      i++;
      const fg = readNumber(text, i);
      style = { ...style };
      if (fg === null) {
        delete style.fg;
        delete style.bg;
        continue;
      }
      style.fg = fg[0];
      i = fg[1];
      if (text[i] === ',') {
        const bg = readNumber(text, i + 1);
        if (bg !== null) {
          style.bg = bg[0];
          i = bg[1];
        }
      }
    } else {
      run += c;
      i++;
    }
  }
  end();
  return out;
}

const trailing = new Set(['.', ',', ':', ';', '!', '?']);

function count(text: string, ch: string): number {
  let n = 0;
  for (const c of text) if (c === ch) n++;
  return n;
}

export function trimLink(candidate: string): string {
  let out = candidate;
  const dropTrailing = () => {
    while (out.length > 0 && trailing.has(out[out.length - 1])) out = out.slice(0, -1);
  };
  dropTrailing();
  while (out.endsWith(')') && count(out, ')') > count(out, '(')) {
    out = out.slice(0, -1);
    dropTrailing();
  }
  return out;
}

const candidatePattern = /https?:\/\/[^\s<>"']+/gu;
const anyCandidate = /https?:\/\/[^\s<>"']/u;

/**
 * Whether `splitLinks` would find an address in the text. Most lines have
 * none, and this test costs far less than splitting them.
 */
export function hasLink(text: string): boolean {
  return anyCandidate.test(text);
}

export function splitLinks(text: string): LinkRun[] {
  const runs: LinkRun[] = [];
  let plain = '';
  let last = 0;
  for (const match of text.matchAll(candidatePattern)) {
    const start = match.index;
    const link = trimLink(match[0]);
    plain += text.slice(last, start);
    if (plain !== '') runs.push({ text: plain });
    runs.push({ text: link, href: link });
    plain = match[0].slice(link.length);
    last = start + match[0].length;
  }
  plain += text.slice(last);
  if (plain !== '') runs.push({ text: plain });
  return runs;
}

// Only the characters that are special outside a character class: under the
// `u` flag any other escaped character ("\-" for one, common in nicknames)
// makes the pattern invalid.
function escapePattern(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
}

export function highlightMentions(fragments: readonly Fragment[], nickname: string): Fragment[] {
  if (nickname === '') return [...fragments];
  const pattern = new RegExp(
    `(?<![\\p{L}\\p{N}_])${escapePattern(nickname)}(?![\\p{L}\\p{N}_])`,
    'giu',
  );
  const out: Fragment[] = [];
  for (const fragment of fragments) {
    const { text, ...style } = fragment;
    const pieces: Fragment[] = [];
    let found = false;
    for (const run of hasLink(text) ? splitLinks(text) : [{ text }]) {
      if (run.href !== undefined) {
        pieces.push({ text: run.text, ...style });
        continue;
      }
      let last = 0;
      for (const match of run.text.matchAll(pattern)) {
        found = true;
        if (match.index > last) pieces.push({ text: run.text.slice(last, match.index), ...style });
        pieces.push({ text: match[0], ...style, mention: true });
        last = match.index + match[0].length;
      }
      if (last < run.text.length) pieces.push({ text: run.text.slice(last), ...style });
    }
    if (found) out.push(...pieces);
    else out.push(fragment);
  }
  return out;
}
