// A server removed while the Secret Service is out of reach leaves its saved
// password behind: the sidebar says so, a retry while the service is still
// away says it again, and once the service is back the retry deletes it.
// Run on a private bus without service activation (with_private_bus.sh), so
// the test alone decides when the service runs.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  nextCommand,
  openPage,
  profileValue,
  profileWithServer,
  secretStored,
  startSecretService,
  testSession,
  waitUntil,
} from './support/harness.mjs';

const session = testSession();

// The daemon's process id while it runs.
let daemon = null;

function serviceOnBus() {
  const answer = execFileSync('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus',
    '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets']).toString();
  return answer.includes('boolean true');
}

async function stopSecretService() {
  process.kill(daemon, 'SIGTERM');
  daemon = null;
  await waitUntil('the Secret Service to leave the bus', () => !serviceOnBus());
}

after(() => {
  if (daemon !== null) process.kill(daemon, 'SIGTERM');
});

test('a credential clean-up left pending is retried once the Secret Service is back', async () => {
  daemon = startSecretService();
  const vorn = session.program('e2e-cleanup');
  // Saved passwords belong to servers reached over TLS only.
  const id = await profileWithServer(vorn, { name: 'Keyring', host: '127.0.0.1', port: 9, nickname: 'keeper', tls: true });
  const account = `server:${id}:nickserv`;
  const context = await session.browser.newContext();
  const page = await openPage(context, await vorn.start());

  const servers = page.getByRole('navigation', { name: 'Servers' });
  await servers.getByRole('button', { name: 'Keyring menu' }).click();
  await page.getByRole('menuitem', { name: 'Edit server…' }).click();
  const settings = page.getByRole('dialog', { name: 'Settings' });
  await settings.locator('#server-nickserv').fill('a NickServ password');
  await settings.getByRole('button', { name: 'Save password' }).click();
  await settings.getByText('NickServ password saved in the system credential store.').waitFor();
  assert.ok(secretStored(account));

  await stopSecretService();
  await settings.getByRole('button', { name: 'Remove…' }).click();
  const removed = nextCommand(page, 'remove_server');
  const confirm = page.getByRole('dialog', { name: 'Remove Keyring?' });
  await confirm.getByRole('button', { name: 'Remove and delete history' }).click();
  assert.equal((await removed).status(), 200);
  await page.getByText('The server was removed, but its saved credentials could not be deleted from the system credential store. You can retry from the sidebar.').waitFor();
  await confirm.waitFor({ state: 'hidden' });
  await page.keyboard.press('Escape');
  await settings.waitFor({ state: 'hidden' });
  await servers.locator('[data-server="Keyring"]').waitFor({ state: 'detached' });
  const notice = servers.getByRole('status').filter({ hasText: 'Saved credentials of 1 removed server are still in the system credential store.' });
  await notice.waitFor();
  assert.equal(profileValue(vorn.profile, `SELECT credentials_pending FROM removed_servers WHERE id = ${id}`), '1');

  // Still away: the retry says so, and the notice stays.
  let retried = nextCommand(page, 'retry_credential_cleanup');
  await notice.getByRole('button', { name: 'Retry deleting credentials' }).click();
  assert.equal((await retried).status(), 200);
  await page.getByText('Some saved credentials still could not be deleted from the system credential store.').waitFor();
  await notice.waitFor();

  // Back again, with the password still in it: the retry deletes it.
  daemon = startSecretService();
  assert.ok(secretStored(account));
  retried = nextCommand(page, 'retry_credential_cleanup');
  await notice.getByRole('button', { name: 'Retry deleting credentials' }).click();
  assert.equal(await (await retried).text(), '0');
  await notice.waitFor({ state: 'detached' });
  assert.equal(secretStored(account), false);
  assert.equal(profileValue(vorn.profile, `SELECT count(*) FROM removed_servers WHERE id = ${id} AND credentials_pending = 1`), '0');
  assert.deepEqual(page.errors, []);
  await context.close();
});

