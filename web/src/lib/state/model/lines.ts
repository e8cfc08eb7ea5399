// One shown line of a buffer or feed, and the reconnect banner's countdown.

export interface LineOrigin {
  serverId: number;
  server: string;
}

export interface BufferLine {
  id: number | null;
  sender: string;
  target: string;
  text: string;
  at: number;
  sent: boolean;
  msgid?: string | null;
  origin?: LineOrigin;
}

export interface RetryInfo {
  reason: string;
  attempt: number;
  at: number | null;
}
