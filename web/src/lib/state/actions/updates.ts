// Looking for and installing updates, and the ways the program ends: the
// quit request and the window's close request. Every way out first gives
// pending draft writes a bounded wait.
import * as commands from '$lib/bridge/commands';
import { bridge, errorText } from '$lib/bridge';
import type { AppState } from '../store/app.svelte';
import { draftFlushTimeoutMs, flushDrafts } from './drafts';
import { loadGeneralSettings } from './general_settings';

export const updateCheckIntervalMs = 86_400_000;
export const noUpdateText = 'There is no update to install.';
export const downloadingText = 'Downloading the update…';

/** The updater's description of a newer version, kept until it is installed. */
export interface FoundUpdate {
  version: string;
}

/** Runs the operation beside a timer; whichever ends first decides. */
export function withLimit<T>(operation: Promise<T>, limitMs = draftFlushTimeoutMs): Promise<T | undefined> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<undefined>((resolve) => (timer = setTimeout(() => resolve(undefined), limitMs)));
  return Promise.race([operation.catch(() => undefined), timeout]).finally(() => clearTimeout(timer));
}

export async function checkUpdate(app: AppState): Promise<void> {
  app.update.busy = true;
  try {
    const update = await bridge().invoke<FoundUpdate | null>('plugin:updater|check', {});
    app.foundUpdate = update ?? null;
    app.update.available = update ? update.version : null;
    app.update.status = update ? `vorn ${update.version} is available.` : 'vorn is up to date.';
  } catch (e) {
    // The update found earlier stays installable, so `available` keeps it too.
    app.update.status = `The update check failed: ${errorText(e)}`;
  } finally {
    app.update.busy = false;
  }
}

export function scheduledUpdateCheck(app: AppState): void {
  if (!app.updatesSupported || !app.general.checkUpdates || app.update.busy) return;
  void checkUpdate(app);
}

export async function installAndRestart(app: AppState): Promise<void> {
  if (app.update.busy) return;
  app.update.busy = true;
  app.update.status = downloadingText;
  try {
    await flushDrafts(app);
    if (!app.foundUpdate) throw new Error(noUpdateText);
    await bridge().invoke('plugin:updater|download_and_install', {});
    await flushDrafts(app);
    await bridge().invoke('plugin:process|restart', {});
  } catch (e) {
    app.update.status = `The update could not be installed: ${errorText(e)}`;
    app.update.busy = false;
  }
}

export async function quit(app: AppState): Promise<void> {
  await flushDrafts(app);
  await commands.quitApp().catch(() => {});
}

/** Resolves true when the close was prevented and the window hidden instead. */
export async function handleCloseRequest(app: AppState): Promise<boolean> {
  await flushDrafts(app);
  let known = app.generalLoad ? await withLimit(app.generalLoad) : undefined;
  if (known !== true) known = await withLimit(loadGeneralSettings(app));
  if (known !== true || !app.general.keepRunning) return false;
  await bridge()
    .invoke('plugin:window|hide', {})
    .catch(() => {});
  return true;
}

export const updatesFromPackageManagerText =
  'Updates for this copy of vorn come from your package manager.';

/** The host that serves the update manifest, as the build configures it by default. */
export const updateHost = 'vorn.example';
