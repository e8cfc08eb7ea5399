import { describe, expect, it } from 'vitest';
import { formatIdle, isWhoisEnd, whoisLines } from './whois';
import { openWhois } from '../actions/whois_collection';
import { collectWhois } from '../apply/whois_collection';
import { freshApp } from '$lib/test_support/fixtures';
import { settle } from '$lib/test_support/fake_bridge';

describe('WHOIS rows', () => {
  // The params of a `whois` event: the reply's parameters after our own
  // nickname, so the nickname asked about comes first.
  it.each([
    [311, ['Al', 'al', 'host.test', '*', 'Al Real'], [
      { label: 'User', text: 'al@host.test' },
      { label: 'Real name', text: 'Al Real' },
    ]],
    [311, ['Al'], [
      { label: 'User', text: '@' },
      { label: 'Real name', text: 'Al' },
    ]],
    [312, ['Al', 'irc.test', 'Test net'], [{ label: 'Server', text: 'irc.test — Test net' }]],
    [317, ['Al', '90061', '0', 'seconds idle'], [{ label: 'Idle', text: '1d 1h 1m 1s' }]],
    [317, ['Al', 'soon', 'x', 'seconds idle'], [{ label: 'Idle', text: '0s' }]],
    [319, ['Al', '@#a #b'], [{ label: 'Channels', text: '@#a #b' }]],
    [330, ['Al', 'alacct', 'is logged in as'], [{ label: 'Account', text: 'alacct' }]],
    [301, ['Al', 'gone fishing'], [{ label: 'Away', text: 'gone fishing' }]],
    [318, ['Al', 'End of WHOIS'], []],
    [401, ['Al', 'No such nick'], [{ label: '', text: 'No such nick' }]],
    [671, ['Al', 'is using a secure connection'], [{ label: '', text: 'is using a secure connection' }]],
  ])('numeric %i', (code, params, rows) => {
    expect(whoisLines(code, params)).toEqual(rows);
  });

  it('adds a sign-on row for a valid non-zero time, read after the idle seconds', () => {
    const rows = whoisLines(317, ['Al', '5', '1700000000', 'seconds idle, signon time']);
    expect(rows.map((r) => r.label)).toEqual(['Idle', 'Signed on']);
    expect(rows[0].text).toBe('5s');
    expect(rows[1].text).toContain(String(new Date(1700000000 * 1000).getFullYear()));
  });

  it('shows the sign-on time on the 24-hour clock', () => {
    const evening = new Date(2023, 10, 14, 22, 13, 20).getTime() / 1000;
    const [, signedOn] = whoisLines(317, ['Al', '5', String(evening)]);
    expect(signedOn.text).toContain('22:13:20');
    expect(signedOn.text).not.toMatch(/AM|PM/i);
  });

  it.each([
    [59, '59s'],
    [3600, '1h 0s'],
    [90061, '1d 1h 1m 1s'],
  ])('formatIdle(%i) is %s', (s, text) => expect(formatIdle(s)).toBe(text));

  it('ends at 318, 401 and 402 only', () => {
    expect([318, 401, 402, 311, 319].map(isWhoisEnd)).toEqual([true, true, true, false, false]);
  });
});

describe('WHOIS collection', () => {
  it('collects replies for the asked nick under folding and stops at the end', async () => {
    const { app, fake } = freshApp();
    fake.answer('whois', null);
    app.viewOf(1).casemapping = 'rfc1459';
    await openWhois(app, 1, 'Al[1]');
    collectWhois(app, 1, 'al{1}', 301, ['al{1}', 'away']);
    collectWhois(app, 1, 'other', 301, ['other', 'x']);
    collectWhois(app, 2, 'al{1}', 301, ['al{1}', 'x']);
    collectWhois(app, 1, 'AL[1]', 401, ['AL[1]', 'No such nick']);
    collectWhois(app, 1, 'al{1}', 301, ['al{1}', 'late']);
    expect(app.ui.whois?.lines).toEqual([
      { label: 'Away', text: 'away' },
      { label: '', text: 'No such nick' },
    ]);
    expect(app.ui.whois?.done).toBe(true);
    expect(fake.calls('whois')).toEqual([{ id: 1, nickname: 'Al[1]' }]);
  });

  it('ends the query with the failure text when the command fails', async () => {
    const { app, fake } = freshApp();
    void openWhois(app, 1, 'al');
    fake.take('whois').fail('Server is not connected.');
    await settle();
    expect(app.ui.whois).toMatchObject({
      lines: [{ label: '', text: 'Server is not connected.' }],
      done: true,
    });
  });
});
