import { describe, expect, it } from 'vitest';
import { savedServer } from '$lib/test_support/fixtures';
import {
  detailsFormOf,
  initialDetailsForm,
  portError,
  serverChanged,
  serverFormOf,
  typedDetails,
  uniqueRoots,
  websocketPreview,
  type DetailsForm,
} from './server_form';

const form = (overrides: Partial<DetailsForm>): DetailsForm => ({ ...initialDetailsForm(), ...overrides });

describe('typedDetails', () => {
  it('splits, trims and writes the keys in the stored order', () => {
    const details = typedDetails(
      form({
        altNicknames: ' me_,  me__ ,,me2 ',
        username: ' user ',
        realname: ' Real Name ',
        autojoin: '#a,#b  #c\n#d',
        onConnect: ' /mode +i \n\n  /msg x y  \n',
        regain: true,
        trustedCertificates: ['ab'],
      }),
    );
    expect(details).toEqual({
      altNicknames: ['me_', 'me__', 'me2'],
      username: 'user',
      realname: 'Real Name',
      autojoin: ['#a', '#b', '#c', '#d'],
      onConnect: ['/mode +i', '/msg x y'],
      regain: true,
      trustedRoots: [],
      trustedCertificates: ['ab'],
      proxy: null,
      websocket: null,
    });
    expect(Object.keys(details)).toEqual([
      'altNicknames', 'username', 'realname', 'autojoin', 'onConnect', 'regain',
      'trustedRoots', 'trustedCertificates', 'proxy', 'websocket',
    ]);
  });

  it.each([
    ['none', { proxy: 'none', proxyHost: 'h', proxyPort: '5', proxyUsername: 'u' }, { kind: 'none', host: '', port: 0, username: '' }],
    ['tor', { proxy: 'tor', proxyHost: ' 127.0.0.1 ', proxyPort: '9050', proxyUsername: 'u' }, { kind: 'tor', host: '127.0.0.1', port: 9050, username: '' }],
    ['socks5', { proxy: 'socks5', proxyHost: 'p', proxyPort: '', proxyUsername: ' bob ' }, { kind: 'socks5', host: 'p', port: 0, username: 'bob' }],
    ['http with letters', { proxy: 'http', proxyHost: 'p', proxyPort: '12a', proxyUsername: '' }, { kind: 'http', host: 'p', port: 0, username: '' }],
  ] as const)('writes the proxy for %s in key order', (_, overrides, proxy) => {
    const details = typedDetails(form(overrides as Partial<DetailsForm>));
    expect(details.proxy).toEqual(proxy);
    expect(Object.keys(details.proxy!)).toEqual(['kind', 'host', 'port', 'username']);
  });

  it('writes a WebSocket path, or "/" when none is typed', () => {
    expect(typedDetails(form({ transport: 'websocket', websocketPath: ' /irc ' })).websocket).toBe('/irc');
    expect(typedDetails(form({ transport: 'websocket', websocketPath: '  ' })).websocket).toBe('/');
    expect(typedDetails(form({ transport: 'tcp', websocketPath: '/irc' })).websocket).toBeNull();
  });

  it('gives back the saved record for an untouched form, so nothing counts as changed', () => {
    const server = savedServer(1, {
      details: {
        ...savedServer(1).details,
        altNicknames: ['a', 'b'],
        autojoin: ['#x', '#y'],
        onConnect: ['/mode +i'],
        proxy: { kind: 'socks5', host: 'p', port: 0, username: 'u' },
        websocket: '/ws',
        trustedRoots: [{ der: 'AA==', sha256: 'ff' }],
      },
    });
    const details = detailsFormOf(server.details);
    expect(details.proxyPort).toBe('');
    expect(JSON.stringify(typedDetails(details))).toBe(JSON.stringify(server.details));
    expect(serverChanged(server, serverFormOf(server), details)).toBe(false);
    expect(serverChanged(server, { ...serverFormOf(server), port: 6667 }, details)).toBe(true);
    expect(serverChanged(server, serverFormOf(server), { ...details, regain: true })).toBe(true);
    expect(serverChanged(undefined, serverFormOf(server), details)).toBe(true);
  });
});

describe('portError', () => {
  it.each([
    ['', ''],
    ['  ', ''],
    ['1', ''],
    [' 65535 ', ''],
    ['0', 'Enter a proxy port from 1 to 65535.'],
    ['70000', 'Enter a proxy port from 1 to 65535.'],
    ['12a', 'Enter a proxy port from 1 to 65535.'],
    ['-5', 'Enter a proxy port from 1 to 65535.'],
    ['1.5', 'Enter a proxy port from 1 to 65535.'],
  ])('%j gives %j', (port, text) => expect(portError(port)).toBe(text));
});

describe('websocketPreview', () => {
  it.each([
    [true, '::1', 443, '', 'wss://[::1]:443/'],
    [false, '', 6697, ' /irc ', 'ws://host:6697/irc'],
    [true, ' irc.example.org ', '8443', 'ws', 'wss://irc.example.org:8443ws'],
  ] as const)('tls %s host %j port %j path %j', (tls, host, port, path, text) =>
    expect(websocketPreview(tls, host, port, path)).toBe(text),
  );
});

describe('uniqueRoots', () => {
  it('keeps the first of each fingerprint, in file order', () => {
    const a = { der: 'QQ==', sha256: 'AA:01' };
    const b = { der: 'Qg==', sha256: 'BB:02' };
    const again = { der: 'QQ==', sha256: 'AA:01' };
    expect(uniqueRoots([a, b, again, b])).toEqual([a, b]);
    expect(uniqueRoots([a, b])).toEqual([a, b]);
    expect(uniqueRoots([])).toEqual([]);
  });
});
