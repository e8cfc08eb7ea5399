import { describe, expect, it } from 'vitest';
import { settle } from '$lib/test_support/fake_bridge';
import { freshApp, savedServer } from '$lib/test_support/fixtures';
import { toggleNetworkConnect } from './bouncer';
import {
  deleteArchive,
  removeSelected,
  retryCleanup,
  save,
  startAdd,
  startEdit,
} from './server_editing';

const socksServer = savedServer(1, {
  details: { ...savedServer(1).details, proxy: { kind: 'socks5', host: 'p', port: 1080, username: 'bob' } },
});

describe('the server editor', () => {
  it('fills the default nickname only when none was typed meanwhile', async () => {
    const { app, fake } = freshApp();
    startAdd(app);
    app.form.nickname = 'typed';
    fake.take('default_nickname').reply('guest');
    await settle();
    expect(app.form.nickname).toBe('typed');
    startAdd(app);
    fake.take('default_nickname').reply('guest');
    await settle();
    expect(app.form.nickname).toBe('guest');
  });

  it('refuses a bad proxy port before sending anything', async () => {
    const { app, fake } = freshApp();
    startAdd(app);
    app.detailsForm.proxy = 'tor';
    app.detailsForm.proxyPort = '70000';
    await save(app);
    expect(app.formError).toBe('Enter a proxy port from 1 to 65535.');
    expect(fake.log.filter((c) => c.command === 'add_server')).toHaveLength(0);
    expect(app.saving).toBe(false);
  });

  it('removes the old proxy password when the new proxy has none and edits the saved server', async () => {
    const { app, fake } = freshApp();
    app.servers = [socksServer];
    startEdit(app, socksServer);
    app.detailsForm.proxy = 'none';
    fake.answer('update_server', null).answer('list_servers', [socksServer]);
    fake.answer('delete_proxy_password', () => {
      throw new Error('Store locked.');
    });
    await save(app);
    expect(fake.log.map((c) => c.command)).toEqual(['update_server', 'delete_proxy_password', 'list_servers']);
    expect(app.formError).toBe('The server was saved, but its old proxy password could not be removed. Store locked.');
  });

  it('edits the new server after adding it', async () => {
    const { app, fake } = freshApp();
    startAdd(app);
    fake.take('default_nickname').reply(null);
    Object.assign(app.form, { name: 'New', host: 'h', nickname: 'me' });
    fake.answer('add_server', 7).answer('list_servers', [savedServer(7, { name: 'New' })]);
    await save(app);
    expect([app.adding, app.editingId, app.form.name, app.formError]).toEqual([false, 7, 'New', '']);
  });
});

describe('removing servers', () => {
  it('keeps the removed server selected with its history, and reports secrets left behind', async () => {
    const { app, fake } = freshApp();
    fake.answer('list_buffers', []);
    app.servers = [savedServer(1), savedServer(2, { parentId: 1, netid: 'n' })];
    app.selectedId = 2;
    app.editingId = 1;
    const view = app.viewOf(1);
    const generation = view.view;
    const done = removeSelected(app, 1, true);
    expect(view.view).toBe(generation + 1);
    fake.take('remove_server').reply({ credentialsDeleted: false });
    await settle();
    fake.take('list_servers').reply([]);
    fake.take('list_archived_servers').reply([savedServer(1), savedServer(2, { parentId: 1 })]);
    fake.take('pending_credential_cleanup').reply(1);
    await done;
    expect(app.error).toBe(
      'The server was removed, but its saved credentials could not be deleted from the system credential store. You can retry from the sidebar.',
    );
    expect([app.pendingCleanup, app.selectedId, app.adding, app.serverBusy]).toEqual([1, 2, true, false]);
  });

  it('follows the server again when the removal fails', async () => {
    const { app, fake } = freshApp();
    app.servers = [savedServer(1)];
    app.viewOf(1).status = 'connected';
    fake.answer('remove_server', () => {
      throw new Error('Disconnect first.');
    });
    await removeSelected(app, 1, false);
    expect(app.error).toBe('Disconnect first.');
    expect(fake.pending('subscribe_server')).toHaveLength(1);
  });

  it('reports credentials still left after a retry', async () => {
    const { app, fake } = freshApp();
    fake.answer('retry_credential_cleanup', 2);
    await retryCleanup(app);
    expect([app.pendingCleanup, app.error]).toEqual([
      2,
      'Some saved credentials still could not be deleted from the system credential store.',
    ]);
  });
});

describe('removed servers and bouncer networks', () => {
  it('deletes a removed server with its networks and unselects it', async () => {
    const { app, fake } = freshApp();
    app.archived = [savedServer(5), savedServer(6, { parentId: 5 }), savedServer(7)];
    app.viewOf(6);
    app.selectedId = 6;
    app.archiveDeleteConfirm = 5;
    fake.answer('delete_archived_server', null);
    await deleteArchive(app, 5);
    expect(app.archived.map((s) => s.id)).toEqual([7]);
    expect([app.connections.has(6), app.selectedId, app.archiveDeleteConfirm]).toEqual([false, null, null]);
  });

  it('switching a network on connects it when its bouncer is connected', async () => {
    const { app, fake } = freshApp();
    const network = savedServer(2, { parentId: 1, netid: 'n', autoconnect: false });
    app.servers = [savedServer(1), network];
    app.viewOf(1).status = 'connected';
    app.userDisconnectedNetworks.add(2);
    fake.answer('set_network_connect', null).answer('list_servers', [savedServer(1), { ...network, autoconnect: true }]);
    fake.answer('connect_network', null);
    await toggleNetworkConnect(app, 2);
    expect(fake.calls('set_network_connect')).toEqual([{ id: 2, connect: true }]);
    expect(fake.calls('connect_network')).toEqual([{ id: 2 }]);
    expect(app.userDisconnectedNetworks.has(2)).toBe(false);
  });
});
