// Creates the application state and hands it its effects: the actions that
// call the bridge, reached through the state's hooks by components, the
// state itself and the event application. Tests create the state here too
// and then stand in for the hooks that touch the platform.
import * as commands from '$lib/bridge/commands';
import { AppState } from './store/app.svelte';
import type { AppHooks } from './store/hooks';
import {
  disconnectChildren,
  refreshAfterBouncerChange,
  toggleNetworkConnect,
} from './actions/bouncer';
import { closeBufferLocally, openBuffer, unhideBuffer } from './actions/conversations';
import { queueDraftSave } from './actions/drafts';
import {
  confirmDeleteNetwork,
  networkSettings,
  openAddNetwork,
  openEditNetwork,
} from './actions/network_dialog';
import { Notifier, notify } from './actions/notifications';
import { deleteArchive, openSettings, retryCleanup } from './actions/server_editing';
import { openConnect, trustReviewedCertificate } from './actions/sign_in';
import { handleCloseRequest, quit, scheduledUpdateCheck } from './actions/updates';

export function createAppState(): AppState {
  return new AppState({
    hooks: defaultHooks,
    mentions: { list: commands.listMentions, clear: commands.clearMentions },
    monitor: { list: commands.listMonitored, clear: commands.clearMonitor },
  });
}

function defaultHooks(app: AppState): AppHooks {
  const notifier = new Notifier(app);
  return {
    notify: (request, lane) => notify(app, notifier, request, lane),
    liveNotificationsTaken: () => notifier.liveTaken(),
    scheduledUpdateCheck: () => scheduledUpdateCheck(app),
    handleCloseRequest: () => handleCloseRequest(app),
    quit: () => void quit(app),
    hasFocus: () => typeof document !== 'undefined' && document.hasFocus(),
    openConnect: (id) => openConnect(app, id),
    openSettings: (page, id) => openSettings(app, page, id),
    trustReviewedCertificate: () => trustReviewedCertificate(app),
    retryCleanup: () => retryCleanup(app),
    deleteArchive: (id) => deleteArchive(app, id),
    toggleNetworkConnect: (id) => toggleNetworkConnect(app, id),
    networkSettings: (id) => networkSettings(app, id),
    openAddNetwork: (bouncerId) => openAddNetwork(app, bouncerId),
    openEditNetwork: (id) => openEditNetwork(app, id),
    confirmDeleteNetwork: () => confirmDeleteNetwork(app),
    saveDraft: (id, buffer, text, view) => queueDraftSave(app, id, buffer, text, view),
    openBuffer: (id, view, buffer, activate) => void openBuffer(app, id, view, buffer, activate),
    unhideBuffer: (id, view, buffer) => unhideBuffer(id, view, buffer),
    closeBuffer: (id, view, buffer) => closeBufferLocally(app, id, view, buffer),
    refreshNetworks: (bouncerId, full) => void refreshAfterBouncerChange(app, bouncerId, full),
    disconnectChildren: (bouncerId) => disconnectChildren(app, bouncerId),
  };
}
