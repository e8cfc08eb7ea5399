// Starting the interface: the profile load (or the upgrade screen), the
// general settings, autoconnect and one following loop per live server.
import * as commands from '$lib/bridge/commands';
import { bridge, errorText } from '$lib/bridge';
import { type AppState } from '../store/app.svelte';
import { addSavedNames } from './conversations';
import { dropSubscription, followServer } from './follow';
import { runClock } from './app_clock.svelte';
import { loadGeneralSettings } from './general_settings';
import { updateCheckIntervalMs } from './updates';

export const profileLoadFailedText = 'Could not load your local profile. Restart vorn and try again.';
export const quitRequestedEvent = 'quit-requested';
export const closeRequestedEvent = 'close-requested';

export function start(app: AppState): void {
  void loadProfile(app);
  app.generalLoad = loadGeneralSettings(app);
  void app.generalLoad.then((ok) => {
    if (ok) app.hooks.scheduledUpdateCheck();
  });
  app.timers.push(setInterval(() => app.hooks.scheduledUpdateCheck(), updateCheckIntervalMs));
  // The clock's watch for its readers ends with the listeners.
  app.listeners.push(runClock(app));
  const keep = (registration: Promise<() => void>) =>
    registration
      .then((unlisten) => {
        if (app.stopped) unlisten();
        else app.listeners.push(unlisten);
      })
      .catch(() => {});
  keep(
    bridge().listen(closeRequestedEvent, () => {
      // The shell leaves closing to the page: the window goes only once the
      // handler has finished without keeping it.
      void app.hooks.handleCloseRequest().then((prevented) => {
        if (!prevented) bridge().invoke('plugin:window|destroy', {}).catch(() => {});
      });
    }),
  );
  keep(bridge().listen(quitRequestedEvent, () => app.hooks.quit()));
}

export function stop(app: AppState): void {
  app.stopped = true;
  for (const timer of app.timers.splice(0)) clearInterval(timer);
  for (const unlisten of app.listeners.splice(0)) unlisten();
  for (const id of [...app.subscriptionIds.keys()]) dropSubscription(app, id);
}

export async function loadProfile(app: AppState): Promise<void> {
  try {
    app.upgradeNeeded = await commands.profileNeedsUpgrade();
    if (app.upgradeNeeded) return;
    app.servers = await commands.listServers();
    app.archived = await commands.listArchivedServers();
    app.pendingCleanup = await commands.pendingCredentialCleanup();
  } catch {
    app.error = profileLoadFailedText;
    return;
  } finally {
    app.loading = false;
  }
  for (const server of [...app.servers, ...app.archived]) {
    const view = app.viewOf(server.id);
    view.casemapping = server.casemapping || 'rfc1459';
    commands
      .listBuffers(server.id)
      .then((names) => addSavedNames(view, names))
      .catch(() => (view.error = 'Could not load saved conversations.'));
  }
  for (const server of app.servers) void followServer(app, server.id, app.viewOf(server.id));
  void runAutoconnect(app);
}

export async function upgrade(app: AppState): Promise<void> {
  app.saving = true;
  app.error = '';
  try {
    await commands.upgradeProfile();
    app.upgradeNeeded = false;
    await loadProfile(app);
    // The start-up load of the settings was refused while the profile
    // needed its upgrade; load them now, and start the update check then.
    if (await loadGeneralSettings(app)) app.hooks.scheduledUpdateCheck();
  } catch (e) {
    app.error = errorText(e);
  } finally {
    app.saving = false;
  }
}

export async function runAutoconnect(app: AppState): Promise<void> {
  try {
    const outcomes = await commands.autoconnect();
    for (const { id, error } of outcomes) {
      const view = app.viewOf(id);
      if (error !== null) {
        view.error = error;
        continue;
      }
      view.status = 'connecting';
      view.error = '';
      void followServer(app, id, view);
    }
  } catch (e) {
    app.error = errorText(e);
  }
}
