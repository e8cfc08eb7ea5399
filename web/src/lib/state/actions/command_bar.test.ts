import { beforeEach, describe, expect, it } from 'vitest';
import type { FakeBridge } from '$lib/test_support/fake_bridge';
import { freshApp, member, savedServer } from '$lib/test_support/fixtures';
import type { AppState } from '../store/app.svelte';
import { commandBarEntries, filterEntries, type CommandEntry } from './command_bar';
import { feedDescription, isChannelOperator, modeSummary, windowTitle } from '../store/main_view';

let app: AppState;
let fake: FakeBridge;
const theme = { isDark: false, toggleTheme: () => (theme.isDark = !theme.isDark) };
const labels = (entries: CommandEntry[]) => entries.map((e) => `${e.category}: ${e.label}`);

beforeEach(() => {
  ({ app, fake } = freshApp());
  theme.isDark = false;
  app.servers = [savedServer(1, { name: 'libera' }), savedServer(2, { name: 'oftc' })];
  const a = app.viewOf(1);
  a.status = 'connected';
  a.channels = ['#a', 'bob'];
  app.viewOf(2).status = 'reconnecting';
});

describe('commandBarEntries', () => {
  it('lists every category in order for an open channel', () => {
    app.selectedId = 1;
    app.view = 'buffer';
    app.viewOf(1).channel = '#a';
    expect(labels(commandBarEntries(app, theme))).toEqual([
      'Application: About vorn',
      'Application: Switch to dark theme',
      'Application: Hide server list',
      'Buffer: Toggle user list',
      'Buffer: Close buffer',
      'Buffer: Open channel list',
      'Buffer: Open channel monitor',
      'Buffer: Open mentions',
      'Buffer: Open query with bob on libera',
      'Server: Join a channel on libera',
      'Server: Disconnect from libera',
      'Configuration: Open settings',
    ]);
  });

  it('offers closing a shown feed and connecting a disconnected server', () => {
    app.viewOf(2).status = 'disconnected';
    app.view = 'mentions';
    theme.isDark = true;
    app.ui.showServerList = false;
    const shown = labels(commandBarEntries(app, theme));
    expect(shown).toContain('Application: Switch to light theme');
    expect(shown).toContain('Application: Show server list');
    expect(shown).toContain('Buffer: Close mentions');
    expect(shown).toContain('Buffer: Open #a on libera');
    expect(shown).toContain('Server: Connect to oftc');
    expect(shown).not.toContain('Buffer: Close buffer');
  });

  it('counts the disconnect of a bouncer network as the user own', () => {
    app.servers = [...app.servers, savedServer(3, { name: 'net', parentId: 1 })];
    app.viewOf(3).status = 'connected';
    fake.answer('disconnect_server', null);
    const entry = commandBarEntries(app, theme).find((e) => e.label === 'Disconnect from net')!;
    entry.action();
    expect(app.userDisconnectedNetworks.has(3)).toBe(true);
    expect(fake.calls('disconnect_server')).toEqual([{ id: 3, quit: '' }]);
  });

  it('runs the theme, about and settings entries', () => {
    const run = (label: string) => commandBarEntries(app, theme).find((e) => e.label === label)!.action();
    run('Switch to dark theme');
    expect(theme.isDark).toBe(true);
    run('About vorn');
    expect(app.ui.aboutOpen).toBe(true);
    run('Open settings');
    expect([app.ui.settingsOpen, app.ui.settingsPage]).toEqual([true, 'servers']);
  });
});

describe('filterEntries', () => {
  const entries = [
    { category: 'Buffer', label: 'Close buffer' },
    { category: 'Server', label: 'Disconnect from libera' },
    { category: 'Server', label: 'Disconnect from oftc' },
    { category: 'Configuration', label: 'Open settings' },
  ];
  it.each<[string, string[]]>([
    ['', ['Close buffer', 'Disconnect from libera', 'Disconnect from oftc', 'Open settings']],
    ['   ', ['Close buffer', 'Disconnect from libera', 'Disconnect from oftc', 'Open settings']],
    ['dis lib', ['Disconnect from libera']],
    ['dis xyz', []],
    ['buffer: close', ['Close buffer']],
    ['SERVER  oftc', ['Disconnect from oftc']],
    ['from dis', ['Disconnect from libera', 'Disconnect from oftc']],
  ])('%j', (search, expected) => {
    expect(filterEntries(entries, search).map((e) => e.label)).toEqual(expected);
  });
});

describe('the main window derivations', () => {
  it('names the feeds and the title', () => {
    expect(feedDescription('monitor')).toEqual({
      title: 'Channel Monitor',
      settingsLabel: 'Channel monitor settings',
      settingsPage: 'channel-monitor',
    });
    expect(feedDescription('buffer')).toBeNull();
    expect(windowTitle(app, '')).toBe('vorn');
    app.selectedId = 1;
    expect(windowTitle(app, '')).toBe('Status @ libera');
    expect(windowTitle(app, '#a')).toBe('#a @ libera');
    app.view = 'channels';
    expect(windowTitle(app, '')).toBe('Channels');
  });

  it('summarises the channel modes', () => {
    const room = { name: '#a', topic: '', members: [], modes: [{ mode: 'n', argument: null }, { mode: 'k', argument: 'x' }] };
    expect(modeSummary(room)).toBe('+nk');
    expect(modeSummary({ ...room, modes: [] })).toBe('');
    expect(modeSummary(undefined)).toBe('');
  });

  it.each<[string, string, boolean]>([
    ['qaohv', 'h', true],
    ['qaohv', 'v', false],
    ['qaohv', '', false],
    ['o', 'o', true],
    ['o', '', false],
  ])('with the prefixes %s, the modes %j may edit: %s', (letters, modes, expected) => {
    const view = app.viewOf(1);
    view.prefixes = [...letters].map((mode) => ({ mode, prefix: '' }));
    view.setRooms([{ name: '#a', topic: '', members: [member('Me', { modes })], modes: [] }]);
    const room = view.rooms[0];
    expect(isChannelOperator(view, room, 'me')).toBe(expected);
    expect(isChannelOperator(view, undefined, 'me')).toBe(false);
    view.oper = true;
    expect(isChannelOperator(view, room, 'x')).toBe(true);
  });
});
