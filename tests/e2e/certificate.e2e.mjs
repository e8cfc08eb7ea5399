// InspIRCd's TLS port shows a certificate of a test CA nobody trusts: the
// connection stops at the certificate-trust dialog, and once the
// certificate is trusted the next attempt connects.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  conversationRow,
  servedFingerprint,
  testSession,
  uniqueName,
} from './support/harness.mjs';
import { connectedPage, irc, profileWithInspircd } from './support/inspircd.mjs';

const session = testSession();


test('an untrusted certificate is shown, and connecting after trusting it succeeds', async () => {
  const vorn = session.program('e2e-cert');
  const channel = `#${uniqueName('tls')}`;
  await profileWithInspircd(vorn, { name: 'Secure', nickname: uniqueName('vorn'), channels: [channel], tls: true });
  const context = await session.browser.newContext();
  const page = await connectedPage(context, vorn, 'Secure');

  const dialog = page.getByRole('dialog', { name: 'Untrusted certificate' });
  await dialog.waitFor();
  assert.match(await dialog.innerText(), new RegExp(`${irc.INSPIRCD_HOST}:${irc.INSPIRCD_TLS_PORT}`));
  const shown = (await dialog.locator('dd.font-mono').innerText()).replace(/[^0-9a-f]/gi, '').toLowerCase();
  assert.equal(shown, servedFingerprint(irc.INSPIRCD_HOST, irc.INSPIRCD_TLS_PORT).replace(/:/g, '').toLowerCase());

  await dialog.getByRole('button', { name: 'Trust and connect' }).click();
  await dialog.waitFor({ state: 'hidden' });
  // The trust is saved; the sign-in choices come back for the new attempt.
  await page.getByRole('dialog', { name: 'Connect to Secure' }).getByRole('button', { name: 'Connect', exact: true }).click();
  await conversationRow(page, channel).click();
  await page.getByRole('textbox', { name: `Message ${channel}` }).waitFor();
  assert.deepEqual(page.errors, []);
  await context.close();
});
