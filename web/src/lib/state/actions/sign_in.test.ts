import { describe, expect, it } from 'vitest';
import { settle } from '$lib/test_support/fake_bridge';
import { freshApp, savedServer } from '$lib/test_support/fixtures';
import { selectServer } from './conversations';
import {
  closeConnect,
  connect,
  forgetServerPassword,
  openConnect,
  setUseClientCertificate,
  setUseSasl,
  trustReviewedCertificate,
} from './sign_in';

function opened(saved: { sasl: boolean; serverPassword: boolean; clientCertificate: boolean }, tls = true) {
  const { app, fake } = freshApp();
  fake.answer('list_buffers', []);
  app.servers = [savedServer(1, { tls })];
  openConnect(app, 1);
  fake.take('saved_sign_in').reply(saved);
  return { app, fake };
}

describe('openConnect', () => {
  it('preselects a saved server password and a saved sign-in', async () => {
    const { app } = opened({ sasl: true, serverPassword: true, clientCertificate: false });
    await settle();
    expect([app.ui.connectOpen, app.useServerPassword, app.serverPasswordMode]).toEqual([true, true, 'saved']);
    expect([app.useSasl, app.saslMode, app.savedSasl]).toEqual([true, 'saved', true]);
  });

  it('prefers a saved client certificate and leaves the sign-in marker unknown', async () => {
    const { app } = opened({ sasl: true, serverPassword: false, clientCertificate: true });
    await settle();
    expect([app.useClientCertificate, app.useSasl, app.savedSasl, app.savedPassword]).toEqual([true, false, null, false]);
  });

  it('switches nothing on for a server without TLS', async () => {
    const { app } = opened({ sasl: true, serverPassword: true, clientCertificate: true }, false);
    await settle();
    expect([app.useServerPassword, app.useSasl, app.useClientCertificate, app.savedPassword]).toEqual([false, false, false, null]);
  });

  it('connects a bouncer network at once without a dialog', async () => {
    const { app, fake } = freshApp();
    fake.answer('list_buffers', []);
    app.servers = [savedServer(1), savedServer(2, { parentId: 1, netid: 'n' })];
    app.userDisconnectedNetworks.add(2);
    openConnect(app, 2);
    expect(app.ui.connectOpen).toBe(false);
    expect(app.userDisconnectedNetworks.has(2)).toBe(false);
    expect(fake.calls('connect_network')).toEqual([{ id: 2 }]);
  });
});

describe('sign-in switches and closing', () => {
  it('keeps SASL and the client certificate apart and empties typed passwords on close', () => {
    const { app } = freshApp();
    setUseSasl(app, true);
    setUseClientCertificate(app, true);
    expect([app.useSasl, app.useClientCertificate]).toEqual([false, true]);
    setUseSasl(app, true);
    expect(app.useClientCertificate).toBe(false);
    app.serverPassword = 'secret';
    app.saslPassword = 'secret';
    closeConnect(app);
    expect([app.serverPassword, app.saslPassword]).toEqual(['', '']);
  });
});

describe('connect', () => {
  it('saves a remembered password first and still connects when that fails', async () => {
    const { app, fake } = freshApp();
    app.servers = [savedServer(1)];
    app.ui.connectOpen = true;
    app.ui.connectServerId = 1;
    app.useServerPassword = true;
    app.serverPassword = 'hunter2';
    app.useSasl = true;
    app.saslUsername = ' acct ';
    app.saslPassword = 'pw';
    app.rememberSasl = false;
    const done = connect(app, 1);
    expect([app.serverPassword, app.saslPassword, app.ui.connectOpen]).toEqual(['', '', false]);
    const save = fake.take('save_server_password');
    expect(save.args).toEqual({ id: 1, input: { password: 'hunter2' } });
    expect(fake.pending('connect_server')).toHaveLength(0);
    save.fail('The system credential store is unavailable or access was denied.');
    await settle();
    const call = fake.take('connect_server');
    expect(call.args).toEqual({
      id: 1,
      auth: { username: ' acct ', password: 'pw' },
      useSaved: false,
      serverPassword: { password: 'hunter2' },
      useSavedServerPassword: false,
      useClientCertificate: false,
    });
    call.fail('Server not found.');
    await done;
    const view = app.connections.get(1)!;
    expect(view.status).toBe('disconnected');
    expect(view.error).toBe(
      'Server not found. The password was not saved: The system credential store is unavailable or access was denied.',
    );
    expect(fake.calls('save_sasl_credentials')).toHaveLength(0);
  });
});

describe('forgetting and trusting', () => {
  it('a failed forget tells the server how to retry', async () => {
    const { app, fake } = freshApp();
    app.selectedId = 1;
    app.viewOf(1);
    fake.answer('delete_server_password', () => {
      throw new Error('Store locked.');
    });
    await forgetServerPassword(app, 1);
    expect(app.connections.get(1)!.error).toBe('Store locked. You can retry removing it.');
    fake.answer('delete_server_password', null);
    await forgetServerPassword(app, 1);
    expect([app.serverPasswordNotice, app.savedPassword, app.credentialBusy]).toEqual([
      'Saved server password removed.', false, false,
    ]);
  });

  it('keeps the new fingerprint in the open editor and opens the connect dialog again', async () => {
    const { app, fake } = freshApp();
    fake.answer('list_buffers', []);
    const trusted = savedServer(1, { details: { ...savedServer(1).details, trustedCertificates: ['ff'] } });
    fake.answer('trust_certificate', null).answer('list_servers', [trusted]);
    app.servers = [savedServer(1)];
    app.editingId = 1;
    app.ui.certificate = { serverId: 1, fingerprint: 'ff', reason: 'self-signed' };
    await trustReviewedCertificate(app);
    expect(app.detailsForm.trustedCertificates).toEqual(['ff']);
    expect([app.ui.certificate, app.ui.connectOpen]).toEqual([null, true]);
  });
});

describe('choosing another server', () => {
  it('resets every sign-in field but the busy flag', () => {
    const { app, fake } = freshApp();
    fake.answer('list_buffers', []);
    app.servers = [savedServer(1), savedServer(2)];
    app.selectedId = 1;
    Object.assign(app, { useSasl: true, saslUsername: 'acct', savedPassword: true, credentialBusy: true });
    void selectServer(app, 2);
    expect([app.useSasl, app.saslUsername, app.savedPassword, app.credentialBusy]).toEqual([false, '', null, true]);
  });
});
