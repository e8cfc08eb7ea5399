// Signing in to InspIRCd's services with SASL PLAIN over TLS: a typed
// sign-in remembered in the Secret Service, the saved one used next time
// and then forgotten; the server edited while disconnected; and removed
// keeping its history as a read-only archive. And a server added in the
// settings, trusting the test's private CA, signed in to with a typed
// sign-in that is not kept.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  commandBar,
  conversationRow,
  disconnectFromMenu,
  nextCommand,
  openPage,
  peerEnv,
  profileValue,
  profileWithServer,
  secretStored,
  seeLine,
  servedFingerprint,
  settingsDialog,
  testSession,
  uniqueName,
  waitUntil,
} from './support/harness.mjs';

const irc = peerEnv('inspircd');
const session = testSession();

// Opens the connect dialog of `name` from the command bar.
async function connectDialog(page, name) {
  await commandBar(page, `Connect to ${name}`);
  return page.getByRole('dialog', { name: `Connect to ${name}` });
}

const saslSource = (dialog) => dialog.getByRole('radiogroup', { name: 'SASL credentials source' });

// A services account registered by a client of its own, as a user would.
async function registeredAccount() {
  const password = `pw-${uniqueName('')}`;
  const owner = await session.peer('acct');
  await owner.registerAccount(password);
  owner.close();
  return { account: owner.nick, password };
}

test('a typed sign-in is remembered, used again as the saved one, and forgotten', async () => {
  const { account, password } = await registeredAccount();

  const vorn = session.program('e2e-sign-in');
  const nick = uniqueName('vorn');
  const channel = `#${uniqueName('signin')}`;
  const id = await profileWithServer(vorn, {
    name: 'Secure',
    host: irc.INSPIRCD_HOST,
    port: Number(irc.INSPIRCD_TLS_PORT),
    nickname: nick,
    tls: true,
    details: {
      autojoin: [channel],
      trustedCertificates: [servedFingerprint(irc.INSPIRCD_HOST, irc.INSPIRCD_TLS_PORT)],
    },
  });
  const witness = await session.peer('witness');
  const context = await session.browser.newContext();
  let page = await openPage(context, await vorn.start());

  // Typed for this connection, with "remember" left on.
  let dialog = await connectDialog(page, 'Secure');
  await dialog.getByRole('switch', { name: 'Sign in (SASL PLAIN)' }).click();
  assert.equal(await saslSource(dialog).getByRole('radio', { name: 'This connection' }).getAttribute('aria-checked'), 'true');
  await dialog.locator('#connect-sasl-account').fill(account);
  await dialog.locator('#connect-sasl-password').fill(password);
  const saved = nextCommand(page, 'save_sasl_credentials');
  await dialog.getByRole('button', { name: 'Connect', exact: true }).click();
  assert.equal((await saved).status(), 200);
  await conversationRow(page, channel).waitFor();
  assert.equal(await witness.whoisAccount(nick), account);
  assert.ok(secretStored(`server:${id}:sasl`), 'the sign-in is in the Secret Service');

  // A line to keep in the archive later.
  await witness.join(channel);
  await witness.say(channel, 'kept after the removal');
  await conversationRow(page, channel).click();
  await seeLine(page, 'kept after the removal');

  // In the same run the dialog keeps this connection's choice, with the
  // typed password gone.
  await disconnectFromMenu(page, 'Secure');
  dialog = await connectDialog(page, 'Secure');
  assert.equal(await dialog.locator('#connect-sasl-password').inputValue(), '');
  await dialog.getByRole('button', { name: 'Forget saved credentials' }).waitFor();
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await dialog.waitFor({ state: 'hidden' });

  // After a restart the saved sign-in is chosen by itself.
  await page.close();
  await vorn.stop();
  page = await openPage(context, await vorn.start());
  dialog = await connectDialog(page, 'Secure');
  await saslSource(dialog).getByRole('radio', { name: 'Saved' }).and(page.locator('[aria-checked=true]')).waitFor();
  assert.equal(await dialog.locator('#connect-sasl-password').count(), 0);
  await dialog.getByRole('button', { name: 'Connect', exact: true }).click();
  await waitUntil('the saved sign-in to be used', async () => (await witness.whoisAccount(nick)) === account);

  // Forgetting it asks first, then removes it from the Secret Service.
  await disconnectFromMenu(page, 'Secure');
  dialog = await connectDialog(page, 'Secure');
  await dialog.getByRole('button', { name: 'Forget saved credentials' }).click();
  await dialog.getByText("Remove this server's saved sign-in from the system credential store?").waitFor();
  await dialog.getByRole('button', { name: 'Remove credentials' }).click();
  await dialog.getByRole('status').filter({ hasText: 'Saved credentials removed.' }).waitFor();
  assert.equal(secretStored(`server:${id}:sasl`), false);
  await dialog.getByRole('button', { name: 'Forget saved credentials' }).waitFor({ state: 'detached' });
  assert.equal(await saslSource(dialog).getByRole('radio', { name: 'This connection' }).getAttribute('aria-checked'), 'true');
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await dialog.waitFor({ state: 'hidden' });

  // Edited while disconnected: a new name and a second channel to join.
  const servers = page.getByRole('navigation', { name: 'Servers' });
  await servers.getByRole('button', { name: 'Secure menu' }).click();
  await page.getByRole('menuitem', { name: 'Edit server…' }).click();
  const settings = page.getByRole('dialog', { name: 'Settings' });
  await settings.locator('#server-name').fill('Renamed');
  await settings.locator('#server-autojoin').fill(`${channel} #second`);
  const updated = nextCommand(page, 'update_server');
  await settings.getByRole('button', { name: 'Save', exact: true }).click();
  assert.equal((await updated).status(), 200);
  await settings.getByRole('button', { name: 'Save', exact: true }).and(page.locator('[disabled]')).waitFor();
  assert.equal(profileValue(vorn.profile, `SELECT name FROM servers WHERE id = ${id}`), 'Renamed');
  assert.deepEqual(JSON.parse(profileValue(vorn.profile, `SELECT details FROM servers WHERE id = ${id}`)).autojoin,
    [channel, '#second']);
  await servers.locator('[data-server="Renamed"]').waitFor();

  // Removed keeping its history: listed under removed servers, its
  // conversation still readable.
  await settings.getByRole('button', { name: 'Remove…' }).click();
  const confirm = page.getByRole('dialog', { name: 'Remove Renamed?' });
  const removed = nextCommand(page, 'remove_server');
  await confirm.getByRole('button', { name: 'Remove and keep history' }).click();
  assert.equal((await removed).status(), 200);
  // The reply reaches the test before the page has closed the question; an
  // Escape sent while it is still open would close it instead of the settings.
  await confirm.waitFor({ state: 'hidden' });
  await page.keyboard.press('Escape');
  await settings.waitFor({ state: 'hidden' });
  await servers.getByRole('heading', { name: 'Removed servers' }).waitFor();
  await servers.locator('[data-server="Renamed"]').waitFor();
  await conversationRow(page, channel).click();
  await seeLine(page, 'kept after the removal');
  assert.equal(profileValue(vorn.profile, `SELECT removed FROM servers WHERE id = ${id}`), '1');
  assert.equal(await page.getByRole('textbox', { name: `Message ${channel}` }).count(), 0);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('a server added in the settings connects with a typed sign-in that is not kept', async () => {
  const { account, password } = await registeredAccount();
  const vorn = session.program('e2e-add-server');
  const nick = uniqueName('vorn');
  const context = await session.browser.newContext();
  const page = await openPage(context, await vorn.start());
  const sent = [];
  page.on('request', (r) => sent.push(new URL(r.url()).pathname));

  const settings = await settingsDialog(page);
  await settings.getByRole('button', { name: 'Add server' }).click();
  await settings.locator('#server-name').fill('Added');
  await settings.locator('#server-host').fill(irc.INSPIRCD_HOST);
  await settings.getByRole('spinbutton', { name: 'Port' }).fill(irc.INSPIRCD_TLS_PORT);
  assert.equal(await settings.getByRole('switch', { name: 'TLS' }).getAttribute('aria-checked'), 'true');
  await settings.locator('#server-nick').fill(nick);
  await settings.locator('#server-root').fill(irc.INSPIRCD_CA);
  await settings.getByRole('button', { name: 'Load', exact: true }).click();
  await settings.getByRole('button', { name: 'Stop trusting' }).waitFor();
  const added = nextCommand(page, 'add_server');
  await settings.locator('button[type=submit]').click();
  assert.equal((await added).status(), 200);
  // The editor now edits the new server.
  await settings.getByRole('button', { name: 'Remove…' }).waitFor();
  await page.keyboard.press('Escape');
  await settings.waitFor({ state: 'hidden' });

  const dialog = await connectDialog(page, 'Added');
  await dialog.getByRole('switch', { name: 'Sign in (SASL PLAIN)' }).click();
  await dialog.locator('#connect-sasl-account').fill(account);
  await dialog.locator('#connect-sasl-password').fill(password);
  await dialog.getByRole('switch', { name: /^Remember this sign-in/ }).click();
  const connected = nextCommand(page, 'connect_server');
  await dialog.getByRole('button', { name: 'Connect', exact: true }).click();
  assert.equal((await connected).status(), 200);
  const witness = await session.peer('witness');
  await waitUntil('the typed sign-in to be used', async () => (await witness.whoisAccount(nick)) === account);
  const id = Number(profileValue(vorn.profile, "SELECT id FROM servers WHERE name = 'Added'"));
  assert.equal(secretStored(`server:${id}:sasl`), false);
  assert.ok(!sent.includes('/api/command/save_sasl_credentials'), sent.join('\n'));
  assert.deepEqual(page.errors, []);
  await context.close();
});
