// Where the keyboard and assistive technology may go on the page, with a
// saved server selected and nothing connected: Tab past the message box
// comes round to the title bar instead of leaving the page, a dialog that
// the command bar opens from a title-bar button holds the focus on its
// first control, outlined, and while the settings dialog is open the page
// behind it is out of Chromium's accessibility tree and out of the
// keyboard's reach. In a joined channel, each entry of the command bar
// that opens a view or a confirmation leaves the focus on a control,
// outlined: the finder's field, a feed's messages, or the message box once
// the confirmation closes. With no view that takes the keyboard, the server
// list takes a focus left on nothing, outlined. So it does when the control
// that had the focus goes away or disables itself: "Jump to latest" at the
// end, a feed's close buttons, the removed server whose history is deleted,
// "Clear buffer" on a feed. A member's row keeps the focus when a mode
// change moves it, and the menu of a member who quits hands the focus to the
// message box when it closes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  conversationRow,
  openPage,
  outlined,
  profileWithServer,
  seedProfile,
  seeLine,
  testSession,
  uniqueName,
  waitUntil,
} from './support/harness.mjs';
import { connectedPage, profileWithInspircd } from './support/inspircd.mjs';
import { profileWithRemovedServer } from './support/window_focus.mjs';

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
    // Once seen without its outline on a busy machine, never since: the
    // wait names what it saw when the outline does not come.
    let drawn = null;
    await waitUntil(
      `${first} of ${title} to show the keyboard's outline`,
      async () => (drawn = await outlined(control)) === true,
      undefined,
      () => ` (it draws ${drawn})`,
    );

    // Closing it gives the message box the focus, as after any dialog.
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'hidden' });
    await waitUntil('the message box to take the focus back', () => hasFocus(box));
    assert.deepEqual(page.errors, []);
  });
}

/** Runs the command bar's entry `entry` with keys alone. */
async function runEntry(entry) {
  await page.keyboard.press('Control+k');
  await page.getByPlaceholder('Type a command...').fill(entry);
  await page.keyboard.press('Enter');
}

test('the command bar leaves the focus outlined on the view it opens, and on the message box after a confirmation', async () => {
  const vorn = session.program('e2e-focus-bar');
  const channel = `#${uniqueName('focus')}`;
  await profileWithInspircd(vorn, { name: 'Focus', nickname: uniqueName('vorn'), channels: [channel] });
  const first = page;
  page = await connectedPage(await session.browser.newContext(), vorn, 'Focus');
  try {
    await conversationRow(page, channel).click();
    const box = page.getByRole('textbox', { name: `Message ${channel}` });
    await waitUntil('the message box to take the focus', () => hasFocus(box));
    // A line of its own, so that the channel's scrollback can be cleared.
    await box.fill('a line to clear');
    await page.keyboard.press('Enter');
    await seeLine(page, 'a line to clear');

    // The title bar's Minimize button, or the message box, holds the focus before the bar.
    const starts = {
      'the Minimize button': () => page.getByRole('button', { name: 'Minimize', exact: true }).focus(),
      'the message box': () => box.focus(),
    };
    const views = [
      ['Open channel list', page.getByRole('textbox', { name: 'Search channels' })],
      ['Open mentions', page.getByRole('log', { name: 'Messages' })],
      ['Open channel monitor', page.getByRole('log', { name: 'Messages' })],
    ];
    const confirmations = [
      ['Close buffer', `Leave ${channel}?`, 'Leave'],
      ['Clear buffer scrollback', `Clear ${channel} on Focus?`, 'Clear'],
    ];
    for (const [start, focusStart] of Object.entries(starts)) {
      for (const [entry, target] of views) {
        await focusStart();
        await runEntry(entry);
        await waitUntil(`"${entry}" from ${start} to focus its view`, () => hasFocus(target));
        assert.equal(await outlined(target), true, `"${entry}" from ${start}`);
        // Back in the channel, the message box has the focus again.
        await runEntry(`Open ${channel} on Focus`);
        await waitUntil(`the message box to take the focus after "${entry}"`, () => hasFocus(box));
        assert.equal(await outlined(box), true, `the message box after "${entry}"`);
      }
      for (const [entry, title, confirm] of confirmations) {
        // Closed with Escape, and with its Cancel button reached by keys.
        for (const close of [['Escape'], ['Shift+Tab', 'Enter']]) {
          await focusStart();
          await runEntry(entry);
          const dialog = page.getByRole('dialog', { name: title });
          await dialog.waitFor();
          const button = dialog.getByRole('button', { name: confirm, exact: true });
          await waitUntil(`${confirm} of "${title}" to take the focus`, () => hasFocus(button));
          for (const key of close) await page.keyboard.press(key);
          await dialog.waitFor({ state: 'hidden' });
          await waitUntil(`the message box to take the focus after "${title}" closed with ${close.join(', ')}`, () => hasFocus(box));
          assert.equal(await outlined(box), true, `the message box after "${title}" from ${start}`);
        }
      }
    }
    await seeLine(page, 'a line to clear');
    assert.deepEqual(page.errors, []);
  } finally {
    page = first;
  }
});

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

// With no view that takes the keyboard shown (nothing selected yet, as a new
// user first sees the window, or a removed server's conversation, which takes
// no message), what the command bar or a dialog leaves on nothing goes to the
// server list: the row of what is shown, or else the list's first control.
const profiles = {
  'with no server saved': { keepSuggested: false, first: () => page.getByRole('button', { name: 'Add a server…' }) },
  'with a server saved': {
    keepSuggested: true,
    first: () => page.getByRole('navigation', { name: 'Servers' }).locator('[data-server] button').first(),
  },
};

/** Waits until `first` of the dialog `title` has the focus, then closes the dialog with Escape. */
async function escapeDialog(title, first) {
  const dialog = page.getByRole('dialog', { name: title });
  await waitUntil(`${first} of ${title} to take the focus`, () =>
    hasFocus(dialog.getByRole('button', { name: first, exact: true })));
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'hidden' });
}

const isDark = () => page.evaluate(() => document.documentElement.classList.contains('dark'));

// Each entry, then what closes the view or dialog it opened.
const leftOnNothing = [
  ['About vorn', () => escapeDialog('About vorn', 'Close')],
  ['Open settings', () => escapeDialog('Settings', 'Servers')],
  ['Open mentions', async () => {
    await waitUntil('the mentions to take the focus', () => hasFocus(page.getByRole('log', { name: 'Messages' })));
    await runEntry('Close mentions');
  }],
  ['Switch theme', async (wasDark) => {
    await waitUntil('the other theme', async () => (await isDark()) !== wasDark);
  }],
];

/** Runs every entry of `leftOnNothing` from a focus on nothing; `control` must have the focus after each, outlined. */
async function landsOn(control, shown) {
  for (const [entry, close] of leftOnNothing) {
    // Nothing has the focus, as when the window first shows.
    await page.evaluate(() => document.activeElement?.blur());
    const wasDark = await isDark();
    await runEntry(entry);
    await close(wasDark);
    const where = `after "${entry}" with ${shown}`;
    await waitUntil(`the focus on a control ${where}`, () => hasFocus(control));
    assert.ok(await control.isVisible(), `the control that has the focus ${where} is not shown`);
    // A button's colours ease into their focused look.
    await control.evaluate((element) => Promise.all(element.getAnimations().map((animation) => animation.finished)));
    assert.equal(await outlined(control), true, where);
  }
}

for (const [saved, { keepSuggested, first }] of Object.entries(profiles)) {
  test(`with no conversation to type in, ${saved}, the focus left on nothing lands on the server list, outlined`, async () => {
    const vorn = session.program('e2e-focus-landing');
    await profileWithRemovedServer(vorn, { keepSuggested });
    const before = page;
    page = await openPage(await session.browser.newContext(), await vorn.start());
    try {
      const row = conversationRow(page, '#kept');
      await row.waitFor();
      await landsOn(first(), 'nothing selected');
      await row.click();
      await seeLine(page, 'a line kept after the removal');
      await landsOn(row, 'a removed server’s conversation shown');
      assert.deepEqual(page.errors, []);
    } finally {
      await page.context().close();
      page = before;
    }
  });
}

// Each way the control that has the focus goes away or disables itself,
// from what is shown then; what must take the focus; and what brings the
// window back to the start of the next way.
const controlGone = [
  {
    way: 'a feed closed by its close button in the sidebar, with nothing selected',
    async act() {
      await runEntry('Open mentions');
      await page.getByRole('button', { name: 'Close Mentions' }).click();
    },
    lands: () => page.getByRole('navigation', { name: 'Servers' }).locator('[data-server] button').first(),
  },
  {
    way: 'a feed closed by the title bar’s close button, with nothing selected',
    async act() {
      await runEntry('Open mentions');
      await page.getByRole('button', { name: 'Close buffer', exact: true }).click();
    },
    lands: () => page.getByRole('navigation', { name: 'Servers' }).locator('[data-server] button').first(),
  },
  {
    way: 'a feed not shown closed by its close button while another feed is shown',
    async act() {
      await runEntry('Open mentions');
      await runEntry('Open channel monitor');
      await page.getByRole('button', { name: 'Close Mentions' }).click();
    },
    lands: () => page.getByRole('log', { name: 'Messages' }),
    after: () => runEntry('Close channel monitor'),
  },
  {
    way: '"Clear buffer" on the Mentions feed by keyboard',
    async act() {
      await runEntry('Open mentions');
      await seeLine(page, 'reader: a word with you');
      await page.getByRole('button', { name: 'Clear buffer', exact: true }).focus();
      await page.keyboard.press('Enter');
    },
    lands: () => page.getByRole('log', { name: 'Messages' }),
    after: () => runEntry('Close mentions'),
  },
  {
    way: 'a click on "Jump to latest"',
    async act() {
      await runEntry('Open query with alice on Saved');
      await seeLine(page, 'line 300');
      await page.getByRole('log', { name: 'Messages' }).evaluate((element) => {
        element.scrollTop = 0;
      });
      await page.getByRole('button', { name: 'Jump to latest' }).click();
    },
    lands: () => page.getByRole('textbox', { name: 'Message alice' }),
  },
  {
    way: 'the saved history of the removed server shown deleted from its menu, confirmed by keyboard',
    async act() {
      await conversationRow(page, '#kept').click();
      await seeLine(page, 'a line kept after the removal');
      await page.getByRole('button', { name: 'Gone menu' }).click();
      await page.getByRole('menuitem', { name: 'Delete history…' }).click();
      await confirmByKeyboard('Gone');
    },
    lands: () => page.getByRole('navigation', { name: 'Servers' }).locator('[data-server] button').first(),
  },
  {
    way: 'the saved history of the removed server shown deleted by the view’s own button, confirmed by keyboard',
    async act() {
      await conversationRow(page, '#left').click();
      await seeLine(page, 'a line kept after the removal');
      await page.getByRole('button', { name: 'Delete history…' }).click();
      await confirmByKeyboard('Lost');
    },
    lands: () => page.getByRole('navigation', { name: 'Servers' }).locator('[data-server] button').first(),
  },
];

/** Confirms the deletion of the history of `server` with Enter, once its button has the focus. */
async function confirmByKeyboard(server) {
  const dialog = page.getByRole('dialog', { name: `Delete the history of ${server}?` });
  await waitUntil(`the confirmation of ${server} to take the focus`, () =>
    hasFocus(dialog.getByRole('button', { name: 'Delete saved history' })));
  await page.keyboard.press('Enter');
  await dialog.waitFor({ state: 'hidden' });
  await page.getByRole('button', { name: `${server} menu` }).waitFor({ state: 'detached' });
}

test('a control that goes away or disables itself with the focus leaves it on a control, outlined, that takes the typed letters', async () => {
  const vorn = session.program('e2e-focus-gone');
  await profileWithRemovedServer(vorn, { keepSuggested: false });
  await profileWithRemovedServer(vorn, { keepSuggested: true, name: 'Lost', channel: '#left' });
  // A conversation longer than the view, and lines that mention the user.
  const id = await profileWithServer(vorn, { name: 'Saved', host: '127.0.0.1', port: 9, nickname: 'reader' });
  const at = Date.UTC(2026, 0, 15, 12, 0, 0) / 1000;
  const insert = 'INSERT INTO messages (server_id, buffer, sender, text, created_at) VALUES (?, ?, ?, ?, ?)';
  seedProfile(vorn.profile, [
    ...Array.from({ length: 300 }, (_, i) => [insert, id, 'alice', 'alice', `line ${i + 1}`, at + i]),
    [insert, id, '#talk', 'bob', 'reader: a word with you', at],
  ]);
  const before = page;
  page = await openPage(await session.browser.newContext(), await vorn.start());
  try {
    await conversationRow(page, '#left').waitFor();
    await page.evaluate(() => {
      window.keyTargets = [];
      document.addEventListener('keydown', (event) => window.keyTargets.push(event.target), true);
    });
    for (const { way, act, lands, after } of controlGone) {
      await act();
      const control = lands();
      await waitUntil(`the focus on a control after ${way}`, () => hasFocus(control));
      assert.ok(await control.isVisible(), `the control that has the focus after ${way} is not shown`);
      await control.evaluate((element) => Promise.all(element.getAnimations().map((animation) => animation.finished)));
      assert.equal(await outlined(control), true, way);
      // Typed letters reach it: the message box takes them as text.
      await page.evaluate(() => {
        window.keyTargets = [];
      });
      await page.keyboard.type('xy');
      assert.ok(await control.evaluate((element) => window.keyTargets.length === 2 &&
        window.keyTargets.every((target) => target === element)), `the letters typed after ${way} went elsewhere`);
      if (await control.evaluate((element) => element instanceof HTMLTextAreaElement)) {
        assert.equal(await control.inputValue(), 'xy');
        await control.fill('');
      }
      await after?.();
    }
    assert.deepEqual(page.errors, []);
  } finally {
    await page.context().close();
    page = before;
  }
});

// The window's web view hands the page key presses and pointer presses in
// queues of their own: a click made just before Ctrl+K, while the page is
// busy, can reach it after the key. Chromium keeps them in order, so the
// press is sent here as the web view hands it over: after the key, with
// the time it was made.
test('a click made before Ctrl+K that reaches the page after it leaves the command bar open, its field outlined', async () => {
  const vorn = session.program('e2e-focus-late-click');
  const before = page;
  page = await openPage(await session.browser.newContext(), await vorn.start());
  try {
    await page.getByRole('navigation', { name: 'Servers' }).locator('[data-server] button').first().waitFor();
    const cdp = await page.context().newCDPSession(page);
    // Half a second before the key, on the empty part of the server list.
    const made = Date.now() / 1000 - 0.5;
    await page.keyboard.press('Control+k');
    const field = page.getByPlaceholder('Type a command...');
    await waitUntil('the command bar’s field to take the focus', () => hasFocus(field));
    for (const type of ['mousePressed', 'mouseReleased']) {
      await cdp.send('Input.dispatchMouseEvent', { type, x: 120, y: 600, button: 'left', clickCount: 1, timestamp: made });
    }
    // The press does nothing: the field keeps the focus, outlined.
    await waitUntil('the field to have the focus, outlined', async () =>
      (await hasFocus(field)) && (await outlined(field)) === true);
    // A press inside the bar settles what the bar makes of the press before it.
    await field.click();
    assert.ok(await page.getByRole('dialog', { name: 'Command Bar' }).isVisible(), 'the late click closed the command bar');
    await page.keyboard.type('about');
    assert.equal(await field.inputValue(), 'about');
    await cdp.detach();
    assert.deepEqual(page.errors, []);
  } finally {
    await page.context().close();
    page = before;
  }
});

/** Delivers a click at the middle of `locator` as made at `made` (seconds since 1970), then lets a frame pass. */
async function lateClick(cdp, locator, made) {
  const box = await locator.boundingBox();
  const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  for (const type of ['mousePressed', 'mouseReleased']) {
    await cdp.send('Input.dispatchMouseEvent', { type, ...at, button: 'left', clickCount: 1, timestamp: made });
  }
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
}

/** Delivers Enter as pressed at `made` (seconds since 1970) to the focused control, then lets a frame pass. */
async function lateEnter(cdp, made) {
  const key = { key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, nativeVirtualKeyCode: 13, timestamp: made };
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', ...key, text: '\r', unmodifiedText: '\r' });
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...key });
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
}

// The window's web view hands key presses and mouse presses over in queues
// of their own, so a click made just before the key that opens a dialog can
// reach the page after the dialog opened, and land on it; a key pressed just
// before it can reach its focused button. Each is sent here as the web view
// hands it over: after the dialog opened, with the time it was made.
test('a click or a key made before a dialog opened does nothing in it, wherever it lands', async () => {
  const vorn = session.program('e2e-focus-late-press');
  const channel = `#${uniqueName('late')}`;
  await profileWithInspircd(vorn, { name: 'Late', nickname: uniqueName('vorn'), channels: [channel] });
  const first = page;
  page = await connectedPage(await session.browser.newContext(), vorn, 'Late');
  const cdp = await page.context().newCDPSession(page);
  try {
    await conversationRow(page, channel).click();
    const box = page.getByRole('textbox', { name: `Message ${channel}` });
    await waitUntil('the message box to take the focus', () => hasFocus(box));
    const halfASecondAgo = () => Date.now() / 1000 - 0.5;

    // Settings fills the window: the click lands on another page's entry.
    let made = halfASecondAgo();
    await page.keyboard.press('Control+,');
    const settings = page.getByRole('dialog', { name: 'Settings' });
    const pages = settings.getByRole('navigation', { name: 'Settings pages' });
    const servers = pages.getByRole('button', { name: 'Servers', exact: true });
    await waitUntil('Servers of Settings to take the focus', () => hasFocus(servers));
    await lateClick(cdp, pages.getByRole('button', { name: 'History', exact: true }), made);
    assert.equal(await servers.getAttribute('aria-current'), 'page', 'the settings dialog left its first page, Servers');
    assert.ok(await hasFocus(servers), `the late click took the focus to ${await focusedName()}`);
    assert.equal(await outlined(servers), true);
    await page.keyboard.press('Escape');
    await settings.waitFor({ state: 'hidden' });
    await waitUntil('the message box to take the focus back after Settings', () => hasFocus(box));

    // About: the click lands on its Close button.
    made = halfASecondAgo();
    await runEntry('About vorn');
    const about = page.getByRole('dialog', { name: 'About vorn' });
    const close = about.getByRole('button', { name: 'Close', exact: true });
    await waitUntil('Close of About to take the focus', () => hasFocus(close));
    await lateClick(cdp, close, made);
    assert.ok(await about.isVisible(), 'the late click closed About');
    await page.keyboard.press('Escape');
    await about.waitFor({ state: 'hidden' });

    // A confirmation whose focused button is the action: a click on it, a
    // click outside it, and Enter.
    for (const [way, press] of [
      ['a click on its action', (made) => lateClick(cdp, page.getByRole('dialog', { name: `Leave ${channel}?` }).getByRole('button', { name: 'Leave', exact: true }), made)],
      // The page behind the dialog is inert, out of the reach of roles.
      ['a click outside it', (made) => lateClick(cdp, page.locator('nav[aria-label="Servers"]'), made)],
      ['Enter', (made) => lateEnter(cdp, made)],
    ]) {
      made = halfASecondAgo();
      await runEntry('Close buffer');
      const confirm = page.getByRole('dialog', { name: `Leave ${channel}?` });
      const leave = confirm.getByRole('button', { name: 'Leave', exact: true });
      await waitUntil(`Leave of "Leave ${channel}?" to take the focus`, () => hasFocus(leave));
      await press(made);
      assert.ok(await confirm.isVisible(), `${way} made before the confirmation opened closed it`);
      assert.ok(await hasFocus(leave), `${way} made before the confirmation opened took the focus to ${await focusedName()}`);
      await page.keyboard.press('Escape');
      await confirm.waitFor({ state: 'hidden' });
      await waitUntil(`the message box to take the focus back after ${way}`, () => hasFocus(box));
      assert.ok(await conversationRow(page, channel).isVisible(), `${way} made before the confirmation left ${channel}`);
    }
    // A press made while a dialog is open still acts on it.
    await runEntry('Close buffer');
    await page.getByRole('dialog', { name: `Leave ${channel}?` }).getByRole('button', { name: 'Leave', exact: true }).click();
    await conversationRow(page, channel).waitFor({ state: 'detached' });
    assert.deepEqual(page.errors, []);
  } finally {
    await cdp.detach();
    await page.context().close();
    page = first;
  }
});

// A member who leaves takes their row, and the focus it held with it.
test('a member row that goes away with the focus leaves it on the message box, outlined, that takes the typed letters', async () => {
  const vorn = session.program('e2e-focus-member');
  const channel = `#${uniqueName('members')}`;
  await profileWithInspircd(vorn, { name: 'Members', nickname: uniqueName('vorn'), channels: [channel] });
  const first = page;
  page = await connectedPage(await session.browser.newContext(), vorn, 'Members');
  try {
    await conversationRow(page, channel).click();
    const box = page.getByRole('textbox', { name: `Message ${channel}` });
    await waitUntil('the message box to take the focus', () => hasFocus(box));
    const leaves = [
      ['parts', (peer) => peer.send(`PART ${channel} :later`)],
      ['quits', (peer) => peer.close()],
    ];
    for (const [way, leave] of leaves) {
      const peer = await session.peer('leaver');
      await peer.join(channel);
      const row = page.getByRole('group', { name: 'User list' }).locator(`[data-nick="${peer.nick}"]`);
      await row.waitFor();
      await row.focus();
      leave(peer);
      await row.waitFor({ state: 'detached' });
      // The focus is handed on a frame after the row went.
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve()))));
      assert.ok(await hasFocus(box), `the focus after the member ${way} is on ${await focusedName()}`);
      await box.evaluate((element) => Promise.all(element.getAnimations().map((animation) => animation.finished)));
      assert.equal(await outlined(box), true, `the message box after the member ${way}`);
      await page.keyboard.type('xy');
      assert.equal(await box.inputValue(), 'xy', `the letters typed after the member ${way}`);
      await box.fill('');
    }
    assert.deepEqual(page.errors, []);
  } finally {
    await page.context().close();
    page = first;
  }
});

// A mode change re-sorts its member: the row is drawn at its new place and
// keeps the focus, as the keys left it. A member who quits while their
// menu is open leaves the focus, once the menu closes, on the message box.
test('a member row that moves keeps the focus, outlined, and Tab goes on from it; the menu of a member who quits hands it to the message box', async () => {
  const vorn = session.program('e2e-focus-moves');
  const channel = `#${uniqueName('moves')}`;
  const serverId = await profileWithInspircd(vorn, { name: 'Moves', nickname: uniqueName('vorn'), channels: [channel] });
  const first = page;
  page = await connectedPage(await session.browser.newContext(), vorn, 'Moves');
  try {
    await conversationRow(page, channel).click();
    const box = page.getByRole('textbox', { name: `Message ${channel}` });
    await waitUntil('the message box to take the focus', () => hasFocus(box));
    // The program holds op. Each change below moves the mover's row past
    // both other members' rows, as far as the redraw moves the row itself,
    // not the rows it passes: it sorts after the program's nickname and
    // after theirs.
    const list = page.getByRole('group', { name: 'User list' });
    const stay = [await session.peer('astay'), await session.peer('astay')];
    const mover = await session.peer('zmover');
    for (const peer of [...stay, mover]) {
      await peer.join(channel);
      await list.locator(`[data-nick="${peer.nick}"]`).waitFor();
    }
    const row = list.locator(`[data-nick="${mover.nick}"]`);
    const place = () => row.evaluate((button) => Number(button.closest('[data-row]').dataset.row));
    assert.equal(await place(), 3);
    // Reached by keys: Tab from the row before it.
    await list.locator('[data-row="2"] [data-nick]').focus();
    await page.keyboard.press('Tab');
    assert.ok(await hasFocus(row), `Tab from the row before went to ${await focusedName()}`);

    const changes = [
      { change: '+o', shown: '@', at: 1 },
      { change: '-o', shown: '', at: 3 },
      { change: '+v', shown: '+', at: 1 },
    ];
    for (const { change, shown, at } of changes) {
      await vorn.command('set_mode', { id: serverId, target: channel, change: `${change} ${mover.nick}` });
      await waitUntil(`the row of ${mover.nick} to move to place ${at} after ${change}`, async () => (await place()) === at);
      assert.equal((await row.textContent()).replace(/\s+/g, ''), `${shown}${mover.nick}`);
      // A focus lost in the redraw would already be on the page itself.
      assert.ok(await hasFocus(row), `the focus after ${change} is on ${await focusedName()}`);
      assert.equal(await outlined(row), true, `the row after ${change}`);
      // Tab goes on to the next row, or past the list from the last one.
      await page.keyboard.press('Tab');
      const next = at < 3 ? await list.locator(`[data-row="${at + 1}"] [data-nick]`).getAttribute('data-nick') : null;
      const went = await page.evaluate(() => ({
        nick: document.activeElement?.getAttribute('data-nick') ?? null,
        inList: document.activeElement?.closest('[aria-label="User list"]') !== null,
        body: document.activeElement === document.body,
      }));
      assert.deepEqual(went, { nick: next, inList: next !== null, body: false }, `Tab after ${change}`);
      await page.keyboard.press('Shift+Tab');
      assert.ok(await hasFocus(row), `Shift and Tab after ${change} went to ${await focusedName()}`);
    }

    // The menu, opened with Enter on the row, stays open for the nickname.
    await page.keyboard.press('Enter');
    const menu = page.getByRole('menu');
    await menu.getByRole('menuitem', { name: 'Whois' }).waitFor();
    mover.close();
    await row.waitFor({ state: 'detached' });
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    // The focus is handed on a frame after the menu went.
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve()))));
    assert.ok(await hasFocus(box), `the focus after the menu closed is on ${await focusedName()}`);
    await box.evaluate((element) => Promise.all(element.getAnimations().map((animation) => animation.finished)));
    assert.equal(await outlined(box), true, 'the message box after the menu closed');
    await page.keyboard.type('xy');
    assert.equal(await box.inputValue(), 'xy');
    assert.deepEqual(page.errors, []);
  } finally {
    await page.context().close();
    page = first;
  }
});
