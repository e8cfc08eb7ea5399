// The channel finder's searching: a delayed search while the user types,
// follow-up searches while the server is still sending its list, and tickets
// so that only the newest search's answer is shown.
import * as commands from '$lib/bridge/commands';
import { errorText } from '$lib/bridge/shell_bridge';
import type { ChannelListPage } from '$lib/bridge/types';
import type { AppState } from '../store/app.svelte';
import { joinListed } from './slash_actions';

export const channelSearchDebounceMs = 120;
export const channelSearchPollMs = 500;

export const noSafelistText =
  'Server does not register SAFELIST support — requesting channels may disconnect you';
export const loadingText = 'Loading channels...';

export function ageText(seconds: number | null): string | null {
  if (seconds === null) return null;
  if (seconds < 60) return 'just now';
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  return `${Math.floor(hours / 24)}d ago`;
}

export function isLoading(answer: ChannelListPage | null): boolean {
  return (
    answer !== null &&
    !answer.stalled &&
    (answer.status === 'requested' || answer.status === 'receiving')
  );
}

/** The server answers but would not say whether listing is safe, and nothing is cached. */
export function isNoSafelist(answer: ChannelListPage | null): boolean {
  return (
    answer !== null &&
    answer.connected &&
    !answer.supportsList &&
    answer.status === 'idle' &&
    answer.total === 0
  );
}

export function emptyText(hasServer: boolean, answer: ChannelListPage | null): string {
  if (!hasServer) return 'No servers';
  if (answer === null) return loadingText;
  if (!answer.connected) return 'Disconnected from server';
  if (answer.status === 'updated') return 'No channels found';
  return loadingText;
}

export function footerText(answer: ChannelListPage | null): string {
  if (answer === null) return '';
  if (isLoading(answer)) return loadingText;
  const count = `${answer.total} ${answer.total === 1 ? 'channel' : 'channels'}`;
  const age = ageText(answer.updatedSecondsAgo);
  return answer.status === 'updated' && age !== null ? `${count} · updated ${age}` : count;
}

export function stalledText(total: number): string {
  return `Channel listing stalled after ${total} ${total === 1 ? 'channel' : 'channels'}`;
}

export interface FinderTimings {
  debounceMs: number;
  pollMs: number;
}

export class ChannelFinder {
  serverId = $state<number | null>(null);
  query = $state('');
  selected = $state(0);
  answer = $state<ChannelListPage | null>(null);
  error = $state('');

  #ticket = 0;
  #alive = true;
  #delay: ReturnType<typeof setTimeout> | undefined;
  #poll: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly app: AppState,
    serverId: number | null,
    query: string,
    private readonly timings: FinderTimings = {
      debounceMs: channelSearchDebounceMs,
      pollMs: channelSearchPollMs,
    },
  ) {
    this.serverId = serverId ?? app.servers[0]?.id ?? null;
    this.query = query;
  }

  get entries() {
    return this.answer?.entries ?? [];
  }

  #cancelTimers(): void {
    clearTimeout(this.#delay);
    clearTimeout(this.#poll);
    this.#delay = this.#poll = undefined;
  }

  async search(): Promise<void> {
    this.#cancelTimers();
    const id = this.serverId;
    if (id === null || !this.#alive) return;
    const ticket = ++this.#ticket;
    try {
      const answer = await commands.searchChannelList(id, this.query);
      if (ticket !== this.#ticket) return;
      this.answer = answer;
      this.error = '';
      if (this.selected >= answer.entries.length) this.selected = 0;
      if (isLoading(answer)) {
        this.#poll = setTimeout(() => void this.search(), this.timings.pollMs);
      }
    } catch (e) {
      if (ticket === this.#ticket) this.error = errorText(e);
    }
  }

  async request(force = false): Promise<void> {
    const id = this.serverId;
    if (id === null) return;
    this.error = '';
    let failure: string | null = null;
    try {
      await commands.requestChannelList(id, force);
    } catch (e) {
      failure = errorText(e);
    }
    await this.search();
    if (failure !== null && this.serverId === id && this.answer?.connected) this.error = failure;
  }

  setQuery(text: string): void {
    this.query = text;
    this.selected = 0;
    this.#cancelTimers();
    this.#delay = setTimeout(() => void this.search(), this.timings.debounceMs);
  }

  chooseServer(id: number): void {
    if (id === this.serverId) return;
    this.serverId = id;
    this.selected = 0;
    this.answer = null;
    void this.request();
  }

  move(step: number): void {
    const count = this.entries.length;
    if (count === 0) return;
    this.selected = (((this.selected + step) % count) + count) % count;
  }

  async join(index = this.selected): Promise<void> {
    const entry = this.entries[index];
    if (this.serverId === null || !entry) return;
    this.error = await joinListed(this.app, this.serverId, entry.channel);
  }

  destroy(): void {
    this.#alive = false;
    this.#ticket++;
    this.#cancelTimers();
  }
}
