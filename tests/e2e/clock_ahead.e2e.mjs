// A server whose clock runs ahead of the user's: its lines are shown where
// the profile keeps them, live as after a reload from saved history. A
// channel asked to join while the page's polls wait, longer than the skew,
// as 3,000 lines of one second come to it; a private conversation clicked
// while its 3,000 lines come; and the user's answers to a question on a
// server that does not echo them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  connectSaved,
  conversationRow,
  holdPolls,
  messageTexts,
  openPage,
  profileWithServer,
  seeLine,
  testSession,
  waitUntil,
} from './support/harness.mjs';
import { askedJoin, serverTimeRegistration } from './support/scripted_steps.mjs';
import { assertSameRows, holdsSavedRun, newestAtBottom, savedCount, shownRows } from './support/saved_run.mjs';

const session = testSession();

const host = 'ahead.scripted.test';

/** Lines `from` to `to` of 3,000 said by `sender` to `target`, stamped within one second of the server's clock. */
const flood = (sender, target, from, to) =>
  Array.from(
    { length: to - from + 1 },
    (_, k) => `> @time={clock+${Math.floor((from + k) / 3)}} :${sender}!${sender}@${host} PRIVMSG ${target} :new ${from + k}`,
  );

const count = 3000;

/** A program whose profile saves `server` as "Scripted", with a page that has connected it. */
async function connected(server, prefix) {
  const vorn = session.program(prefix);
  await profileWithServer(vorn, { name: 'Scripted', host: '127.0.0.1', port: server.port, nickname: 'me' });
  const context = await session.browser.newContext();
  const url = await vorn.start();
  const page = await openPage(context, url);
  await connectSaved(page, 'Scripted');
  return { vorn, context, url, page };
}

// The newest saved lines a conversation opens with from saved history.
const savedPage = 1000;

/**
 * Opens `name` on a page loaded afresh, which shows its newest saved lines
 * alone, and checks that they are the newest of `live` (every row with its
 * time).
 */
async function asSavedHistoryShows({ context, url }, name, live) {
  const page = await openPage(context, url);
  await conversationRow(page, name).click();
  await seeLine(page, live.at(-1).replace(/^\d{2}:\d{2} /, ''));
  const saved = await shownRows(page);
  assert.equal(saved.length, Math.min(live.length, savedPage), `the rows ${name} shows from saved history`);
  assertSameRows(live.slice(-saved.length), saved, `${name} live against saved history`);
  assert.deepEqual(page.errors, []);
  await page.close();
}

test('with a server 1.5 s ahead, a channel asked to join while the polls wait longer opens with its 3,000 lines of one second as saved history shows them', async () => {
  const server = await session.scriptedServer([
    ...serverTimeRegistration(host),
    `> :bob!bob@${host} PRIVMSG me :hi`,
    'await-mark hold',
    // Answers the poll already at the program; the next one is held.
    `> :bob!bob@${host} PRIVMSG me :before the hold`,
    ...askedJoin(host, '#new'),
    'clock 1500',
    ...flood('bob', '#new', 0, count - 1),
    // Listed once the page has applied every line before it.
    `> :carol!carol@${host} PRIVMSG me :after them`,
    'await-mark done',
  ]);
  await server.during(async () => {
    const program = await connected(server, 'e2e-ahead-join');
    const { vorn, page } = program;
    await conversationRow(page, 'bob').click();
    await seeLine(page, 'hi');
    const polls = await holdPolls(page);
    server.mark('hold');
    await waitUntil('a held poll', () => polls.held.length > 0);
    const heldAt = Date.now();
    const input = page.getByRole('textbox', { name: 'Message bob' });
    await input.fill('/join #new');
    await input.press('Enter');
    await waitUntil('the lines saved', () => savedCount(vorn.profile, "buffer = '#new' AND text LIKE 'new %'") === count);
    // Held past the skew: the program's clock has passed the lines' second when the page hears of them.
    await new Promise((resolve) => setTimeout(resolve, Math.max(0, heldAt + 5000 - Date.now())));
    await polls.release();

    await page.getByRole('textbox', { name: 'Message #new' }).waitFor();
    await conversationRow(page, 'carol').waitFor();
    await newestAtBottom(page, `new ${count - 1}`);
    await holdsSavedRun(page, vorn.profile, '#new', 'new 0');
    await asSavedHistoryShows(program, '#new', await shownRows(page));
    assert.deepEqual(page.errors, []);
    await program.context.close();
  });
  server.mark('done');
  await server.finished();
});

test('with a server 30 s ahead, a private conversation clicked while its 3,000 lines come shows them as saved history does', async () => {
  // The lines past the first part come while the page's polls wait, fewer
  // than its subscription holds, so the page hears of them live.
  const part = 2200;
  const server = await session.scriptedServer([
    ...serverTimeRegistration(host),
    `> :bob!bob@${host} PRIVMSG me :hi`,
    'await-mark flood',
    'clock 30000',
    ...flood('carol', 'me', 0, part - 1),
    `> :dave!dave@${host} PRIVMSG me :the first part is sent`,
    'await-mark rest',
    ...flood('carol', 'me', part, count - 1),
    `> :erin!erin@${host} PRIVMSG me :after them`,
    'await-mark done',
  ]);
  await server.during(async () => {
    const program = await connected(server, 'e2e-ahead-private');
    const { vorn, page } = program;
    await conversationRow(page, 'bob').click();
    await seeLine(page, 'hi');
    server.mark('flood');
    await conversationRow(page, 'dave').waitFor();
    // The poll already at the program is answered by the first of the
    // rest, and the next one is held.
    const polls = await holdPolls(page);
    server.mark('rest');
    await waitUntil('a held poll', () => polls.held.length > 0);
    await waitUntil('the rest saved', () => savedCount(vorn.profile, "text = 'after them'") === 1);
    await conversationRow(page, 'carol').click();
    await page.getByRole('textbox', { name: 'Message carol' }).waitFor();
    await polls.release();

    await conversationRow(page, 'erin').waitFor();
    await newestAtBottom(page, `new ${count - 1}`);
    await holdsSavedRun(page, vorn.profile, 'carol', 'new 0');
    await asSavedHistoryShows(program, 'carol', await shownRows(page));
    assert.deepEqual(page.errors, []);
    await program.context.close();
  });
  server.mark('done');
  await server.finished();
});

test('with a server 30 s ahead that does not echo, the user\'s answers show below the question they answer, live and after a reload', async () => {
  const said = ['what is the plan?', 'answer 1', 'reply 1', 'answer 2', 'reply 2', 'answer 3'];
  const server = await session.scriptedServer([
    ...serverTimeRegistration(host),
    'clock 30000',
    `> @time={clock+0} :bob!bob@${host} PRIVMSG me :${said[0]}`,
    '< PRIVMSG bob :answer 1',
    'await-mark reply-1',
    'clock 30000',
    `> @time={clock+0} :bob!bob@${host} PRIVMSG me :reply 1`,
    '< PRIVMSG bob :answer 2',
    'await-mark reply-2',
    'clock 30000',
    `> @time={clock+0} :bob!bob@${host} PRIVMSG me :reply 2`,
    '< PRIVMSG bob :answer 3',
    'await-mark done',
  ]);
  await server.during(async () => {
    const program = await connected(server, 'e2e-ahead-answer');
    const { vorn, page } = program;
    await conversationRow(page, 'bob').click();
    await seeLine(page, said[0]);
    const input = page.getByRole('textbox', { name: 'Message bob' });
    for (let i = 1; i <= 3; ++i) {
      await input.fill(`answer ${i}`);
      await input.press('Enter');
      await seeLine(page, `answer ${i}`);
      // Saved before the server answers it, so its stored place is certain.
      await waitUntil(`answer ${i} saved`, () => savedCount(vorn.profile, `text = 'answer ${i}'`) === 1);
      if (i < 3) {
        server.mark(`reply-${i}`);
        await seeLine(page, `reply ${i}`);
      }
    }
    const live = (await messageTexts(page)).map((row) => row.replace(/\s+/g, ' ').trim());
    assert.deepEqual(
      live.map((row) => row.replace(/^\d{2}:\d{2} - (bob|me) /, '')),
      said,
      `the conversation with bob as shown live: ${live.join(' | ')}`,
    );
    await asSavedHistoryShows(program, 'bob', live);
    assert.deepEqual(page.errors, []);
    await program.context.close();
  });
  server.mark('done');
  await server.finished();
});
