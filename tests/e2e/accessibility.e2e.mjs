// The interface with the keyboard alone and as assistive technology reads
// it, on InspIRCd with a raw client in the channel: the focus outline on
// every kind of control, what the Tab key reaches, where the focus goes
// after a dialog, where a member menu opens, the selection a field points
// at, the names of lists, panels and separators, and an axe-core scan of
// the main screens in both themes. The cases run in order on one page.
import { before, test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import {
  commandBar,
  connectSaved,
  conversationRow,
  openPage,
  seeLine,
  settingsPage,
  sourceDir,
  testSession,
  uniqueName,
  useTheme,
  waitUntil,
} from './support/harness.mjs';
import { profileWithInspircd } from './support/inspircd.mjs';

const session = testSession();
const channel = `#${uniqueName('keys')}`;
// Joined later through the Join dialog; its name begins with the first one's.
const second = `${channel}x`;
const nick = uniqueName('vorn');
let page;
let peer;
let serverId;

before(async () => {
  const vorn = session.program('e2e-a11y');
  serverId = await profileWithInspircd(vorn, { name: 'Keys', nickname: nick, channels: [channel] });
  // The axe script is added to the page, which the page's own policy refuses.
  const context = await (await session.launch()).newContext({ bypassCSP: true });
  page = await openPage(context, await vorn.start());
  peer = await session.peer();
  await connectSaved(page, 'Keys');
  await conversationRow(page, channel).click();
  await peer.join(channel);
  await members().locator(`[data-nick="${peer.nick}"]`).waitFor();
  await vorn.command('set_mode', { id: serverId, target: channel, change: `+v ${peer.nick}` });
  await members().locator(`[data-nick="${peer.nick}"]`).filter({ hasText: '+' }).waitFor();
  await peer.say(channel, `${nick}: the notes are at https://example.org/keys/notes`);
  await seeLine(page, 'the notes are at');
});

const members = () => page.getByRole('group', { name: 'User list' });
const messageBox = (buffer) => page.getByRole('textbox', { name: `Message ${buffer}` });
const hasFocus = (locator) => locator.evaluate((element) => element === document.activeElement);

/** Presses `key` until `locator` has the focus, as a keyboard user moves to a control. */
async function reach(locator, key = 'Tab') {
  for (let presses = 0; presses < 120; presses++) {
    if (await hasFocus(locator)) return;
    await page.keyboard.press(key);
  }
  const focused = await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 160));
  throw new Error(`${key} never reached ${locator}; the focus is on ${focused}`);
}

/**
 * Asserts that the focused element draws the 2 px outline inside its edge,
 * in the colour `colour` (the ring colour but on controls filled with a
 * theme colour), once the transitions that some controls run on every
 * property have ended.
 */
async function assertRing(kind, colour = '--ring') {
  const seen = await page.evaluate(async (colour) => {
    await Promise.all(document.activeElement.getAnimations().map((animation) => animation.finished));
    const probe = document.createElement('i');
    probe.style.color = `var(${colour})`;
    document.body.append(probe);
    const ring = getComputedStyle(probe).color;
    probe.remove();
    const element = document.activeElement;
    const style = getComputedStyle(element);
    return {
      drawn: {
        style: style.outlineStyle,
        width: style.outlineWidth,
        offset: style.outlineOffset,
        colour: style.outlineColor,
      },
      ring,
      what: element.outerHTML.slice(0, 160),
    };
  }, colour);
  assert.deepEqual(
    seen.drawn,
    { style: 'solid', width: '2px', offset: '-2px', colour: seen.ring },
    `${kind} (${seen.what})`,
  );
}

test('every kind of control reached by the keyboard draws the focus outline', async () => {
  const input = messageBox(channel);
  await waitUntil('the message box to take the focus', () => hasFocus(input));
  await assertRing('the message box');

  await reach(members().locator(`[data-nick="${peer.nick}"]`), 'Shift+Tab');
  await assertRing('a member row');
  await reach(page.getByRole('log', { name: 'Messages' }), 'Shift+Tab');
  await assertRing('the message log');
  await reach(conversationRow(page, channel), 'Shift+Tab');
  await assertRing('a conversation row');
  await reach(page.getByRole('button', { name: /^(Dark|Light) theme$/ }), 'Shift+Tab');
  await assertRing('an icon button of the title bar');

  await reach(page.getByRole('button', { name: 'Keys menu' }));
  await assertRing('a menu button');
  await page.keyboard.press('Enter');
  const join = page.getByRole('menuitem', { name: 'Join channel…' });
  await waitUntil('a menu item to take the focus', () =>
    page.evaluate(() => document.activeElement?.getAttribute('role') === 'menuitem'));
  await assertRing('a menu item');
  await reach(join, 'ArrowDown');
  await page.keyboard.press('Enter');

  const dialog = page.getByRole('dialog', { name: 'Join channel' });
  const field = dialog.getByRole('textbox', { name: 'Channel' });
  await waitUntil('the channel field to take the focus', () => hasFocus(field));
  await assertRing('a text field');
  await reach(dialog.getByRole('button', { name: 'Cancel' }));
  await assertRing('an outlined button');
  await reach(dialog.getByRole('button', { name: 'Join', exact: true }));
  await assertRing('a primary button', '--primary-foreground');
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'hidden' });

  await page.keyboard.press('Control+k');
  await waitUntil('the command bar field to take the focus', () =>
    hasFocus(page.getByPlaceholder('Type a command...')));
  await assertRing('the command bar field');
  await page.keyboard.press('Escape');

  const settings = await settingsPage(page, 'History');
  const historySwitch = settings.getByRole('switch').first();
  await reach(historySwitch);
  assert.equal(await historySwitch.getAttribute('aria-checked'), 'true');
  await assertRing('a switch that is on', '--primary-foreground');
  await reach(settings.getByRole('radio', { checked: true }).first());
  await assertRing('a choice of a choice group');
  await page.keyboard.press('Escape');
  await settings.waitFor({ state: 'hidden' });

  await page.getByRole('button', { name: 'Channel modes' }).click();
  const modes = page.getByRole('dialog', { name: 'Channel modes' });
  for (const checked of [true, false]) {
    await reach(modes.getByRole('checkbox', { checked }).first());
    await assertRing(`a check box that is ${checked ? 'on' : 'off'}`, checked ? '--primary-foreground' : '--ring');
  }
  await page.keyboard.press('Escape');
  await modes.waitFor({ state: 'hidden' });
});

test('the close button of a feed row is reached by Tab and shows while it has the focus', async () => {
  await commandBar(page, 'Open mentions');
  const close = page.getByRole('button', { name: 'Close Mentions' });
  await close.waitFor();
  assert.equal(await close.evaluate((element) => getComputedStyle(element).opacity), '0');
  await reach(close);
  await assertRing('the close button of a feed row');
  assert.equal(await close.evaluate((element) => getComputedStyle(element).opacity), '1');
  await page.keyboard.press('Enter');
  await close.waitFor({ state: 'detached' });
});

test('after joining through the Join dialog the message box has the focus', async () => {
  await conversationRow(page, channel).click();
  await messageBox(channel).click();
  await reach(page.getByRole('button', { name: 'Keys menu' }), 'Shift+Tab');
  await page.keyboard.press('Enter');
  await reach(page.getByRole('menuitem', { name: 'Join channel…' }), 'ArrowDown');
  await page.keyboard.press('Enter');
  const dialog = page.getByRole('dialog', { name: 'Join channel' });
  const field = dialog.getByRole('textbox', { name: 'Channel' });
  await waitUntil('the channel field to take the focus', () => hasFocus(field));
  await page.keyboard.type(second);
  await page.keyboard.press('Enter');
  await dialog.waitFor({ state: 'hidden' });
  await waitUntil(`the message box of ${second} to take the focus`, () => hasFocus(messageBox(second)));
  // And keeps it: nothing hands it back to the menu button afterwards.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  assert.ok(await hasFocus(messageBox(second)), 'the message box lost the focus after the dialog closed');
});

test('Enter on a member row opens its menu beside the row', async () => {
  await conversationRow(page, channel).click();
  await messageBox(channel).click();
  const row = members().locator(`[data-nick="${peer.nick}"]`);
  await reach(row, 'Shift+Tab');
  await page.keyboard.press('Enter');
  const menu = page.getByRole('menu');
  await menu.getByRole('menuitem', { name: 'Whois' }).waitFor();
  const rowBox = await row.boundingBox();
  const menuBox = await menu.boundingBox();
  const beside =
    menuBox.y >= rowBox.y - 1 &&
    menuBox.y <= rowBox.y + rowBox.height + 8 &&
    menuBox.x <= rowBox.x + rowBox.width + 8 &&
    menuBox.x + menuBox.width >= rowBox.x - 8;
  assert.ok(beside, `the menu at ${JSON.stringify(menuBox)} is not beside the row at ${JSON.stringify(rowBox)}`);
  await page.keyboard.press('Escape');
  await menu.waitFor({ state: 'detached' });
});

/**
 * Presses Down in `field` and checks that the field points assistive
 * technology at `list` and at the option that is selected, before and after.
 */
async function assertAnnounced(field, list) {
  const pointed = async () => {
    const [controls, active] = await Promise.all([
      field.getAttribute('aria-controls'),
      field.getAttribute('aria-activedescendant'),
    ]);
    assert.equal(controls, await list.getAttribute('id'));
    assert.ok(active, 'the field names no active option');
    const option = list.locator(`[id="${active}"]`);
    assert.equal(await option.getAttribute('role'), 'option');
    assert.equal(await option.getAttribute('aria-selected'), 'true');
    return active;
  };
  const first = await pointed();
  assert.equal(first, await list.getByRole('option').first().getAttribute('id'));
  await page.keyboard.press('ArrowDown');
  await waitUntil('Down to move the active option', async () =>
    (await field.getAttribute('aria-activedescendant')) !== first);
  assert.equal(await pointed(), await list.getByRole('option').nth(1).getAttribute('id'));
}

test('Up and Down in a field are announced through the option it points at', async () => {
  await page.keyboard.press('Control+k');
  const bar = page.getByPlaceholder('Type a command...');
  await waitUntil('the command bar field to take the focus', () => hasFocus(bar));
  await assertAnnounced(bar, page.getByRole('listbox', { name: 'Command Bar' }));
  await page.keyboard.press('Escape');

  const input = messageBox(channel);
  await waitUntil('the message box to take the focus', () => hasFocus(input));
  await page.keyboard.type('/j');
  await assertAnnounced(input, page.getByRole('listbox', { name: 'Slash commands' }));
  await page.keyboard.press('Escape');
  await input.fill('');

  await page.keyboard.press('Control+l');
  const search = page.getByRole('textbox', { name: 'Search channels' });
  await waitUntil('the search field to take the focus', () => hasFocus(search));
  await page.keyboard.type(channel.slice(1));
  const channels = page.getByRole('listbox', { name: 'Channels' });
  await waitUntil('both channels to be listed', async () => (await channels.getByRole('option').count()) === 2);
  await assertAnnounced(search, channels);
  await commandBar(page, 'Close channel list');
});

test('separators, the member list and the side panels have their names', async () => {
  await conversationRow(page, channel).click();
  const separator = page.getByRole('log', { name: 'Messages' }).getByRole('separator').first();
  const [name, text] = await separator.evaluate((element) => [element.getAttribute('aria-label'), element.textContent.trim()]);
  assert.ok(text !== '' && name === text, `the separator "${text}" is named "${name}"`);
  await page.getByRole('region', { name: 'Users' }).getByRole('group', { name: 'User list' }).waitFor();
  await page.getByRole('complementary', { name: 'Server list' }).waitFor();
  await page.getByRole('complementary', { name: 'Channel members' }).waitFor();
});

// The colours the theme fixes fall short of the contrast axe asks for in a
// few places of the light theme, each let through for one kind of element
// and one exact pair of text and background colours, and nothing else: a
// mention of the own nickname (white on the primary colour at half
// strength, 2.39:1), the chosen option of a choice group and the selected
// entry of a list (the primary colour on the accent, 3.59:1), and the
// destructive entries of a menu and destructive text buttons of a dialog
// (the destructive colour on the popover colour, 4.46:1).
const fixedColours = [
  { theme: 'light', where: '[data-mention]', fg: '#ffffff', bg: '#7fb1aa' },
  { theme: 'light', where: '[role="radio"][aria-checked="true"]', fg: '#147564', bg: '#cccfdb' },
  { theme: 'light', where: '[role="option"][aria-selected="true"]', fg: '#147564', bg: '#cccfdb' },
  { theme: 'light', where: '[role="menuitem"].text-destructive', fg: '#d20f39', bg: '#e6e9ef' },
  { theme: 'light', where: '[role="dialog"] button.text-destructive', fg: '#d20f39', bg: '#e6e9ef' },
];

/** The serious and critical findings of axe on the page as it is, less the fixed colours. */
async function scan(screen, theme) {
  // The pointer rests on the title, which has no hover style.
  await page.mouse.move(page.viewportSize().width / 2, 12);
  await page.addScriptTag({ path: path.join(sourceDir, 'web/node_modules/axe-core/axe.min.js') });
  const findings = await page.evaluate(async ({ allowed, theme }) => {
    const fixed = (node) => {
      const element = document.querySelector(node.target.join(' '));
      const { fgColor, bgColor } = node.any[0]?.data ?? {};
      return allowed.some((entry) =>
        entry.theme === theme && element?.closest(entry.where) && fgColor === entry.fg && bgColor === entry.bg);
    };
    const { violations } = await window.axe.run(document, { resultTypes: ['violations'] });
    const found = [];
    for (const rule of violations) {
      if (rule.impact !== 'serious' && rule.impact !== 'critical') continue;
      for (const node of rule.nodes) {
        if (rule.id === 'color-contrast' && fixed(node)) continue;
        const colours = rule.id === 'color-contrast' ? ` ${JSON.stringify(node.any[0]?.data)}` : '';
        found.push(`${rule.id} (${rule.impact}) at ${node.target.join(' ')}: ${node.html.slice(0, 160)}${colours}`);
      }
    }
    return found;
  }, { allowed: fixedColours, theme });
  return findings.map((finding) => `${screen} (${theme} theme): ${finding}`);
}

/** What axe finds on the main screens, dialogs and menus in `theme`. */
async function scanScreens(theme) {
  await useTheme(page, theme);
  const findings = [];
  const escape = async (gone) => {
    await page.keyboard.press('Escape');
    await gone.waitFor({ state: 'hidden' });
  };

  await conversationRow(page, channel).click();
  await members().locator(`[data-nick="${peer.nick}"]`).waitFor();
  findings.push(...(await scan('a channel', theme)));

  await members().locator(`[data-nick="${peer.nick}"]`).click();
  const menu = page.getByRole('menu');
  await menu.getByRole('menuitem', { name: 'Whois' }).waitFor();
  findings.push(...(await scan('the member menu', theme)));
  await escape(menu);

  await page.getByRole('button', { name: 'Leave channel' }).click();
  const leave = page.getByRole('dialog', { name: `Leave ${channel}?` });
  await leave.getByRole('button', { name: 'Leave', exact: true }).waitFor();
  findings.push(...(await scan('the Leave confirmation', theme)));
  await escape(leave);

  await members().locator(`[data-nick="${peer.nick}"]`).click();
  await page.getByRole('menuitem', { name: 'Kick…' }).click();
  const kick = page.getByRole('dialog', { name: `Kick ${peer.nick}` });
  await kick.getByRole('button', { name: 'Kick', exact: true }).waitFor();
  findings.push(...(await scan('the Kick prompt', theme)));
  await escape(kick);

  await page.getByRole('button', { name: 'Keys menu' }).click();
  await page.getByRole('menuitem', { name: 'Join channel…' }).waitFor();
  findings.push(...(await scan('the server menu', theme)));
  await page.getByRole('menuitem', { name: 'Join channel…' }).click();
  const join = page.getByRole('dialog', { name: 'Join channel' });
  await join.waitFor();
  findings.push(...(await scan('the Join dialog', theme)));
  await escape(join);

  await page.keyboard.press('Control+k');
  const bar = page.getByRole('listbox', { name: 'Command Bar' });
  await bar.waitFor();
  findings.push(...(await scan('the command bar', theme)));
  await escape(bar);

  for (const name of ['General', 'Servers', 'History']) {
    const settings = await settingsPage(page, name);
    findings.push(...(await scan(`the settings page ${name}`, theme)));
    await escape(settings);
  }

  await commandBar(page, 'Open channel list');
  await page.getByRole('listbox', { name: 'Channels' }).getByRole('option').first().waitFor();
  findings.push(...(await scan('the channel list', theme)));

  await commandBar(page, 'Open mentions');
  await page.getByRole('log', { name: 'Messages' }).getByText('the notes are at').waitFor();
  findings.push(...(await scan('the Mentions feed', theme)));

  await page.getByRole('button', { name: /^Keys/ }).first().click();
  await page.getByRole('textbox', { name: 'Message Keys' }).waitFor();
  findings.push(...(await scan('the server status', theme)));
  return findings;
}

// One case a theme: a scan of every screen is the slowest step of this file,
// and each theme runs under a hang limit of its own.
for (const theme of ['light', 'dark']) {
  test(`axe finds nothing serious on the main screens in the ${theme} theme but the fixed colours`, async () => {
    assert.deepEqual(await scanScreens(theme), []);
  });
}
