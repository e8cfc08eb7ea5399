// The focus in the message list once a link in a line has it. End, Home,
// PageUp and PageDown pressed there give the list the focus, outlined, so
// that its keys go on working when the link's row leaves with the scroll. A
// focused link that goes otherwise, its row pushed out by lines that come at
// the newest line or redrawn without it once its line was deleted, hands
// the focus on as a member row that goes does: to the message box, outlined,
// which takes the letters typed next. The lines come live from the scripted
// server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  connectedToScripted,
  conversationRow,
  disconnectFromMenu,
  outlined,
  plainRegistration,
  seeLine,
  testSession,
  waitUntil,
} from './support/harness.mjs';

const session = testSession();

const host = 'irc.scripted.test';
const alice = ':alice!alice@alice.test';
const address = 'https://example.org/held';

/**
 * A scripted server that sends `count` lines from alice, the line `linked`
 * holding a link, each line with a message id; then, at the mark "more",
 * `more` lines and one from bob, and at the mark "delete", the deletion of
 * the linked line and one from carol. Once the sender's conversation is
 * listed, the page has taken in what came before it.
 */
function linesServer({ count, linked, more = 0 }) {
  const text = (n) => `${n === linked ? `see ${address} ` : ''}line ${n}`;
  return session.scriptedServer([
    ...plainRegistration(host, 'CHANTYPES=# NETWORK=Scripted'),
    ...Array.from({ length: count }, (_, i) => `> @msgid=m${i + 1} ${alice} PRIVMSG me :${text(i + 1)}`),
    'await-mark more',
    ...Array.from({ length: more }, (_, i) => `> ${alice} PRIVMSG me :more ${i + 1}`),
    '> :bob!bob@bob.test PRIVMSG me :after more',
    'await-mark delete',
    `> ${alice} REDACT me m${linked} :spam`,
    '> :carol!carol@carol.test PRIVMSG me :after delete',
    '<~ QUIT( .*)?',
  ]);
}

const hasFocus = (locator) => locator.evaluate((element) => element === document.activeElement);
const focusedName = (page) =>
  page.evaluate(() => {
    const element = document.activeElement;
    return element === document.body ? 'the page itself' : element?.getAttribute('aria-label') ?? element?.outerHTML.slice(0, 120);
  });
// The list draws on the frame after what changed it, and a focus left on
// nothing is handed on a frame after that.
const frames = (page) =>
  page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(resolve)))));

/** How far the list is from its end, and the number of the first line in sight. */
const place = (log) =>
  log.evaluate((element) => {
    const top = element.getBoundingClientRect().top;
    const row = [...element.firstElementChild.children].find((item) => item.getBoundingClientRect().bottom > top + 1
      && /line \d+$/.test(item.textContent.trim()));
    return {
      fromEnd: element.scrollHeight - element.scrollTop - element.clientHeight,
      first: Number(row?.textContent.trim().match(/line (\d+)$/)[1]),
    };
  });

/**
 * The conversation with alice shown, its newest line `line ${newest}` drawn,
 * and its link clicked, which hands its address to the system browser, here
 * to no one, and leaves the focus on it. The list is scrolled up until the
 * link's row is drawn.
 */
async function linkClicked(page, newest) {
  const opened = [];
  await page.route(
    (url) => url.pathname.startsWith('/api/command/') && url.pathname.includes('open_url'),
    (route) => {
      opened.push(route.request().postData());
      return route.fulfill({ status: 200, contentType: 'application/json', body: 'null' });
    },
  );
  await conversationRow(page, 'alice').click();
  await seeLine(page, new RegExp(`line ${newest}$`));
  const log = page.getByRole('log', { name: 'Messages' });
  const link = page.getByRole('link', { name: address });
  await waitUntil('the link’s row drawn', async () => {
    await log.evaluate((element) => {
      element.scrollTop = 0;
    });
    await frames(page);
    return (await link.count()) === 1;
  });
  await link.click();
  await waitUntil('the link opened', () => opened.length === 1);
  assert.ok(await hasFocus(link), `the click left the focus on ${await focusedName(page)}`);
  return { log, link, box: page.getByRole('textbox', { name: 'Message alice' }) };
}

/** The focus on the message box, outlined, which takes the letters typed next. */
async function focusHandedOn(page, box, after) {
  assert.ok(await hasFocus(box), `the focus after ${after} is on ${await focusedName(page)}`);
  assert.equal(await outlined(box), true, `the message box after ${after}`);
  await page.keyboard.type('xy');
  assert.equal(await box.inputValue(), 'xy', `the letters typed after ${after}`);
  await box.fill('');
}

test('End pressed on a focused link far up gives the list the focus, outlined, and Home then scrolls it up', async () => {
  const count = 1000;
  const server = await linesServer({ count, linked: 400 });
  await server.during(async () => {
    const { context, page } = await connectedToScripted(session, server, 'e2e-list-focus-keys');
    const { log } = await linkClicked(page, count);
    await page.keyboard.press('End');
    await seeLine(page, new RegExp(`line ${count}$`));
    await frames(page);
    assert.ok(await hasFocus(log), `the focus after End is on ${await focusedName(page)}`);
    assert.equal(await outlined(log), true, 'the list after End');
    const atEnd = await place(log);
    assert.ok(atEnd.fromEnd < 1, `End left the list ${atEnd.fromEnd} px from its end`);
    await page.keyboard.press('Home');
    await frames(page);
    const atTop = await place(log);
    assert.ok(atTop.first < atEnd.first, `Home left line ${atTop.first} first in sight, from line ${atEnd.first}`);
    assert.ok(await hasFocus(log), `the focus after Home is on ${await focusedName(page)}`);
    server.mark('more');
    server.mark('delete');
    await disconnectFromMenu(page, 'Scripted');
    assert.deepEqual(page.errors, []);
    await context.close();
  });
  await server.finished();
});

test('a focused link 600 lines above the newest line, read down to it by the wheel, hands the focus to the message box when lines come', async () => {
  const count = 1000;
  const server = await linesServer({ count, linked: count - 600, more: 100 });
  await server.during(async () => {
    const { context, page } = await connectedToScripted(session, server, 'e2e-list-focus-pushed');
    const { log, link, box } = await linkClicked(page, count);
    await log.hover();
    await waitUntil('the newest line by the wheel', async () => {
      await page.mouse.wheel(0, 1_000_000);
      await frames(page);
      const newest = await log.evaluate((element) => element.firstElementChild.lastElementChild.textContent.trim());
      return newest.endsWith(`line ${count}`) && (await place(log)).fromEnd < 1;
    });
    assert.ok(await hasFocus(link), `reading down took the focus to ${await focusedName(page)}`);
    server.mark('more');
    await conversationRow(page, 'bob').waitFor();
    await seeLine(page, /more 100$/);
    await frames(page);
    assert.equal(await link.count(), 0, 'the link’s row stayed drawn');
    await focusHandedOn(page, box, 'the lines came');
    server.mark('delete');
    await disconnectFromMenu(page, 'Scripted');
    assert.deepEqual(page.errors, []);
    await context.close();
  });
  await server.finished();
});

test('a focused link whose line is deleted hands the focus to the message box, outlined', async () => {
  const count = 40;
  const server = await linesServer({ count, linked: count - 5 });
  await server.during(async () => {
    const { context, page } = await connectedToScripted(session, server, 'e2e-list-focus-deleted');
    const { link, box } = await linkClicked(page, count);
    server.mark('more');
    await conversationRow(page, 'bob').waitFor();
    server.mark('delete');
    await conversationRow(page, 'carol').waitFor();
    await seeLine(page, 'message deleted');
    await frames(page);
    assert.equal(await link.count(), 0, 'the deleted line kept its link');
    await focusHandedOn(page, box, 'the line was deleted');
    await disconnectFromMenu(page, 'Scripted');
    assert.deepEqual(page.errors, []);
    await context.close();
  });
  await server.finished();
});
