// Desktop notifications for live messages from others that the user is not
// looking at, as the general settings allow.
import { bridge, errorText } from '$lib/bridge';
import type { GeneralSettings } from '$lib/bridge/types';
import type { AppState } from '../store/app.svelte';
import type { NotificationLane, NotificationRequest } from '../model/records';
import { actionText } from '../model/names';

export const notificationTextLimit = 200;

export interface DesktopNotification {
  title: string;
  body: string;
  sound: boolean;
}

// Colours with their optional background, hex colours, and the single
// formatting characters.
// eslint-disable-next-line no-control-regex
const formattingCodePattern = /\x03(?:\d{1,2}(?:,\d{1,2})?)?|\x04(?:[0-9a-fA-F]{6}(?:,[0-9a-fA-F]{6})?)?|[\x01\x02\x1d\x1f\x1e\x11\x16\x0f]/g;

export function stripFormatting(text: string): string {
  return text.replace(formattingCodePattern, '');
}

/**
 * Cuts a text to the limit in UTF-16 code units and marks the cut; a cut
 * that would split a surrogate pair is made one unit earlier.
 */
export function cutNotificationText(text: string, limit = notificationTextLimit): string {
  if (text.length <= limit) return text;
  let end = limit;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end--;
  return `${text.slice(0, end)}…`;
}

export function buildNotification(
  settings: GeneralSettings,
  request: NotificationRequest,
): DesktopNotification | null {
  if (request.onScreen) return null;
  const allowed = {
    direct: settings.notifyDirect,
    mention: settings.notifyMentions,
    channel: settings.notifyChannel,
  }[request.kind];
  if (!allowed) return null;
  const title =
    request.kind === 'direct'
      ? `${request.sender} (${request.server})`
      : `${request.sender} in ${request.target} (${request.server})`;
  let body = request.kind === 'mention' ? 'Mentioned you' : 'New message';
  if (settings.notifyContent) {
    const action = actionText(request.text);
    const raw = action !== null ? `* ${request.sender} ${action}` : request.text;
    body = cutNotificationText(stripFormatting(raw));
  }
  return { title, body, sound: settings.notifySound };
}

export function soundName(userAgent: string): string {
  if (userAgent.includes('Mac OS X')) return 'NSUserNotificationDefaultSoundName';
  if (userAgent.includes('Windows')) return 'Default';
  return 'message-new-instant';
}

interface Waiting {
  notification: DesktopNotification;
  shown: () => void;
}

/** The notification facility's state for one run of the interface. */
export class Notifier {
  /** The decision the page already knows: "granted", "denied", or null while undecided. */
  decision: string | null = null;
  failureReported = false;
  // One request at a time: a burst of thousands (a fallen-behind page handed
  // its missed messages) must not crowd the transport that the page's other
  // commands share, whose refusals would fail them too. A live line must not
  // wait behind such a burst either, so its lane goes first.
  readonly #lanes: Record<NotificationLane, Waiting[]> = { live: [], handOver: [] };
  #next: Record<NotificationLane, number> = { live: 0, handOver: 0 };
  #working = false;
  readonly #liveTaken: (() => void)[] = [];

  constructor(private readonly app: AppState) {}

  /** Shows the notification after those of its lane asked for before it; never fails. */
  show(notification: DesktopNotification, lane: NotificationLane = 'live'): Promise<void> {
    return new Promise((shown) => {
      this.#lanes[lane].push({ notification, shown });
      if (!this.#working) void this.#work();
    });
  }

  /** Settles once every live request asked for so far has had its turn. */
  liveTaken(): Promise<void> {
    if (this.#next.live >= this.#lanes.live.length) return Promise.resolve();
    return new Promise((taken) => this.#liveTaken.push(taken));
  }

  async #work(): Promise<void> {
    this.#working = true;
    for (let waiting = this.#take(); waiting !== undefined; waiting = this.#take()) {
      await this.#showNow(waiting.notification);
      waiting.shown();
    }
    this.#working = false;
  }

  #take(): Waiting | undefined {
    for (const lane of ['live', 'handOver'] as const) {
      const queue = this.#lanes[lane];
      if (this.#next[lane] < queue.length) {
        const waiting = queue[this.#next[lane]++];
        // Emptied at once when drained, else now and then, so that taking one stays cheap.
        const drained = this.#next[lane] === queue.length;
        if (drained || this.#next[lane] > 1024) {
          queue.splice(0, this.#next[lane]);
          this.#next[lane] = 0;
        }
        if (drained && lane === 'live') for (const taken of this.#liveTaken.splice(0)) taken();
        return waiting;
      }
    }
    return undefined;
  }

  async #showNow(notification: DesktopNotification): Promise<void> {
    try {
      let granted = this.decision !== null ? this.decision === 'granted' : await this.#askGranted();
      if (!granted) {
        const answer = await bridge().invoke<string>('plugin:notification|request_permission', {});
        // A known denial still asks again at the next notification.
        this.decision = answer === 'granted' || answer === 'denied' ? answer : null;
        granted = answer === 'granted';
      }
      if (!granted) return;
      const options: Record<string, unknown> = { title: notification.title, body: notification.body };
      if (notification.sound) {
        options.sound = soundName(typeof navigator === 'undefined' ? '' : navigator.userAgent);
      }
      await bridge().invoke('plugin:notification|notify', options);
    } catch (e) {
      this.reportFailure(e);
    }
  }

  /** Whether the facility says permission is granted; a yes is taken as the decision. */
  async #askGranted(): Promise<boolean> {
    const granted = await bridge().invoke<boolean>('plugin:notification|is_permission_granted', {});
    if (granted === true) this.decision = 'granted';
    return granted === true;
  }

  reportFailure(failure: unknown): void {
    if (this.failureReported) return;
    this.failureReported = true;
    this.app.error = `Notifications could not be shown: ${errorText(failure)}`;
  }
}

export function notify(
  app: AppState,
  notifier: Notifier,
  request: NotificationRequest,
  lane: NotificationLane = 'live',
): void {
  const notification = buildNotification(app.general, request);
  if (notification) void notifier.show(notification, lane);
}
