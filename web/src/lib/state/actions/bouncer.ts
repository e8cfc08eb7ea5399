// Which networks follow their bouncer's state: the server lists reloaded
// after a change, and connecting or disconnecting the networks with it.
import * as commands from '$lib/bridge/commands';
import { errorText } from '$lib/bridge/shell_bridge';
import type { AppState } from '../store/app.svelte';
import { disconnect, followServer } from './follow';

export async function refreshAfterBouncerChange(
  app: AppState,
  bouncerId: number,
  full: boolean,
): Promise<void> {
  const known = new Set(app.servers.map((s) => s.id));
  try {
    const [servers, archived] = await Promise.all([
      commands.listServers(),
      commands.listArchivedServers(),
    ]);
    app.servers = servers;
    app.archived = archived;
  } catch (e) {
    app.error = errorText(e);
    return;
  }
  for (const removed of app.archived) {
    const view = app.connections.get(removed.id);
    if (removed.parentId === bouncerId && view && view.status !== 'disconnected') {
      void disconnect(app, removed.id);
    }
  }
  if (app.connections.get(bouncerId)?.status !== 'connected') return;
  for (const network of app.servers) {
    if (network.parentId !== bouncerId || !network.autoconnect) continue;
    if (app.userDisconnectedNetworks.has(network.id)) continue;
    if (full || !known.has(network.id)) void connectChildNetwork(app, network.id);
  }
}

/** The user's own disconnect: a network then stays down when its bouncer reconnects. */
export function disconnectByUser(app: AppState, id: number): Promise<void> {
  if (app.savedServer(id)?.parentId != null) app.userDisconnectedNetworks.add(id);
  return disconnect(app, id);
}

export async function connectChildNetwork(app: AppState, networkId: number): Promise<void> {
  const view = app.viewOf(networkId);
  if (view.status !== 'disconnected') return;
  const parentId = app.savedServer(networkId)?.parentId ?? null;
  view.clientCertificateTls12 = false;
  view.status = 'connecting';
  view.error = '';
  view.nickname = (parentId !== null ? app.savedServer(parentId)?.nickname : undefined) ?? '';
  try {
    await commands.connectNetwork(networkId);
    void followServer(app, networkId, view);
  } catch (e) {
    view.status = 'disconnected';
    view.error = errorText(e);
  }
}

export function disconnectChildren(app: AppState, bouncerId: number): void {
  for (const network of app.servers) {
    if (network.parentId !== bouncerId) continue;
    const view = app.connections.get(network.id);
    if (view && view.status !== 'disconnected') void disconnect(app, network.id);
  }
}

/** The sidebar's switch of whether a network connects with its bouncer. */
export async function toggleNetworkConnect(app: AppState, networkId: number): Promise<void> {
  const network = app.servers.find((s) => s.id === networkId);
  if (!network || network.parentId == null) return;
  const wasOn = network.autoconnect;
  try {
    await commands.setNetworkConnect(networkId, !wasOn);
    app.servers = await commands.listServers();
    if (wasOn) {
      await disconnect(app, networkId);
      return;
    }
    app.userDisconnectedNetworks.delete(networkId);
    if (app.connections.get(network.parentId)?.status === 'connected') {
      await connectChildNetwork(app, networkId);
    }
  } catch (e) {
    app.error = errorText(e);
  }
}
