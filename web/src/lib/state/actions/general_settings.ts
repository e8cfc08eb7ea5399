// The general settings as the native side keeps them: loaded at start, after
// a profile upgrade and before a close request decides whether to hide, and
// changed one switch at a time on the General page.
import * as commands from '$lib/bridge/commands';
import { bridge } from '$lib/bridge';
import type { GeneralSettings, GeneralSettingsReply } from '$lib/bridge/types';
import type { AppState } from '../store/app.svelte';

export async function loadGeneralSettings(app: AppState): Promise<boolean> {
  try {
    const answer = await commands.generalSettings();
    app.general = {
      ...answer.settings,
      keepRunning: answer.settings.keepRunning && !answer.trayMissing,
    };
    app.updatesSupported = answer.updatesSupported;
    return true;
  } catch {
    return false;
  }
}

/** The General page's own read: the settings with their error and tray notes. */
export const readGeneralSettings = (): Promise<GeneralSettingsReply> => commands.generalSettings();

export async function saveGeneralSettings(app: AppState, next: GeneralSettings): Promise<void> {
  await commands.setGeneralSettings(next);
  app.general = { ...next };
}

export const startsAtLogin = (): Promise<boolean> =>
  bridge().invoke<boolean>('plugin:autostart|is_enabled', {});

export const setStartAtLogin = (on: boolean): Promise<unknown> =>
  bridge().invoke(on ? 'plugin:autostart|enable' : 'plugin:autostart|disable', {});
