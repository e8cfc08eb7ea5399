// The general settings as the native side keeps them: loaded at start, after
// a profile upgrade and before a close request decides whether to hide.
import * as commands from '$lib/bridge/commands';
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
