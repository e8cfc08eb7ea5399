// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, tick, unmount } from 'svelte';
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
  vi.mocked(Element.prototype.getBoundingClientRect).mockRestore?.();
  if (instance) unmount(instance);
  instance = null;
  // A selection of rows taken down would stay with the page here.
  document.getSelection()?.removeAllRanges();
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

// Lays the list out as a browser would with rows of one height: happy-dom
// lays out nothing. The list's scroll area shows `view` pixels.
function layOut(view: number) {
  const row = 20;
  const log = document.querySelector<HTMLElement>('[role=log]')!;
  const content = log.firstElementChild as HTMLElement;
  // Room left above the rows, as a margin, counts as a browser counts it;
  // so does an element standing for room, by the height it is given.
  const above = () => parseFloat(content.style.marginTop) || 0;
  const isRoom = (item: Element) => item.hasAttribute('data-room');
  const heightOf = (item: Element) => (isRoom(item) ? parseFloat((item as HTMLElement).style.height) || 0 : row);
  const rowsHeight = () => [...content.children].reduce((sum, item) => sum + heightOf(item), 0);
  const height = () => above() + rowsHeight();
  /** Where each item stands from the top of the scrolled content. */
  const places = () => {
    let at = above();
    return new Map([...content.children].map((item) => [item, (at += heightOf(item)) - heightOf(item)]));
  };
  let top = 0;
  let moves = 0;
  const scrollTo = (to: number) => {
    top = Math.max(0, Math.min(to, height() - view));
  };
  // What the list itself does to the scroll position, apart from the user.
  const moveTo = (to: number) => {
    const was = top;
    scrollTo(to);
    if (top !== was) moves++;
  };
  Object.defineProperty(content, 'offsetHeight', { get: rowsHeight });
  Object.defineProperties(log, {
    scrollHeight: { get: height },
    clientHeight: { get: () => view },
    scrollTop: { get: () => top, set: moveTo },
  });
  log.scrollTo = ((options: ScrollToOptions) => moveTo(options.top ?? top)) as typeof log.scrollTo;
  log.scrollBy = ((options: ScrollToOptions) => moveTo(top + (options.top ?? 0))) as typeof log.scrollBy;
  const box = (at: number, height: number) => ({ top: at, bottom: at + height, height }) as DOMRect;
  const rect = Element.prototype.getBoundingClientRect;
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    if (this === log) return { top: 0, bottom: view, height: view } as DOMRect;
    if (this.parentElement === content) return box(places().get(this)! - top, heightOf(this));
    return rect.call(this);
  });
  const text = (item: Element) => item.textContent!.replace(/.*line /s, 'line ').trim();
  return {
    log,
    items: () => [...content.children].filter((item) => !isRoom(item)).length,
    /** How often the list has moved the scroll position itself. */
    moves: () => moves,
    /** Each row reaching into the view, with where it stands. */
    inSight: () =>
      [...places()]
        .filter(([item]) => !isRoom(item))
        .map(([item, place]) => ({ item, at: place - top }))
        .filter(({ at }) => at > -row && at < view)
        .map(({ item, at }) => `${text(item)} at ${at}`),
    /** The user scrolls by `by` pixels; the list then draws what it draws for that. */
    scroll(by: number): string[] {
      scrollTo(top + by);
      const sight = this.inSight();
      log.dispatchEvent(new Event('scroll'));
      nextFrame();
      return sight;
    },
    fromEnd: () => height() - view - top,
    above,
    rowPx: row,
    row: (n: number) => [...content.children].find((item) => text(item) === `line ${n}`),
    /** Whether the first or last row drawn is that of `line n`. */
    ends: (n: number) =>
      [content.firstElementChild, content.firstElementChild?.nextElementSibling, content.lastElementChild].some(
        (item) => item && text(item) === `line ${n}`,
      ),
  };
}

// Each case draws some 40,000 rows: about a minute on two processors.
describe('MessageList reading a long conversation', { timeout: 300_000 }, () => {
  const mostItems = 450;
  const view = 800;

  async function mountedAt(count: number, make = line) {
    const lines = Array.from({ length: count }, (_, i) => make(i + 1));
    const grown = mountGrowing(lines);
    const layout = layOut(view);
    await tick();
    flushSync();
    nextFrame();
    expect(layout.fromEnd()).toBe(0);
    return { lines, grown, layout };
  }

  // The lines in sight; a separator is none.
  const numbers = (sight: string[]) =>
    sight.flatMap((entry) => /^line (\d+)/.exec(entry)?.slice(1).map(Number) ?? []);

  /**
   * Scrolls a view at a time until `done`: at every step what the user sees
   * stays where it is when the list draws, the items drawn stay within
   * `within`, and the lines come in sight one after the other, each once.
   * Going down, the list never moves the scroll position itself before the
   * newest line: a wheel's smooth scroll under way would stop there.
   */
  function read(
    layout: ReturnType<typeof layOut>,
    down: boolean,
    done: () => boolean,
    within: () => boolean = () => layout.items() <= mostItems,
  ): number[] {
    // Going up, the user meets each view's lines from its bottom.
    const met = (sight: string[]) => (down ? numbers(sight) : numbers(sight).reverse());
    const passed = met(layout.inSight());
    const seen = new Set(passed);
    while (!done()) {
      const moves = layout.moves();
      const sight = layout.scroll(down ? view : -view);
      expect(layout.inSight(), `after the scroll to ${sight[0]}`).toEqual(sight);
      // At the newest line the window narrows to its first size, wheel or not.
      if (down && !done()) expect(layout.moves(), `the scroll position moved at ${sight[0]}`).toBe(moves);
      expect(within(), `${layout.items()} items drawn at ${sight[0]}`).toBe(true);
      for (const n of met(sight)) {
        if (seen.has(n)) continue;
        seen.add(n);
        passed.push(n);
      }
    }
    return passed;
  }
  const inOrder = (from: number, to: number) =>
    Array.from({ length: Math.abs(to - from) + 1 }, (_, i) => (from < to ? from + i : from - i));

  it('draws a window that slides as the user reads up to the first line and down again', async () => {
    const { layout } = await mountedAt(20_000);
    expect(layout.items()).toBe(150);
    // Up to three steps it widens as ever.
    const widths = new Set<number>();
    const up = read(layout, false, () => {
      widths.add(layout.items());
      return layout.ends(1) && layout.log.scrollTop === 0;
    });
    expect([...widths].slice(0, 3)).toEqual([150, 300, 450]);
    expect(up).toEqual(inOrder(20_000, 1));
    const down = read(layout, true, () => layout.fromEnd() === 0 && layout.ends(20_000));
    expect(down).toEqual(inOrder(1, 20_000));
    // At the newest line the window is back to its first size.
    layout.scroll(0);
    expect(layout.items()).toBe(150);
    expect(layout.fromEnd()).toBe(0);
  });

  it('draws the lines that came while the user read the middle a step at a time, a held selection kept', async () => {
    const { lines, grown, layout } = await mountedAt(5_000);
    read(layout, false, () => layout.row(2_500) !== undefined);
    // The user holds a part of a row in sight.
    const held = layout.row(numbers(layout.inSight())[3])!;
    const range = document.createRange();
    range.selectNodeContents(held.lastElementChild!);
    document.getSelection()!.removeAllRanges();
    document.getSelection()!.addRange(range);
    const selected = document.getSelection()!.toString();
    expect(selected).not.toBe('');

    const sight = layout.inSight();
    for (let n = 5_001; n <= 20_000; n++) lines.push(line(n));
    grown();
    nextFrame();
    expect(layout.inSight()).toEqual(sight);
    const first = numbers(sight)[0];

    // While held, no step takes the held row away, whatever else leaves.
    const heldAt = () => [...held.parentElement!.children].indexOf(held);
    const passed = read(
      layout,
      true,
      () => numbers(layout.inSight())[0] > first + 1_000,
      () => held.isConnected && (layout.items() <= mostItems || heldAt() === 0),
    );
    expect(document.getSelection()!.toString()).toBe(selected);
    document.getSelection()!.removeAllRanges();
    // Let go, the rows above leave with the next lines taken in below.
    let wide = 0;
    const rest = read(
      layout,
      true,
      () => layout.fromEnd() === 0 && layout.ends(20_000),
      () => layout.items() <= mostItems || ++wide < 150 / (view / 20),
    );
    const last = passed.at(-1)!;
    expect([...passed, ...rest.filter((n) => n > last)]).toEqual(inOrder(first, 20_000));
    layout.scroll(0);
    expect(layout.items()).toBe(150);
  });

  describe('holding one line while reading far from it', () => {
    // Line 1,500 of 3,000, or 3,000 of 6,000, holds a link.
    const linked = (at: number) => (n: number) =>
      n === at ? { ...line(n), text: `line ${n} https://example.org/${n}` } : line(n);

    /** Holds a part of `row`; what is returned tells whether it still holds it. */
    const holds: Record<string, (row: Element) => () => boolean> = {
      'a selection in the line': (row) => {
        const range = document.createRange();
        range.selectNodeContents(row.lastElementChild!);
        const selection = document.getSelection()!;
        selection.removeAllRanges();
        selection.addRange(range);
        const selected = selection.toString();
        expect(selected).toContain('example.org');
        return () => row.isConnected && selection.toString() === selected;
      },
      'the focus on its link': (row) => {
        const link = row.querySelector<HTMLElement>('[role=link]')!;
        link.focus();
        expect(document.activeElement).toBe(link);
        return () => link.isConnected && document.activeElement === link;
      },
    };

    /** The user holds line `at` in sight; what is returned checks a step. */
    function holdLine(layout: ReturnType<typeof layOut>, hold: (row: Element) => () => boolean, at: number) {
      const row = layout.row(at) ?? [...layout.log.querySelectorAll('[role=log] > div > div')].find((item) =>
        item.textContent!.includes(`example.org/${at}`),
      )!;
      const kept = hold(row);
      return () => {
        expect(kept(), `the held line ${at} lost at ${layout.inSight()[0]}`).toBe(true);
        // Beside the window, the held line and, had it one, its date separator.
        const separator = row.previousElementSibling?.getAttribute('role') === 'separator' ? 1 : 0;
        return layout.items() <= mostItems + 1 + separator;
      };
    }

    const readings: Record<string, (hold: (row: Element) => () => boolean) => Promise<void>> = {
      '3,000 lines came while the user read there, read down to the newest': async (hold) => {
        const { lines, grown, layout } = await mountedAt(3_000, linked(1_500));
        read(layout, false, () => numbers(layout.inSight()).includes(1_500));
        const step = holdLine(layout, hold, 1_500);
        const sight = layout.inSight();
        for (let n = 3_001; n <= 6_000; n++) lines.push(line(n));
        grown();
        nextFrame();
        expect(layout.inSight()).toEqual(sight);
        const down = read(layout, true, () => layout.fromEnd() === 0 && layout.ends(6_000), step);
        expect(down).toEqual(inOrder(numbers(sight)[0], 6_000));
        // Home shows the rows drawn around the view, not the held line's room.
        layout.log.dispatchEvent(new KeyboardEvent('keydown', { key: 'Home', bubbles: true }));
        nextFrame();
        const shown = numbers(layout.inSight());
        expect(shown.length).toBeGreaterThan(view / 40);
        expect(shown).toEqual(inOrder(shown[0], shown.at(-1)!));
        expect(shown[0]).toBeGreaterThan(1_500);
      },
      'a 6,000-line conversation read from the line up to its first and down to its newest': async (hold) => {
        const { layout } = await mountedAt(6_000, linked(3_000));
        read(layout, false, () => numbers(layout.inSight()).includes(3_000));
        const step = holdLine(layout, hold, 3_000);
        const last = numbers(layout.inSight()).at(-1)!;
        const up = read(layout, false, () => layout.ends(1) && layout.log.scrollTop === 0, step);
        expect(up).toEqual(inOrder(last, 1));
        const down = read(layout, true, () => layout.fromEnd() === 0 && layout.ends(6_000), step);
        expect(down).toEqual(inOrder(1, 6_000));
      },
    };

    it('holds a selection far above and a link focused later as two rows, not the rows between them', async () => {
      const everyLinked = (n: number) => ({ ...line(n), text: `line ${n} https://example.org/${n}` });
      const { lines, grown, layout } = await mountedAt(3_000, everyLinked);
      read(layout, false, () => numbers(layout.inSight()).includes(1_500));
      const rowOf = (n: number) =>
        [...layout.log.querySelectorAll('[role=log] > div > div')].find((item) =>
          new RegExp(`example\\.org/${n}\\b`).test(item.textContent!),
        )!;
      const selected = holds['a selection in the line'](rowOf(1_500));
      for (let n = 3_001; n <= 6_000; n++) lines.push(everyLinked(n));
      grown();
      nextFrame();
      // Far below the selection, the user tabs to a link in sight.
      read(layout, true, () => numbers(layout.inSight())[0] > 3_000, () => layout.items() <= mostItems + 2);
      const focusedAt = numbers(layout.inSight()).at(-1)!;
      const focused = holds['the focus on its link'](rowOf(focusedAt));
      // The two held lines beside the window, each with at most its separator.
      const within = () => {
        expect(selected(), 'the selection kept').toBe(true);
        expect(focused(), 'the focus kept').toBe(true);
        return layout.items() <= mostItems + 2 + 2;
      };
      const down = read(layout, true, () => layout.fromEnd() === 0 && numbers(layout.inSight()).includes(6_000), within);
      expect(down).toEqual(inOrder(down[0], 6_000));
    });

    const cases = Object.keys(holds).flatMap((hold) => Object.keys(readings).map((reading) => [hold, reading]));
    it.each(cases)('keeps %s drawn, and no more than the window beside it, when %s', async (hold, reading) => {
      await readings[reading](holds[hold]);
    });
  });

  /** The user reads the middle of 3,000 lines; as many more then wait below. */
  async function readingMiddleOf3000With3000Below() {
    const { lines, grown, layout } = await mountedAt(3_000);
    read(layout, false, () => layout.row(1_500) !== undefined);
    for (let n = 3_001; n <= 6_000; n++) lines.push(line(n));
    grown();
    nextFrame();
    return layout;
  }

  it('shows rows, never the room that rows gone above left, at Home and when dragged to the top', async () => {
    const layout = await readingMiddleOf3000With3000Below();
    const readDown = () => {
      read(layout, true, () => layout.above() > 10 * view);
      return numbers(layout.inSight())[0];
    };
    const shown = () => numbers(layout.inSight());

    let first = readDown();
    layout.scroll(-layout.log.scrollTop);
    expect(shown().length).toBeGreaterThan(view / 40);
    expect(shown()[0]).toBeLessThan(first);

    first = readDown();
    layout.log.dispatchEvent(new KeyboardEvent('keydown', { key: 'Home', bubbles: true }));
    nextFrame();
    expect(shown().length).toBeGreaterThan(view / 40);
    expect(shown()[0]).toBeLessThan(first);
  });

  it('keeps a step of rows drawn below the view while lines wait, so that a quick turn of the wheel goes its whole way', async () => {
    const layout = await readingMiddleOf3000With3000Below();
    const step = 150 * layout.rowPx;
    let short = '';
    read(
      layout,
      true,
      () => layout.ends(6_000),
      () => {
        if (!layout.ends(6_000) && layout.fromEnd() < step) short ||= `${layout.fromEnd()} px below ${layout.inSight()[0]}`;
        return layout.items() <= mostItems;
      },
    );
    expect(short).toBe('');
  });

  it('still draws older lines at the top after a step that failed to draw', async () => {
    const { layout } = await mountedAt(1_000);
    expect(layout.items()).toBe(150);
    // A row that cannot be drawn fails that step, but not the steps after it.
    parsed.mockImplementationOnce(() => {
      throw new Error('a row that cannot be drawn');
    });
    expect(() => layout.scroll(-layout.log.scrollTop)).toThrow('a row that cannot be drawn');
    nextFrame();
    layout.log.dispatchEvent(new KeyboardEvent('keydown', { key: 'End', bubbles: true }));
    nextFrame();
    expect(layout.items()).toBe(150);
    layout.scroll(-layout.log.scrollTop);
    expect(layout.items()).toBe(300);
  });

  describe('while lines are placed before the newest line, as a catch-up places older lines', () => {
    const placed = 700;
    const linked = (n: number) => ({ ...line(n), text: `line ${n} https://example.org/${n}` });

    /** The row of line `n`, whatever follows its number. */
    const rowOf = (layout: ReturnType<typeof layOut>, n: number) =>
      [...layout.log.firstElementChild!.children].find((item) => new RegExp(`line ${n}\\b`).test(item.textContent!));

    /** Scrolls up until line `n` is drawn, then so far that it is the last row in sight. */
    function readUpTo(layout: ReturnType<typeof layOut>, n: number) {
      for (let steps = 0; !rowOf(layout, n); steps++) {
        expect(steps, `line ${n} drawn on the way up from ${layout.inSight()[0]}`).toBeLessThan(n);
        layout.scroll(-layout.log.scrollTop);
      }
      layout.scroll(rowOf(layout, n)!.getBoundingClientRect().bottom - view);
    }

    /**
     * Lines 1 to 1,500 of a conversation (line `n` said at second `n`); the
     * user reads `rowsUp` rows above the newest. Line 2,201 may come first;
     * then lines 1,501 to 2,200, which stand between the two by their time,
     * in `bunches`. What the user sees stays where it is, and reading down
     * to the newest line and up again passes every line once, in order.
     */
    async function placedBelow(rowsUp: number, newer: boolean, bunches: number, focused = false) {
      const { lines, grown, layout } = await mountedAt(1_500, focused ? linked : line);
      const newest = newer ? 2_201 : 2_200;
      if (rowsUp > 0) readUpTo(layout, 1_500 - rowsUp);
      const sight = layout.inSight();
      let link: HTMLElement | null = null;
      if (focused) {
        link = rowOf(layout, numbers(sight)[0])!.querySelector<HTMLElement>('[role=link]')!;
        link.focus();
      }
      const held = focused ? 2 : 0;
      const step = (what: string) => {
        if (rowsUp === 0) expect(numbers(layout.inSight()).at(-1), `the newest line in sight ${what}`).toBe(lines.at(-1)!.id);
        else expect(layout.inSight(), what).toEqual(sight);
        expect(layout.items(), `the items drawn ${what}`).toBeLessThanOrEqual(mostItems + held);
        if (link) expect(document.activeElement, `the focus ${what}`).toBe(link);
      };
      if (newer) {
        lines.push(line(2_201));
        grown();
        nextFrame();
        step('after the newer line');
      }
      const size = placed / bunches;
      for (let bunch = 0; bunch < bunches; bunch++) {
        const from = 1_501 + bunch * size;
        const bunchLines = Array.from({ length: size }, (_, i) => line(from + i));
        lines.splice(lines.length - (newer ? 1 : 0), 0, ...bunchLines);
        grown();
        nextFrame();
        step(`after lines ${from} to ${from + size - 1}`);
      }
      link?.blur();
      const first = numbers(sight)[0];
      const down = read(layout, true, () => layout.fromEnd() === 0 && layout.ends(newest));
      expect(down).toEqual(inOrder(down[0], newest));
      expect(down[0]).toBeLessThanOrEqual(rowsUp === 0 ? newest : first);
      const up = read(layout, false, () => numbers(layout.inSight())[0] <= 1_450);
      expect(up).toEqual(inOrder(newest, up.at(-1)!));
    }

    const rows = [110, 216, 1_080, 0].flatMap((rowsUp) =>
      [true, false].flatMap((newer) => [1, 20].map((bunches) => [rowsUp, newer, bunches] as const)),
    );
    it.each(rows)(
      'keeps the row in sight of a user %i rows above the newest line, a newer line first: %s, the lines in %i bunches',
      async (rowsUp, newer, bunches) => {
        await placedBelow(rowsUp, newer, bunches);
      },
    );

    it('keeps a link focused in the row in sight while the lines are placed below it', async () => {
      await placedBelow(110, true, 20, true);
    });

    it('keeps the row in sight of a user in the middle of 6,000 lines while 700 are placed above the window', async () => {
      // Lines 2,001 to 2,700 come later, said between lines 2,000 and 2,701.
      const lines = Array.from({ length: 6_700 - placed }, (_, i) => line(i < 2_000 ? i + 1 : i + 1 + placed));
      const grown = mountGrowing(lines);
      const layout = layOut(view);
      await tick();
      flushSync();
      nextFrame();
      readUpTo(layout, 3_400);
      const sight = layout.inSight();
      expect(layout.row(2_701)).toBeUndefined();
      lines.splice(2_000, 0, ...Array.from({ length: placed }, (_, i) => line(2_001 + i)));
      grown();
      nextFrame();
      expect(layout.inSight()).toEqual(sight);
      const up = read(layout, false, () => numbers(layout.inSight())[0] < 1_990);
      expect(up).toEqual(inOrder(up[0], up.at(-1)!));
      expect(up[0]).toBeGreaterThanOrEqual(numbers(sight).at(-1)!);
    });
  });

  it('keeps the rows in sight when the line at the lower edge is redacted', async () => {
    const { lines, grown, layout } = await mountedAt(1_000);
    // Far enough up that the lines which come wait below.
    read(layout, false, () => layout.fromEnd() > 200 * 20);
    for (let n = 1_001; n <= 1_100; n++) lines.push(line(n));
    grown();
    nextFrame();
    const sight = layout.inSight();
    lines[999] = { ...lines[999], text: 'line 1000 deleted' };
    grown();
    nextFrame();
    expect(layout.inSight()).toEqual(sight);
    expect(layout.row(1_001)).toBeUndefined();
  });
});
