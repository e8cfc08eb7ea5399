// A join the program applied before the page's first subscription reaches the
// page as it would have live: a server that ends its registration with an
// error (no MOTD) and then puts the user in a channel, connected while the
// page's first subscription waits until the join is done. Live, the join
// clears the error; handed over, it must not be left on screen.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  connectSaved,
  conversationRow,
  holdFollowing,
  openPage,
  plainRegistration,
  profileValue,
  profileWithServer,
  testSession,
  waitUntil,
} from './support/harness.mjs';

const session = testSession();

const host = 'nomotd.scripted.test';
const error = 'MOTD File is missing';

test('an error told before a join that both came before the first subscription leaves no toast', async () => {
  const server = await session.scriptedServer([
    // The registration ends with the error in place of the MOTD's end.
    ...plainRegistration(host, 'CHANTYPES=#').slice(0, -1),
    `> :${host} 422 me :${error}`,
    // The server's join list puts the user in a channel.
    `> :me!me@${host} JOIN #lobby`,
    `> :${host} 353 me = #lobby :me bob`,
    `> :${host} 366 me #lobby :End of /NAMES list.`,
    `> :bob!bob@${host} PRIVMSG #lobby :after the join`,
    'await-mark followed',
    `> :bob!bob@${host} PRIVMSG me :are you there?`,
    'await-mark done',
  ]);
  const vorn = session.program('e2e-missed-join');
  await profileWithServer(vorn, { name: 'Scripted', host: '127.0.0.1', port: server.port, nickname: 'me' });
  await server.during(async () => {
    const context = await session.browser.newContext();
    const page = await openPage(context, await vorn.start());
    let handedOver = null;
    let released;
    const subscribed = new Promise((resolve, reject) => (released = { resolve, reject }));
    await holdFollowing(page, async (route) => {
      try {
        // The line after the join is stored once the join was applied.
        await waitUntil('the line after the join saved', () =>
          profileValue(vorn.profile, "SELECT count(*) FROM messages WHERE text = 'after the join'") === '1');
        const response = await route.fetch();
        handedOver = await response.json();
        await route.fulfill({ response });
        released.resolve();
      } catch (failure) {
        released.reject(failure);
      }
    });
    await connectSaved(page, 'Scripted');
    await subscribed;
    // What the test is about: the error and the join both before the subscription.
    assert.deepEqual(handedOver.snapshot.state.joined, ['#lobby']);
    assert.ok(
      handedOver.missed.events.some(({ event }) => event.type === 'serverError' && event.text === error),
      'the error is handed over',
    );
    await conversationRow(page, '#lobby').waitFor();
    // A line that comes after the hand-over, live: once it shows, the page
    // has applied and told everything the subscription brought.
    server.mark('followed');
    await conversationRow(page, 'bob').waitFor();
    assert.deepEqual(await page.locator('[data-sonner-toast]').filter({ hasText: error }).allInnerTexts(), []);
    assert.deepEqual(page.errors, []);
    await context.close();
  });
  server.mark('done');
  await server.finished();
});
