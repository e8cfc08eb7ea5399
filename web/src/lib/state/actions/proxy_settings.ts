// The proxy every server uses unless it names its own, and its password.
import * as commands from '$lib/bridge/commands';
import type { ProxySettings } from '$lib/bridge/types';

export const loadProxySettings = (): Promise<ProxySettings> => commands.proxySettings();

export const saveProxySettings = (record: ProxySettings): Promise<null> =>
  commands.setProxySettings(record);

/**
 * Once the proxy is saved: its saved password goes when the new proxy takes
 * none, and a typed one is saved for it.
 */
export async function saveProxyPassword(dropSaved: boolean, typed: string): Promise<void> {
  if (dropSaved) await commands.deleteProxyPassword(null);
  if (typed !== '') await commands.saveProxyPassword(null, { password: typed });
}

export const removeProxyPassword = (): Promise<null> => commands.deleteProxyPassword(null);
