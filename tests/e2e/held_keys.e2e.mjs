// A key held down from before a dialog opened, whose repeats reach the
// dialog after it opened: Enter held through the confirmation that "/clear"
// typed in the message box opens (the first dialog of the page) and through
// the one that the command bar's "Close buffer" opens confirms nothing; the
// dialog stays open, its focus where it put it. A key pressed in a dialog
// acts, held or not: Backspace held in the command bar's field deletes as
// it repeats, and Escape closes a confirmation. A key held stays held until
// its release, whatever else is pressed meanwhile: Shift pressed while Enter
// is held leaves Enter's next keydowns doing nothing, though they no longer
// come as repeats, and so does a keydown whose release the page never saw;
// pressed again once released, Enter confirms. The keys are sent as Chromium
// sends a held key: one keydown, then keydowns marked as repeats.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  conversationRow,
  openPage,
  profileValue,
  profileWithServer,
  seedProfile,
  seeLine,
  testSession,
  waitUntil,
} from './support/harness.mjs';

const session = testSession();

const keys = {
  Enter: { key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, nativeVirtualKeyCode: 13, text: '\r', unmodifiedText: '\r' },
  Backspace: { key: 'Backspace', code: 'Backspace', windowsVirtualKeyCode: 8, nativeVirtualKeyCode: 8 },
  Shift: { key: 'Shift', code: 'ShiftLeft', windowsVirtualKeyCode: 16, nativeVirtualKeyCode: 16, modifiers: 8 },
};
// Three repeats, as a key held a little past the repeat delay sends.
const repeats = 3;

const keyDown = (cdp, name, autoRepeat = false) =>
  cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', ...keys[name], autoRepeat });
const keyUp = (cdp, name) => {
  const { text, unmodifiedText, ...key } = keys[name];
  return cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...key });
};
/** Sends the repeats of a held key, then lets a frame pass, so that what they did shows. */
async function repeat(page, cdp, name) {
  for (let i = 0; i < repeats; i++) await keyDown(cdp, name, true);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
}

const hasFocus = (locator) => locator.evaluate((element) => element === document.activeElement);
const focusedName = (page) =>
  page.evaluate(() => {
    const element = document.activeElement;
    return element === document.body ? 'the page itself' : element?.outerHTML.slice(0, 120);
  });

test('Enter held through a confirmation it opened confirms nothing, and keys pressed in a dialog act, held or not', async () => {
  const vorn = session.program('e2e-held-keys');
  const id = await profileWithServer(vorn, { name: 'Saved', host: '127.0.0.1', port: 9, nickname: 'reader' });
  const at = Date.UTC(2026, 0, 15, 12, 0, 0) / 1000;
  const lines = 5;
  seedProfile(vorn.profile, Array.from({ length: lines }, (_, i) => [
    'INSERT INTO messages (server_id, buffer, sender, text, created_at) VALUES (?, ?, ?, ?, ?)',
    id, 'alice', 'alice', `saved line ${i + 1}`, at + i,
  ]));
  const saved = () => Number(profileValue(vorn.profile, `SELECT count(*) FROM messages WHERE server_id = ${id} AND buffer = 'alice'`));
  await vorn.start();
  const page = await openPage(await session.browser.newContext(), vorn.url);
  const cdp = await page.context().newCDPSession(page);
  try {
    // The server's group starts folded.
    await page.getByRole('button', { name: 'Expand Saved' }).click();
    await conversationRow(page, 'alice').click();
    await seeLine(page, `saved line ${lines}`);
    const box = page.getByRole('textbox', { name: 'Message alice' });
    await waitUntil('the message box to take the focus', () => hasFocus(box));
    const field = page.getByPlaceholder('Type a command...');

    // Each way to the confirmation, the Enter that opens it held down.
    const cases = [
      {
        way: '"/clear", the first dialog of the page',
        title: 'Clear alice on Saved?',
        action: 'Clear',
        ask: async () => {
          // The space after the name, as its completion leaves it: Enter then sends.
          await box.fill('/clear ');
          await keyDown(cdp, 'Enter');
        },
      },
      {
        way: '"Close buffer" from the command bar',
        title: 'Close alice?',
        action: 'Close',
        ask: async () => {
          await page.keyboard.press('Control+k');
          await field.fill('Close buffer');
          await keyDown(cdp, 'Enter');
        },
      },
    ];
    for (const { way, title, action, ask } of cases) {
      await ask();
      const confirm = page.getByRole('dialog', { name: title });
      // By its words: the close button's label is "Close" too.
      const button = confirm.locator('button').filter({ hasText: new RegExp(`^\\s*${action}\\s*$`) });
      await waitUntil(`${action} of "${title}" to take the focus`, () => hasFocus(button));
      await repeat(page, cdp, 'Enter');
      await keyUp(cdp, 'Enter');
      assert.ok(await confirm.isVisible(), `Enter held through ${way} closed its confirmation`);
      assert.ok(await hasFocus(button), `Enter held through ${way} took the focus to ${await focusedName(page)}`);
      assert.equal(saved(), lines, `the saved lines after Enter held through ${way}`);
      // Escape pressed in the dialog closes it.
      await page.keyboard.press('Escape');
      await confirm.waitFor({ state: 'hidden' });
      assert.ok(await conversationRow(page, 'alice').isVisible(), `Enter held through ${way} closed the conversation`);
    }

    // Backspace held in the command bar's field deletes a letter at each repeat.
    await page.keyboard.press('Control+k');
    await field.fill('Close buffer');
    await keyDown(cdp, 'Backspace');
    await repeat(page, cdp, 'Backspace');
    await keyUp(cdp, 'Backspace');
    assert.equal(await field.inputValue(), 'Close bu', 'the field after Backspace held');
    await page.keyboard.press('Escape');
    await field.waitFor({ state: 'hidden' });

    // Enter held through the confirmation, Shift pressed and released while
    // it repeats, then a keydown with no release seen between: Enter is
    // still held and does nothing; released and pressed again, it confirms.
    await waitUntil('the message box to take the focus back', () => hasFocus(box));
    await box.fill('/clear ');
    await keyDown(cdp, 'Enter');
    const confirm = page.getByRole('dialog', { name: 'Clear alice on Saved?' });
    const clear = confirm.getByRole('button', { name: 'Clear', exact: true });
    await waitUntil('Clear to take the focus', () => hasFocus(clear));
    await repeat(page, cdp, 'Enter');
    await keyDown(cdp, 'Shift');
    for (let i = 0; i < repeats; i++) await keyDown(cdp, 'Enter');
    await keyUp(cdp, 'Shift');
    await keyDown(cdp, 'Enter');
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
    assert.ok(await confirm.isVisible(), 'Enter held through "/clear", Shift pressed meanwhile, closed its confirmation');
    assert.equal(saved(), lines, 'the saved lines after Enter held through "/clear", Shift pressed meanwhile');
    await keyUp(cdp, 'Enter');
    await keyDown(cdp, 'Enter');
    await keyUp(cdp, 'Enter');
    await confirm.waitFor({ state: 'hidden' });
    await waitUntil('the saved lines to be deleted', () => saved() === 0);
    assert.deepEqual(page.errors, []);
  } finally {
    await cdp.detach();
    await page.context().close();
  }
});
