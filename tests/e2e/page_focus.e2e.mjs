// Where the keyboard and assistive technology may go on the page, with a
// saved server selected and nothing connected: Tab past the message box
// comes round to the title bar instead of leaving the page, a dialog that
// the command bar opens from a title-bar button holds the focus on its
// first control, outlined, and while the settings dialog is open the page
// behind it is out of Chromium's accessibility tree and out of the
// keyboard's reach.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, testSession, waitUntil } from './support/harness.mjs';

const session = testSession();
let page;

const hasFocus = (locator) => locator.evaluate((element) => element === document.activeElement);
const focusedName = () =>
  page.evaluate(() => {
    const element = document.activeElement;
    return element === document.body ? 'the page itself' : element?.getAttribute('aria-label') ?? element?.outerHTML.slice(0, 120);
  });

test('Tab past the message box comes round to the first control of the window', async () => {
  const vorn = session.program('e2e-focus');
  page = await openPage(await session.browser.newContext(), await vorn.start());
  // The new profile's suggested server, selected: its message box shows.
  await page.locator('[data-server] button').first().click();
  const box = page.getByRole('textbox', { name: /^Message / });
  await waitUntil('the message box to take the focus', () => hasFocus(box));

  await page.keyboard.press('Tab');
  assert.equal(await focusedName(), 'Quit');
  await page.keyboard.press('Shift+Tab');
  assert.ok(await hasFocus(box), `Shift and Tab went to ${await focusedName()}`);
  // Nothing in between swallows a key: it reaches the message box.
  await page.keyboard.type('x');
  assert.equal(await box.inputValue(), 'x');
});

/** The 2 px outline of the keyboard focus in the ring colour, as `locator` is drawn now: true, or what it has instead. */
const outlined = (locator) =>
  locator.evaluate((element) => {
    const probe = document.createElement('span');
    probe.style.color = 'var(--ring)';
    document.body.append(probe);
    const ring = getComputedStyle(probe).color;
    probe.remove();
    const { outlineStyle, outlineWidth, outlineColor } = getComputedStyle(element);
    const drawn = `${outlineStyle} ${outlineWidth} ${outlineColor}`;
    return drawn === `solid 2px ${ring}` || `${drawn}, not the ring ${ring}`;
  });

// Each entry opens a dialog that leaves its first focus to the dialog
// itself; a title-bar button, whose tooltip shows while it has the focus,
// held the focus before the command bar.
const fromCommandBar = [
  { entry: 'About vorn', dialog: 'About vorn', first: 'Close' },
  { entry: 'Open settings', dialog: 'Settings', first: 'Servers' },
];

for (const { entry, dialog: title, first } of fromCommandBar) {
  test(`"${entry}" run from the command bar with Enter gives the dialog's first control the focus, outlined`, async () => {
    // An empty message box: Tab in a typed word would complete it.
    const box = page.getByRole('textbox', { name: /^Message / });
    await box.fill('');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    assert.equal(await focusedName(), 'Minimize');

    await page.keyboard.press('Control+k');
    await page.getByPlaceholder('Type a command...').fill(entry);
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: title });
    await dialog.waitFor();
    const control = dialog.getByRole('button', { name: first, exact: true });
    await waitUntil(`${first} of ${title} to take the focus`, () => hasFocus(control));
    assert.equal(await outlined(control), true);

    // Closing it gives the message box the focus, as after any dialog.
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'hidden' });
    await waitUntil('the message box to take the focus back', () => hasFocus(box));
    assert.deepEqual(page.errors, []);
  });
}

/** The landmarks of the page that Chromium exposes to assistive technology. */
async function exposedLandmarks() {
  const cdp = await page.context().newCDPSession(page);
  try {
    const { nodes } = await cdp.send('Accessibility.getFullAXTree');
    return nodes
      .filter((node) => !node.ignored && ['main', 'banner', 'complementary', 'navigation'].includes(node.role?.value))
      .map((node) => `${node.role.value} ${node.name?.value ?? ''}`.trim())
      .sort();
  } finally {
    await cdp.detach();
  }
}

test('while Settings is open the header and the main area are not exposed, nor reached by Tab', async () => {
  const behind = await exposedLandmarks();
  assert.ok(behind.includes('banner') && behind.includes('main'), `exposed before: ${behind}`);

  await page.keyboard.press('Control+,');
  const dialog = page.getByRole('dialog', { name: 'Settings' });
  await dialog.waitFor();
  await waitUntil('the page behind the dialog to leave the accessibility tree', async () =>
    (await exposedLandmarks()).every((landmark) => landmark === 'navigation Settings pages'));
  for (let presses = 0; presses < 40; presses++) {
    await page.keyboard.press('Tab');
    assert.ok(await page.evaluate(() => document.activeElement?.closest('[role="dialog"]') !== null),
      `Tab left the dialog for ${await focusedName()}`);
  }

  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'hidden' });
  await waitUntil('the page to come back into the accessibility tree', async () =>
    JSON.stringify(await exposedLandmarks()) === JSON.stringify(behind));
  assert.deepEqual(page.errors, []);
});
