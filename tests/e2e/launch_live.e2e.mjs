// Starting on an empty profile, connecting a saved server on InspIRCd, and
// following it live while a second client joins, talks and leaves.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  conversationRow,
  messageTexts,
  seeLine,
  openPage,
  testSession,
  uniqueName,
} from './support/harness.mjs';
import { connectedPage, profileWithInspircd } from './support/inspircd.mjs';

const session = testSession();


const program = () => session.program('e2e-live');

test('an empty profile starts with its suggested server, not connected', async () => {
  const vorn = program();
  const context = await session.browser.newContext();
  const page = await openPage(context, await vorn.start());
  const servers = page.getByRole('navigation', { name: 'Servers' });
  await servers.locator('[data-server="OFTC"]').getByRole('button', { name: 'Expand OFTC' }).waitFor();
  await page.keyboard.press('Control+k');
  await page.getByRole('option').filter({ hasText: 'Connect to OFTC' }).waitFor();
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('a saved server connects and follows joins, messages, mentions and parts live', async () => {
  const vorn = program();
  const channel = `#${uniqueName('live')}`;
  const other = `#${uniqueName('side')}`;
  const nick = uniqueName('vorn');
  await profileWithInspircd(vorn, { name: 'Local InspIRCd', nickname: nick, channels: [channel, other] });
  const context = await session.browser.newContext();
  const page = await connectedPage(context, vorn, 'Local InspIRCd');
  await conversationRow(page, channel).click();
  await page.getByRole('textbox', { name: `Message ${channel}` }).waitFor();

  const peer = await session.peer();
  await peer.join(channel);
  await peer.join(other);
  await seeLine(page, new RegExp(`${peer.nick} \\(.*\\) has joined ${channel}$`));

  await peer.say(channel, 'hello from the other side');
  await seeLine(page, 'hello from the other side');

  // Elsewhere: unread, then mentioned once the own nickname is said.
  await peer.say(other, 'nobody here');
  await conversationRow(page, `${other}, unread`).waitFor();
  await peer.say(other, `${nick}: are you there?`);
  await conversationRow(page, `${other}, mentioned`).waitFor();
  await conversationRow(page, channel).filter({ hasNotText: 'unread' }).waitFor();

  peer.send(`PART ${channel} :bye`);
  await peer.sync();
  await seeLine(page, `${peer.nick} has left ${channel} (bye)`);

  // Opening the other conversation clears its flag and shows both lines.
  await conversationRow(page, `${other}, mentioned`).click();
  await conversationRow(page, other).waitFor();
  const texts = await messageTexts(page);
  assert.ok(texts.some((t) => t.includes('nobody here')), texts.join('\n'));
  assert.ok(texts.some((t) => t.includes(`${nick}: are you there?`)), texts.join('\n'));
  assert.deepEqual(page.errors, []);
  await context.close();
});
