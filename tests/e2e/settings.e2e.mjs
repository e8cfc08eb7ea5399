// Settings changed in the settings dialog are what the next run shows:
// a general switch, the global proxy and the history retention.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { nextCommand, openPage, settingsPage, testSession } from './support/harness.mjs';

const session = testSession();


test('general, proxy and history settings are kept across a restart', async () => {
  const vorn = session.program('e2e-settings');
  const context = await session.browser.newContext();
  let page = await openPage(context, await vorn.start());

  let dialog = await settingsPage(page, 'General');
  const joins = dialog.getByRole('switch', { name: 'Show when people join' });
  assert.equal(await joins.getAttribute('aria-checked'), 'true');
  let saved = nextCommand(page, 'set_general_settings');
  await joins.click();
  assert.equal((await saved).status(), 200);

  await dialog.getByRole('radiogroup', { name: 'Proxy type' }).getByRole('radio', { name: 'SOCKS5' }).click();
  await dialog.locator('#global-proxy-host').fill('127.0.0.1');
  await dialog.getByRole('textbox', { name: 'Proxy port' }).fill('1080');
  saved = nextCommand(page, 'set_proxy_settings');
  await dialog.getByRole('button', { name: 'Save proxy' }).click();
  assert.equal((await saved).status(), 200);

  await dialog.getByRole('navigation', { name: 'Settings pages' }).getByRole('button', { name: 'History' }).click();
  await dialog.getByRole('radiogroup', { name: 'Keep local history for' }).getByRole('radio', { name: '30 days' }).click();
  await dialog.getByRole('button', { name: 'Enable retention' }).click();
  saved = nextCommand(page, 'set_retention');
  await dialog.getByRole('group', { name: 'Confirm retention' }).getByRole('button', { name: 'Confirm' }).click();
  assert.equal((await saved).status(), 200);
  await page.close();
  await vorn.stop();

  page = await openPage(context, await vorn.start());
  dialog = await settingsPage(page, 'General');
  await dialog.getByRole('radiogroup', { name: 'Proxy type' }).getByRole('radio', { name: 'SOCKS5' })
    .and(page.locator('[aria-checked=true]')).waitFor();
  assert.equal(await dialog.getByRole('switch', { name: 'Show when people join' }).getAttribute('aria-checked'), 'false');
  assert.equal(await dialog.locator('#global-proxy-host').inputValue(), '127.0.0.1');
  assert.equal(await dialog.getByRole('textbox', { name: 'Proxy port' }).inputValue(), '1080');
  await dialog.getByRole('navigation', { name: 'Settings pages' }).getByRole('button', { name: 'History' }).click();
  await dialog.getByRole('radiogroup', { name: 'Keep local history for' }).getByRole('radio', { name: '30 days' })
    .and(page.locator('[aria-checked=true]')).waitFor();
  await dialog.getByRole('button', { name: 'Change retention' }).waitFor();
  assert.deepEqual(page.errors, []);
  await context.close();
});
