// A view that falls behind: the page stops polling while more events arrive
// than its queue holds, so the program tells it to start over; it
// subscribes again, reloads saved history and says so, and a line it missed
// that mentions the user marks its conversation as a live one would.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  conversationRow,
  seeLine,
  profileValue,
  testSession,
  uniqueName,
  waitUntil,
} from './support/harness.mjs';
import { connectedPage, profileWithInspircd } from './support/inspircd.mjs';

const session = testSession();
const reloaded =
  'This view fell behind and was reloaded from saved history. Messages that were not saved are missing.';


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

  // From here the page's polls wait in the browser; the one already at the
  // program is answered by the first lines and the next is held.
  const held = [];
  let holding = true;
  await page.route('**/api/command/next_events', (route) => (holding ? held.push(route) : route.continue()));
  await Promise.all(
    crowd.map((peer, p) => {
      for (let i = 1; i <= 80; ++i) peer.send(`PRIVMSG ${nick} :flood ${p}.${i}`);
      return peer.sync();
    }),
  );
  await waitUntil('a held poll', () => held.length > 0);
  // The program stores each line before its view hears of it: once all are
  // saved, the held view's queue has overflowed.
  await waitUntil('the flood to be saved', () =>
    Number(profileValue(vorn.profile, "SELECT count(*) FROM messages WHERE text LIKE 'flood %'")) === 16 * 80);
  // A line the view never hears of live, as its queue has overflowed.
  await speaker.say(aside, `${nick}: are you still there?`);
  await waitUntil('the mention to be saved', () =>
    profileValue(vorn.profile, "SELECT count(*) FROM messages WHERE text LIKE '%are you still there?'") === '1');
  holding = false;
  for (const route of held.splice(0)) await route.continue();

  await page.getByText(reloaded).waitFor();
  await page.getByRole('navigation', { name: 'Servers' }).getByRole('button', { name: `${aside}, mentioned` }).waitFor();
  // The view follows the server again, and the flood is there from history.
  await speaker.say(channel, 'after the flood');
  await seeLine(page, 'after the flood');
  await conversationRow(page, crowd[15].nick).click();
  await seeLine(page, 'flood 15.80');
  assert.deepEqual(page.errors, []);
  await context.close();
});
