// The server editor's two plain records as the user types them, and their
// conversion into the records the native side stores. The editor tells
// whether anything changed by comparing JSON texts, so every record built
// here writes its keys in the stored order.
import type {
  NewServer,
  ProxySettings,
  SavedServer,
  ServerDetails,
  TrustedRoot,
} from '$lib/bridge/types';

export type ProxyChoiceValue = 'default' | 'none' | 'tor' | 'socks5' | 'http';
export type Transport = 'tcp' | 'websocket';

export interface DetailsForm {
  altNicknames: string;
  username: string;
  realname: string;
  autojoin: string;
  onConnect: string;
  regain: boolean;
  trustedRoots: TrustedRoot[];
  trustedCertificates: string[];
  proxy: ProxyChoiceValue;
  proxyHost: string;
  proxyPort: string;
  proxyUsername: string;
  transport: Transport;
  websocketPath: string;
}

export const proxyPortErrorText = 'Enter a proxy port from 1 to 65535.';

export const initialServerForm = (): NewServer => ({
  name: '',
  host: '',
  port: 6697,
  nickname: '',
  tls: true,
  autoconnect: false,
});

export const initialDetailsForm = (): DetailsForm => ({
  altNicknames: '',
  username: '',
  realname: '',
  autojoin: '',
  onConnect: '',
  regain: false,
  trustedRoots: [],
  trustedCertificates: [],
  proxy: 'default',
  proxyHost: '',
  proxyPort: '',
  proxyUsername: '',
  transport: 'tcp',
  websocketPath: '',
});

/** Splits at every run of white space and commas, dropping empty pieces. */
export function wordList(text: string): string[] {
  return text.split(/[\s,]+/).filter((piece) => piece !== '');
}

/** Splits at commas only, so names with blanks inside stay whole. */
export function commaList(text: string): string[] {
  return text
    .split(',')
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');
}

/** A port text read as a number: 0 when empty or not a number. */
export function portNumber(text: string): number {
  const trimmed = text.trim();
  if (!/^\d+$/.test(trimmed)) return 0;
  return Number(trimmed);
}

export function serverFormOf(server: SavedServer): NewServer {
  return {
    name: server.name,
    host: server.host,
    port: server.port,
    nickname: server.nickname,
    tls: server.tls,
    autoconnect: server.autoconnect,
  };
}

export function detailsFormOf(details: ServerDetails): DetailsForm {
  const proxy = details.proxy;
  return {
    altNicknames: details.altNicknames.join(' '),
    username: details.username,
    realname: details.realname,
    autojoin: details.autojoin.join('\n'),
    onConnect: details.onConnect.join('\n'),
    regain: details.regain,
    trustedRoots: details.trustedRoots.map((r) => ({ ...r })),
    trustedCertificates: [...details.trustedCertificates],
    proxy: proxy ? proxy.kind : 'default',
    proxyHost: proxy?.host ?? '',
    proxyPort: proxy && proxy.port !== 0 ? String(proxy.port) : '',
    proxyUsername: proxy?.username ?? '',
    transport: details.websocket !== null ? 'websocket' : 'tcp',
    websocketPath: details.websocket ?? '',
  };
}

/** A proxy record in the stored key order; "none" carries no address. */
export function proxyRecord(
  kind: ProxySettings['kind'],
  host: string,
  port: string,
  username: string,
): ProxySettings {
  if (kind === 'none') return { kind, host: '', port: 0, username: '' };
  return {
    kind,
    host: host.trim(),
    port: portNumber(port),
    username: kind === 'tor' ? '' : username.trim(),
  };
}

export function typedDetails(form: DetailsForm): ServerDetails {
  return {
    altNicknames: wordList(form.altNicknames),
    username: form.username.trim(),
    realname: form.realname.trim(),
    autojoin: wordList(form.autojoin),
    onConnect: form.onConnect
      .split('\n')
      .map((line) => line.trim())
      .filter((line) => line !== ''),
    regain: form.regain,
    trustedRoots: form.trustedRoots.map((r) => ({ der: r.der, sha256: r.sha256 })),
    trustedCertificates: [...form.trustedCertificates],
    proxy:
      form.proxy === 'default'
        ? null
        : proxyRecord(form.proxy, form.proxyHost, form.proxyPort, form.proxyUsername),
    websocket: form.transport === 'websocket' ? form.websocketPath.trim() || '/' : null,
  };
}

export function portError(port: string): string {
  const trimmed = port.trim();
  if (trimmed === '') return '';
  if (/^\d+$/.test(trimmed)) {
    const n = Number(trimmed);
    if (n >= 1 && n <= 65535) return '';
  }
  return proxyPortErrorText;
}

/** Whether a saved proxy password belongs to this proxy. */
export function proxyHasPassword(proxy: ProxySettings | null | undefined): boolean {
  return !!proxy && (proxy.kind === 'socks5' || proxy.kind === 'http') && proxy.username !== '';
}

export function websocketPreview(tls: boolean, host: string, port: string | number, path: string): string {
  let shownHost = host.trim() || 'host';
  if (shownHost.includes(':')) shownHost = `[${shownHost}]`;
  const shownPath = path.trim() || '/';
  return `${tls ? 'wss' : 'ws'}://${shownHost}:${port}${shownPath}`;
}

/** Whether the editor holds anything that differs from the saved record. */
export function serverChanged(
  record: SavedServer | undefined,
  form: NewServer,
  details: DetailsForm,
): boolean {
  if (!record) return true;
  const keys = ['name', 'host', 'port', 'nickname', 'tls', 'autoconnect'] as const;
  if (keys.some((k) => form[k] !== record[k])) return true;
  return JSON.stringify(typedDetails(details)) !== JSON.stringify(record.details);
}

/**
 * The loaded roots with repeats dropped, the first occurrence winning: a file
 * may hold one certificate twice, and the editor lists roots by fingerprint.
 */
export function uniqueRoots(roots: readonly TrustedRoot[]): TrustedRoot[] {
  const seen = new Set<string>();
  return roots.filter((root) => {
    if (seen.has(root.sha256)) return false;
    seen.add(root.sha256);
    return true;
  });
}
