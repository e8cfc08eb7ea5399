import { describe, expect, it } from 'vitest';
import { settle } from '$lib/test_support/fake_bridge';
import { freshApp, savedServer } from '$lib/test_support/fixtures';
import { settleBouncerAnswer } from '../apply/bouncer';
import {
  networkPortFromText,
  networkSettings,
  openAddNetwork,
  openEditNetwork,
  saveNetwork,
} from './network_dialog';

describe('network dialog', () => {
  it('reads the settings from the bouncer attributes, or offers none without them', () => {
    const { app } = freshApp();
    app.servers = [savedServer(1), savedServer(2, { name: 'saved', parentId: 1, netid: 'n' })];
    expect(networkSettings(app, 2)).toBeNull();
    app.networkAttributes.set(1, new Map([['n', { host: 'irc.example', port: '0', tls: '0' }]]));
    expect(networkSettings(app, 2)).toEqual({
      name: 'saved', host: 'irc.example', port: null, tls: false, nickname: '', username: '', realname: '',
    });
    openEditNetwork(app, 2);
    expect(app.ui.network).toMatchObject({ bouncerId: 1, networkId: 2, ticket: 0 });
  });

  it('stores the port text as null, a number or 0', () => {
    expect([networkPortFromText(' '), networkPortFromText('6697'), networkPortFromText('abc')]).toEqual([null, 6697, 0]);
  });

  it('empties the password after the request, waits for the answer, and asks for the password again on an error', async () => {
    const { app, fake } = freshApp();
    openAddNetwork(app, 1);
    app.ui.network!.settings.name = 'Net';
    app.ui.network!.password = 'pw';
    const sent = saveNetwork(app);
    const call = fake.take('add_network');
    expect(call.args).toMatchObject({ id: 1, password: { password: 'pw' } });
    call.reply(null);
    await sent;
    expect(app.ui.network).toMatchObject({ busy: true, password: '', passwordSent: true, ticket: 1 });
    settleBouncerAnswer(app, 1, { request: 'ADDNETWORK', netid: '', error: 'Bad host.' });
    expect(app.ui.network).toMatchObject({ busy: false, error: 'Bad host. Enter the password again.' });
  });

  it('a refused request drops its ticket and empties the password too', async () => {
    const { app, fake } = freshApp();
    openAddNetwork(app, 1);
    app.ui.network!.password = 'pw';
    fake.answer('add_network', () => {
      throw new Error('Not connected.');
    });
    await saveNetwork(app);
    await settle();
    expect(app.ui.network).toMatchObject({ busy: false, error: 'Not connected.', password: '' });
    expect(app.pendingNetworkRequests.get(1)).toEqual([]);
  });
});
