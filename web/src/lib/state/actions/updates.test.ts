import { afterEach, describe, expect, it, vi } from 'vitest';
import { settle } from '$lib/test_support/fake_bridge';
import { freshApp } from '$lib/test_support/fixtures';
import {
  checkUpdate,
  handleCloseRequest,
  installAndRestart,
  quit,
  scheduledUpdateCheck,
} from './updates';

afterEach(() => vi.useRealTimers());

describe('updates', () => {
  it('keeps the update found earlier when a later check fails', async () => {
    const { app, fake } = freshApp();
    fake.answer('plugin:updater|check', { version: '2.1.0' });
    await checkUpdate(app);
    expect(app.update).toEqual({ available: '2.1.0', status: 'vorn 2.1.0 is available.', busy: false });
    fake.answer('plugin:updater|check', () => {
      throw new Error('offline');
    });
    await checkUpdate(app);
    expect(app.update).toEqual({ available: '2.1.0', status: 'The update check failed: offline', busy: false });
    fake.answer('plugin:updater|download_and_install', null).answer('plugin:process|restart', null);
    await installAndRestart(app);
    expect(fake.calls('plugin:updater|download_and_install')).toHaveLength(1);
    fake.answer('plugin:updater|check', null);
    await checkUpdate(app);
    expect([app.update.available, app.update.status]).toEqual([null, 'vorn is up to date.']);
  });

  it('refuses to install without a found update', async () => {
    const { app } = freshApp();
    await installAndRestart(app);
    expect(app.update).toMatchObject({
      busy: false,
      status: 'The update could not be installed: There is no update to install.',
    });
  });

  it('checks on schedule only when supported and switched on', () => {
    const { app, fake } = freshApp();
    app.general.checkUpdates = true;
    scheduledUpdateCheck(app);
    app.updatesSupported = true;
    app.general.checkUpdates = false;
    scheduledUpdateCheck(app);
    expect(fake.pending('plugin:updater|check')).toHaveLength(0);
    app.general.checkUpdates = true;
    scheduledUpdateCheck(app);
    expect(fake.pending('plugin:updater|check')).toHaveLength(1);
  });
});

describe('quitting and closing', () => {
  it('quits after about 2 s while a draft write hangs', async () => {
    vi.useFakeTimers();
    const { app, fake } = freshApp();
    app.pendingDrafts.set('1:#a', { value: 'x', version: 0, done: new Promise(() => {}) });
    const done = quit(app);
    await vi.advanceTimersByTimeAsync(1999);
    expect(fake.pending('quit_app')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    fake.take('quit_app').reply(null);
    await done;
  });

  it('hides the window with keep-running on, and closes when the settings cannot be loaded', async () => {
    const { app, fake } = freshApp();
    fake.answer('plugin:window|hide', null);
    app.generalLoad = Promise.resolve(true);
    app.general.keepRunning = true;
    expect(await handleCloseRequest(app)).toBe(true);
    expect(fake.calls('plugin:window|hide')).toHaveLength(1);
    app.generalLoad = Promise.resolve(false);
    fake.answer('general_settings', () => {
      throw new Error('Profile locked.');
    });
    expect(await handleCloseRequest(app)).toBe(false);
    await settle();
  });
});
