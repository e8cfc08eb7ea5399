// A view that falls behind: the page stops polling while more events arrive
// than its queue holds, so the program tells it to start over; it
// subscribes again, reloads saved history and says so, and a line it missed
// that mentions the user marks its conversation as a live one would. The open
// conversation comes back whole, however many lines it missed, and a line
// that was not saved stays missing, as the sentence says.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  conversationRow,
  holdPolls,
  joinRowsMet,
  messageTexts,
  seeLine,
  profileValue,
  reloadedSentence,
  testSession,
  uniqueName,
  waitUntil,
} from './support/harness.mjs';
import { connectedPage, profileWithInspircd } from './support/inspircd.mjs';

const session = testSession();

test('a view that fell behind is reloaded from saved history and says so', async () => {
  const vorn = session.program('e2e-resync');
  const channel = `#${uniqueName('flood')}`;
  const aside = `#${uniqueName('aside')}`;
  const nick = uniqueName('vorn');
  await profileWithInspircd(vorn, { name: 'Busy', nickname: nick, channels: [channel, aside] });
  const context = await session.browser.newContext();
  const page = await connectedPage(context, vorn, 'Busy');
  await conversationRow(page, channel).click();

  // The server lets one client send about a hundred lines at once, so a
  // crowd of clients, each writing to vorn directly, makes more events than
  // a view's queue holds; one more speaks in the channel.
  const speaker = await session.peer('talk');
  await speaker.join(channel);
  await speaker.join(aside);
  await conversationRow(page, aside).waitFor();
  const crowd = [];
  for (let i = 0; i < 16; ++i) {
    crowd.push(await session.peer('crowd'));
  }
  await speaker.say(channel, 'before the flood');
  await seeLine(page, 'before the flood');

  const polls = await holdPolls(page);
  await Promise.all(
    crowd.map((peer, p) => {
      for (let i = 1; i <= 80; ++i) peer.send(`PRIVMSG ${nick} :flood ${p}.${i}`);
      return peer.sync();
    }),
  );
  await waitUntil('a held poll', () => polls.held.length > 0);
  // The program stores each line before its view hears of it: once all are
  // saved, the held view's queue has overflowed.
  await waitUntil('the flood to be saved', () =>
    Number(profileValue(vorn.profile, "SELECT count(*) FROM messages WHERE text LIKE 'flood %'")) === 16 * 80);
  // A line the view never hears of live, as its queue has overflowed.
  await speaker.say(aside, `${nick}: are you still there?`);
  await waitUntil('the mention to be saved', () =>
    profileValue(vorn.profile, "SELECT count(*) FROM messages WHERE text LIKE '%are you still there?'") === '1');
  await polls.release();

  await page.getByText(reloadedSentence).waitFor();
  await page.getByRole('navigation', { name: 'Servers' }).getByRole('button', { name: `${aside}, mentioned` }).waitFor();
  // The view follows the server again, and the flood is there from history.
  await speaker.say(channel, 'after the flood');
  await seeLine(page, 'after the flood');
  await conversationRow(page, crowd[15].nick).click();
  await seeLine(page, 'flood 15.80');
  assert.deepEqual(page.errors, []);
  await context.close();
});

/**
 * Scrolls the open conversation back until `text` is drawn; gives every row
 * met on the way, oldest first. The list draws a window that slides: rows
 * leave at the bottom as older ones come at the top, so the rows drawn after
 * a step are joined to those met before by a run of them.
 */
async function scrolledBackTo(page, text) {
  const log = page.getByRole('log', { name: 'Messages' });
  let met = await messageTexts(page);
  await waitUntil(`"${text}" drawn after scrolling back`, async () => {
    await log.evaluate((element) => {
      element.scrollTop = 0;
    });
    const rows = await messageTexts(page);
    met = joinRowsMet(met, rows);
    return rows.some((t) => t.includes(text));
  });
  return met;
}

test('the open conversation comes back whole after a resync, and unsaved lines stay missing', async () => {
  const vorn = session.program('e2e-resync-whole');
  const channel = `#${uniqueName('whole')}`;
  const nick = uniqueName('vorn');
  await profileWithInspircd(vorn, { name: 'Busy', nickname: nick, channels: [channel] });
  const context = await session.browser.newContext();
  const page = await connectedPage(context, vorn, 'Busy');
  await conversationRow(page, channel).click();
  const speaker = await session.peer('talk');
  await speaker.join(channel);
  const crowd = [];
  for (let i = 0; i < 16; ++i) {
    const peer = await session.peer('crowd');
    await peer.join(channel);
    crowd.push(peer);
  }
  await speaker.say(channel, 'before the hold');
  await seeLine(page, 'before the hold');

  const polls = await holdPolls(page);
  const setSaving = (on) => execFileSync('sqlite3', [vorn.profile, `UPDATE history_settings SET enabled=${on ? 1 : 0}`]);
  const saved = (text) => profileValue(vorn.profile, `SELECT count(*) FROM messages WHERE text = '${text}'`) === '1';
  // The chat line is followed by more lines than one page of history holds.
  await speaker.say(channel, 'the chat line');
  await waitUntil('the chat line saved', () => saved('the chat line'));
  await Promise.all(
    crowd.map((peer, p) => {
      for (let i = 1; i <= 80; ++i) peer.send(`PRIVMSG ${channel} :flood ${p}.${i}`);
      return peer.sync();
    }),
  );
  await waitUntil('a held poll', () => polls.held.length > 0);
  await waitUntil('the flood saved', () =>
    Number(profileValue(vorn.profile, "SELECT count(*) FROM messages WHERE text LIKE 'flood %'")) === 16 * 80);
  // A private line while saving is off, in a conversation closed meanwhile:
  // its reopening says the program has taken it.
  const serverId = profileValue(vorn.profile, "SELECT id FROM servers WHERE name = 'Busy'");
  const closed = () => profileValue(vorn.profile, "SELECT value FROM settings WHERE name = 'closed_buffers'");
  execFileSync('sqlite3', [
    vorn.profile,
    `INSERT INTO settings (name, value) VALUES ('closed_buffers', '{"${serverId}":["${speaker.nick.toLowerCase()}"]}') ` +
      'ON CONFLICT (name) DO UPDATE SET value = excluded.value',
  ]);
  setSaving(false);
  await speaker.say(nick, 'said while saving was off');
  await waitUntil('the unsaved line taken', () => !closed().includes(speaker.nick.toLowerCase()));
  setSaving(true);
  await speaker.say(channel, 'saving again');
  await waitUntil('the last line saved', () => saved('saving again'));
  await polls.release();

  await page.getByText(reloadedSentence).waitFor();
  await speaker.say(channel, 'after the hold');
  await seeLine(page, 'after the hold');
  const drawn = await scrolledBackTo(page, 'the chat line');
  const ours = /(before the hold|the chat line|flood \d+\.\d+|saving again|after the hold)$/;
  const shown = drawn.flatMap((row) => row.match(ours)?.slice(1, 2) ?? []);
  const stored = profileValue(
    vorn.profile,
    "SELECT text FROM messages WHERE sender <> '*' AND text NOT LIKE '%has joined%' ORDER BY id",
  )
    .split('\n')
    .filter((text) => ours.test(text));
  assert.deepEqual(shown, stored);
  assert.equal(stored.length, 16 * 80 + 4);
  // The unsaved line lists its conversation again, but is missing from it,
  // as the sentence says.
  await conversationRow(page, speaker.nick).click();
  await page.getByRole('log', { name: 'Messages' }).waitFor();
  assert.equal((await messageTexts(page)).some((t) => t.includes('said while saving was off')), false);
  assert.deepEqual(page.errors, []);
  await context.close();
});
