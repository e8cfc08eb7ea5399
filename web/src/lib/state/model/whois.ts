// The rows of WHOIS replies as the WHOIS dialog shows them.

export interface WhoisRow {
  label: string;
  text: string;
}

export interface WhoisView {
  serverId: number;
  nick: string;
  lines: WhoisRow[];
  done: boolean;
}

export function formatIdle(seconds: number): string {
  const parts: string[] = [];
  let rest = Math.max(0, Math.floor(seconds));
  for (const [unit, size] of [
    ['d', 86400],
    ['h', 3600],
    ['m', 60],
  ] as const) {
    if (rest >= size) {
      parts.push(`${Math.floor(rest / size)}${unit}`);
      rest %= size;
    }
  }
  parts.push(`${rest}s`);
  return parts.join(' ');
}

// The local date and time on the 24-hour clock that the message times use.
const signedOnFormat = new Intl.DateTimeFormat(undefined, {
  year: 'numeric',
  month: 'numeric',
  day: 'numeric',
  hour: '2-digit',
  minute: '2-digit',
  second: '2-digit',
  hourCycle: 'h23',
});

function asNumber(text: string | undefined): number | null {
  if (text === undefined || text.trim() === '') return null;
  const n = Number(text);
  return Number.isFinite(n) ? n : null;
}

/**
 * The rows of one reply. `params` are the `whois` event's: the reply's
 * parameters after our own nickname, so the nickname asked about comes first
 * and `rest` is everything after it.
 */
export function whoisLines(code: number, params: readonly string[]): WhoisRow[] {
  const rest = params.slice(1);
  const last = params.length > 0 ? params[params.length - 1] : '';
  switch (code) {
    case 311:
      return [
        { label: 'User', text: `${params[1] ?? ''}@${params[2] ?? ''}` },
        { label: 'Real name', text: last },
      ];
    case 312:
      return [{ label: 'Server', text: rest.join(' — ') }];
    case 317: {
      const rows = [{ label: 'Idle', text: formatIdle(asNumber(params[1]) ?? 0) }];
      const signedOn = asNumber(params[2]);
      if (signedOn !== null && signedOn !== 0) {
        rows.push({ label: 'Signed on', text: signedOnFormat.format(signedOn * 1000) });
      }
      return rows;
    }
    case 319:
      return [{ label: 'Channels', text: rest.join(' ') }];
    case 330:
      return [{ label: 'Account', text: params[1] ?? '' }];
    case 301:
      return [{ label: 'Away', text: last }];
    case 318:
      return [];
    default:
      return [{ label: '', text: rest.join(' ') }];
  }
}

export function isWhoisEnd(code: number): boolean {
  return code === 318 || code === 401 || code === 402;
}
