// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { settle } from '$lib/test_support/fake_bridge';
import { freshApp, savedServer } from '$lib/test_support/fixtures';
import { mountWithApp, typeInto, type Mounted } from '$lib/test_support/mount';
import type { AppState } from '$lib/state/store/app.svelte';
import ConnectDialog from './ConnectDialog.svelte';
import JoinChannelDialog from './JoinChannelDialog.svelte';
import NetworkDialog from './NetworkDialog.svelte';
import ChannelMonitorSettingsPane from './settings/ChannelMonitorSettingsPane.svelte';
import GeneralSettingsPane from './settings/GeneralSettingsPane.svelte';
import HistorySettingsPane from './settings/HistorySettingsPane.svelte';
import MentionsSettingsPane from './settings/MentionsSettingsPane.svelte';
import ProxySettingsSection from './settings/ProxySettingsSection.svelte';
import SettingsDialog from './settings/SettingsDialog.svelte';

const mounted: Mounted[] = [];
afterEach(() => {
  for (const m of mounted.splice(0)) m.destroy();
  document.body.innerHTML = '';
});

async function show(app: AppState, component: unknown, props: Record<string, unknown> = {}) {
  mounted.push(mountWithApp(app, component as never, props));
  await settle();
  flushSync();
}

const button = (name: string) =>
  [...document.querySelectorAll('button')].find(
    (b) => b.textContent?.trim() === name || b.getAttribute('aria-label') === name,
  );
const field = (selector: string) => document.querySelector(selector) as HTMLInputElement;
const general = {
  showJoin: true, showPart: true, showQuit: true, showKick: true, showNickChange: true,
  replyVersion: true, replyTime: true, replyPing: true, replySource: true, keepRunning: false,
  notifyDirect: true, notifyMentions: true, notifyChannel: false, notifyContent: false,
  notifySound: false, sendTyping: false, checkUpdates: false,
};

describe('ConnectDialog', () => {
  it('disables every switch of a server without TLS and says why', async () => {
    const { app, fake } = freshApp();
    app.servers = [savedServer(1, { name: 'Plain', tls: false })];
    app.ui.connectServerId = 1;
    app.ui.connectOpen = true;
    fake.answer('saved_sign_in', { sasl: true, serverPassword: true, clientCertificate: false });
    await show(app, ConnectDialog);
    expect(document.body.textContent).toContain('Server passwords and SASL sign-in require a secure connection.');
    const switches = [...document.querySelectorAll('[role=switch]')] as HTMLButtonElement[];
    expect(switches.map((s) => s.disabled)).toEqual([true, true, true]);
  });

  it.each([
    ['a server without TLS', false, false, 'Connect'],
    ['a server with TLS and no sign-in chosen', true, false, 'Connect'],
    ['a server with a typed server password', true, true, 'connect-server-password'],
  ])('gives the first focus on %s to the first enabled field, else to Connect', async (_, tls, password, target) => {
    const { app, fake } = freshApp();
    app.servers = [savedServer(1, { name: 'Plain', tls })];
    app.ui.connectServerId = 1;
    app.ui.connectOpen = true;
    app.useServerPassword = password;
    fake.answer('saved_sign_in', { sasl: false, serverPassword: false, clientCertificate: false });
    fake.answer('connect_server', null);
    await show(app, ConnectDialog);
    const focused = document.activeElement as HTMLElement;
    expect(focused.id || focused.textContent?.trim()).toBe(target);
    if (target === 'Connect') {
      // What Enter does on the focused button.
      focused.click();
      await settle();
      expect(fake.calls('connect_server')).toHaveLength(1);
    }
  });

  it('keeps Connect disabled for a client certificate until one is saved', async () => {
    const { app } = freshApp();
    app.servers = [savedServer(1)];
    app.ui.connectServerId = 1;
    app.ui.connectOpen = true;
    app.useClientCertificate = true;
    await show(app, ConnectDialog);
    expect(button('Connect')?.disabled).toBe(true);
    expect(button('Save certificate')?.disabled).toBe(true);
    app.servers = [savedServer(1, { clientCertPath: '/home/me/client.pem' })];
    flushSync();
    expect(button('Connect')?.disabled).toBe(false);
    expect(document.body.textContent).toContain('/home/me/client.pem');
  });
});

describe('JoinChannelDialog', () => {
  it('adds # to a bare name and refuses blanks', async () => {
    const { app, fake } = freshApp();
    app.ui.joinServerId = 1;
    app.viewOf(1).status = 'connected';
    fake.answer('join_channel', null);
    await show(app, JoinChannelDialog, { open: true });
    button('Join')!.click();
    await settle();
    flushSync();
    expect(document.body.textContent).toContain('Enter a channel name');
    typeInto(field('[aria-label=Channel]'), ' chat ');
    button('Join')!.click();
    await settle();
    expect(fake.calls('join_channel')).toEqual([{ id: 1, channel: '#chat', key: '' }]);
  });
});

describe('NetworkDialog', () => {
  it('refuses a port of letters before sending', async () => {
    const { app, fake } = freshApp();
    app.servers = [savedServer(1, { name: 'bnc' })];
    app.hooks.openAddNetwork(1);
    await show(app, NetworkDialog);
    typeInto(field('#network-port'), 'abc');
    expect(app.ui.network?.settings.port).toBe(0);
    button('Add network')!.click();
    flushSync();
    expect(document.body.textContent).toContain('Enter a port from 1 to 65535, or leave it empty.');
    expect(fake.calls('add_network')).toEqual([]);
    typeInto(field('#network-port'), ' ');
    expect(app.ui.network?.settings.port).toBeNull();
  });
});

describe('SettingsDialog', () => {
  it('offers adding a server when there is none and lists no bouncer networks', async () => {
    const { app, fake } = freshApp();
    fake.answer('default_nickname', null);
    app.hooks.openSettings('servers');
    app.editingId = null;
    app.adding = false;
    await show(app, SettingsDialog);
    expect(document.body.textContent).toContain('No servers yet.');
    expect(button('Remove server')?.disabled).toBe(true);
    app.servers = [savedServer(1, { name: 'bnc' }), savedServer(2, { name: 'net', parentId: 1 })];
    app.hooks.openSettings('servers');
    flushSync();
    const rows = [...document.querySelectorAll('[aria-current]')].map((e) => e.textContent?.trim());
    expect(rows).toContain('bnc');
    expect(document.body.textContent).not.toContain('net');
  });

  it('enables Save only while something differs from the saved server', async () => {
    const { app } = freshApp();
    app.servers = [savedServer(1)];
    app.hooks.openSettings('servers', 1);
    await show(app, SettingsDialog);
    expect(button('Save')?.disabled).toBe(true);
    typeInto(field('#server-name'), 'Renamed');
    expect(button('Save')?.disabled).toBe(false);
    expect(button('Revert')).toBeDefined();
    typeInto(field('#server-name'), 'server1');
    expect(button('Save')?.disabled).toBe(true);
  });

  it('refuses a NickServ password over 400 UTF-8 bytes before sending it', async () => {
    const { app, fake } = freshApp();
    fake.answer('save_nickserv_password', null);
    app.servers = [savedServer(1)];
    app.hooks.openSettings('servers', 1);
    await show(app, SettingsDialog);
    // 201 characters of two bytes each: one byte too many.
    typeInto(field('#server-nickserv'), 'é'.repeat(201));
    button('Save password')!.click();
    await settle();
    flushSync();
    expect(fake.calls('save_nickserv_password')).toEqual([]);
    expect(document.body.textContent).toContain('The NickServ password is too long.');
    expect(field('#server-nickserv').value).toBe('');

    typeInto(field('#server-nickserv'), 'é'.repeat(200));
    button('Save password')!.click();
    await settle();
    flushSync();
    expect(fake.calls('save_nickserv_password')).toEqual([{ id: 1, input: { password: 'é'.repeat(200) } }]);
    expect(document.body.textContent).not.toContain('The NickServ password is too long.');
  });

  it('lists a certificate that a file holds twice once', async () => {
    const { app, fake } = freshApp();
    app.servers = [savedServer(1)];
    app.hooks.openSettings('servers', 1);
    const root = { der: 'QQ==', sha256: 'AA:01' };
    const other = { der: 'Qg==', sha256: 'BB:02' };
    fake.answer('load_trusted_roots', [root, other, root]);
    await show(app, SettingsDialog);
    typeInto(field('#server-root'), '/tmp/ca.pem');
    button('Load')!.click();
    await settle();
    flushSync();
    const rows = [...document.querySelectorAll('code')].map((c) => c.textContent);
    expect(rows).toEqual(['AA:01', 'BB:02']);
    expect(app.detailsForm.trustedRoots).toEqual([root, other]);
  });

  it('begins the removal question of a connected server with the disconnect note', async () => {
    const { app } = freshApp();
    app.servers = [savedServer(1, { name: 'Libera' })];
    app.viewOf(1).status = 'connected';
    app.hooks.openSettings('servers', 1);
    app.removeConfirm = 1;
    await show(app, SettingsDialog);
    expect(document.body.textContent).toContain('Disconnect before editing this server.');
    expect(document.body.textContent).toContain('Remove Libera?');
    expect(document.body.textContent).toContain('vorn will disconnect first. Its saved server password');
  });
});

describe('GeneralSettingsPane', () => {
  it('saves two quick switch changes in click order, the second carrying the first', async () => {
    const { app, fake } = freshApp();
    fake.answer('general_settings', { settings: general, error: null, trayMissing: true, updatesSupported: false });
    fake.answer('plugin:autostart|is_enabled', false).answer('proxy_settings', { kind: 'none', host: '', port: 0, username: '' });
    await show(app, GeneralSettingsPane);
    expect(document.body.textContent).toContain('The tray icon could not be shown, so closing the window quits vorn.');
    expect(document.body.textContent).toContain('Updates for this copy of vorn come from your package manager.');
    const row = (label: string) =>
      [...document.querySelectorAll('label')].find((l) => l.textContent?.includes(label))!.querySelector('[role=switch]') as HTMLButtonElement;
    row('Show kicks').click();
    row('Share your local time').click();
    await settle();
    const first = fake.take('set_general_settings');
    expect(fake.pending('set_general_settings')).toHaveLength(0);
    first.reply(null);
    await settle();
    const second = fake.take('set_general_settings');
    expect(second.args.settings).toMatchObject({ showKick: false, replyTime: false });
    second.reply(null);
    await settle();
    flushSync();
    expect(app.general.replyTime).toBe(false);
    expect(document.body.textContent).not.toContain('The tray icon could not be shown');
  });
});

const switchIn = (label: string) =>
  [...document.querySelectorAll('label')]
    .find((l) => l.textContent?.includes(label))!
    .querySelector('[role=switch]') as HTMLButtonElement;
const shown = (label: string) => switchIn(label).getAttribute('aria-checked');

describe('switches that save at once', () => {
  it.each([
    ['Show kicks', 'set_general_settings', 'true', 'The profile is read-only.', 'The profile is read-only.'],
    [
      'Start vorn when you log in',
      'plugin:autostart|enable',
      'false',
      'No autostart folder.',
      'Starting at login could not be changed on this system: No autostart folder.',
    ],
  ])('keep the General switch %s where it was while its change runs and after it fails', async (label, command, before, failure, sentence) => {
    const shownNear: Element[] = [];
    const scroll = vi
      .spyOn(Element.prototype, 'scrollIntoView')
      .mockImplementation(function (this: Element) {
        shownNear.push(this);
      });
    const { app, fake } = freshApp();
    fake.answer('general_settings', { settings: general, error: null, trayMissing: false, updatesSupported: false });
    fake.answer('plugin:autostart|is_enabled', false).answer('proxy_settings', { kind: 'none', host: '', port: 0, username: '' });
    await show(app, GeneralSettingsPane);
    switchIn(label).click();
    await settle();
    flushSync();
    expect(shown(label)).toBe(before);
    fake.take(command).fail(failure);
    await settle();
    flushSync();
    expect(shown(label)).toBe(before);
    expect(document.body.textContent).toContain(sentence);
    expect(app.general.showKick).toBe(true);
    // Below every section, the sentence is brought into view when it appears.
    expect(shownNear.map((e) => [e.getAttribute('role'), e.textContent])).toEqual([['alert', sentence]]);
    scroll.mockRestore();
  });

  it('keep Save new messages locally on when turning it off fails', async () => {
    const { app, fake } = freshApp();
    app.historyConfig = { enabled: true, retentionDays: null, cleanupConfirmed: false };
    fake.answer('set_history_enabled', () => {
      throw new Error('The profile is read-only.');
    });
    await show(app, HistorySettingsPane);
    switchIn('Save new messages locally').click();
    await settle();
    flushSync();
    expect(fake.log.map((c) => c.command)).toContain('set_history_enabled');
    expect(shown('Save new messages locally')).toBe('true');
    expect(app.historyConfig.enabled).toBe(true);
  });

  it('still write through a binding where they edit a form', async () => {
    const { app, fake } = freshApp();
    fake.answer('mention_rules', () => {
      throw new Error('Profile locked.');
    });
    await show(app, MentionsSettingsPane);
    const before = shown('Any letter case');
    switchIn('Any letter case').click();
    flushSync();
    expect(shown('Any letter case')).toBe(before === 'true' ? 'false' : 'true');
    expect(button('Save')?.disabled).toBe(false);
  });
});

describe('HistorySettingsPane', () => {
  it('moves the retention choice with the arrow keys, as one Tab stop of a radio group', async () => {
    const { app } = freshApp();
    app.historyConfig = { enabled: true, retentionDays: 90, cleanupConfirmed: true };
    app.retentionChoice = '90';
    await show(app, HistorySettingsPane);
    const radios = () =>
      [...document.querySelectorAll('[role=radiogroup][aria-label="Keep local history for"] [role=radio]')] as HTMLButtonElement[];
    const stops = () => radios().filter((r) => r.tabIndex === 0).map((r) => r.textContent?.trim());
    expect(stops()).toEqual(['90 days']);
    button('Change retention')!.click();
    flushSync();
    expect(app.retentionConfirm).toBe(true);

    const press = (key: string) => {
      const from = document.activeElement as HTMLElement;
      from.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
      flushSync();
    };
    radios()[1].focus();
    press('ArrowRight');
    expect([app.retentionChoice, app.retentionConfirm]).toEqual(['365', false]);
    expect(document.activeElement?.textContent?.trim()).toBe('1 year');
    press('ArrowDown');
    press('ArrowDown');
    expect(app.retentionChoice).toBe('30');
    press('ArrowUp');
    press('ArrowLeft');
    expect(app.retentionChoice).toBe('365');
    expect(stops()).toEqual(['1 year']);
  });
});

describe('ProxySettingsSection', () => {
  it('enables saving for a typed password alone and saves the record, then the password', async () => {
    const { app, fake } = freshApp();
    fake.answer('proxy_settings', { kind: 'socks5', host: 'p', port: 1080, username: 'bob' });
    fake.answer('set_proxy_settings', null).answer('save_proxy_password', null);
    await show(app, ProxySettingsSection);
    expect(button('Save proxy')?.disabled).toBe(true);
    typeInto(field('#global-proxy-password'), 'pw');
    expect(button('Save proxy')?.disabled).toBe(false);
    button('Save proxy')!.click();
    await settle();
    flushSync();
    expect(fake.log.map((c) => c.command).slice(1)).toEqual(['set_proxy_settings', 'save_proxy_password']);
    expect(field('#global-proxy-password').value).toBe('');
    expect(document.body.textContent).toContain('Proxy saved. It applies to new connections.');
  });
});

describe('ChannelMonitorSettingsPane', () => {
  it('shows an editable page after a failed first load and saves what is shown', async () => {
    const { app, fake } = freshApp();
    fake.answer('monitor_rules', () => {
      throw new Error('Profile locked.');
    });
    await show(app, ChannelMonitorSettingsPane);
    expect(document.body.textContent).toContain('Profile locked. Saving replaces them.');
    expect(button('Save')?.disabled).toBe(false);
  });
});
