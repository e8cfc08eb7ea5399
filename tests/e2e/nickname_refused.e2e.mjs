// A nickname the server refuses right after the capability negotiation, as a
// server that reserves registered nicknames does: connected as a user does
// (the connect dialog, then the page follows the server), the refusal is told
// once whether the program published it before the page subscribed or after,
// and backup nicknames are still tried before anything is told. Told with the
// sentence of a view that fell behind, each keeps a line of its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  connectSaved,
  conversationRow,
  disconnectFromMenu,
  holdFollowing,
  holdPolls,
  openPage,
  profileValue,
  profileWithServer,
  reloadedSentence,
  testSession,
  waitUntil,
} from './support/harness.mjs';

const session = testSession();

const host = 'reserved.scripted.test';
const sentence = 'newbie: That nickname is already in use.';
const refusal = `> :${host} 433 * newbie :Nickname is reserved by a different account`;

const negotiation = [
  '< CAP LS 302',
  '< NICK newbie',
  '< USER newbie 0 * :newbie',
  `> :${host} CAP * LS :unknown-cap`,
  '< CAP END',
];

/**
 * A page that counts every toast that ever shows the refusal, so that one
 * shown, dismissed and shown again counts twice.
 */
async function countingPage(context, address) {
  await context.addInitScript((text) => {
    const seen = new WeakSet();
    window.refusalToasts = 0;
    new MutationObserver(() => {
      for (const toast of document.querySelectorAll('[data-sonner-toast]')) {
        if (!seen.has(toast) && toast.textContent.includes(text)) {
          seen.add(toast);
          window.refusalToasts += 1;
        }
      }
    }).observe(document, { childList: true, subtree: true, characterData: true });
  }, sentence);
  return openPage(context, address);
}

const refusalToasts = (page) => page.evaluate(() => window.refusalToasts);

/** Waits for the envelope of `type` on the test's own subscription. */
async function published(vorn, subscription, type) {
  for (;;) {
    const next = await vorn.command('next_events', { subscription });
    assert.equal(next.type, 'events');
    if (next.events.some((envelope) => envelope.event.type === type)) return;
  }
}

// The test's own subscription must exist before the refusal, so that it sees
// the event whatever a snapshot holds: the server refuses only on the test's
// mark.
const orders = {
  async 'before the page subscribes'(vorn, server, id, route) {
    const own = await vorn.command('subscribe_server', { id });
    server.mark('refuse');
    await published(vorn, own.subscription, 'nicknameFailed');
    await vorn.command('unsubscribe', { subscription: own.subscription });
    await route.continue();
  },
  async 'after the page subscribed'(vorn, server, id, route) {
    const response = await route.fetch();
    server.mark('refuse');
    await route.fulfill({ response });
  },
};

for (const [order, release] of Object.entries(orders)) {
  test(`a nickname refused ${order} is told once`, async () => {
    const server = await session.scriptedServer([
      ...negotiation,
      'await-mark refuse',
      refusal,
      'expect-close',
    ]);
    const vorn = session.program('e2e-nickname-refused');
    const id = await profileWithServer(vorn, { name: 'Scripted', host: '127.0.0.1', port: server.port, nickname: 'newbie' });
    await server.during(async () => {
      const context = await session.browser.newContext();
      const page = await countingPage(context, await vorn.start());
      await holdFollowing(page, (route) => release(vorn, server, id, route));
      await connectSaved(page, 'Scripted');
      // The registration's time-out ends a connection whose refusal was lost;
      // waiting for either fails at once with what the page told instead.
      const told = page.locator('[data-sonner-toast]').filter({
        hasText: /That nickname is already in use\.|Server registration timed out/,
      });
      await told.first().waitFor();
      assert.deepEqual(await told.allInnerTexts().then((texts) => texts.map((t) => t.replace(/\s+/g, ' '))), [
        `Scripted ${sentence}`,
      ]);
      await disconnectFromMenu(page, 'Scripted');
      assert.equal(await refusalToasts(page), 1);
      assert.deepEqual(page.errors, []);
      await context.close();
    });
    await server.finished();
  });
}

test('backup nicknames are tried before a refusal is told', async () => {
  const server = await session.scriptedServer([
    ...negotiation,
    refusal,
    '< NICK newbie_',
    `> :${host} 001 newbie_ :Welcome to the scripted network newbie_`,
    `> :${host} 376 newbie_ :End of /MOTD command.`,
    `> :bob!bob@${host} PRIVMSG newbie_ :welcome back`,
    '<~ QUIT( .*)?',
  ]);
  const vorn = session.program('e2e-nickname-backup');
  await profileWithServer(vorn, {
    name: 'Scripted', host: '127.0.0.1', port: server.port, nickname: 'newbie',
    details: { altNicknames: ['newbie_'] },
  });
  await server.during(async () => {
    const context = await session.browser.newContext();
    const page = await countingPage(context, await vorn.start());
    await connectSaved(page, 'Scripted');
    await conversationRow(page, 'bob').waitFor();
    await disconnectFromMenu(page, 'Scripted');
    assert.equal(await refusalToasts(page), 0);
    assert.deepEqual(page.errors, []);
    await context.close();
  });
  await server.finished();
});

test('a nickname refused while the view fell behind is told on a line of its own above the reload’s sentence', async () => {
  // The server's notices before the welcome, more than the page's queue holds
  // while its polls wait, then the refusal and one notice more.
  const notices = Array.from({ length: 1500 }, (_, i) => `> :${host} NOTICE * :*** looking up ${i}`);
  const server = await session.scriptedServer([
    ...negotiation,
    'await-mark flood',
    ...notices,
    refusal,
    `> :${host} NOTICE * :*** after the refusal`,
    'expect-close',
  ]);
  const vorn = session.program('e2e-nickname-behind');
  await profileWithServer(vorn, { name: 'Scripted', host: '127.0.0.1', port: server.port, nickname: 'newbie' });
  await server.during(async () => {
    const context = await session.browser.newContext();
    const page = await openPage(context, await vorn.start());
    const polls = await holdPolls(page);
    await connectSaved(page, 'Scripted');
    await waitUntil('a held poll', () => polls.held.length > 0);
    server.mark('flood');
    // The program stores each line before the page hears of it: once the
    // notice after the refusal is saved, the refusal is in the overflow.
    await waitUntil('the notice after the refusal to be saved', () =>
      profileValue(vorn.profile, "SELECT count(*) FROM messages WHERE text LIKE '%after the refusal'") === '1');
    await polls.release();

    const description = page.locator('[data-sonner-toast]').filter({ hasText: reloadedSentence }).locator('[data-description]');
    await description.waitFor();
    assert.equal(await description.innerText(), `${sentence}\n${reloadedSentence}`);
    // Each sentence starts a line of its own: the second begins below the
    // first's last line, at the same left edge as the first.
    const [first, second] = await description.evaluate((element, sentences) => {
      const text = [...element.childNodes].find((node) => node.nodeType === Node.TEXT_NODE && node.data.includes(sentences[0]));
      return sentences.map((words) => {
        const range = document.createRange();
        range.setStart(text, text.data.indexOf(words));
        range.setEnd(text, text.data.indexOf(words) + words.length);
        const lines = [...range.getClientRects()];
        return { left: lines[0].left, top: lines[0].top, bottom: lines.at(-1).bottom };
      });
    }, [sentence, reloadedSentence]);
    assert.ok(second.top >= first.bottom, `the reload’s sentence starts at ${second.top}, above the refusal’s end at ${first.bottom}`);
    assert.equal(second.left, first.left, 'the reload’s sentence does not start its line');
    await disconnectFromMenu(page, 'Scripted');
    assert.deepEqual(page.errors, []);
    await context.close();
  });
  await server.finished();
});
