// The reconnect banner's countdown.
import type { RetryInfo } from './connection.svelte';

export function retryText(retry: RetryInfo, now: number): string {
  if (retry.at === null) return `${retry.reason} Reconnecting…`;
  const seconds = Math.max(0, Math.ceil((retry.at - now) / 1000));
  return `${retry.reason} Reconnecting in ${seconds} s (attempt ${retry.attempt}).`;
}
