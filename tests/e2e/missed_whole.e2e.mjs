// Every saved line the page did not receive comes to it: a conversation shows
// a run of its saved lines with none missing between two it shows, however
// the lines reached the program while the page was not following. A channel
// joined while the page's polls wait, never loaded before it is opened, and
// one joined so while 3,000 lines of one second come to it; a
// bouncer's playback of more than a page of history, part of it stored
// before the page's first subscription, with a private message sent during
// the connect and a replayed one among those first lines; and a conversation
// opened before Connect that gets more than a page before that subscription.
// What the view holds is read from the page, the saved lines from the
// profile.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  connectSaved,
  conversationRow,
  escape,
  holdFollowing,
  holdPolls,
  openPage,
  reloadedSentence,
  profileWithServer,
  recordNotices,
  seedProfile,
  seeLine,
  testSession,
  uniqueName,
  waitUntil,
} from './support/harness.mjs';
import { holdsSavedRun, newestAtBottom, savedCount } from './support/saved_run.mjs';
import { askedJoin, serverTimeRegistration } from './support/scripted_steps.mjs';

const session = testSession();

test('a channel the page never loaded opens with every saved line after the one it held', async () => {
  // Read here: the other cases run without the InspIRCd fixture, whose address this module reads.
  const { connectedPage, profileWithInspircd } = await import('./support/inspircd.mjs');
  const vorn = session.program('e2e-missed-unloaded');
  const home = `#${uniqueName('home')}`;
  const channel = `#${uniqueName('joined')}`;
  const nick = uniqueName('vorn');
  await profileWithInspircd(vorn, { name: 'Busy', nickname: nick, channels: [home] });
  const context = await session.browser.newContext();
  const page = await connectedPage(context, vorn, 'Busy');
  await conversationRow(page, home).click();
  const speaker = await session.peer('talk');
  await speaker.join(home);
  await speaker.join(channel);
  const crowd = [];
  for (let i = 0; i < 48; ++i) crowd.push(await session.peer('crowd'));
  await seeLine(page, new RegExp(`${speaker.nick} .*has joined ${escape(home)}`));

  const polls = await holdPolls(page);
  await speaker.say(home, 'before the hold');
  await waitUntil('a held poll', () => polls.held.length > 0);
  // Joined from the page while it hears nothing, so the page knows the
  // channel only from the snapshot of its next subscription.
  const input = page.getByRole('textbox', { name: `Message ${home}` });
  await input.fill(`/join ${channel}`);
  await input.press('Enter');
  await speaker.expect(new RegExp(`^:${nick}!\\S+ JOIN :?${escape(channel)}$`, 'i'), 'the program joining');
  const saved = (text) => savedCount(vorn.profile, `text = '${text}'`) === 1;
  await speaker.say(channel, 'the held line');
  await waitUntil('the held line saved', () => saved('the held line'));
  // Lines the log keeps only by their conversation's name, more than one
  // page of history and than the page's queue holds; each client sends no
  // more than the server takes from it at once.
  await Promise.all(
    crowd.map((peer, p) => {
      for (let i = 1; i <= 11; ++i) {
        peer.send(`JOIN ${channel}`);
        peer.send(`PART ${channel} :gone ${p}.${i}`);
      }
      return peer.sync();
    }),
  );
  await waitUntil('the joins and parts saved', () => savedCount(vorn.profile, `text LIKE '% has left ${channel} (gone %'`) === 48 * 11);
  await speaker.say(channel, 'the last line');
  await waitUntil('the last line saved', () => saved('the last line'));
  await polls.release();

  await page.getByText(reloadedSentence).waitFor();
  // Asked for from the conversation still shown, the channel is opened as
  // the join's answer would have opened it live.
  await page.getByRole('textbox', { name: `Message ${channel}` }).waitFor();
  await conversationRow(page, channel).click();
  await seeLine(page, 'the last line');
  await holdsSavedRun(page, vorn.profile, channel, 'the held line');
  assert.deepEqual(page.errors, []);
  await context.close();
});

const host = 'bnc.scripted.test';
const iso = (ms) => new Date(ms).toISOString();

/**
 * A bouncer's side of a registration as `me` with server time, welcoming at
 * `welcome`, and the join of #play.
 */
function bouncerOpening(welcome) {
  return [
    '< CAP LS 302',
    '< NICK me',
    '< USER me 0 * :me',
    `> :${host} CAP * LS :server-time`,
    '< CAP REQ :server-time',
    `> :${host} CAP me ACK :server-time`,
    '< CAP END',
    `> @time=${iso(welcome)} :${host} 001 me :Welcome to the scripted network me`,
    `> :${host} 376 me :End of /MOTD command.`,
    `> :me!me@${host} JOIN #play`,
    `> :${host} 353 me = #play :me bob dave`,
    `> :${host} 366 me #play :End of /NAMES list.`,
  ];
}

/** The playback's channel lines `from` to `to`, stamped before the welcome, so replayed. */
function playback(welcome, from, to) {
  const lines = [];
  for (let i = from; i <= to; ++i) {
    const sender = i % 2 ? 'bob' : 'dave';
    lines.push(`> @time=${iso(welcome - 3_600_000 + i * 1000)} :${sender}!${sender}@${host} PRIVMSG #play :play ${i}`);
  }
  return lines;
}

const playbackSaved = (profile) => savedCount(profile, "buffer = '#play' AND text LIKE 'play %'");

/**
 * Holds the page's first subscription after Connect until `ready`, then
 * lets it through and calls `subscribed` before the page has the answer;
 * `released` follows.
 */
async function holdFirstSubscription(page, what, ready, subscribed = () => {}) {
  let handled;
  const released = new Promise((resolve, reject) => (handled = { resolve, reject }));
  await holdFollowing(page, async (route) => {
    try {
      await waitUntil(what, ready);
      const response = await route.fetch();
      subscribed();
      await route.fulfill({ response });
      handled.resolve();
    } catch (failure) {
      handled.reject(failure);
    }
  });
  return { released };
}

/** The accessible name of a conversation's sidebar row: its marks. */
const rowLabel = async (page, name) => {
  const row = conversationRow(page, name);
  await row.waitFor();
  return row.evaluate((element) => element.getAttribute('aria-label') ?? element.textContent.trim());
};

test('lines stored before the first subscription are shown, listed, marked and notified as live ones', async (t) => {
  const welcome = Date.now();
  const server = await session.scriptedServer([
    ...bouncerOpening(welcome),
    ...playback(welcome, 1, 100),
    // Sent during the connect, after the welcome: not replayed.
    `> @time=${iso(welcome + 1000)} :alice!alice@${host} PRIVMSG me :are you there?`,
    ...playback(welcome, 101, 200),
    `> @time=${iso(welcome - 60_000)} :carol!carol@${host} PRIVMSG me :an old question`,
    ...playback(welcome, 201, 300),
    'await-mark rest',
    ...playback(welcome, 301, 1200),
    // A live one after the playback: the page asks for notifications one at
    // a time and in order, so once this one is asked for, so are the others.
    `> :erin!erin@${host} PRIVMSG me :still there?`,
    'await-mark done',
  ]);
  const vorn = session.program('e2e-missed-first');
  await profileWithServer(vorn, { name: 'Scripted', host: '127.0.0.1', port: server.port, nickname: 'me' });
  await server.during(async () => {
    const context = await session.browser.newContext();
    const notices = await recordNotices(context);
    const page = await openPage(context, await vorn.start());
    const held = await holdFirstSubscription(
      page,
      'the first 300 lines of the playback saved',
      () => playbackSaved(vorn.profile) === 300 && savedCount(vorn.profile, "buffer = 'carol'") === 1,
      () => server.mark('rest'),
    );
    await connectSaved(page, 'Scripted');
    await held.released;
    await waitUntil('the whole playback saved', () => playbackSaved(vorn.profile) === 1200);
    await conversationRow(page, '#play').click();
    // Its newest lines came after the first subscription, as events.
    await seeLine(page, 'play 1200');

    await t.test('both private conversations are listed and marked as live ones', async () => {
      assert.deepEqual([await rowLabel(page, 'alice'), await rowLabel(page, 'carol')], ['alice, mentioned', 'carol, mentioned']);
    });
    await t.test('the message sent during the connect is notified once, the replayed one not at all', async () => {
      await waitUntil('the live message notified', async () => (await notices(page)).includes('erin (Scripted)'));
      assert.deepEqual((await notices(page)).filter((title) => /^(alice|carol) /.test(title)), ['alice (Scripted)']);
    });
    await t.test('the channel holds every line of the playback', () =>
      holdsSavedRun(page, vorn.profile, '#play', 'play 1'));
    assert.deepEqual(page.errors, []);
    await context.close();
  });
  server.mark('done');
  await server.finished();
});

test('a conversation opened before Connect holds every saved line after more than a page came before the first subscription', async () => {
  const welcome = Date.now();
  const server = await session.scriptedServer([
    ...bouncerOpening(welcome),
    ...playback(welcome, 1, 1200),
    'await-mark done',
  ]);
  const vorn = session.program('e2e-missed-opened');
  const id = await profileWithServer(vorn, { name: 'Scripted', host: '127.0.0.1', port: server.port, nickname: 'me' });
  seedProfile(
    vorn.profile,
    [1, 2, 3].map((i) => [
      'INSERT INTO messages (server_id, buffer, sender, text, created_at) VALUES (?, ?, ?, ?, ?)',
      id, '#play', 'bob', `earlier ${i}`, Math.floor(welcome / 1000) - 86_400 + i,
    ]),
  );
  await server.during(async () => {
    const context = await session.browser.newContext();
    const page = await openPage(context, await vorn.start());
    // The saved server's first conversation opens with it.
    await page.getByRole('navigation', { name: 'Servers' }).getByRole('button', { name: 'Scripted', exact: true }).click();
    await seeLine(page, 'earlier 3');
    const held = await holdFirstSubscription(page, 'the playback saved', () => playbackSaved(vorn.profile) === 1200);
    await connectSaved(page, 'Scripted');
    await held.released;
    await seeLine(page, 'play 1200');
    await holdsSavedRun(page, vorn.profile, '#play', 'earlier 1');
    assert.deepEqual(page.errors, []);
    await context.close();
  });
  server.mark('done');
  await server.finished();
});

test('a channel asked to join while the polls wait opens with its 3,000 lines of one second in order, the newest at the bottom', async () => {
  const scripted = 'flood.scripted.test';
  const welcome = Date.now();
  // A whole second after the welcome, so that none of them counts as replayed.
  const second = Math.floor(welcome / 1000) * 1000 + 2000;
  const count = 3000;
  const server = await session.scriptedServer([
    ...serverTimeRegistration(scripted),
    `> :bob!bob@${scripted} PRIVMSG me :hi`,
    'await-mark hold',
    `> :bob!bob@${scripted} PRIVMSG me :before the hold`,
    ...askedJoin(scripted, '#new'),
    ...Array.from({ length: count }, (_, i) => `> @time=${iso(second + Math.floor(i / 3))} :bob!bob@${scripted} PRIVMSG #new :new ${i}`),
    // Listed once the page has applied every line before it.
    `> :carol!carol@${scripted} PRIVMSG me :after them`,
    'await-mark done',
  ]);
  const vorn = session.program('e2e-missed-join-flood');
  await profileWithServer(vorn, { name: 'Scripted', host: '127.0.0.1', port: server.port, nickname: 'me' });
  await server.during(async () => {
    const context = await session.browser.newContext();
    const page = await openPage(context, await vorn.start());
    await connectSaved(page, 'Scripted');
    await conversationRow(page, 'bob').click();
    await seeLine(page, 'hi');
    // What the page asks the program, but for its long polls.
    const asking = new Set();
    const command = (request) => {
      const name = new URL(request.url()).pathname.replace('/api/command/', '');
      return name === 'next_events' ? null : name;
    };
    page.on('request', (r) => command(r) && asking.add(r));
    for (const ended of ['requestfinished', 'requestfailed']) page.on(ended, (r) => asking.delete(r));

    const polls = await holdPolls(page);
    server.mark('hold');
    await waitUntil('a held poll', () => polls.held.length > 0);
    const input = page.getByRole('textbox', { name: 'Message bob' });
    await input.fill('/join #new');
    await input.press('Enter');
    await waitUntil('the lines saved', () => savedCount(vorn.profile, "buffer = '#new' AND text LIKE 'new %'") === count);
    await polls.release();

    // Asked for from the conversation still shown, the channel is opened as
    // its join's answer would have opened it live.
    await page.getByRole('textbox', { name: 'Message #new' }).waitFor();
    await conversationRow(page, 'carol').waitFor();
    // Every line is applied now.
    await newestAtBottom(page, `new ${count - 1}`, () => `; saved rows asked for: ${asking.size}`);
    await holdsSavedRun(page, vorn.profile, '#new', 'new 0');
    assert.deepEqual(page.errors, []);
    await context.close();
  });
  server.mark('done');
  await server.finished();
});
