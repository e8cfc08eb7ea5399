// A bouncer's networks added, edited and deleted from the sidebar, against
// the scripted server playing a bouncer with the bouncer-networks
// extension: the exact BOUNCER lines it receives, the dialog that waits for
// its answer, and the sidebar that follows its network notifications. An
// added network connects through the bouncer on a connection of its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  connectSaved,
  conversationRow,
  disconnectFromMenu,
  openPage,
  profileValue,
  profileWithServer,
  seedProfile,
  serverDetails,
  testSession,
} from './support/harness.mjs';

const session = testSession();

const bnc = 'bouncer.scripted.test';
const caps = 'batch soju.im/bouncer-networks soju.im/bouncer-networks-notify';

// The registration every connection makes; a network's connection binds it.
function registration(netid = null) {
  return [
    '< CAP LS 302',
    '< NICK me',
    '< USER me 0 * :me',
    `> :${bnc} CAP * LS :${caps}`,
    `< CAP REQ :${caps}`,
    `> :${bnc} CAP me ACK :${caps}`,
    ...(netid !== null ? [`< BOUNCER BIND ${netid}`] : []),
    '< CAP END',
    `> :${bnc} 001 me :Welcome to the scripted bouncer me`,
    `> :${bnc} 376 me :End of /MOTD command.`,
  ];
}

const script = [
  // The bouncer's own connection.
  ...registration(),
  '< BOUNCER LISTNETWORKS',
  `> :${bnc} BATCH +nets soju.im/bouncer-networks`,
  `> @batch=nets :${bnc} BOUNCER NETWORK 42 name=Libera;host=irc.libera.test;tls=1;state=disconnected`,
  `> :${bnc} BATCH -nets`,
  // Events are applied in order: once this shows, the list is known.
  `> :BouncerServ!bouncer@${bnc} PRIVMSG me :networks listed`,
  // Added: the bouncer announces the network, then answers the request.
  '< BOUNCER ADDNETWORK name=Other\\sNet;host=irc.other.test;tls=1',
  `> :${bnc} BOUNCER NETWORK 44 name=Other\\sNet;host=irc.other.test;tls=1;state=connecting`,
  `> :${bnc} BOUNCER ADDNETWORK 44`,
  // Edited.
  '< BOUNCER CHANGENETWORK 42 name=Libera\\sChat;host=irc.libera.test;port=6697;tls=1;nickname=;username=;realname=',
  `> :${bnc} BOUNCER NETWORK 42 name=Libera\\sChat;port=6697`,
  `> :${bnc} BOUNCER CHANGENETWORK 42`,
  // Deleted.
  '< BOUNCER DELNETWORK 44',
  `> :${bnc} BOUNCER NETWORK 44 *`,
  `> :${bnc} BOUNCER DELNETWORK 44`,
  '<~ QUIT( .*)?',
  // The added network's own connection, made while the bouncer's is open;
  // it ends when the network is deleted.
  'accept',
  ...registration('44'),
  `> :bob!bob@other.test PRIVMSG me :welcome to Other Net`,
  '<~ QUIT( .*)?',
];

function menu(page, server) {
  return page.getByRole('navigation', { name: 'Servers' }).getByRole('button', { name: `${server} menu` });
}

async function choose(page, server, entry) {
  await menu(page, server).click();
  await page.getByRole('menuitem', { name: entry }).click();
}

test('bouncer networks are added, edited and deleted through the bouncer', async () => {
  const server = await session.scriptedServer(script, { concurrent: true });
  const vorn = session.program('e2e-bouncer');
  const bouncer = await profileWithServer(vorn, { name: 'Bouncer', host: '127.0.0.1', port: server.port, nickname: 'me' });
  // The network the bouncer lists is known already and not connected with it.
  seedProfile(vorn.profile, [
    ['INSERT INTO servers (name, host, port, nickname, tls, autoconnect, details, parent_id, netid) VALUES (?, ?, ?, ?, 0, 0, ?, ?, ?)',
      'Libera', 'irc.libera.test', server.port, 'me', serverDetails(), bouncer, '42'],
  ]);
  await server.during(async () => {
    const context = await session.browser.newContext();
    const address = await vorn.start();
    const page = await openPage(context, address);
    const servers = page.getByRole('navigation', { name: 'Servers' });
    await connectSaved(page, 'Bouncer');
    await conversationRow(page, 'BouncerServ').waitFor();

    // Added: the dialog waits for the bouncer, closes on its answer, and the
    // new network connects through the bouncer.
    await choose(page, 'Bouncer', 'Add network…');
    let dialog = page.getByRole('dialog', { name: 'Add network' });
    await dialog.getByLabel('Name', { exact: true }).fill('Other Net');
    await dialog.getByLabel('Host', { exact: true }).fill('irc.other.test');
    await dialog.getByRole('button', { name: 'Add network' }).click();
    await dialog.waitFor({ state: 'detached' });
    await servers.locator('[data-server="Other Net"]').waitFor();
    await conversationRow(page, 'bob').waitFor();

    // A window that starts after the bouncer listed its networks learns them
    // from the snapshot it follows the bouncer with.
    await page.goto(address);
    await conversationRow(page, 'bob').waitFor();
    await menu(page, 'Bouncer').click();
    await page.getByRole('menuitem', { name: 'Add network…' }).waitFor();
    await page.keyboard.press('Escape');

    // Edited: the dialog starts from what the bouncer said of the network.
    await choose(page, 'Libera', 'Edit network…');
    dialog = page.getByRole('dialog', { name: 'Edit network' });
    assert.equal(await dialog.getByLabel('Name', { exact: true }).inputValue(), 'Libera');
    assert.equal(await dialog.getByLabel('Host', { exact: true }).inputValue(), 'irc.libera.test');
    await dialog.getByLabel('Name', { exact: true }).fill('Libera Chat');
    await dialog.getByLabel('Port', { exact: true }).fill('6697');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog.waitFor({ state: 'detached' });
    await servers.locator('[data-server="Libera Chat"]').waitFor();

    // Deleted: confirmed, it goes to the removed servers and its connection
    // ends.
    await choose(page, 'Other Net', 'Delete network…');
    const confirm = page.getByRole('dialog', { name: 'Delete the network Other Net?' });
    await confirm.getByRole('button', { name: 'Delete network' }).click();
    await servers.getByRole('heading', { name: 'Removed servers' }).waitFor();
    await menu(page, 'Other Net').click();
    await page.getByRole('menuitem', { name: 'Delete history…' }).waitFor();
    await page.keyboard.press('Escape');

    await disconnectFromMenu(page, 'Bouncer');
    assert.deepEqual(page.errors, []);
    await context.close();
  });
  await server.finished();
  const networks = profileValue(
    vorn.profile,
    `SELECT group_concat(netid || '=' || name || '/' || removed, ',') FROM (SELECT * FROM servers WHERE parent_id = ${bouncer} ORDER BY netid)`,
  );
  assert.equal(networks, '42=Libera Chat/0,44=Other Net/1');
});
