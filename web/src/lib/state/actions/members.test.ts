import { describe, expect, it } from 'vitest';
import { sendCtcp } from '$lib/bridge/commands';
import { settle } from '$lib/test_support/fake_bridge';
import { freshApp, member } from '$lib/test_support/fixtures';
import {
  banMask,
  isIgnored,
  kickBanPrompt,
  kickPrompt,
  menuCall,
  muteMask,
  operCommands,
  operPrompt,
  prefixModeName,
} from './members';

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

describe('member prompts', () => {
  it('kick and ban sends the ban, then the kick with the trimmed reason', async () => {
    const { fake } = freshApp();
    const prompt = kickBanPrompt(1, '#c', member('al', { host: 'h' }));
    expect([prompt.title, prompt.description, prompt.confirmLabel]).toEqual([
      'Kick and ban al', 'Bans *!*@h on #c, then kicks.', 'Kick and ban',
    ]);
    const done = prompt.submit('  bye ');
    fake.take('set_mode').reply(null);
    await settle();
    const kick = fake.take('kick_member');
    expect(kick.args).toEqual({ id: 1, channel: '#c', nickname: 'al', reason: 'bye' });
    kick.reply(null);
    await done;
  });

  it('kick and ban sends no kick when the ban fails', async () => {
    const { fake } = freshApp();
    const done = kickBanPrompt(1, '#c', member('al')).submit('');
    fake.take('set_mode').fail('No.');
    await expect(done).rejects.toThrow('No.');
    expect(fake.calls('kick_member')).toEqual([]);
  });

  it('kick and server-operator prompts', async () => {
    const { fake } = freshApp();
    fake.answer('kick_member', null).answer('send_raw', null);
    const kick = kickPrompt(1, '#c', 'al');
    expect([kick.title, kick.description, kick.placeholder]).toEqual(['Kick al', 'From #c.', 'Reason (optional)']);
    await kick.submit(' x ');
    const oper = operPrompt(1, 'al', { label: 'Kill', line: 'KILL al :' });
    expect([oper.title, oper.value, oper.confirmLabel]).toEqual(['Kill al', 'KILL al :', 'Send']);
    await oper.submit(' KILL al :spam ');
    expect(fake.log.map((c) => c.args)).toEqual([
      { id: 1, channel: '#c', nickname: 'al', reason: 'x' },
      { id: 1, line: ' KILL al :spam ' },
    ]);
  });

  it('a failed menu call becomes the server error', async () => {
    const { app, fake } = freshApp();
    app.viewOf(1);
    fake.answer('send_ctcp', () => {
      throw new Error('Not connected.');
    });
    await menuCall(app, 1, () => sendCtcp(1, 'al', 'VERSION'));
    expect(app.connections.get(1)!.error).toBe('Not connected.');
  });
});
