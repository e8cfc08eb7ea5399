// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { flushSync } from 'svelte';
import { settle } from '$lib/test_support/fake_bridge';
import { envelope, freshApp, member, message, savedServer } from '$lib/test_support/fixtures';
import { sortConversations } from '$lib/state/model/sidebar';
import { applyEnvelope } from '$lib/state/apply/events';
import type { Member, SessionEvent } from '$lib/bridge/types';
import type { ConnectionView } from '$lib/state/store/connection.svelte';
import { mountWithApp, typeInto, type Mounted } from '$lib/test_support/mount';
import type { AppState } from '$lib/state/store/app.svelte';
import AppShell from './AppShell.svelte';
import CertificateTrustDialog from './CertificateTrustDialog.svelte';
import ChannelFinder from './ChannelFinder.svelte';
import ChannelModesDialog from './ChannelModesDialog.svelte';
import PromptDialog from './PromptDialog.svelte';
import Sidebar from './Sidebar.svelte';
import StatusStrip from './StatusStrip.svelte';
import TopicBar from './TopicBar.svelte';

const mounted: Mounted[] = [];
afterEach(() => {
  for (const m of mounted.splice(0)) m.destroy();
  document.body.innerHTML = '';
});

function show(app: AppState, component: unknown, props: Record<string, unknown> = {}): Mounted {
  const m = mountWithApp(app, component as never, props);
  mounted.push(m);
  return m;
}

const button = (name: string) =>
  [...document.querySelectorAll('button')].find(
    (b) => b.textContent?.trim() === name || b.getAttribute('aria-label') === name,
  );
const texts = (selector: string, root: ParentNode = document) =>
  [...root.querySelectorAll(selector)].map((e) => e.textContent?.trim());

describe('Sidebar', () => {
  it('lists bouncers with their networks, sorted conversations and removed servers', () => {
    const { app } = freshApp();
    app.loading = false;
    app.servers = [savedServer(2, { name: 'net', parentId: 1 }), savedServer(1, { name: 'bnc' }), savedServer(3, { name: 'plain' })];
    app.archived = [savedServer(9, { name: 'old' })];
    const view = app.viewOf(1);
    view.status = 'connected';
    view.channels = ['#b', 'alice', '#A', 'Bob'];
    view.mentions = ['alice'];
    show(app, Sidebar);
    const groups = [...document.querySelectorAll('[data-server]')].map((e) => e.getAttribute('data-server'));
    expect(groups).toEqual(['bnc', 'net', 'plain', 'old']);
    expect(texts('[data-server="bnc"] .pl-4 button')).toEqual(['#A', '#b', 'alice', 'Bob']);
    expect(button('alice, mentioned')).toBeDefined();
    expect(document.body.textContent).toContain('Removed servers');
  });

  it('redraws only the marked row, and lists a new conversation in its sorted place', () => {
    const { app } = freshApp();
    app.loading = false;
    app.servers = [savedServer(1, { name: 'one' })];
    const view = app.viewOf(1);
    view.status = 'connected';
    view.nickname = 'me';
    view.channels = ['#chan', ...Array.from({ length: 300 }, (_, i) => `user${i}`)];
    show(app, Sidebar);
    const asked: string[] = [];
    for (const set of [view.unreadKeys, view.mentionKeys]) {
      const has = set.has.bind(set);
      set.has = (key) => (asked.push(key), has(key));
    }
    applyEnvelope(app, 1, view, envelope(message('user150', 'me', 'hi')));
    applyEnvelope(app, 1, view, envelope(message('user7', '#chan', 'plain')));
    flushSync();
    expect(button('user150, mentioned')).toBeDefined();
    expect(button('#chan, unread')).toBeDefined();
    expect(new Set(asked)).toEqual(new Set(['user150', '#chan']));

    asked.length = 0;
    applyEnvelope(app, 1, view, envelope(message('User1000x', 'me', 'new here')));
    flushSync();
    const rows = texts('[data-server="one"] .pl-4 button');
    expect(rows).toEqual(sortConversations(view.channels));
    expect(rows.indexOf('User1000x')).toBe(rows.indexOf('user100') + 1);
    expect(button('User1000x, mentioned')).toBeDefined();
    expect(asked.filter((key) => key !== 'user1000x')).toEqual([]);
  });

  it('opens a group when its server connects and closes it when it stops', () => {
    const { app } = freshApp();
    app.loading = false;
    app.servers = [savedServer(1, { name: 'one' })];
    app.archived = [savedServer(9, { name: 'old' })];
    const view = app.viewOf(1);
    view.channels = ['#a'];
    app.viewOf(9).channels = ['#x'];
    show(app, Sidebar);
    expect([button('Expand one'), button('Collapse old')].every(Boolean)).toBe(true);
    view.status = 'connected';
    flushSync();
    expect(button('Collapse one')).toBeDefined();
    view.status = 'reconnecting';
    flushSync();
    expect(button('Expand one')).toBeDefined();
  });

  it('offers "Add a server…" only once the profile has loaded, and the clean-up notice', () => {
    const { app } = freshApp();
    app.pendingCleanup = 2;
    show(app, Sidebar);
    expect(button('Add a server…')).toBeUndefined();
    app.loading = false;
    flushSync();
    expect(button('Add a server…')).toBeDefined();
    expect(document.querySelector('[role=status]')?.textContent).toContain(
      'Saved credentials of 2 removed servers are still in the system credential store.',
    );
  });
});

describe('StatusStrip', () => {
  function withServer() {
    const { app, fake } = freshApp();
    app.servers = [savedServer(1)];
    app.selectedId = 1;
    return { app, fake, view: app.viewOf(1) };
  }

  it('counts down to the next attempt in whole seconds, never below 0', () => {
    const { app, view } = withServer();
    app.now = 10_000;
    view.retry = { reason: 'Timed out.', attempt: 2, at: 12_200 };
    const m = show(app, StatusStrip);
    expect(m.target.querySelector('[data-retry]')?.textContent).toContain(
      'Timed out. Reconnecting in 3 s (attempt 2).',
    );
    app.now = 13_000;
    flushSync();
    expect(m.target.textContent).toContain('Reconnecting in 0 s (attempt 2).');
    view.retry = { reason: 'Timed out.', attempt: 2, at: null };
    flushSync();
    expect(m.target.textContent).toContain('Timed out. Reconnecting…');
  });

  it('stops waiting for a part without sending anything', () => {
    const { app, fake, view } = withServer();
    view.pendingPart = '#a';
    const m = show(app, StatusStrip);
    expect(m.target.textContent).toContain('Waiting for the server to confirm leaving #a.');
    button('Stop waiting')!.click();
    flushSync();
    expect([view.pendingPart, m.target.textContent?.trim(), fake.log]).toEqual(['', '', []]);
  });
});

describe('TopicBar', () => {
  it('shows "no topic set" for a topic made only of formatting', () => {
    const { app } = freshApp();
    const m = show(app, TopicBar, { topic: '\x02\x0f' });
    expect(m.target.textContent).toContain('no topic set');
    expect(button('Expand topic')).toBeUndefined();
  });
});

describe('PromptDialog', () => {
  it('keeps the typed text and shows the failure, and Cancel clears the prompt', async () => {
    const { app } = freshApp();
    const submitted: string[] = [];
    show(app, PromptDialog);
    app.ui.prompt = {
      title: 'Kick al',
      description: 'From #c.',
      value: '',
      placeholder: 'Reason (optional)',
      confirmLabel: 'Kick',
      submit: async (text) => {
        submitted.push(text);
        throw new Error('You are not a channel operator.');
      },
    };
    await settle();
    flushSync();
    const field = document.querySelector('input') as HTMLInputElement;
    typeInto(field, ' bye ');
    button('Kick')!.click();
    await settle();
    flushSync();
    expect(submitted).toEqual([' bye ']);
    expect(document.querySelector('[role=alert]')?.textContent).toBe('You are not a channel operator.');
    expect(field.value).toBe(' bye ');
    button('Cancel')!.click();
    flushSync();
    expect(app.ui.prompt).toBeNull();
  });
});

describe('CertificateTrustDialog', () => {
  it('shows — for a server that was removed meanwhile', async () => {
    const { app } = freshApp();
    show(app, CertificateTrustDialog);
    app.ui.certificate = { serverId: 5, fingerprint: 'AA:BB', reason: 'self-signed' };
    await settle();
    flushSync();
    expect(texts('[role=dialog] dd')).toEqual(['—', 'self-signed', 'AA:BB']);
  });
});

describe('ChannelModesDialog', () => {
  function openDialog(ownModes: string) {
    const { app, fake } = freshApp();
    fake.answer('set_mode', null);
    app.servers = [savedServer(1, { name: 'net' })];
    const view = app.viewOf(1);
    view.nickname = 'me';
    view.prefixes = ['q', 'o', 'h', 'v'].map((mode) => ({ mode, prefix: '' }));
    view.modeSupport = { lists: 'beI', argumentAlways: 'k', argumentWhenSet: 'l', flags: 'imnst', perLine: 3 };
    view.setRooms([
      { name: '#c', topic: 'hi', members: [member('me', { modes: ownModes })], modes: [{ mode: 'n', argument: null }] },
    ]);
    show(app, ChannelModesDialog);
    app.ui.channelModes = { serverId: 1, channel: '#c' };
    return { app, fake, view };
  }

  it('asks for the visible lists and marks the others for operators only', async () => {
    const { fake } = openDialog('h');
    await settle();
    flushSync();
    expect(fake.calls('set_mode').map((c) => c.change)).toEqual(['+b']);
    expect(texts('[data-mode-list] p')).toEqual(['Channel operators only', 'Channel operators only']);
    expect(document.querySelector('[aria-label="Add to Bans"]')).not.toBeNull();
    expect(document.querySelector('[aria-label="Add to Ban exceptions"]')).toBeNull();
  });

  it('applies ticking Moderated and unticking No external messages as one change text', async () => {
    const { fake } = openDialog('o');
    await settle();
    flushSync();
    fake.log.length = 0;
    const box = (label: string) =>
      [...document.querySelectorAll('label')].find((l) => l.textContent?.includes(label))!.querySelector('input')!;
    box('Moderated (+m)').click();
    box('No external messages (+n)').click();
    flushSync();
    button('Apply')!.click();
    await settle();
    expect(fake.calls('set_mode')).toEqual([{ id: 1, target: '#c', change: '+m-n' }]);
  });

  it('refuses a user limit of 0, and closes when the channel is left', async () => {
    const { app, fake, view } = openDialog('o');
    await settle();
    flushSync();
    fake.log.length = 0;
    const limit = document.querySelector('input[type=number]') as HTMLInputElement;
    limit.value = '0';
    limit.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    button('Apply')!.click();
    await settle();
    flushSync();
    expect(document.querySelector('[role=alert]')?.textContent).toBe(
      'The user limit (+l) must be a whole number above 0.',
    );
    expect(fake.log).toEqual([]);
    view.setRooms([]);
    flushSync();
    expect(app.ui.channelModes).toBeNull();
  });
});

describe('ChannelFinder', () => {
  it('shows topics formatted but without links, and joins the clicked row', async () => {
    const { app, fake } = freshApp();
    app.servers = [savedServer(1)];
    const view = app.viewOf(1);
    view.status = 'connected';
    fake.answer('request_channel_list', null).answer('join_channel', null).answer('search_channel_list', {
      entries: [{ channel: '#a', users: 2, topic: '\x02see\x02 https://example.org' }],
      total: 1,
      status: 'updated',
      stalled: false,
      supportsList: true,
      connected: true,
      updatedSecondsAgo: 90,
    });
    const m = show(app, ChannelFinder, { serverId: 1, fill: true });
    await settle();
    flushSync();
    const row = m.target.querySelector('[role=option]') as HTMLElement;
    expect(row.textContent).toContain('see https://example.org');
    expect(row.querySelector('.font-bold')?.textContent).toBe('see');
    expect(row.querySelector('[role=link]')).toBeNull();
    expect(m.target.textContent).toContain('1 channel · updated 1m ago');
    row.click();
    await settle();
    expect(fake.calls('join_channel')).toEqual([{ id: 1, channel: '#a', key: '' }]);
  });
});

describe('AppShell', () => {
  // The window of server 1 ("net"), joined to "#a" with these members, as "me".
  async function showChannel(members: Member[]): Promise<{ app: AppState; view: ConnectionView }> {
    const { app, fake } = freshApp();
    fake.answer('list_buffers', []).answer('load_history', []).answer('load_draft', null);
    app.loading = false;
    app.servers = [savedServer(1, { name: 'net' })];
    app.selectedId = 1;
    const view = app.viewOf(1);
    view.status = 'connected';
    view.nickname = 'me';
    view.prefixes = [{ mode: 'o', prefix: '@' }, { mode: 'v', prefix: '+' }];
    view.channels = ['#a'];
    view.joined = ['#a'];
    view.channel = '#a';
    view.loaded['#a'] = true;
    view.setRooms([{ name: '#a', topic: '', members, modes: [] }]);
    app.view = 'buffer';
    show(app, AppShell);
    await settle();
    flushSync();
    return { app, view };
  }

  it('names every landmark and group of a channel differently', async () => {
    await showChannel([member('jane')]);
    const named = [...document.querySelectorAll('aside, main, nav, section, header, [role=group], [role=region]')]
      .map((e) => e.getAttribute('aria-label'))
      .filter((name): name is string => name !== null);
    expect(named).toEqual(expect.arrayContaining(['Server list', 'Users', 'User list']));
    expect(named.length).toBe(new Set(named).size);
    // The whole window takes seconds to mount on a loaded machine.
  }, 60_000);

  it('follows the member events in the count, the list and the Channel modes button', async () => {
    const { app, view } = await showChannel([member('jane'), member('me')]);
    const apply = (event: SessionEvent) => {
      applyEnvelope(app, 1, view, envelope(event));
      flushSync();
      const title = document.querySelector('header')?.textContent ?? '';
      return {
        count: /- (\d+) users/.exec(title)?.[1],
        rows: [...document.querySelectorAll<HTMLElement>('[data-nick]')].map((r) => r.textContent!.replace(/\s+/g, '')),
        modes: document.querySelector('[aria-label="Channel modes"]') !== null,
      };
    };
    expect(apply({ type: 'memberJoined', channel: '#a', member: member('bob') })).toEqual({
      count: '3', rows: ['bob', 'jane', 'me'], modes: false,
    });
    expect(apply({ type: 'memberMode', channel: '#a', nickname: 'ME', mode: 'o', granted: true })).toEqual({
      count: '3', rows: ['@me', 'bob', 'jane'], modes: true,
    });
    expect(apply({ type: 'memberLeft', channel: '#a', nickname: 'jane', reason: '' })).toEqual({
      count: '2', rows: ['@me', 'bob'], modes: true,
    });
  }, 60_000);
});
