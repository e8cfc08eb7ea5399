// Talking on InspIRCd from the interface, with a raw client as the other
// party that sees every line vorn sends: a server added in the settings and
// connected, messages and slash commands, the member menu's operator
// actions, and the channel finder. The cases run in order on one session.
import { before, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  connectSaved,
  conversationRow,
  escape,
  nextCommand,
  openPage,
  peerEnv,
  seeLine,
  settingsDialog,
  testSession,
  uniqueName,
  waitUntil,
} from './support/harness.mjs';

const irc = peerEnv('inspircd');
const channel = `#${uniqueName('talk')}`;
let nick = uniqueName('vorn');
const session = testSession();
let page;
let peer;

before(async () => {
  const vorn = session.program('e2e-commands');
  const context = await (await session.launch()).newContext();
  page = await openPage(context, await vorn.start());
  peer = await session.peer();
});

/**
 * Waits until the input is empty: a send that is still in flight keeps its
 * text there, and the input takes no new line until it has finished.
 */
function sendFinished(input) {
  return waitUntil('the last send to finish', async () => (await input.inputValue()) === '');
}

/** Types a line into the open conversation's input and sends it. */
async function type(buffer, text) {
  const input = page.getByRole('textbox', { name: `Message ${buffer}` });
  await sendFinished(input);
  await input.fill(text);
  await input.press('Enter');
}

/** Waits until the other party receives a line matching `pattern` from vorn. */
function received(pattern, what, from = 0) {
  return peer.expect(new RegExp(`^:${escape(nick)}!\\S+ ${pattern}`), what, from);
}

test('a server added in the settings connects to InspIRCd and joins its channel', async () => {
  const dialog = await settingsDialog(page);
  await dialog.getByRole('button', { name: 'Add server' }).first().click();
  await dialog.locator('#server-name').fill('Added');
  await dialog.locator('#server-host').fill(irc.INSPIRCD_HOST);
  await dialog.getByRole('spinbutton', { name: 'Port' }).fill(irc.INSPIRCD_PORT);
  await dialog.getByRole('switch', { name: 'TLS' }).click();
  await dialog.locator('#server-nick').fill(nick);
  await dialog.locator('#server-autojoin').fill(channel);
  const added = nextCommand(page, 'add_server');
  await dialog.getByRole('button', { name: 'Add server', exact: true }).last().click();
  assert.equal((await added).status(), 200);
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'hidden' });

  await connectSaved(page, 'Added');
  await conversationRow(page, channel).click();
  await page.getByRole('textbox', { name: `Message ${channel}` }).waitFor();
  await peer.join(channel);
  await page.getByRole('region', { name: 'Users' }).locator(`[data-nick="${peer.nick}"]`).waitFor();
});

test('messages, /me, /msg and /query reach the other party', async () => {
  const mark = peer.lines.length;
  await type(channel, 'hello from the interface');
  await received(`PRIVMSG ${escape(channel)} :hello from the interface$`, 'the message', mark);
  await seeLine(page, 'hello from the interface');

  await type(channel, '/me waves');
  await received(`PRIVMSG ${escape(channel)} :\x01ACTION waves\x01$`, 'the action', mark);
  await seeLine(page, `${nick} waves`);

  await peer.say(channel, 'and hello back');
  await seeLine(page, 'and hello back');

  await type(channel, `/msg ${peer.nick} just for you`);
  await received(`PRIVMSG ${peer.nick} :just for you$`, 'the private message', mark);
  // /msg opens the conversation with the other party.
  await page.getByRole('textbox', { name: `Message ${peer.nick}` }).waitFor();
  await conversationRow(page, channel).click();
  await type(channel, `/query ${peer.nick}`);
  await page.getByRole('textbox', { name: `Message ${peer.nick}` }).waitFor();
  await type(peer.nick, 'in the query now');
  await received(`PRIVMSG ${peer.nick} :in the query now$`, 'the query line', mark);
  await conversationRow(page, channel).click();
});

test('lines typed together are sent one by one after the split confirmation', async () => {
  const mark = peer.lines.length;
  const input = page.getByRole('textbox', { name: `Message ${channel}` });
  await sendFinished(input);
  await input.fill('first of three\nsecond of three\nthird of three');
  await input.press('Enter');
  await page.getByRole('dialog', { name: 'Send as 3 separate messages?' })
    .getByRole('button', { name: 'Send 3 messages' }).click();
  for (const which of ['first', 'second', 'third']) {
    await received(`PRIVMSG ${escape(channel)} :${which} of three$`, `the ${which} line`, mark);
  }
});

test('/whois shows the user, idle time, sign-on time and account of the other party', async () => {
  await peer.registerAccount(`pw-${uniqueName('')}`);
  // The reply as InspIRCd sends it, seen by the other party asking about
  // itself: ":srv 311 me nick user host * :real" and ":srv 317 me nick idle
  // signon :text".
  const mark = peer.lines.length;
  peer.send(`WHOIS ${peer.nick}`);
  await peer.expect(new RegExp(`^\\S+ 318 ${escape(peer.nick)} `), 'its own WHOIS', mark);
  const reply = (code) => peer.lines.slice(mark).find((l) => l.split(' ')[1] === code).split(' ');
  const [user, host] = reply('311').slice(4, 6);
  const signedOn = Number(reply('317')[5]);

  await type(channel, `/whois ${peer.nick}`);
  const dialog = page.getByRole('dialog', { name: peer.nick });
  await dialog.waitFor();
  await waitUntil('the end of the WHOIS', async () => !(await dialog.textContent()).includes('Waiting for the server'));
  const row = async (label) => {
    const term = dialog.locator('dt').filter({ hasText: new RegExp(`^${label}$`) });
    return term.locator('xpath=following-sibling::dd[1]').textContent();
  };
  assert.equal(await row('User'), `${user}@${host}`);
  assert.match(await row('Idle'), /^(\d+h )?(\d+m )?\d+s$/);
  // The local time of day on the 24-hour clock, as the message times show it.
  const clock = await page.evaluate((seconds) => {
    const at = new Date(seconds * 1000);
    return [at.getHours(), at.getMinutes(), at.getSeconds()].map((n) => String(n).padStart(2, '0')).join(':');
  }, signedOn);
  const shown = await row('Signed on');
  assert.ok(shown.includes(clock) && !/AM|PM/i.test(shown), `signed on at ${clock}, shown as ${shown}`);
  assert.equal(await row('Account'), peer.nick);
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'hidden' });
});

test('/topic changes the topic the topic bar shows', async () => {
  const mark = peer.lines.length;
  await type(channel, '/topic a topic set from vorn');
  await received(`TOPIC ${escape(channel)} :a topic set from vorn$`, 'the topic', mark);
  await page.getByText('a topic set from vorn', { exact: true }).first().waitFor();
});

test('the member menu gives and takes op, bans and kicks', async () => {
  const users = page.getByRole('region', { name: 'Users' });
  const row = users.locator(`[data-nick="${peer.nick}"]`);
  const menu = async (item) => {
    await row.click();
    await page.getByRole('menuitem', { name: item }).click();
  };
  let mark = peer.lines.length;
  await menu(/^Give op/);
  await received(`MODE ${escape(channel)} \\+o :?${peer.nick}$`, 'the op', mark);
  await row.filter({ hasText: '@' }).waitFor();
  mark = peer.lines.length;
  await menu(/^Take op/);
  await received(`MODE ${escape(channel)} -o :?${peer.nick}$`, 'the deop', mark);
  await row.filter({ hasNotText: '@' }).waitFor();

  mark = peer.lines.length;
  await menu(/^Ban /);
  await received(`MODE ${escape(channel)} \\+b :?\\S+$`, 'the ban', mark);
  mark = peer.lines.length;
  await menu(/^Kick…/);
  await page.getByRole('dialog', { name: `Kick ${peer.nick}` }).getByRole('button', { name: 'Kick' }).click();
  await received(`KICK ${escape(channel)} ${peer.nick}`, 'the kick', mark);
  await row.waitFor({ state: 'detached' });
});

test('/join, /part and /nick', async () => {
  const other = `#${uniqueName('more')}`;
  await peer.join(other);
  let mark = peer.lines.length;
  await type(channel, `/join ${other}`);
  await received(`JOIN :?${escape(other)}`, 'the join', mark);
  await page.getByRole('textbox', { name: `Message ${other}` }).waitFor();

  mark = peer.lines.length;
  const renamed = uniqueName('nick');
  await type(other, `/nick ${renamed}`);
  await received(`NICK :?${renamed}$`, 'the new nickname', mark);
  nick = renamed;

  mark = peer.lines.length;
  await type(other, `/part ${other}`);
  await received(`PART ${escape(other)}`, 'the part', mark);
});

test('the channel finder lists the server channels and joins one', async () => {
  const listed = `#${uniqueName('find')}`;
  await peer.join(listed);
  peer.send(`TOPIC ${listed} :come and find me`);
  await peer.sync();
  await conversationRow(page, channel).click();
  await page.keyboard.press('Control+l');
  await page.getByRole('textbox', { name: 'Search channels' }).fill(listed.slice(1));
  // The finder opens on every channel and answers the search a moment later,
  // drawing other channels in the same rows: a click taken before that answer
  // can be pressed on one channel and released on another.
  const entries = page.getByRole('listbox', { name: 'Channels' }).getByRole('option');
  await waitUntil('the finder to show only the channel searched for', async () => {
    const shown = await entries.allTextContents();
    return shown.length > 0 && shown.every((text) => text.includes(listed));
  });
  await entries.filter({ hasText: listed }).filter({ hasText: 'come and find me' }).click();
  await received(`JOIN :?${escape(listed)}`, 'the join from the finder');
  await conversationRow(page, listed).waitFor();
  assert.deepEqual(page.errors, []);
});
