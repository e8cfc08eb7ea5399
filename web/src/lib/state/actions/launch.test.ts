import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { AppState } from '../store/app.svelte';
import { loadProfile, profileLoadFailedText, runAutoconnect, start, stop, upgrade } from './launch';
import { settle, type FakeBridge } from '$lib/test_support/fake_bridge';
import { freshApp, savedServer } from '$lib/test_support/fixtures';
import { initialGeneral } from '../model/records';

let app: AppState;
let fake: FakeBridge;

beforeEach(() => {
  ({ app, fake } = freshApp());
});

function answerProfile(): void {
  fake
    .answer('profile_needs_upgrade', false)
    .answer('list_servers', [savedServer(1, { casemapping: 'ascii' })])
    .answer('list_archived_servers', [savedServer(2, { casemapping: '' })])
    .answer('pending_credential_cleanup', 3)
    .answer('list_buffers', ({ id }) => (id === 1 ? ['*', '#a'] : ['old']))
    .answer('autoconnect', []);
}

describe('loadProfile', () => {
  it('fills servers, lists saved conversations and follows only live servers', async () => {
    answerProfile();
    await loadProfile(app);
    await settle();
    expect([app.loading, app.pendingCleanup]).toEqual([false, 3]);
    expect(app.viewOf(1).casemapping).toBe('ascii');
    expect(app.viewOf(2).casemapping).toBe('rfc1459');
    expect(app.viewOf(1).channels).toEqual(['#a']);
    expect(app.viewOf(2).channels).toEqual(['old']);
    expect(fake.pending('subscribe_server').map((c) => c.args.id)).toEqual([1]);
    expect(fake.calls('autoconnect')).toHaveLength(1);
  });

  it('stops at the upgrade screen', async () => {
    fake.answer('profile_needs_upgrade', true);
    await loadProfile(app);
    expect([app.upgradeNeeded, app.loading, fake.calls('list_servers')]).toEqual([true, false, []]);
  });

  it('reports a failed load', async () => {
    fake.answer('profile_needs_upgrade', false).answer('list_servers', () => {
      throw new Error('Could not access the local database');
    });
    await loadProfile(app);
    expect([app.error, app.loading]).toEqual([profileLoadFailedText, false]);
  });

  it('after an upgrade loads the profile and the settings and starts the update check', async () => {
    answerProfile();
    const check = vi.fn();
    app.hooks.scheduledUpdateCheck = check;
    fake.answer('upgrade_profile', null).answer('general_settings', {
      settings: { ...initialGeneral(), keepRunning: true, sendTyping: true },
      error: null,
      trayMissing: true,
      updatesSupported: true,
    });
    app.upgradeNeeded = true;
    await upgrade(app);
    expect([app.upgradeNeeded, app.saving, app.servers.length]).toEqual([false, false, 1]);
    expect([app.general.keepRunning, app.general.sendTyping, app.updatesSupported]).toEqual([false, true, true]);
    expect(check).toHaveBeenCalledOnce();
  });

  it('shows a failed upgrade globally', async () => {
    fake.answer('upgrade_profile', () => {
      throw new Error('Could not safely back up or restore the local database.');
    });
    await upgrade(app);
    expect([app.error, app.saving]).toEqual(['Could not safely back up or restore the local database.', false]);
  });
});

describe('runAutoconnect', () => {
  it('follows started servers and shows refusals on the server', async () => {
    fake.answer('autoconnect', [
      { id: 1, error: null },
      { id: 2, error: 'Server not found.' },
    ]);
    await runAutoconnect(app);
    expect(app.viewOf(1).status).toBe('connecting');
    expect(app.viewOf(2).error).toBe('Server not found.');
    expect(fake.pending('subscribe_server').map((c) => c.args.id)).toEqual([1]);
  });
});

describe('start and stop', () => {
  it('listens for quit requests until stopped, and drops every subscription', async () => {
    answerProfile();
    fake.answer('general_settings', () => {
      throw new Error('x');
    });
    const quit = vi.fn();
    app.hooks.quit = quit;
    start(app);
    await settle();
    fake.emit('quit-requested');
    expect(quit).toHaveBeenCalledOnce();
    app.subscriptionIds.set(1, 7);
    stop(app);
    fake.emit('quit-requested');
    expect(quit).toHaveBeenCalledOnce();
    expect(fake.calls('unsubscribe')).toEqual([{ subscription: 7 }]);
    expect(app.timers).toEqual([]);
  });

  it('closes the window after a close request only when the handler keeps nothing', async () => {
    answerProfile();
    fake.answer('general_settings', () => {
      throw new Error('x');
    });
    fake.answer('plugin:window|destroy', null);
    let prevent = true;
    app.hooks.handleCloseRequest = async () => prevent;
    start(app);
    await settle();
    fake.emit('close-requested');
    await settle();
    expect(fake.calls('plugin:window|destroy')).toHaveLength(0);
    prevent = false;
    fake.emit('close-requested');
    await settle();
    expect(fake.calls('plugin:window|destroy')).toHaveLength(1);
    stop(app);
  });
});
