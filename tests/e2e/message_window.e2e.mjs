// A long conversation in the message list: scrolling back to its first line
// draws every line, and once the user is back at the newest line, whether by
// scrolling or by "Jump to latest", the list draws a window of the newest
// lines again without moving what they see; scrolling up widens it as
// before. The lines come live from the scripted server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  connectedToScripted,
  conversationRow,
  disconnectFromMenu,
  messageRows,
  plainRegistration,
  seeLine,
  testSession,
  waitUntil,
} from './support/harness.mjs';

const session = testSession();

const host = 'irc.scripted.test';
const alice = ':alice!alice@alice.test';
const lineCount = 3000;
const windowSize = 150;

// In the page: the list's newest row, where it stands in the scroll area,
// and how far the scroll area is from its end.
function listProbes() {
  const scroller = () => document.querySelector('[role=log][aria-label=Messages]');
  window.listState = () => {
    const log = scroller();
    const items = log.firstElementChild.children;
    const newest = items[items.length - 1];
    const area = log.getBoundingClientRect();
    const row = newest.getBoundingClientRect();
    return {
      items: items.length,
      newest: newest.textContent.trim().split(/\s+/).slice(-2).join(' '),
      top: row.top - area.top,
      bottom: row.bottom - area.top,
      height: area.height,
      fromEnd: log.scrollHeight - log.scrollTop - log.clientHeight,
    };
  };
  // The list as it was when a scroll first reached the end, before the list
  // heard of that scroll: a listener on the document in its capture phase
  // runs before the scroll area's own.
  window.watchEnd = () => {
    window.atEnd = null;
    const note = (event) => {
      const log = scroller();
      if (event.target !== log || log.scrollHeight - log.scrollTop - log.clientHeight >= 1) return;
      window.atEnd = window.listState();
      document.removeEventListener('scroll', note, { capture: true });
    };
    document.addEventListener('scroll', note, { capture: true });
  };
}

const listState = (page) => page.evaluate(() => window.listState());
// The list draws what a scroll asks for on the scroll event itself, which a
// frame's callbacks follow: two frames on, it has drawn it.
const twoFrames = (page) =>
  page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

/** Scrolls to the top until the list draws every row it holds. */
async function scrolledToFirstLine(page) {
  const log = page.getByRole('log', { name: 'Messages' });
  await waitUntil('every line drawn', async () => {
    await log.evaluate((element) => {
      element.scrollTop = 0;
    });
    return (await messageRows(page).count()) === lineCount + 1;
  });
}

const ways = [
  {
    way: 'scrolling',
    async toEnd(page) {
      await page.getByRole('log', { name: 'Messages' }).hover();
      await page.mouse.wheel(0, 1_000_000);
    },
  },
  {
    way: '"Jump to latest"',
    toEnd: (page) => page.getByRole('button', { name: 'Jump to latest' }).click(),
  },
];

test('a list scrolled back through draws a window again once the user is back at the newest line', async () => {
  const flood = Array.from({ length: lineCount }, (_, i) => `> ${alice} PRIVMSG me :line ${i + 1}`);
  const server = await session.scriptedServer([
    ...plainRegistration(host, 'CHANTYPES=# NETWORK=Scripted'),
    `> ${alice} PRIVMSG me :hello there`,
    'await-mark flood',
    ...flood,
    '<~ QUIT( .*)?',
  ]);
  await server.during(async () => {
    const { context, page } = await connectedToScripted(session, server, 'e2e-message-window');
    await page.evaluate(listProbes);
    await conversationRow(page, 'alice').click();
    await seeLine(page, 'hello there');
    server.mark('flood');
    await seeLine(page, new RegExp(`line ${lineCount}$`));

    for (const { way, toEnd } of ways) {
      await scrolledToFirstLine(page);
      await page.evaluate(() => window.watchEnd());
      await toEnd(page);
      const atEnd = await waitUntil(`the end reached by ${way}`, () => page.evaluate(() => window.atEnd));
      await twoFrames(page);
      const after = await listState(page);
      assert.ok(after.items <= 2 * windowSize, `${after.items} items drawn after ${way}`);
      assert.equal(after.newest, `line ${lineCount}`);
      assert.ok(after.top >= 0 && after.bottom <= after.height, `the newest line in view after ${way}`);
      assert.ok(Math.abs(after.bottom - atEnd.bottom) < 1, `the newest line moved from ${atEnd.bottom} to ${after.bottom}`);
      assert.ok(after.fromEnd < 1);

      // Scrolling up widens the window again by its step.
      await page.getByRole('log', { name: 'Messages' }).evaluate((element) => {
        element.scrollTop = 0;
      });
      await waitUntil(`a wider window after ${way}`, async () => (await listState(page)).items > after.items);
      assert.equal((await listState(page)).items, after.items + windowSize);
    }

    await disconnectFromMenu(page, 'Scripted');
    assert.deepEqual(page.errors, []);
    await context.close();
  });
  await server.finished();
});
