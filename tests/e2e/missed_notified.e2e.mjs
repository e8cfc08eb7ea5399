// A burst the page misses notifies as the same burst followed live: more
// than the program keeps of ordinary lines, every channel monitored (nothing
// saved), with private messages and mentions among the chat. Held, the page
// is handed the burst when it subscribes again; live, the same burst comes in
// runs the page's queue holds. Each way it asks for the same notifications of
// private messages and mentions, and says no message went unnotified.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  connectSaved,
  conversationRow,
  holdPolls,
  openPage,
  plainRegistration,
  profileValue,
  profileWithServer,
  recordNotices,
  reloadedSentence,
  testSession,
  waitUntil,
} from './support/harness.mjs';

const session = testSession();

const host = 'irc.scripted.test';
const channels = ['#c0', '#c1', '#c2', '#c3'];
// Runs of chat, each well within the page's queue of 1024 envelopes.
const runs = 21;
const runLength = 500;

/**
 * One run of the burst: channel chat with a private message and a mention
 * among it, closed by a private line the live half waits for.
 */
function run(phase, r) {
  const lines = [];
  for (let i = 0; i < runLength; ++i) {
    if (i === 100) lines.push(`> :friend${r}!f@${host} PRIVMSG me :hello ${phase} ${r}`);
    if (i === 300) lines.push(`> :carol!c@${host} PRIVMSG ${channels[r % 4]} :me: look ${phase} ${r}`);
    lines.push(`> :bob!b@${host} PRIVMSG ${channels[i % 4]} :chat ${phase} ${r}.${i}`);
  }
  lines.push(`> :pace!p@${host} PRIVMSG me :run ${phase} ${r}`);
  return lines;
}

const ending = (phase) => [`> :last!l@${host} PRIVMSG me :end ${phase}`];

const stored = (profile, text) => profileValue(profile, `SELECT count(*) FROM messages WHERE text = '${text}'`) === '1';

test('a missed burst of chat notifies every private message and mention as live', async () => {
  const liveRuns = [];
  for (let r = 0; r < runs; ++r) liveRuns.push(`await-mark live${r}`, ...run('live', r));
  const server = await session.scriptedServer([
    ...plainRegistration(host, 'CASEMAPPING=rfc1459 CHANTYPES=#'),
    ...['#home', ...channels].map((channel) => `> :me!me@${host} JOIN ${channel}`),
    'await-mark held',
    ...Array.from({ length: runs }, (_, r) => run('held', r)).flat(),
    ...ending('held'),
    ...liveRuns,
    ...ending('live'),
    'await-mark done',
  ]);
  const vorn = session.program('e2e-missed-notified');
  await profileWithServer(vorn, { name: 'Scripted', host: '127.0.0.1', port: server.port, nickname: 'me' });
  await server.during(async () => {
    const context = await session.browser.newContext();
    const notices = await recordNotices(context);
    const page = await openPage(context, await vorn.start());
    let subscriptions = 0;
    page.on('request', (request) => {
      if (request.url().endsWith('/subscribe_server')) subscriptions += 1;
    });
    await connectSaved(page, 'Scripted');
    // On screen is a conversation the burst leaves alone.
    await conversationRow(page, '#c3').waitFor();
    await conversationRow(page, '#home').click();
    /** The titles asked for from the `from`th on, once the one of `last` is among them. */
    const asked = async (from, what) => {
      await waitUntil(what, async () => (await notices(page)).slice(from).includes('last (Scripted)'));
      return (await notices(page)).slice(from);
    };

    const polls = await holdPolls(page);
    server.mark('held');
    await waitUntil('the held burst saved', () => stored(vorn.profile, 'end held'));
    await waitUntil('a held poll', () => polls.held.length > 0);
    await polls.release();
    await page.getByText(reloadedSentence).waitFor();
    const held = await asked(0, 'the held burst notified');

    const from = held.length;
    const before = subscriptions;
    for (let r = 0; r < runs; ++r) {
      server.mark(`live${r}`);
      await waitUntil(`live run ${r} notified`, async () =>
        (await notices(page)).slice(from).filter((title) => title === 'pace (Scripted)').length === r + 1);
    }
    const live = await asked(from, 'the live burst notified');
    assert.equal(subscriptions, before, 'the live burst made the page fall behind');

    assert.deepEqual(held, live);
    assert.equal(held.length, 3 * runs + 1);
    assert.equal(await page.getByText(/missed messages? (was|were) not notified\./).count(), 0);
    assert.deepEqual(page.errors, []);
    await context.close();
  });
  server.mark('done');
  await server.finished();
});
