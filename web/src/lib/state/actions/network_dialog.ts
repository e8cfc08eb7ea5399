// The network dialog: adding, changing and deleting a bouncer's networks.
// The bouncer answers later on the event stream; each request gets a ticket
// so that its answer can be told from the answers to earlier requests.
import * as commands from '$lib/bridge/commands';
import { errorText } from '$lib/bridge/shell_bridge';
import type { NetworkSettings } from '$lib/bridge/types';
import type { AppState } from '../store/app.svelte';

export const networkPortErrorText = 'Enter a port from 1 to 65535, or leave it empty.';
export const waitingForBouncerText = 'Waiting for the bouncer…';

export const emptyNetworkSettings = (): NetworkSettings => ({
  name: '',
  host: '',
  port: null,
  tls: true,
  nickname: '',
  username: '',
  realname: '',
});

export function openAddNetwork(app: AppState, bouncerId: number): void {
  app.ui.network = {
    bouncerId,
    networkId: null,
    settings: emptyNetworkSettings(),
    password: '',
    error: '',
    busy: false,
    ticket: 0,
    passwordSent: false,
  };
}

export function networkSettings(app: AppState, id: number): NetworkSettings | null {
  const server = app.savedServer(id);
  if (!server || server.parentId == null || server.netid == null) return null;
  const attributes = app.networkAttributes.get(server.parentId)?.get(server.netid);
  if (!attributes) return null;
  const port = attributes.port ?? '';
  return {
    name: attributes.name ?? server.name,
    host: attributes.host ?? '',
    port: /^\d+$/.test(port) && Number(port) > 0 ? Number(port) : null,
    tls: attributes.tls !== '0',
    nickname: attributes.nickname ?? '',
    username: attributes.username ?? '',
    realname: attributes.realname ?? '',
  };
}

export function openEditNetwork(app: AppState, id: number): void {
  const parentId = app.savedServer(id)?.parentId;
  const settings = networkSettings(app, id);
  if (parentId == null || !settings) return;
  app.ui.network = {
    bouncerId: parentId,
    networkId: id,
    settings,
    password: '',
    error: '',
    busy: false,
    ticket: 0,
    passwordSent: false,
  };
}

/** The port field's text as stored: null when empty, 0 when not a whole number. */
export function networkPortFromText(text: string): number | null {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  return /^\d+$/.test(trimmed) ? Number(trimmed) : 0;
}

export function networkPortValid(port: number | null): boolean {
  return port === null || (port >= 1 && port <= 65535);
}

export async function saveNetwork(app: AppState): Promise<void> {
  const dialog = app.ui.network;
  if (!dialog || dialog.busy) return;
  dialog.busy = true;
  dialog.error = '';
  const password = dialog.password === '' ? null : { password: dialog.password };
  const ticket = app.nextTicket++;
  let queue = app.pendingNetworkRequests.get(dialog.bouncerId);
  if (!queue) app.pendingNetworkRequests.set(dialog.bouncerId, (queue = []));
  queue.push(ticket);
  dialog.ticket = ticket;
  dialog.passwordSent = password !== null;
  const settings = { ...dialog.settings };
  try {
    if (dialog.networkId === null) await commands.addNetwork(dialog.bouncerId, settings, password);
    else await commands.changeNetwork(dialog.networkId, settings, password);
    // The dialog stays busy until the bouncer answers.
  } catch (e) {
    const pending = app.pendingNetworkRequests.get(dialog.bouncerId);
    const index = pending?.indexOf(ticket) ?? -1;
    if (pending && index >= 0) pending.splice(index, 1);
    const current = app.ui.network;
    if (current && current.ticket === ticket) {
      current.error = errorText(e);
      current.busy = false;
    }
  } finally {
    // The typed password goes with the request, failed ones included.
    const current = app.ui.network;
    if (current && current.ticket === ticket) current.password = '';
  }
}

export async function confirmDeleteNetwork(app: AppState): Promise<void> {
  const id = app.ui.deleteNetwork;
  app.ui.deleteNetwork = null;
  if (id === null) return;
  try {
    await commands.deleteNetwork(id);
  } catch (e) {
    app.error = errorText(e);
  }
}
