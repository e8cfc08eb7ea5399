// The reconnect banner's countdown; the shown line itself is the renderer's.

export type { BufferLine, LineOrigin } from '$lib/render/buffer_line';

export interface RetryInfo {
  reason: string;
  attempt: number;
  at: number | null;
}
