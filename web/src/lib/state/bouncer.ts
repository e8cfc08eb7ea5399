// Bouncer networks as the view keeps them: the attributes per bouncer, which
// networks follow the bouncer's state, and matching the bouncer's answers to
// the requests the user made.
import * as commands from '$lib/bridge/commands';
import { errorText } from '$lib/bridge/shell_bridge';
import type { BouncerNetwork, EventOf } from '$lib/bridge/types';
import type { AppState } from './app.svelte';
import { disconnect, followServer } from './follow';

export const bouncerDisconnectedText =
  'The bouncer disconnected before answering. Try again once it is connected.';
export const bouncerAnswerMissedText =
  "The bouncer's answer was missed. Check the network list and try again if needed.";

export function isBouncer(app: AppState, id: number): boolean {
  return app.networkAttributes.has(id) && app.connections.get(id)?.status === 'connected';
}

export function trackBouncerNetworks(
  app: AppState,
  bouncerId: number,
  event:
    | EventOf<'bouncerNetworks'>
    | EventOf<'bouncerNetworkChanged'>
    | EventOf<'bouncerNetworkRemoved'>,
): void {
  switch (event.type) {
    case 'bouncerNetworks':
      app.networkAttributes.set(
        bouncerId,
        new Map(event.networks.map((n) => [n.netid, { ...n.attributes }])),
      );
      break;
    case 'bouncerNetworkChanged': {
      let networks = app.networkAttributes.get(bouncerId);
      if (!networks) app.networkAttributes.set(bouncerId, (networks = new Map()));
      const attributes = { ...(networks.get(event.network.netid) ?? {}) };
      for (const [key, value] of Object.entries(event.network.attributes)) {
        if (value === '') delete attributes[key];
        else attributes[key] = value;
      }
      networks.set(event.network.netid, attributes);
      break;
    }
    case 'bouncerNetworkRemoved':
      app.networkAttributes.get(bouncerId)?.delete(event.netid);
      break;
  }
}

/**
 * A bouncer's whole network list, from its listing or from the snapshot a
 * late subscription starts with: the attributes are replaced and the server
 * lists reloaded in full.
 */
export function applyNetworkListing(app: AppState, bouncerId: number, networks: BouncerNetwork[]): void {
  trackBouncerNetworks(app, bouncerId, { type: 'bouncerNetworks', networks });
  void refreshAfterBouncerChange(app, bouncerId, true);
}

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

export function failBouncerRequests(app: AppState, bouncerId: number, text: string): void {
  app.pendingNetworkRequests.delete(bouncerId);
  const dialog = app.ui.network;
  if (dialog && dialog.busy && dialog.bouncerId === bouncerId) {
    dialog.busy = false;
    dialog.error = text;
  }
}

export function settleBouncerAnswer(
  app: AppState,
  bouncerId: number,
  answer: { request: string; netid: string; error: string | null },
): void {
  let ticket: number | undefined;
  if (answer.request !== 'DELNETWORK') ticket = app.pendingNetworkRequests.get(bouncerId)?.shift();
  const dialog = app.ui.network;
  if (ticket !== undefined && dialog && dialog.busy && dialog.ticket === ticket) {
    if (answer.error === null) {
      app.ui.network = null;
    } else {
      dialog.error = dialog.passwordSent
        ? `${answer.error} Enter the password again.`
        : answer.error;
      dialog.busy = false;
    }
    return;
  }
  if (answer.request === 'DELNETWORK' && answer.error !== null) app.error = answer.error;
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
