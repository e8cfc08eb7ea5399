// The panels around a channel on InspIRCd, checked against what the server
// itself says: the member list ranked from a real NAMES reply, and the
// channel settings dialog changing the key, the limit, the topic and the ban
// list. vorn makes the channel, so it is its operator; a raw client is the
// other member. The cases run in order on one session.
import { before, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  conversationRow,
  escape,
  testSession,
  uniqueName,
  waitUntil,
} from './support/harness.mjs';
import { connectedPage, profileWithInspircd } from './support/inspircd.mjs';

const channel = `#${uniqueName('modes')}`;
const nick = uniqueName('vorn');
const session = testSession();
let page;
let peer;

const users = () => page.getByRole('region', { name: 'Users' });

before(async () => {
  const vorn = session.program('e2e-channel');
  await profileWithInspircd(vorn, { name: 'Local InspIRCd', nickname: nick, channels: [channel] });
  const context = await (await session.launch()).newContext();
  page = await connectedPage(context, vorn, 'Local InspIRCd');
  await conversationRow(page, channel).click();
  // The channel is vorn's own before anyone else comes in.
  await users().locator(`[data-nick="${nick}"]`).filter({ hasText: '@' }).waitFor();
  peer = await session.peer();
  await peer.join(channel);
  await users().locator(`[data-nick="${peer.nick}"]`).waitFor();
});

/** The member list as [prefix, nickname] pairs, top to bottom. */
function memberRows() {
  return users()
    .locator('[data-nick]')
    .evaluateAll((rows) => rows.map((row) => [row.firstElementChild.textContent.trim(), row.dataset.nick]));
}

/** Waits until vorn has sent a line matching `pattern`, as the other member received it. */
function received(pattern, what, from) {
  return peer.expect(new RegExp(`^:${escape(nick)}!\\S+ ${pattern}`), what, from);
}

/** The channel's modes as the server reports them to a member (RPL_CHANNELMODEIS). */
async function serverModes() {
  const mark = peer.lines.length;
  peer.send(`MODE ${channel}`);
  const line = await peer.expect(new RegExp(`^\\S+ 324 ${peer.nick} ${escape(channel)} `, 'i'), 'the channel modes', mark);
  const [letters, ...values] = line
    .split(' ')
    .slice(4)
    .map((word) => word.replace(/^:/, ''));
  const modes = { letters: letters.replace(/^\+/, '') };
  for (const letter of modes.letters) {
    if ('kl'.includes(letter)) modes[letter] = values.shift();
  }
  return modes;
}

/** The masks on the channel's ban list as the server reports it. */
async function serverBans() {
  const mark = peer.lines.length;
  peer.send(`MODE ${channel} +b`);
  await peer.expect(new RegExp(`^\\S+ 368 ${peer.nick} ${escape(channel)} `, 'i'), 'the end of the ban list', mark);
  return peer.lines
    .slice(mark)
    .filter((line) => / 367 /.test(line))
    .map((line) => line.split(' ')[4])
    .sort();
}

/**
 * Sets the topic as the other member. The server turns away a change that
 * comes too soon after the last one ("Retry topic change later"), so it is
 * sent again until the server passes it on.
 */
async function peerSetsTopic(text) {
  const passed = new RegExp(`^:${escape(peer.nick)}!\\S+ TOPIC ${escape(channel)} :`, 'i');
  await waitUntil('the server to take the topic', async () => {
    const mark = peer.lines.length;
    peer.send(`TOPIC ${channel} :${text}`);
    await peer.sync();
    return peer.lines.slice(mark).some((line) => passed.test(line));
  });
}

/** The channel's mode letters as the window's title shows them. */
async function shownModes() {
  const title = (await page.locator('h1').textContent()) ?? '';
  return title.match(/ - \+(\S+)$/)?.[1] ?? '';
}

async function openSettings() {
  await page.getByRole('button', { name: 'Channel modes' }).click();
  const dialog = page.getByRole('dialog', { name: 'Channel modes' });
  await dialog.waitFor();
  return dialog;
}

test('the channel settings dialog sets and clears the key and the user limit', async () => {
  const dialog = await openSettings();
  const key = dialog.getByRole('textbox', { name: 'Key (+k)' });
  const limit = dialog.getByRole('spinbutton', { name: 'User limit (+l)' });
  let mark = peer.lines.length;
  await key.fill('sesame');
  await limit.fill('12');
  await dialog.getByRole('button', { name: 'Apply' }).click();
  await received(`MODE ${escape(channel)} \\+`, 'the new modes', mark);
  await waitUntil('the key and the limit on the server', async () => {
    const modes = await serverModes();
    return modes.k === 'sesame' && modes.l === '12';
  });
  // Applied: the window shows the server's new modes, and nothing is left to
  // apply until the next edit. Until the server's answer has reached the
  // window, the form takes it for a change made elsewhere and fills it in,
  // so the next edit waits for it as a user would.
  await waitUntil('the window to show the key and the limit', async () => {
    const letters = await shownModes();
    return letters.includes('k') && letters.includes('l');
  });
  await dialog.getByRole('button', { name: 'Apply' }).and(page.locator(':disabled')).waitFor();

  mark = peer.lines.length;
  await key.fill('');
  await limit.fill('');
  await dialog.getByRole('button', { name: 'Apply' }).click();
  await received(`MODE ${escape(channel)} -`, 'the removed modes', mark);
  await waitUntil('neither key nor limit on the server', async () => {
    const modes = await serverModes();
    return !modes.letters.includes('k') && !modes.letters.includes('l');
  });
  await waitUntil('the window to show neither key nor limit', async () => {
    const letters = await shownModes();
    return !letters.includes('k') && !letters.includes('l');
  });
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'hidden' });
});

test('the topic changes from the channel settings and from the other member', async () => {
  const topicBar = page.locator('[data-topic]');
  const dialog = await openSettings();
  const topic = dialog.getByRole('textbox', { name: 'Topic' });
  const mark = peer.lines.length;
  await topic.fill('set in the channel settings');
  await dialog.getByRole('button', { name: 'Apply' }).click();
  await received(`TOPIC ${escape(channel)} :set in the channel settings$`, 'the topic', mark);
  await topicBar.filter({ hasText: 'set in the channel settings' }).waitFor();

  // Anyone may set the topic once the flag is off; while the dialog is open,
  // a topic set by someone else shows in the bar and in the untouched field.
  const flagged = peer.lines.length;
  await dialog.getByRole('checkbox', { name: 'Only operators set the topic (+t)' }).uncheck();
  await dialog.getByRole('button', { name: 'Apply' }).click();
  await received(`MODE ${escape(channel)} :?-t$`, 'the lifted flag', flagged);
  assert.ok(!(await serverModes()).letters.includes('t'));
  await peerSetsTopic('set by the other member');
  await topicBar.filter({ hasText: 'set by the other member' }).waitFor();
  await waitUntil('the field to follow the topic', async () => (await topic.inputValue()) === 'set by the other member');
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'hidden' });
});

test('the channel settings dialog shows, adds and removes bans', async () => {
  // The other member, made an operator, sets a ban while the list is open:
  // it shows with who set it.
  let mark = peer.lines.length;
  await users().locator(`[data-nick="${peer.nick}"]`).click();
  await page.getByRole('menuitem', { name: /^Give op/ }).click();
  await received(`MODE ${escape(channel)} \\+o :?${peer.nick}$`, 'the op', mark);
  const dialog = await openSettings();
  const bans = dialog.locator('[data-mode-list="b"]');
  await bans.getByRole('heading', { name: 'Bans - 0' }).waitFor();
  peer.send(`MODE ${channel} +b first!*@*`);
  await peer.sync();
  await bans.getByRole('heading', { name: 'Bans - 1' }).waitFor();
  await bans.locator('div').filter({ hasText: 'first!*@*' }).filter({ hasText: peer.nick }).first().waitFor();

  mark = peer.lines.length;
  await bans.getByRole('textbox', { name: 'Add to Bans' }).fill('second!*@*');
  await bans.getByRole('button', { name: 'Add', exact: true }).click();
  await received(`MODE ${escape(channel)} \\+b :?second!\\*@\\*$`, 'the new ban', mark);
  await bans.getByRole('heading', { name: 'Bans - 2' }).waitFor();
  assert.deepEqual(await serverBans(), ['first!*@*', 'second!*@*']);

  mark = peer.lines.length;
  await bans.getByRole('button', { name: 'Remove first!*@*' }).click();
  await received(`MODE ${escape(channel)} -b :?first!\\*@\\*$`, 'the lifted ban', mark);
  await bans.getByRole('heading', { name: 'Bans - 1' }).waitFor();
  await bans.getByRole('button', { name: 'Remove first!*@*' }).waitFor({ state: 'detached' });
  assert.deepEqual(await serverBans(), ['second!*@*']);
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'hidden' });
});

test('the member list ranks the members of a real NAMES reply and follows mode changes', async () => {
  // The first to join a channel is its operator; it gives op and voice to
  // one member (sent as "@+" by multi-prefix) and voice to another, before
  // vorn joins and reads them from the server's NAMES reply.
  const ranked = `#${uniqueName('ranks')}`;
  const both = await session.peer('rankb');
  const voiced = await session.peer('rankv');
  await peer.join(ranked);
  await both.join(ranked);
  await voiced.join(ranked);
  peer.send(`MODE ${ranked} +ovv ${both.nick} ${both.nick} ${voiced.nick}`);
  await peer.sync();

  const input = page.getByRole('textbox', { name: `Message ${channel}` });
  await input.fill(`/join ${ranked}`);
  await input.press('Enter');
  await page.getByRole('textbox', { name: `Message ${ranked}` }).waitFor();
  const expected = [
    ['@', peer.nick],
    ['@', both.nick],
    ['+', voiced.nick],
    ['', nick],
  ];
  await waitUntil('the ranked member list', async () => JSON.stringify(await memberRows()) === JSON.stringify(expected))
    .catch(async (failure) => {
      failure.message += `\nshown: ${JSON.stringify(await memberRows())}`;
      throw failure;
    });

  // Taking op leaves the voice the NAMES reply also gave.
  peer.send(`MODE ${ranked} -o ${both.nick}`);
  await peer.sync();
  await users().locator(`[data-nick="${both.nick}"]`).filter({ hasText: '+' }).waitFor();
  assert.deepEqual(await memberRows(), [
    ['@', peer.nick],
    ['+', both.nick],
    ['+', voiced.nick],
    ['', nick],
  ]);
  assert.deepEqual(page.errors, []);
});
