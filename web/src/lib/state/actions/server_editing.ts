// The actions behind the Servers page of the settings dialog: loading the
// editor, saving a server, removing servers and removed servers' history,
// and retrying the credential clean-up.
import * as commands from '$lib/bridge/commands';
import { errorText } from '$lib/bridge/shell_bridge';
import type { SavedServer } from '$lib/bridge/types';
import type { AppState } from '../store/app.svelte';
import type { SettingsPage } from '../model/records';
import { selectServer } from './conversations';
import { dropSubscription, followServer } from './follow';
import { loadHistoryPage } from './history_actions';
import {
  detailsFormOf,
  initialDetailsForm,
  initialServerForm,
  portError,
  proxyHasPassword,
  serverFormOf,
  typedDetails,
  uniqueRoots,
} from '../model/server_form';

export const serverEditingTexts = {
  saveFailed: 'Could not save the server.',
  savedNotListed: 'The server was saved, but the list could not be refreshed. Restart vorn to see it.',
  oldProxyPassword: 'The server was saved, but its old proxy password could not be removed. ',
  credentialsLeft:
    'The server was removed, but its saved credentials could not be deleted from the system credential store. You can retry from the sidebar.',
  removedNotListed:
    'The server was removed, but the list could not be refreshed. Restart vorn to see it.',
  cleanupLeft: 'Some saved credentials still could not be deleted from the system credential store.',
} as const;

export function openSettings(app: AppState, page: SettingsPage = 'servers', id?: number): void {
  app.ui.settingsPage = page;
  app.ui.settingsOpen = true;
  app.error = '';
  app.notice = '';
  if (page === 'servers') {
    const live = (serverId: number | null | undefined) =>
      serverId == null ? undefined : app.servers.find((s) => s.id === serverId);
    const server = live(id) ?? live(app.selectedId) ?? app.servers[0];
    if (server) startEdit(app, server);
    else startAdd(app);
  } else if (page === 'history') {
    void loadHistoryPage(app);
  }
}

export function startAdd(app: AppState): void {
  app.form = initialServerForm();
  app.detailsForm = initialDetailsForm();
  app.editingId = null;
  app.adding = true;
  app.formError = '';
  commands
    .defaultNickname()
    .then((name) => {
      if (name && app.adding && app.form.nickname === '') app.form.nickname = name;
    })
    .catch(() => {});
}

export function startEdit(app: AppState, server: SavedServer): void {
  app.form = serverFormOf(server);
  app.detailsForm = detailsFormOf(server.details);
  app.editingId = server.id;
  app.adding = false;
  app.formError = '';
}

export async function save(app: AppState): Promise<void> {
  app.saving = true;
  app.formError = '';
  try {
    const form = app.detailsForm;
    if (form.proxy === 'tor' || form.proxy === 'socks5' || form.proxy === 'http') {
      const refusal = portError(form.proxyPort);
      if (refusal !== '') {
        app.formError = refusal;
        return;
      }
    }
    const details = typedDetails(form);
    const server = { ...app.form };
    let id = app.editingId;
    let note = '';
    try {
      if (id !== null) {
        const oldProxy = app.servers.find((s) => s.id === id)?.details.proxy ?? null;
        await commands.updateServer(id, server, details);
        if (proxyHasPassword(oldProxy) && !proxyHasPassword(details.proxy)) {
          try {
            await commands.deleteProxyPassword(id);
          } catch (e) {
            note = serverEditingTexts.oldProxyPassword + errorText(e);
          }
        }
      } else {
        id = await commands.addServer(server, details);
      }
    } catch (e) {
      app.formError = errorText(e) || serverEditingTexts.saveFailed;
      return;
    }
    try {
      app.servers = await commands.listServers();
      const saved = app.servers.find((s) => s.id === id);
      if (saved) startEdit(app, saved);
      app.formError = note;
    } catch {
      app.formError = serverEditingTexts.savedNotListed;
    }
  } finally {
    app.saving = false;
  }
}

async function refreshServerLists(app: AppState): Promise<void> {
  const [servers, archived, pending] = await Promise.all([
    commands.listServers(),
    commands.listArchivedServers(),
    commands.pendingCredentialCleanup(),
  ]);
  app.servers = servers;
  app.archived = archived;
  app.pendingCleanup = pending;
}

export async function removeSelected(app: AppState, id: number, keepHistory: boolean): Promise<void> {
  app.serverBusy = true;
  app.error = '';
  try {
    const networks = app.servers.filter((s) => s.parentId === id).map((s) => s.id);
    const ids = [id, ...networks];
    // Ends the following loops before anything is awaited, so no event of a
    // removed server is applied after its view is gone.
    for (const serverId of ids) {
      const view = app.connections.get(serverId);
      if (view) view.view++;
    }
    let credentialsDeleted: boolean;
    try {
      ({ credentialsDeleted } = await commands.removeServer(id, keepHistory));
    } catch (e) {
      app.error = errorText(e);
      const view = app.connections.get(id);
      if (view) {
        void followServer(app, id, view);
        for (const networkId of networks) {
          const networkView = app.connections.get(networkId);
          if (networkView && networkView.status !== 'disconnected') {
            void followServer(app, networkId, networkView);
          }
        }
      }
      return;
    }
    for (const serverId of ids) {
      dropSubscription(app, serverId);
      app.connections.delete(serverId);
      app.userDisconnectedNetworks.delete(serverId);
    }
    app.removeConfirm = null;
    if (!credentialsDeleted) app.error = serverEditingTexts.credentialsLeft;
    try {
      await refreshServerLists(app);
    } catch {
      app.error = serverEditingTexts.removedNotListed;
    }
    if (app.editingId !== null && ids.includes(app.editingId)) {
      const first = app.servers[0];
      if (first) startEdit(app, first);
      else startAdd(app);
    }
    if (app.selectedId !== null && ids.includes(app.selectedId)) {
      if (keepHistory) void selectServer(app, app.selectedId);
      else app.selectedId = null;
    }
  } finally {
    app.serverBusy = false;
  }
}

export async function deleteArchive(app: AppState, id: number): Promise<void> {
  app.serverBusy = true;
  app.error = '';
  try {
    await commands.deleteArchivedServer(id);
    app.archiveDeleteConfirm = null;
    const gone = app.archived.filter((s) => s.id === id || s.parentId === id).map((s) => s.id);
    app.archived = app.archived.filter((s) => !gone.includes(s.id));
    for (const serverId of gone) app.connections.delete(serverId);
    if (app.selectedId !== null && gone.includes(app.selectedId)) app.selectedId = null;
  } catch (e) {
    app.error = errorText(e);
  } finally {
    app.serverBusy = false;
  }
}

export async function retryCleanup(app: AppState): Promise<void> {
  app.serverBusy = true;
  app.error = '';
  try {
    app.pendingCleanup = await commands.retryCredentialCleanup();
    if (app.pendingCleanup !== 0) app.error = serverEditingTexts.cleanupLeft;
  } catch (e) {
    app.error = errorText(e);
  } finally {
    app.serverBusy = false;
  }
}

/** After a certificate was trusted, the edited form keeps the server's saved list. */
export function refreshEditedCertificates(app: AppState, id: number): void {
  if (app.editingId !== id) return;
  const saved = app.servers.find((s) => s.id === id);
  if (saved) app.detailsForm.trustedCertificates = [...saved.details.trustedCertificates];
}

/** Replaces the edited server's trusted roots with the certificates of a file. */
export async function loadTrustedRoots(app: AppState, path: string): Promise<void> {
  app.detailsForm.trustedRoots = uniqueRoots(await commands.loadTrustedRoots(path.trim()));
}

/** How one secret of a saved server is saved and forgotten. */
export interface ServerSecret {
  store(id: number, password: string): Promise<unknown>;
  forget(id: number): Promise<unknown>;
}

export const nickservSecret: ServerSecret = {
  store: (id, password) => commands.saveNickservPassword(id, { password }),
  forget: (id) => commands.deleteNickservPassword(id),
};

export const proxySecret: ServerSecret = {
  store: (id, password) => commands.saveProxyPassword(id, { password }),
  forget: (id) => commands.deleteProxyPassword(id),
};
