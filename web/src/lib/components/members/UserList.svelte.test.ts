// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { settle } from '$lib/test_support/fake_bridge';
import { envelope, freshApp, member, savedServer } from '$lib/test_support/fixtures';
import { applyEnvelope } from '$lib/state/apply/events';
import type { Member, SessionEvent } from '$lib/bridge/types';
import { mountWithApp, press, type Mounted } from '$lib/test_support/mount';
import { memberOverscan, memberRowPx, unmeasuredRows } from '$lib/render/member_rows';
import { foldName } from '$lib/state/model/names';
import { MemberList } from '$lib/state/model/member_list';
import UserList from './UserList.svelte';

const mounted: Mounted[] = [];
afterEach(() => {
  vi.restoreAllMocks();
  for (const m of mounted.splice(0)) m.destroy();
  document.body.innerHTML = '';
});

function setup(own: string, others: Member[], options: { oper?: boolean; prefixes?: string } = {}) {
  const { app, fake } = freshApp();
  app.servers = [savedServer(1)];
  const view = app.viewOf(1);
  view.nickname = 'me';
  view.oper = options.oper ?? false;
  view.serverVersion = 'InspIRCd-4';
  view.prefixes = [...(options.prefixes ?? 'ov')].map((mode) => ({ mode, prefix: '' }));
  view.setRooms([{ name: '#c', topic: '', members: [member('me', { modes: own }), ...others], modes: [] }]);
  const m = mountWithApp(app, UserList as never, {
    members: view.rooms[0].members,
    serverId: 1,
    channel: '#c',
  });
  mounted.push(m);
  return { app, fake, m, view };
}

async function openMenu(m: Mounted, nick: string): Promise<string[]> {
  const row = m.target.querySelector(`[data-nick="${nick}"]`) as HTMLElement;
  row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 5, clientY: 5 }));
  await settle();
  flushSync();
  return [...document.querySelectorAll('[role=menuitem]')].map((e) => e.textContent!.trim().replace(/\s+/g, ' '));
}

describe('UserList', () => {
  it('orders by rank with the status symbols and marks away members', () => {
    const { m } = setup('', [member('vo', { modes: 'v', away: true }), member('half', { modes: 'h' }), member('both', { modes: 'ov' })]);
    const rows = [...m.target.querySelectorAll('[data-nick]')];
    expect(rows.map((r) => r.textContent!.replace(/\s+/g, ''))).toEqual(['@both', '%half', '+vo', 'me']);
    expect(rows.map((r) => r.hasAttribute('data-away'))).toEqual([false, false, true, false]);
  });

  it('offers an operator the mode, kick and ban entries and asks for the ignore list', async () => {
    const { fake, m } = setup('o', [member('al', { host: '' })]);
    fake.answer('list_ignores', [{ nick: 'AL', channel: '' }]);
    const items = await openMenu(m, 'al');
    expect(items).toEqual([
      'Open query', 'Whois', 'CTCP', 'Copy nick', 'Unignore', 'Give op +o', 'Give voice +v',
      'Kick…', 'Kick and ban…', 'Ban al!*@*', 'Unban',
    ]);
    expect(fake.calls('list_ignores')).toEqual([{ id: 1 }]);
  });

  it('gives a voiced user no operator section, and the own entry no query, ignore or kicks', async () => {
    const voiced = setup('v', [member('al')]);
    voiced.fake.answer('list_ignores', []);
    expect(await openMenu(voiced.m, 'al')).toEqual(['Open query', 'Whois', 'CTCP', 'Copy nick', 'Ignore']);
    mounted.splice(0).forEach((x) => x.destroy());
    document.body.innerHTML = '';
    const own = setup('o', []);
    own.fake.answer('list_ignores', []);
    expect(await openMenu(own.m, 'me')).toEqual(['Whois', 'CTCP', 'Copy nick', 'Take op -o', 'Give voice +v']);
  });
});

describe('UserList redraws', () => {
  it('shows each member event as it is applied', () => {
    const { app, m, view } = setup('', [member('al', { modes: 'v' }), member('bo')]);
    const apply = (event: SessionEvent) => {
      applyEnvelope(app, 1, view, envelope(event));
      flushSync();
      return [...m.target.querySelectorAll<HTMLElement>('[data-nick]')].map(
        (r) => r.textContent!.replace(/\s+/g, '') + (r.hasAttribute('data-away') ? ' away' : ''),
      );
    };
    expect(apply({ type: 'memberUpdates', updates: [{ nickname: 'BO', user: null, host: null, away: true, bot: null, account: null }] }))
      .toEqual(['+al', 'bo away', 'me']);
    expect(apply({ type: 'memberMode', channel: '#c', nickname: 'bo', mode: 'o', granted: true })).toEqual(['@bo away', '+al', 'me']);
    expect(apply({ type: 'memberRenamed', nickname: 'al', newNickname: 'Zed' })).toEqual(['@bo away', '+Zed', 'me']);
    expect(apply({ type: 'memberJoined', channel: '#c', member: member('cy', { modes: 'o' }) })).toEqual(['@bo away', '@cy', '+Zed', 'me']);
    expect(apply({ type: 'memberQuit', nickname: 'BO', reason: '' })).toEqual(['@cy', '+Zed', 'me']);
    expect(apply({ type: 'casemapping', mapping: 'ascii' })).toEqual(['@cy', '+Zed', 'me']);
  });
});

const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));

describe('UserList focus', () => {
  const leaving: [string, SessionEvent][] = [
    ['quits', { type: 'memberQuit', nickname: 'AL', reason: 'bye' }],
    ['parts', { type: 'memberLeft', channel: '#c', nickname: 'al', reason: '' }],
    ['is kicked', { type: 'memberKicked', channel: '#c', nickname: 'al', by: 'me', reason: '' }],
  ];
  it.each(leaving)('hands the focus of a member who %s on to the view’s control, outlined', async (_, event) => {
    const { app, m, view } = setup('o', [member('al'), member('bo')]);
    // The message box a channel view marks as where the keyboard starts.
    const box = document.body.appendChild(document.createElement('textarea'));
    box.setAttribute('data-focus-landing', '');
    document.documentElement.removeAttribute('data-focus-by-key');
    m.target.querySelector<HTMLElement>('[data-nick="al"]')!.focus();
    flushSync();
    applyEnvelope(app, 1, view, envelope(event));
    flushSync();
    expect(m.target.querySelector('[data-nick="al"]')).toBeNull();
    for (let frames = 0; frames < 5 && document.activeElement !== box; frames++) await frame();
    expect(document.activeElement).toBe(box);
    expect(document.documentElement.hasAttribute('data-focus-by-key')).toBe(true);
  });

  // Each change re-sorts the focused member: `me` holds op, so `bo` goes
  // from last to first, back, then between.
  const moves: [string, SessionEvent, string[]][] = [
    ['+o', { type: 'memberMode', channel: '#c', nickname: 'bo', mode: 'o', granted: true }, ['@bo', '@me', 'al']],
    ['-o', { type: 'memberMode', channel: '#c', nickname: 'bo', mode: 'o', granted: false }, ['@me', 'al', 'bo']],
    ['+v', { type: 'memberMode', channel: '#c', nickname: 'bo', mode: 'v', granted: true }, ['@me', '+bo', 'al']],
  ];
  it.each([true, false])('keeps the focus on a row that moves, its outline as it was (by keys: %s)', async (byKey) => {
    const { app, m, view } = setup('o', [member('al'), member('bo')]);
    const box = document.body.appendChild(document.createElement('textarea'));
    box.setAttribute('data-focus-landing', '');
    const row = m.target.querySelector<HTMLElement>('[data-nick="bo"]')!;
    row.focus();
    if (byKey) document.documentElement.setAttribute('data-focus-by-key', '');
    else document.documentElement.removeAttribute('data-focus-by-key');
    for (const [change, event, order] of moves) {
      applyEnvelope(app, 1, view, envelope(event));
      flushSync();
      const rows = [...m.target.querySelectorAll<HTMLElement>('[data-row]')]
        .sort((a, b) => Number(a.dataset.row) - Number(b.dataset.row))
        .map((r) => r.textContent!.replace(/\s+/g, ''));
      expect(rows, change).toEqual(order);
      for (let frames = 0; frames < 3; frames++) await frame();
      expect(document.activeElement, change).toBe(row);
      expect(document.documentElement.hasAttribute('data-focus-by-key'), change).toBe(byKey);
    }
  });

  it('brings a focused row that moves out of the list’s view into sight', () => {
    // A view two rows high: each row is where its place puts it.
    const box = (top: number, height: number) => ({ top, bottom: top + height }) as DOMRect;
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      if (this.getAttribute('aria-label') === 'User list') return box(0, 2 * memberRowPx);
      return box(parseFloat(this.closest<HTMLElement>('[data-row]')?.style.top ?? '0'), memberRowPx);
    });
    const shown = vi.spyOn(HTMLElement.prototype, 'scrollIntoView');
    const { app, m, view } = setup('o', [member('zed', { modes: 'v' }), member('al'), member('bo')]);
    const row = m.target.querySelector<HTMLElement>('[data-nick="zed"]')!;
    row.focus();
    applyEnvelope(app, 1, view, envelope({ type: 'memberMode', channel: '#c', nickname: 'zed', mode: 'v', granted: false }));
    flushSync();
    expect(row.closest<HTMLElement>('[data-row]')!.dataset.row).toBe('3');
    expect(shown.mock.contexts).toEqual([row]);
    expect(shown.mock.calls).toEqual([[{ block: 'nearest' }]]);
    expect(document.activeElement).toBe(row);
  });

  it('leaves the focus on a member’s row when another member leaves', async () => {
    const { app, m, view } = setup('o', [member('al'), member('bo')]);
    const box = document.body.appendChild(document.createElement('textarea'));
    box.setAttribute('data-focus-landing', '');
    const row = m.target.querySelector<HTMLElement>('[data-nick="bo"]')!;
    row.focus();
    applyEnvelope(app, 1, view, envelope({ type: 'memberQuit', nickname: 'al', reason: '' }));
    flushSync();
    for (let frames = 0; frames < 3; frames++) await frame();
    expect(document.activeElement).toBe(row);
  });
});

describe('UserList menu of a member who leaves', () => {
  it('hands the focus on to the view’s control, outlined, when the menu closes', async () => {
    const { app, fake, m, view } = setup('o', [member('al'), member('bo')]);
    fake.answer('list_ignores', []);
    const box = document.body.appendChild(document.createElement('textarea'));
    box.setAttribute('data-focus-landing', '');
    document.documentElement.removeAttribute('data-focus-by-key');
    m.target.querySelector<HTMLElement>('[data-nick="al"]')!.focus();
    const items = await openMenu(m, 'al');
    applyEnvelope(app, 1, view, envelope({ type: 'memberQuit', nickname: 'al', reason: '' }));
    flushSync();
    expect(m.target.querySelector('[data-nick="al"]')).toBeNull();
    // The menu stays open: its entries act on the nickname.
    expect(document.querySelectorAll('[role=menuitem]')).toHaveLength(items.length);
    document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await settle();
    flushSync();
    expect(document.querySelectorAll('[role=menuitem]')).toHaveLength(0);
    for (let frames = 0; frames < 5 && document.activeElement !== box; frames++) await frame();
    expect(document.activeElement).toBe(box);
    expect(document.documentElement.hasAttribute('data-focus-by-key')).toBe(true);
  });
});

describe('UserList menu target', () => {
  it('shows no menu for a click below the rows', async () => {
    const { fake, m } = setup('o', [member('al')]);
    fake.answer('list_ignores', []);
    await openMenu(m, 'al');
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await settle();
    const list = m.target.querySelector('[aria-label="User list"]') as HTMLElement;
    list.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 5, clientY: 500 }));
    await settle();
    flushSync();
    expect(document.querySelectorAll('[role=menuitem]')).toHaveLength(0);
  });
});

describe('UserList rows', () => {
  // These tests build lists of many members: on a loaded machine they take
  // longer than a test's usual limit, which is then only a guard against a hang.
  const hangGuardMs = 120_000;
  // Named so that their order is that of the list.
  const numbered = (count: number) => Array.from({ length: count }, (_, n) => member(`n${String(n).padStart(6, '0')}`));
  const drawn = (m: Mounted) => [...m.target.querySelectorAll<HTMLElement>('[data-nick]')].map((r) => r.dataset.nick!);
  const list = (m: Mounted) => m.target.querySelector('[aria-label="User list"]') as HTMLElement;
  const mountMembers = (members: Member[]) => {
    const { app } = freshApp();
    app.servers = [savedServer(1)];
    const list = new MemberList((name) => foldName(name, 'rfc1459'));
    list.replace(members);
    const m = mountWithApp(app, UserList as never, { members: list, serverId: 1, channel: '#c' });
    mounted.push(m);
    return m;
  };

  it('draws a bounded number of rows for a channel of 100000 members', () => {
    const members = numbered(100000);
    const m = mountMembers(members);
    const first = drawn(m);
    expect(first.length).toBeLessThanOrEqual(unmeasuredRows + memberOverscan + 1);
    expect(first[0]).toBe('n000000');
    expect(first.at(-1)).toBe('n099999');
    // The list stands as tall as all its rows, so the scroll bar tells where one is.
    expect((list(m).firstElementChild as HTMLElement).style.height).toBe(`${100000 * memberRowPx}px`);
    list(m).scrollTop = 50000 * memberRowPx;
    list(m).dispatchEvent(new Event('scroll'));
    flushSync();
    const middle = drawn(m);
    expect(middle.length).toBeLessThanOrEqual(unmeasuredRows + 2 * memberOverscan + 2);
    expect(middle).toContain('n050000');
    expect(middle).not.toContain('n000001');
    // The keys reach members that were not drawn.
    const focused = () => (document.activeElement as HTMLElement | null)?.dataset.nick;
    (m.target.querySelector('[data-nick="n099999"]') as HTMLElement).focus();
    expect(press(document.activeElement as HTMLElement, 'Tab', { shiftKey: true })).toBe(true);
    expect(focused()).toBe('n099998');
    (m.target.querySelector('[data-nick="n000000"]') as HTMLElement).focus();
    expect(press(document.activeElement as HTMLElement, 'Tab')).toBe(true);
    expect(focused()).toBe('n000001');
    expect(drawn(m).length).toBeLessThanOrEqual(unmeasuredRows + 2 * memberOverscan + 3);
  }, hangGuardMs);

  it('keeps the focused member drawn while members join and leave before it', () => {
    const { app } = freshApp();
    app.servers = [savedServer(1)];
    const view = app.viewOf(1);
    // Short of the bound, which would refuse the joins.
    view.setRooms([{ name: '#c', topic: '', members: numbered(99990), modes: [] }]);
    const m = mountWithApp(app, UserList as never, { members: view.rooms[0].members, serverId: 1, channel: '#c' });
    mounted.push(m);
    (m.target.querySelector('[data-nick="n000001"]') as HTMLElement).focus();
    list(m).scrollTop = 50000 * memberRowPx;
    list(m).dispatchEvent(new Event('scroll'));
    flushSync();
    for (const nick of ['a1', 'a2', 'a3']) {
      applyEnvelope(app, 1, view, envelope({ type: 'memberJoined', channel: '#c', member: member(nick) }));
    }
    applyEnvelope(app, 1, view, envelope({ type: 'memberLeft', channel: '#c', nickname: 'n000000', reason: '' }));
    flushSync();
    const row = m.target.querySelector('[data-nick="n000001"]')!.closest<HTMLElement>('[data-row]')!;
    expect([row.dataset.row, document.activeElement?.getAttribute('data-nick')]).toEqual(['3', 'n000001']);
    expect(drawn(m)).toContain('n050002');
  }, hangGuardMs);

  it('takes Tab and Shift+Tab through every member and out at either end', () => {
    const count = 2 * unmeasuredRows;
    const m = mountMembers(numbered(count));
    const focused = () => (document.activeElement as HTMLElement | null)?.dataset.nick;
    (m.target.querySelector('[data-nick="n000000"]') as HTMLElement).focus();
    const reached = [focused()];
    for (let n = 1; n < count; n++) {
      expect(press(document.activeElement as HTMLElement, 'Tab')).toBe(true);
      reached.push(focused());
    }
    expect(reached).toEqual(numbered(count).map((x) => x.nickname));
    expect(drawn(m).length).toBeLessThan(count);
    // At the last and the first member the key is left to the page, which leaves the list.
    expect(press(document.activeElement as HTMLElement, 'Tab')).toBe(false);
    for (let n = count - 2; n >= 0; n--) {
      expect(press(document.activeElement as HTMLElement, 'Tab', { shiftKey: true })).toBe(true);
      expect(focused()).toBe(numbered(count)[n].nickname);
    }
    expect(press(document.activeElement as HTMLElement, 'Tab', { shiftKey: true })).toBe(false);
  }, hangGuardMs);
});
