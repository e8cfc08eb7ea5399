// One shown line of a buffer or feed.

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
