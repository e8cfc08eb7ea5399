// Connecting a server with the sign-in choices of the connect dialog: what
// is prefilled from the saved secrets, what is remembered before connecting,
// and forgetting saved secrets and client certificates. Typed passwords are
// emptied before any command is awaited.
import * as commands from '$lib/bridge/commands';
import { errorText } from '$lib/bridge/shell_bridge';
import type { PasswordInput, SaslInput } from '$lib/bridge/types';
import type { AppState } from '../store/app.svelte';
import { connectChildNetwork } from './bouncer';
import { selectServer } from './conversations';
import { followServer } from './follow';
import { refreshEditedCertificates } from './server_editing';

export const signInTexts = {
  passwordRemoved: 'Saved server password removed.',
  credentialsRemoved: 'Saved credentials removed.',
  certificateSaved: 'Client certificate saved.',
  certificateRemoved: 'Saved client certificate removed. The files were not changed.',
  retryIt: ' You can retry removing it.',
  retryThem: ' You can retry removing them.',
} as const;

/** Every sign-in field except the busy flag back to its initial value. */
/** SASL PLAIN and a client certificate exclude each other. */
export function setUseSasl(app: AppState, on: boolean): void {
  app.useSasl = on;
  if (on) app.useClientCertificate = false;
}

export function setUseClientCertificate(app: AppState, on: boolean): void {
  app.useClientCertificate = on;
  if (on) app.useSasl = false;
}

/** Closing the dialog empties the typed passwords. */
export function closeConnect(app: AppState): void {
  app.ui.connectOpen = false;
  app.serverPassword = '';
  app.saslPassword = '';
}

export function openConnect(app: AppState, id: number): void {
  if (app.selectedId !== id) void selectServer(app, id);
  const server = app.servers.find((s) => s.id === id);
  if (server?.parentId != null) {
    app.userDisconnectedNetworks.delete(id);
    void connectChildNetwork(app, id);
    return;
  }
  app.ui.connectServerId = id;
  app.ui.connectOpen = true;
  commands
    .savedSignIn(id)
    .then((saved) => {
      const current = app.servers.find((s) => s.id === id);
      if (!app.ui.connectOpen || app.ui.connectServerId !== id || !current?.tls) return;
      app.savedPassword = saved.serverPassword;
      app.savedSasl = saved.clientCertificate ? null : saved.sasl;
      if (saved.serverPassword && !app.useServerPassword) {
        app.useServerPassword = true;
        app.serverPasswordMode = 'saved';
      }
      if (!app.useSasl && !app.useClientCertificate) {
        if (saved.clientCertificate) app.useClientCertificate = true;
        else if (saved.sasl) {
          app.useSasl = true;
          app.saslMode = 'saved';
        }
      }
    })
    .catch(() => {});
}

export async function connect(app: AppState, id: number): Promise<void> {
  for (const server of app.servers) {
    if (server.parentId === id) app.userDisconnectedNetworks.delete(server.id);
  }
  const view = app.viewOf(id);
  view.clientCertificateTls12 = false;
  view.status = 'connecting';
  view.error = '';
  view.nickname = app.savedServer(id)?.nickname ?? '';

  const typedSasl = app.useSasl && app.saslMode === 'temporary';
  const typedPassword = app.useServerPassword && app.serverPasswordMode === 'temporary';
  const auth: SaslInput | null = typedSasl
    ? { username: app.saslUsername, password: app.saslPassword }
    : null;
  const serverPassword: PasswordInput | null = typedPassword
    ? { password: app.serverPassword }
    : null;
  const useSaved = app.useSasl && app.saslMode === 'saved';
  const useSavedServerPassword = app.useServerPassword && app.serverPasswordMode === 'saved';
  const rememberPassword = app.rememberPassword;
  const rememberSasl = app.rememberSasl;
  const useClientCertificate = app.useClientCertificate;
  closeConnect(app);

  const notes: string[] = [];
  // One after the other and before connecting, so a remembered secret is in
  // the store when the native side reads the saved ones.
  if (serverPassword && rememberPassword) {
    try {
      await commands.saveServerPassword(id, serverPassword);
      if (app.ui.connectServerId === id) app.savedPassword = true;
    } catch (e) {
      notes.push(`The password was not saved: ${errorText(e)}`);
    }
  }
  if (auth && rememberSasl) {
    try {
      await commands.saveSaslCredentials(id, auth);
      if (app.ui.connectServerId === id) app.savedSasl = true;
    } catch (e) {
      notes.push(`The sign-in was not saved: ${errorText(e)}`);
    }
  }
  try {
    await commands.connectServer(id, {
      auth,
      useSaved,
      serverPassword,
      useSavedServerPassword,
      useClientCertificate,
    });
    void followServer(app, id, view);
    if (notes.length > 0) view.error = notes.join(' ');
  } catch (e) {
    view.status = 'disconnected';
    view.error = [errorText(e), ...notes].join(' ');
  }
}

async function credentialAction(
  app: AppState,
  id: number,
  clearNotice: () => void,
  run: () => Promise<unknown>,
  succeeded: () => void,
  failed: (text: string) => void,
  clearsError = true,
): Promise<void> {
  app.credentialBusy = true;
  clearNotice();
  try {
    await run();
    if (app.selectedId === id) succeeded();
    const view = app.connections.get(id);
    if (view && clearsError) view.error = '';
  } catch (e) {
    failed(errorText(e));
  } finally {
    app.credentialBusy = false;
  }
}

export function forgetServerPassword(app: AppState, id: number): Promise<void> {
  return credentialAction(
    app,
    id,
    () => (app.serverPasswordNotice = ''),
    () => commands.deleteServerPassword(id),
    () => {
      app.forgetServerPasswordConfirm = false;
      app.serverPasswordMode = 'temporary';
      app.serverPasswordNotice = signInTexts.passwordRemoved;
      app.savedPassword = false;
    },
    (text) => {
      const view = app.connections.get(id);
      if (view) view.error = text + signInTexts.retryIt;
    },
  );
}

export function forgetCredentials(app: AppState, id: number): Promise<void> {
  return credentialAction(
    app,
    id,
    () => (app.credentialNotice = ''),
    () => commands.deleteSaslCredentials(id),
    () => {
      app.forgetConfirm = false;
      app.savedSasl = false;
      app.saslMode = 'temporary';
      app.credentialNotice = signInTexts.credentialsRemoved;
    },
    (text) => {
      const view = app.connections.get(id);
      if (view) view.error = text + signInTexts.retryThem;
    },
  );
}

export function rememberCertificate(app: AppState, id: number): Promise<void> {
  const certPath = app.clientCertPath.trim();
  const keyPath = app.clientKeyPath.trim();
  return credentialAction(
    app,
    id,
    () => (app.certificateNotice = ''),
    async () => {
      await commands.saveClientCertificate(id, certPath, keyPath === '' ? null : keyPath);
      app.servers = await commands.listServers();
    },
    () => {
      app.clientCertPath = '';
      app.clientKeyPath = '';
      app.certificateNotice = signInTexts.certificateSaved;
    },
    (text) => (app.viewOf(id).error = text),
  );
}

export function forgetCertificate(app: AppState, id: number): Promise<void> {
  return credentialAction(
    app,
    id,
    () => (app.certificateNotice = ''),
    async () => {
      await commands.clearClientCertificate(id);
      app.servers = await commands.listServers();
    },
    () => (app.certificateNotice = signInTexts.certificateRemoved),
    (text) => (app.viewOf(id).error = text),
    false,
  );
}

/** Trusts the reviewed certificate and opens the connect dialog again; failures go to the caller. */
export async function trustReviewedCertificate(app: AppState): Promise<void> {
  const certificate = app.ui.certificate;
  if (!certificate) return;
  await commands.trustCertificate(certificate.serverId, certificate.fingerprint);
  app.servers = await commands.listServers();
  refreshEditedCertificates(app, certificate.serverId);
  app.ui.certificate = null;
  openConnect(app, certificate.serverId);
}
