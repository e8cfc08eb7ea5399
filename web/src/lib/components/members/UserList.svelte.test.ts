// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { flushSync } from 'svelte';
import { settle } from '$lib/test_support/fake_bridge';
import type { Member } from '$lib/bridge/types';
import { freshApp, member, savedServer } from '$lib/test_support/fixtures';
import { mountWithApp, type Mounted } from '$lib/test_support/mount';
import { sortMembers } from '$lib/state/model/names';
import UserList from './UserList.svelte';

const mounted: Mounted[] = [];
afterEach(() => {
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
  const members = [member('me', { modes: own }), ...others];
  view.rooms = [{ name: '#c', topic: '', members, modes: [] }];
  const m = mountWithApp(app, UserList as never, {
    users: sortMembers(members, 'rfc1459'),
    serverId: 1,
    channel: '#c',
  });
  mounted.push(m);
  return { app, fake, m };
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
