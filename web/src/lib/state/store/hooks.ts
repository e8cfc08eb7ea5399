// The effects the state asks for without knowing who performs them. The
// state's creator hands them in (the application wires the actions that call
// the bridge; a test may stand in for any of them), so the state and the
// event application never import an action.
import type { FeedMessage, NetworkSettings } from '$lib/bridge/types';
import type { NotificationLane, NotificationRequest, SettingsPage } from '../model/records';
import type { ConnectionView } from './connection.svelte';

/**
 * Actions that components, the state and the event application reach
 * through the state, so that a test can stand in for the ones that touch the
 * platform.
 */
export interface AppHooks {
  notify(request: NotificationRequest, lane: NotificationLane): void;
  /** Settles once every live notification asked for so far has had its turn to be sent. */
  liveNotificationsTaken(): Promise<void>;
  scheduledUpdateCheck(): void;
  handleCloseRequest(): Promise<boolean>;
  quit(): void;
  hasFocus(): boolean;
  openConnect(id: number): void;
  openSettings(page?: SettingsPage, id?: number): void;
  trustReviewedCertificate(): Promise<void>;
  retryCleanup(): Promise<void>;
  deleteArchive(id: number): Promise<void>;
  toggleNetworkConnect(id: number): Promise<void>;
  networkSettings(id: number): NetworkSettings | null;
  openAddNetwork(bouncerId: number): void;
  openEditNetwork(id: number): void;
  confirmDeleteNetwork(): Promise<void>;
  /** Saves the input bar's draft of one buffer. */
  saveDraft(id: number, buffer: string, text: string, view: ConnectionView): void;
  /** Shows a buffer (loading its saved history) because an event named it. */
  openBuffer(id: number, view: ConnectionView, buffer: string, activate: boolean): void;
  /** Keeps a buffer listed again after the user had closed it. */
  unhideBuffer(id: number, view: ConnectionView, buffer: string): void;
  /** Closes a buffer the user left, as closing it by hand does. */
  closeBuffer(id: number, view: ConnectionView, buffer: string): void;
  /** Reloads the server lists after a bouncer's networks changed. */
  refreshNetworks(bouncerId: number, full: boolean): void;
  /** Disconnects the networks of a bouncer that went down. */
  disconnectChildren(bouncerId: number): void;
}

/** Where a feed's saved matches come from and how they are cleared. */
export interface FeedSource {
  list(): Promise<FeedMessage[]>;
  clear(): Promise<null>;
}
