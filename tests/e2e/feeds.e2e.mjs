// The mention and channel-monitor rules set in the settings' rule editors
// decide what the two feeds collect from lines a second client sends: live
// while a feed is open, and from the saved matches when it is opened again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  commandBar,
  conversationRow,
  messageTexts,
  nextCommand,
  seeLine,
  settingsPage,
  testSession,
  uniqueName,
} from './support/harness.mjs';
import { connectedPage, profileWithInspircd } from './support/inspircd.mjs';

const session = testSession();

async function save(page, dialog, command) {
  const saved = nextCommand(page, command);
  await dialog.getByRole('button', { name: 'Save', exact: true }).click();
  assert.equal((await saved).status(), 200);
  // Saving loads the rules again; unchanged, the button rests.
  await dialog.getByRole('button', { name: 'Save', exact: true }).and(page.locator('[disabled]')).waitFor();
}

// Opens a feed from the command bar and waits for its saved matches.
async function openFeed(page, label, command) {
  const loaded = nextCommand(page, command);
  await commandBar(page, label);
  assert.equal((await loaded).status(), 200);
}

function absent(texts, text) {
  assert.ok(!texts.some((t) => t.includes(text)), `"${text}" is not listed in:\n${texts.join('\n')}`);
}

test('mention and monitor rules feed the Mentions and Channel Monitor views', async () => {
  const vorn = session.program('e2e-feeds');
  const nick = uniqueName('vorn');
  const watched = `#${uniqueName('watched')}`;
  const quiet = `#${uniqueName('quiet')}`;
  await profileWithInspircd(vorn, { name: 'Feeds', nickname: nick, channels: [watched, quiet] });
  const context = await session.browser.newContext();
  const page = await connectedPage(context, vorn, 'Feeds');
  await conversationRow(page, quiet).waitFor();

  // A word that is a mention anywhere, and a monitor of one channel only.
  let dialog = await settingsPage(page, 'Mentions');
  await dialog.getByRole('button', { name: 'Add words' }).click();
  await dialog.getByRole('textbox', { name: 'Words' }).fill('deploy, go live');
  // A new word rule minds the letter case; this one does not.
  const anyCase = dialog.getByRole('switch', { name: 'Any letter case' }).nth(1);
  assert.equal(await anyCase.getAttribute('aria-checked'), 'false');
  await anyCase.click();
  await save(page, dialog, 'set_mention_rules');
  await dialog.getByRole('navigation', { name: 'Settings pages' }).getByRole('button', { name: 'Channel monitor' }).click();
  await dialog.locator('#include-channels').fill(watched);
  await dialog.locator('#exclude-channels').fill('*');
  await save(page, dialog, 'set_monitor_rules');
  assert.equal(await dialog.locator('#exclude-channels').inputValue(), '*');
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'hidden' });

  // Both feeds opened once, so they take live lines; the monitor stays on screen.
  await openFeed(page, 'Open mentions', 'list_mentions');
  await openFeed(page, 'Open channel monitor', 'list_monitored');

  const peer = await session.peer();
  await peer.join(watched);
  await peer.join(quiet);
  await peer.say(watched, 'time to deploy the release');
  await peer.say(watched, 'plain talk in the watched channel');
  await peer.say(quiet, 'plain talk in the quiet channel');
  await peer.say(quiet, `${nick}: a word with you`);

  await seeLine(page, 'time to deploy the release');
  await seeLine(page, 'plain talk in the watched channel');
  await peer.say(watched, 'a last line to wait for');
  await seeLine(page, 'a last line to wait for');
  let texts = await messageTexts(page);
  absent(texts, 'plain talk in the quiet channel');
  absent(texts, 'a word with you');

  // The Mentions view lists the saved matches of both channels, then
  // takes a live one.
  await openFeed(page, 'Open mentions', 'list_mentions');
  await seeLine(page, 'time to deploy the release');
  await seeLine(page, `${nick}: a word with you`);
  await peer.say(quiet, 'shall we GO LIVE today');
  await seeLine(page, 'shall we GO LIVE today');
  texts = await messageTexts(page);
  absent(texts, 'plain talk in the watched channel');
  absent(texts, 'plain talk in the quiet channel');
  assert.equal(texts.filter((t) => t.includes('time to deploy the release')).length, 1, texts.join('\n'));

  // Opened again, the monitor lists what it saved, in order.
  await openFeed(page, 'Open channel monitor', 'list_monitored');
  await seeLine(page, 'a last line to wait for');
  texts = await messageTexts(page);
  const order = ['time to deploy the release', 'plain talk in the watched channel', 'a last line to wait for']
    .map((line) => texts.findIndex((t) => t.includes(line)));
  assert.deepEqual([...order].sort((a, b) => a - b), order, texts.join('\n'));
  absent(texts, 'shall we GO LIVE today');
  assert.deepEqual(page.errors, []);
  await context.close();
});
