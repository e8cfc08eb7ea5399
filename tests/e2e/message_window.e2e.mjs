// A long conversation in the message list: scrolling back to its first line
// draws it, the window sliding up with at most three steps of rows, and once the user is back at the newest line, whether by
// scrolling or by "Jump to latest", the list draws a window of the newest
// lines again without moving what they see; scrolling up widens it as
// before. While the user reads the middle of it, a burst of lines waits
// below the rows drawn, which neither grow nor move, until the user comes
// down to it a step at a time or jumps to the newest lines. A link the user
// clicked there keeps its row drawn, and no other, while the user reads down
// from it. The lines come live from the scripted server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  connectedToScripted,
  conversationRow,
  disconnectFromMenu,
  plainRegistration,
  seeLine,
  testSession,
  waitUntil,
} from './support/harness.mjs';
import { serverTimeRegistration } from './support/scripted_steps.mjs';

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
  // The last two words of each row drawn, and of the rows in sight with
  // where each stands.
  const words = (row) => row.textContent.trim().split(/\s+/).slice(-2).join(' ');
  const rows = () => [...scroller().firstElementChild.children].filter((item) => item.getAttribute('role') !== 'separator');
  window.rowWords = () => rows().map(words);
  window.inSight = () => {
    const area = scroller().getBoundingClientRect();
    return rows()
      .map((row) => ({ row, box: row.getBoundingClientRect() }))
      .filter(({ box }) => box.bottom > area.top && box.top < area.bottom)
      .map(({ row, box }) => `${words(row)} at ${box.top}`);
  };
  // Selects the words of the row that ends with `text`, as a user's drag would.
  window.selectRow = (text) => {
    const row = rows().find((item) => words(item) === text);
    const range = document.createRange();
    range.selectNodeContents(row.lastElementChild);
    document.getSelection().removeAllRanges();
    document.getSelection().addRange(range);
    window.heldRow = row;
    return document.getSelection().toString();
  };
  window.held = () => window.heldRow.isConnected && document.getSelection().toString();
  // The list as it was when a scroll first reached the end with the newest
  // line drawn, before the list heard of that scroll: a listener on the
  // document in its capture phase runs before the scroll area's own.
  window.watchEnd = (newest) => {
    window.atEnd = null;
    const note = (event) => {
      const log = scroller();
      if (event.target !== log || log.scrollHeight - log.scrollTop - log.clientHeight >= 1) return;
      const state = window.listState();
      if (state.newest !== newest) return;
      window.atEnd = state;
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

/** Scrolls to the top until the list draws the first line, never more than three steps of rows. */
async function scrolledToFirstLine(page) {
  const log = page.getByRole('log', { name: 'Messages' });
  await waitUntil('the first line drawn', async () => {
    await log.evaluate((element) => {
      element.scrollTop = 0;
    });
    await twoFrames(page);
    const items = (await listState(page)).items;
    assert.ok(items <= 3 * windowSize, `${items} items drawn on the way up`);
    return (await page.evaluate(() => window.rowWords()[0])) === 'hello there';
  });
}

const ways = [
  {
    way: 'scrolling',
    // The rows below come a step at a time as the wheel nears them.
    async toEnd(page) {
      await page.getByRole('log', { name: 'Messages' }).hover();
      await waitUntil('the newest line by the wheel', async () => {
        await page.mouse.wheel(0, 1_000_000);
        await twoFrames(page);
        return page.evaluate(() => window.atEnd !== null);
      });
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
      await page.evaluate((newest) => window.watchEnd(newest), `line ${lineCount}`);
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

/**
 * A scripted server that sends "hello there" and the burst of lines named
 * `names[0]`, then each later burst when marked with its name, each line
 * worded by `text`. A line from someone else follows each later burst: once
 * its conversation is listed, the page has taken in the whole burst before it.
 */
function burstServer(names, text = (name, n) => `${name} ${n}`) {
  const senders = ['bob', 'carol'];
  const burst = (name) => Array.from({ length: lineCount }, (_, i) => `> ${alice} PRIVMSG me :${text(name, i + 1)}`);
  return session.scriptedServer([
    ...plainRegistration(host, 'CHANTYPES=# NETWORK=Scripted'),
    `> ${alice} PRIVMSG me :hello there`,
    ...burst(names[0]),
    ...names.slice(1).flatMap((name, i) => [
      `await-mark ${name}`,
      ...burst(name),
      `> :${senders[i]}!${senders[i]}@${senders[i]}.test PRIVMSG me :after ${name}`,
    ]),
    '<~ QUIT( .*)?',
  ]);
}

/** Where a row with the last words `words` stands among all the lines sent: "hello there" first, then each burst. */
function placeOf(words, bursts) {
  if (words === 'hello there') return 0;
  const [name, n] = words.split(' ');
  return bursts.indexOf(name) * lineCount + Number(n);
}

/** Scrolls up until a row reads `words`, then once more, and puts that row in the middle of the view. */
async function readBackTo(page, words) {
  const log = page.getByRole('log', { name: 'Messages' });
  await waitUntil(`a row reading ${words}`, async () => {
    await log.evaluate((element) => {
      element.scrollTop = 0;
    });
    await twoFrames(page);
    return (await page.evaluate(() => window.rowWords())).includes(words);
  });
  await log.evaluate((element) => {
    element.scrollTop = 0;
  });
  await twoFrames(page);
  await page.evaluate((text) => {
    const row = [...document.querySelectorAll('[role=log] > div > div')].find((item) =>
      item.textContent.trim().endsWith(text));
    row.scrollIntoView({ block: 'center' });
  }, words);
  await twoFrames(page);
}

test('a burst that comes while the user reads the middle waits below the rows drawn until the user comes down to it', async () => {
  const bursts = ['line', 'more', 'again'];
  const server = await burstServer(bursts);
  await server.during(async () => {
    const { context, page } = await connectedToScripted(session, server, 'e2e-message-window-burst');
    await page.evaluate(listProbes);
    await conversationRow(page, 'alice').click();
    await seeLine(page, new RegExp(`line ${lineCount}$`));

    /** Reads the middle of the list while `name` comes, which `from` tells is all in; checks that nothing drawn moved. */
    async function burstWhileReading(name, from, middle) {
      await readBackTo(page, middle);
      const held = await page.evaluate((text) => window.selectRow(text), middle);
      assert.ok(held.endsWith(middle), `the selection holds ${held}`);
      const before = await listState(page);
      const sight = await page.evaluate(() => window.inSight());
      server.mark(name);
      await conversationRow(page, from).waitFor();
      await twoFrames(page);
      const after = await listState(page);
      assert.ok(after.items - before.items <= windowSize,
        `the items drawn grew from ${before.items} to ${after.items} while ${name} came`);
      assert.deepEqual(await page.evaluate(() => window.inSight()), sight, `what was in sight moved while ${name} came`);
      assert.equal(await page.evaluate(() => window.held()), held, `the selection while ${name} came`);
      await page.evaluate(() => document.getSelection().removeAllRanges());
      return after;
    }

    // Coming down by scrolling draws the burst a step at a time, every line
    // in order, and at the newest line the window of the newest lines.
    let state = await burstWhileReading('more', 'bob', `line ${lineCount / 2}`);
    const seen = new Set();
    const log = page.getByRole('log', { name: 'Messages' });
    while (!(state.newest === `more ${lineCount}` && state.fromEnd < 1 && state.items <= windowSize)) {
      const rows = (await page.evaluate(() => window.rowWords())).map((words) => placeOf(words, bursts));
      rows.forEach((place, i) => {
        assert.ok(i === 0 || place === rows[i - 1] + 1, `row ${i} is line ${place} after line ${rows[i - 1]}`);
        seen.add(place);
      });
      await log.evaluate((element) => {
        element.scrollTop = element.scrollHeight;
      });
      await twoFrames(page);
      const next = await listState(page);
      assert.ok(next.items <= windowSize || next.items - state.items <= windowSize + 1,
        `a scroll down grew the items drawn from ${state.items} to ${next.items}`);
      state = next;
    }
    assert.equal(state.items, windowSize);
    assert.ok(state.bottom <= state.height, 'the newest line is in view');
    const top = Math.min(...seen);
    assert.equal(seen.size, 2 * lineCount - top + 1, `lines ${top} to ${2 * lineCount} were each drawn`);

    // "Jump to latest" comes straight to the newest lines.
    await burstWhileReading('again', 'carol', `more ${lineCount / 2}`);
    await page.getByRole('button', { name: 'Jump to latest' }).click();
    await waitUntil('the newest line', async () => (await listState(page)).newest === `again ${lineCount}`);
    const jumped = await listState(page);
    assert.equal(jumped.items, windowSize);
    assert.ok(jumped.top >= 0 && jumped.bottom <= jumped.height && jumped.fromEnd < 1, 'the newest line is in view');

    await disconnectFromMenu(page, 'Scripted');
    assert.deepEqual(page.errors, []);
    await context.close();
  });
  await server.finished();
});

test('a link clicked in the middle keeps its row drawn, and no more, while the user reads down from it to the lines that came', async () => {
  const link = 'https://example.org/1500';
  const bursts = ['line', 'more'];
  const server = await burstServer(bursts, (name, n) =>
    `${name === 'line' && n === lineCount / 2 ? `see ${link} ` : ''}${name} ${n}`);
  await server.during(async () => {
    const { context, page } = await connectedToScripted(session, server, 'e2e-message-window-link');
    // The link hands its address to the system browser: here, to no one.
    const opened = [];
    await page.route(
      (url) => url.pathname.startsWith('/api/command/') && url.pathname.includes('open_url'),
      (route) => {
        opened.push(route.request().postData());
        return route.fulfill({ status: 200, contentType: 'application/json', body: 'null' });
      },
    );
    await page.evaluate(listProbes);
    await page.evaluate(() => {
      const log = () => document.querySelector('[role=log][aria-label=Messages]');
      // The items drawn, an element standing for undrawn rows counting as none,
      // and whether the row holding the focus starts a day.
      window.drawnItems = () => [...log().firstElementChild.children].filter((item) => !item.hasAttribute('data-room')).length;
      window.focusedRow = () => {
        const row = [...log().firstElementChild.children].find((item) => item.contains(document.activeElement));
        return row ? { words: row.textContent.trim().split(/\s+/).slice(-2).join(' '),
          separator: row.previousElementSibling?.getAttribute('role') === 'separator' } : null;
      };
    });
    await conversationRow(page, 'alice').click();
    await seeLine(page, new RegExp(`line ${lineCount}$`));

    await readBackTo(page, `line ${lineCount / 2}`);
    await page.getByRole('link', { name: link }).click();
    await waitUntil('the link opened', () => opened.length === 1);
    const held = await page.evaluate(() => window.focusedRow());
    assert.equal(held?.words, `line ${lineCount / 2}`, 'the click left the focus on the link');
    const most = 3 * windowSize + 1 + (held.separator ? 1 : 0);

    const sight = await page.evaluate(() => window.inSight());
    server.mark('more');
    await conversationRow(page, 'bob').waitFor();
    await twoFrames(page);
    assert.deepEqual(await page.evaluate(() => window.inSight()), sight, 'what was in sight moved while the lines came');

    // A view at a time, down to the newest line: each step draws what it
    // draws without moving what is in sight, and every line shows in turn.
    const log = page.getByRole('log', { name: 'Messages' });
    const shown = [];
    let state = await listState(page);
    for (let steps = 0; !(state.newest === `more ${lineCount}` && state.fromEnd < 1); steps++) {
      assert.ok(steps < 4 * lineCount, 'the newest line never reached');
      const scrolled = await log.evaluate((element) => {
        element.scrollBy({ top: element.clientHeight });
        return window.inSight();
      });
      await twoFrames(page);
      const now = await page.evaluate(() => ({ sight: window.inSight(), items: window.drawnItems(), focused: window.focusedRow() }));
      assert.deepEqual(now.sight, scrolled, `what was in sight moved after the scroll to ${scrolled[0]}`);
      assert.ok(now.items <= most, `${now.items} items drawn at ${scrolled[0]}`);
      assert.equal(now.focused?.words, held.words, `the focus left its link at ${scrolled[0]}`);
      for (const words of now.sight.map((entry) => entry.replace(/ at .*$/, ''))) {
        const place = placeOf(words, bursts);
        if (place > (shown.at(-1) ?? -1)) shown.push(place);
      }
      state = await listState(page);
    }
    const first = shown[0];
    assert.deepEqual(shown, Array.from({ length: 2 * lineCount - first + 1 }, (_, i) => first + i),
      'every line from the one in sight to the newest showed in turn');

    await disconnectFromMenu(page, 'Scripted');
    assert.deepEqual(page.errors, []);
    await context.close();
  });
  await server.finished();
});

test('lines placed before the newest line while the user reads back move nothing in sight, and reading down passes each once in order', async () => {
  // 1,500 lines said 4,000 to 2,500 s ago; later one said now, and then 700
  // said between the two, as a catch-up brings them after a live line.
  const old = 1500;
  const back = 700;
  const said = (text, ms) => `> @time={clock+${ms}} ${alice} PRIVMSG me :${text}`;
  const server = await session.scriptedServer([
    ...serverTimeRegistration(host),
    'clock -4000000',
    ...Array.from({ length: old }, (_, i) => said(`old ${i + 1}`, i * 1000)),
    'await-mark now',
    'clock 0',
    said('newest line', 0),
    `> :bob!bob@bob.test PRIVMSG me :after now`,
    'await-mark back',
    'clock -2400000',
    ...Array.from({ length: back }, (_, i) => said(`back ${i + 1}`, i * 1000)),
    `> :carol!carol@carol.test PRIVMSG me :after back`,
    '<~ QUIT( .*)?',
  ]);
  await server.during(async () => {
    const { context, page } = await connectedToScripted(session, server, 'e2e-message-window-placed');
    await page.evaluate(listProbes);
    await conversationRow(page, 'alice').click();
    await seeLine(page, new RegExp(`old ${old}$`));
    const log = page.getByRole('log', { name: 'Messages' });
    await log.focus();
    for (let i = 0; i < 4; i++) {
      await page.keyboard.press('PageUp');
      await twoFrames(page);
    }

    server.mark('now');
    await conversationRow(page, 'bob').waitFor();
    await twoFrames(page);
    const sight = await page.evaluate(() => window.inSight());
    assert.ok((await page.evaluate(() => window.rowWords())).includes('newest line'), 'the newest line is drawn');
    assert.ok(!sight.some((row) => row.startsWith('newest line')), `the newest line is below the view: ${sight.join(', ')}`);

    server.mark('back');
    await conversationRow(page, 'carol').waitFor();
    await twoFrames(page);
    assert.deepEqual(await page.evaluate(() => window.inSight()), sight, 'what was in sight moved while the lines came');

    // A view at a time down to the newest line: every line shows in turn.
    const placeOfWords = (words) => {
      if (words === 'newest line') return old + back + 1;
      const [name, n] = words.split(' ');
      return (name === 'back' ? old : 0) + Number(n);
    };
    const words = (rows) => rows.map((entry) => entry.replace(/ at .*$/, ''));
    const shown = words(sight).map(placeOfWords);
    let state = await listState(page);
    for (let steps = 0; !(state.newest === 'newest line' && state.fromEnd < 1); steps++) {
      assert.ok(steps < old + back, 'the newest line never reached');
      await log.evaluate((element) => element.scrollBy({ top: element.clientHeight }));
      await twoFrames(page);
      for (const place of words(await page.evaluate(() => window.inSight())).map(placeOfWords)) {
        if (place > shown.at(-1)) shown.push(place);
      }
      state = await listState(page);
    }
    assert.deepEqual(shown, Array.from({ length: old + back + 2 - shown[0] }, (_, i) => shown[0] + i),
      'every line from the one in sight to the newest showed in turn');

    await disconnectFromMenu(page, 'Scripted');
    assert.deepEqual(page.errors, []);
    await context.close();
  });
  await server.finished();
});
