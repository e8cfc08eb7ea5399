// What a user sees and types without a live server: the theme kept across
// a reload, a draft kept across a restart of the program but never one that
// gives NickServ a password, a long saved conversation drawn as a window of
// the newest lines that widens near the top without moving what is on
// screen, and a busy channel seen with a hyphenated own nickname, every line
// drawn and none under a panel toggle.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  conversationRow,
  messageRows,
  nextCommand,
  openPage,
  profileValue,
  profileWithServer,
  seeLine,
  seedProfile,
  testSession,
} from './support/harness.mjs';

const session = testSession();


// A saved server (never connected: port 9 is never listened on here) whose
// conversation `channel` holds `count` saved lines, a second apart.
async function savedConversation(channel, count) {
  const vorn = session.program('e2e-compose');
  const id = await profileWithServer(vorn, { name: 'Saved', host: '127.0.0.1', port: 9, nickname: 'me' });
  // Seconds since the epoch, as the profile keeps them.
  const start = Date.UTC(2026, 0, 15, 12, 0, 0) / 1000;
  const rows = [];
  for (let i = 1; i <= count; ++i) {
    rows.push(['INSERT INTO messages (server_id, buffer, sender, text, created_at) VALUES (?, ?, ?, ?, ?)',
      id, channel, 'alice', `line ${i}`, start + i]);
  }
  seedProfile(vorn.profile, [['BEGIN'], ...rows, ['COMMIT']]);
  return vorn;
}

async function openSaved(page, channel) {
  await page.getByRole('button', { name: 'Expand Saved' }).click();
  await conversationRow(page, channel).click();
}

test('the chosen theme is kept across a reload', async () => {
  const vorn = session.program('e2e-theme');
  const context = await session.browser.newContext({ colorScheme: 'light' });
  const page = await openPage(context, await vorn.start());
  const isDark = () => page.evaluate(() => document.documentElement.classList.contains('dark'));
  await page.getByRole('button', { name: 'Dark theme' }).click();
  assert.equal(await isDark(), true);
  await page.reload();
  await page.getByRole('button', { name: 'Light theme' }).waitFor();
  assert.equal(await isDark(), true);
  await page.getByRole('button', { name: 'Light theme' }).click();
  await page.reload();
  await page.getByRole('button', { name: 'Dark theme' }).waitFor();
  assert.equal(await isDark(), false);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('a draft is kept across a restart of the program', async () => {
  const vorn = await savedConversation('#drafts', 3);
  const context = await session.browser.newContext();
  let page = await openPage(context, await vorn.start());
  await openSaved(page, '#drafts');
  const saved = nextCommand(page, 'save_draft');
  await page.getByRole('textbox', { name: 'Message #drafts' }).fill('half a thought');
  assert.equal((await saved).status(), 200);
  await page.close();
  await vorn.stop();

  page = await openPage(context, await vorn.start());
  await openSaved(page, '#drafts');
  const input = page.getByRole('textbox', { name: 'Message #drafts' });
  await page.waitForFunction((el) => el.value === 'half a thought', await input.elementHandle());
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('a password typed to NickServ stays in the input but is never saved as a draft', async () => {
  // Saved lines are kept under the folded name.
  const vorn = await savedConversation('nickserv', 1);
  seedProfile(vorn.profile, [
    ['INSERT INTO messages (server_id, buffer, sender, text, created_at) SELECT server_id, ?, sender, ?, created_at FROM messages',
      '#other', 'elsewhere'],
  ]);
  const context = await session.browser.newContext();
  let page = await openPage(context, await vorn.start());
  await openSaved(page, 'nickserv');
  const saved = nextCommand(page, 'save_draft');
  await page.getByRole('textbox', { name: 'Message nickserv' }).fill('IDENTIFY hunter2');
  assert.equal((await saved).status(), 200);
  assert.equal(profileValue(vorn.profile, 'SELECT count(*) FROM drafts'), '0');
  // Kept in memory: another conversation and back shows it again.
  await conversationRow(page, '#other').click();
  await page.getByRole('textbox', { name: 'Message #other' }).waitFor();
  await conversationRow(page, 'nickserv').click();
  const input = page.getByRole('textbox', { name: 'Message nickserv' });
  await page.waitForFunction((el) => el.value === 'IDENTIFY hunter2', await input.elementHandle());
  await page.close();
  await vorn.stop();

  page = await openPage(context, await vorn.start());
  const loaded = nextCommand(page, 'load_draft');
  await openSaved(page, 'nickserv');
  const draft = await (await loaded).text();
  assert.ok(draft === '' || draft === 'null', draft);
  await seeLine(page, 'line 1');
  assert.equal(await page.getByRole('textbox', { name: 'Message nickserv' }).inputValue(), '');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('400 saved lines are drawn 150, then 300, then 400 without a jump', async () => {
  const vorn = await savedConversation('#long', 400);
  const context = await session.browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await openPage(context, await vorn.start());
  await openSaved(page, '#long');
  const rows = messageRows(page);
  const log = page.getByRole('log', { name: 'Messages' });
  await rows.filter({ hasText: /line 400$/ }).waitFor();

  // The oldest drawn line, brought to the very top: the window widens by
  // the next older lines above it, and that line stays where it was.
  const widen = () =>
    log.evaluate(async (scroller) => {
      const drawn = () => scroller.querySelectorAll(':scope > div > div:not([role=separator])');
      const before = drawn().length;
      const oldest = drawn()[0];
      scroller.scrollTo({ top: 0 });
      const top = oldest.getBoundingClientRect().top;
      const end = Date.now() + 30000;
      while (drawn().length === before && Date.now() < end) {
        await new Promise((resolve) => requestAnimationFrame(resolve));
      }
      return { before, after: drawn().length, moved: oldest.getBoundingClientRect().top - top };
    });
  const counts = [await rows.count()];
  for (let i = 0; i < 2; ++i) {
    const step = await widen();
    assert.ok(Math.abs(step.moved) <= 2, `the view jumped by ${step.moved} px at ${step.before} lines`);
    counts.push(step.after);
  }
  assert.deepEqual(counts, [150, 300, 400]);
  assert.match(await rows.first().innerText(), /line 1$/);
  assert.deepEqual(page.errors, []);
  await context.close();
});

// The text of the message list that lies under a panel toggle, as the first
// characters of each covered piece.
const textUnderToggles = (page) =>
  page.evaluate(() => {
    const toggles = [...document.querySelectorAll('button[aria-label$=" server list"], button[aria-label$=" user list"]')]
      .map((button) => button.getBoundingClientRect());
    const log = document.querySelector('[role=log]');
    const walker = document.createTreeWalker(log, NodeFilter.SHOW_TEXT);
    const covered = [];
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (node.textContent.trim() === '') continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const r of range.getClientRects()) {
        if (toggles.some((t) => r.right > t.left && r.left < t.right && r.bottom > t.top && r.top < t.bottom)) {
          covered.push(node.textContent.slice(0, 16));
        }
      }
    }
    return { toggles: toggles.length, covered };
  });

test('a busy channel with a hyphenated own nickname draws every line, and no toggle covers its text', async () => {
  const vorn = session.program('e2e-layout');
  const id = await profileWithServer(vorn, { name: 'Saved', host: '127.0.0.1', port: 9, nickname: 'my-nick' });
  const start = Date.UTC(2026, 0, 15, 12, 0, 0) / 1000;
  const long = 'a long line that wraps across the whole width of the message list'.repeat(4);
  const rows = [];
  for (let i = 1; i <= 60; ++i) {
    const text = i % 3 === 0 ? `${long} ${i}` : i % 3 === 1 ? `hi my-nick, line ${i}` : `line ${i}`;
    rows.push(['INSERT INTO messages (server_id, buffer, sender, text, created_at) VALUES (?, ?, ?, ?, ?)',
      id, '#busy', i % 2 ? 'alice' : 'bob', text, start + i]);
  }
  seedProfile(vorn.profile, [['BEGIN'], ...rows, ['COMMIT']]);
  const context = await session.browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await openPage(context, await vorn.start());
  await openSaved(page, '#busy');
  const drawn = messageRows(page);
  await drawn.filter({ hasText: /line 58$/ }).waitFor();
  assert.equal(await drawn.count(), 60);
  assert.equal(await page.locator('[data-mention]').count(), 20);

  assert.deepEqual(await textUnderToggles(page), { toggles: 2, covered: [] });
  await page.getByRole('button', { name: 'Hide server list' }).click();
  await page.getByRole('button', { name: 'Hide user list' }).click();
  await page.getByRole('button', { name: 'Show user list' }).waitFor();
  assert.deepEqual(await textUnderToggles(page), { toggles: 2, covered: [] });
  assert.deepEqual(page.errors, []);
  await context.close();
});
