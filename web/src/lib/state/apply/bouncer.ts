// Bouncer networks as the view keeps them: the attributes per bouncer, and
// matching the bouncer's answers to the requests the user made. Reloading
// the server lists is an effect, asked for through the state's hooks.
import type { BouncerNetwork, EventOf } from '$lib/bridge/types';
import type { AppState } from '../store/app.svelte';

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
  app.hooks.refreshNetworks(bouncerId, true);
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
