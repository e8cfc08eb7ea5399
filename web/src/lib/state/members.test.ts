import { describe, expect, it } from 'vitest';
import { member } from '$lib/test_support/fixtures';
import { banMask, isIgnored, muteMask, operCommands, prefixModeName } from './members';

describe('ban and mute masks', () => {
  it.each([
    ['known host', member('al', { host: 'h.example' }), { mode: 'q', mask: '' }, '*!*@h.example', '*!*@h.example'],
    ['unknown host', member('al', { host: '' }), { mode: 'q', mask: '' }, 'al!*@*', 'al!*@*'],
    ['extended ban', member('al', { host: 'x' }), { mode: 'b', mask: 'm:' }, '*!*@x', 'm:*!*@x'],
  ])('%s', (_, m, mute, ban, muted) => {
    expect(banMask(m)).toBe(ban);
    expect(muteMask(mute, m)).toBe(muted);
  });
});

describe('prefixModeName', () => {
  it.each([
    ['q', 'owner'],
    ['a', 'admin'],
    ['o', 'op'],
    ['h', 'halfop'],
    ['v', 'voice'],
    ['Y', 'mode Y'],
  ])('%s', (mode, name) => expect(prefixModeName(mode)).toBe(name));
});

describe('operCommands', () => {
  const lines = (version: string, host = 'h.example') =>
    Object.fromEntries(
      operCommands(member('al', { host }), '#c', version).map((c) => [c.label, c.line]),
    );

  it('lists the thirteen commands in order', () => {
    expect(operCommands(member('al'), '#c', '').map((c) => c.label)).toEqual([
      'Kill', 'K-line', 'G-line', 'Z-line', 'D-line', 'Shun', 'Force join', 'Force part',
      'Force nick', 'Force mode', 'Change host', 'Change ident', 'Change real name',
    ]);
  });

  it.each([
    ['InspIRCd-4', 'KLINE *@h.example 1d :', 'SHUN *!*@h.example 1d :'],
    ['UnrealIRCd-6', 'KLINE *@h.example 1d :', 'SHUN al 1d :'],
    ['solanum-1', 'KLINE 1440 *@h.example :', 'SHUN al 1d :'],
  ])('K-line and Shun on %s', (version, kline, shun) => {
    expect(lines(version)['K-line']).toBe(kline);
    expect(lines(version).Shun).toBe(shun);
  });

  it('uses * for an unknown host and keeps trailing spaces', () => {
    const l = lines('x', '');
    expect([l['Z-line'], l['D-line'], l['G-line'], l['Force nick'], l['Force mode'], l.Kill]).toEqual([
      'ZLINE * 1d :', 'DLINE 1440 * :', 'GLINE *@* 1d :', 'SANICK al ', 'SAMODE #c +o al', 'KILL al :',
    ]);
  });
});

describe('isIgnored', () => {
  it('counts only whole-server entries, under the casemapping', () => {
    expect(isIgnored([{ nick: 'AL[x]', channel: '' }], 'al{x}', 'rfc1459')).toBe(true);
    expect(isIgnored([{ nick: 'al', channel: '#c' }], 'al', 'rfc1459')).toBe(false);
  });
});
