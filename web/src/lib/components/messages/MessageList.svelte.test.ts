// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import type { BufferLine } from '$lib/state/store/connection.svelte';
import { parseFormatting } from '$lib/render/formatting';
import MessageList from './MessageList.svelte';

vi.mock('$lib/render/formatting', async (actual) => {
  const real = await actual<typeof import('$lib/render/formatting')>();
  return { ...real, parseFormatting: vi.fn(real.parseFormatting) };
});
const parsed = vi.mocked(parseFormatting);

let instance: ReturnType<typeof mount> | null = null;
beforeEach(() => {
  parsed.mockClear();
  vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'performance'] });
});
afterEach(() => {
  vi.useRealTimers();
  if (instance) unmount(instance);
  instance = null;
  document.body.innerHTML = '';
});

const start = new Date(2026, 0, 1, 9).getTime();
const line = (n: number, id: number | null = n): BufferLine => ({
  id,
  sender: 'bob',
  target: '#a',
  text: `line ${n}`,
  at: start + n * 1000,
  sent: false,
});

/** Lets the page reach its next frame, where the list draws what changed. */
function nextFrame(): void {
  flushSync();
  vi.advanceTimersToNextFrame();
  flushSync();
}

/** Mounts a conversation's lines, which grow in place; the function returned raises their revision. */
function mountGrowing(lines: BufferLine[], nick = ''): () => void {
  let revision = $state(0);
  instance = mount(MessageList, {
    target: document.body,
    props: {
      messages: lines,
      get revision() {
        return revision;
      },
      bufferKey: '1/#a',
      nick,
    },
  });
  return () => revision++;
}

const rowTexts = () =>
  [...document.querySelectorAll('[role=log] > div > div:not([role=separator])')].map((r) =>
    r.textContent!.replace(/.*line /s, 'line ').trim(),
  );

describe('MessageList', () => {
  // A conversation's lines are one array that grows in place, with a revision raised on each change.
  it('adds a row for a new line without drawing the other rows again', () => {
    const lines = [line(1), line(2, null), line(3)];
    const grown = mountGrowing(lines);
    flushSync();
    expect(rowTexts()).toEqual(['line 1', 'line 2', 'line 3']);
    const drawn = parsed.mock.calls.length;
    expect(drawn).toBe(3);

    lines.push(line(4, null), line(5));
    grown();
    flushSync();
    // Lines come far more often than frames: they are drawn at the next one.
    expect(rowTexts()).toEqual(['line 1', 'line 2', 'line 3']);
    nextFrame();
    expect(rowTexts()).toEqual(['line 1', 'line 2', 'line 3', 'line 4', 'line 5']);
    expect(parsed.mock.calls.length - drawn).toBe(2);

    // Saved lines put in front are drawn; the rows already shown are not drawn again.
    lines.unshift(line(-1, null), line(0));
    grown();
    nextFrame();
    expect(rowTexts()).toEqual(['line -1', 'line 0', 'line 1', 'line 2', 'line 3', 'line 4', 'line 5']);
    expect(parsed.mock.calls.length - drawn).toBe(4);
  });

  // A feed's lines are a state array that it pushes to, with no revision.
  it('shows each line a feed adds as it is added', () => {
    const props = $state({ messages: [line(1)], bufferKey: 'monitor' });
    instance = mount(MessageList, { target: document.body, props });
    flushSync();
    for (const n of [2, 3]) {
      props.messages.push(line(n));
      nextFrame();
    }
    expect(rowTexts()).toEqual(['line 1', 'line 2', 'line 3']);
    expect(parsed.mock.calls.length).toBe(3);
  });

  // Each case mounts and floods 300 rows: well under a second alone, but
  // several seconds on two processors shared with the native build.
  describe('when every line of the window is new, as under a flood', { timeout: 60_000 }, () => {
    // Lines of every kind a row draws differently, in turn.
    const kinds: ((n: number) => Partial<BufferLine>)[] = [
      (n) => ({ text: `line ${n}` }),
      (n) => ({ text: `\x01ACTION waves ${n}\x01` }),
      (n) => ({ sender: '*', text: `notice ${n}` }),
      (n) => ({ sender: 'me', sent: true, text: `mine ${n}` }),
      (n) => ({ text: `see https://example.org/${n} now` }),
      (n) => ({ text: `\x02me\x02: \x0304red ${n}` }),
      (n) => ({ text: `from afar ${n}`, origin: { serverId: 2, server: 'Other' } }),
    ];
    const mixed = (n: number): BufferLine => ({ ...line(n), ...kinds[n % kinds.length](n) });
    const log = () => document.querySelector('[role=log]')!;
    const drawnItems = () => [...log().firstElementChild!.children];

    function floodedList() {
      const lines = Array.from({ length: 149 }, (_, i) => mixed(i));
      const grown = mountGrowing(lines, 'me');
      flushSync();
      nextFrame();
      return {
        lines,
        flood() {
          for (let n = 149; n < 299; n++) lines.push(mixed(n));
          grown();
          nextFrame();
        },
      };
    }

    it('draws the new lines as a list made for them would', () => {
      const { lines, flood } = floodedList();
      const before = drawnItems();
      flood();
      // The rows were filled with the new lines, not made again...
      expect(drawnItems()[5]).toBe(before[5]);
      const html = log().innerHTML.replace(/<!--.*?-->/g, '');
      unmount(instance!);
      instance = null;
      // ...and show what rows made for them show.
      instance = mount(MessageList, {
        target: document.body,
        props: { messages: lines, bufferKey: '1/#a', nick: 'me' },
      });
      flushSync();
      nextFrame();
      expect(log().innerHTML.replace(/<!--.*?-->/g, '')).toBe(html);
      expect(rowTexts().at(-1)).toContain('https://example.org/298');
    });

    it('does not fill the focused row with another line', () => {
      const { flood } = floodedList();
      const link = log().querySelector<HTMLElement>('[role=link]')!;
      link.focus();
      expect(document.activeElement).toBe(link);
      flood();
      expect(link.isConnected).toBe(false);
    });
  });
});
