// The actions that components and the event application reach through the
// state's hooks, so that tests can stand in for the ones that touch the
// platform (notifications, focus, quitting).
import type { AppHooks, AppState } from './app.svelte';
import { toggleNetworkConnect } from './bouncer';
import {
  confirmDeleteNetwork,
  networkSettings,
  openAddNetwork,
  openEditNetwork,
} from './network_dialog';
import { Notifier, notify } from './notifications';
import { deleteArchive, openSettings, retryCleanup } from './server_editing';
import { openConnect, trustReviewedCertificate } from './sign_in';
import { handleCloseRequest, quit, scheduledUpdateCheck } from './updates';

export function defaultHooks(app: AppState): AppHooks {
  const notifier = new Notifier(app);
  return {
    notify: (request) => notify(app, notifier, request),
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
  };
}
