// By hand, with the program built (a Release build for figures) and the
// interface in web/dist:
//   VORN_PROGRAM=build/release/app/vorn node tests/bench/window_senders.mjs [senders] [hand-over lines]
// `vorn --serve` with the page in headless Chromium, the feeds closed, and a
// local server sending private messages. For each number of senders (a
// comma-separated list, 3,3000,30000 unless told), side by side: a fresh
// program and page follow while a message from each of that many senders
// comes, then live private messages one at a time, some into a conversation
// the page lists and some from a new sender. Says how long the page took to
// notify the flood, the page's main-thread time per live line and how long
// after it was sent each live line was notified (medians of five), and the
// page's longest task during the flood and during the live lines. Then a
// hand-over at a first subscription: the page's first subscription is held
// until the program has stored that many private messages (10,000 from
// distinct senders unless told); it says how long after the subscription
// was answered the page polled again, its longest task meanwhile, and how
// long after it was sent a private message sent right after the answer was
// notified.
// A step that has not ended after VORN_BENCH_LIMIT seconds (900 unless told)
// is reported as such and the step's size is left.
// VORN_BENCH_SMOKE=1 (the test command) runs it at a size that only shows it
// still runs to the end.
import {
  Vorn,
  connectSaved,
  holdFollowing,
  launchBrowser,
  openPage,
  profileValue,
  profileWithServer,
  tempFolder,
  waitUntil,
} from '../e2e/support/harness.mjs';
import { sendAll, startIrcServer } from './irc_server.mjs';
import {
  handOverLines,
  liveSender,
  median,
  ms,
  printTable,
  privateLine,
  rounds,
  sec,
  sendFrom,
  serverName,
  sizes,
  titleOf,
  withinBenchLimit,
} from './senders.mjs';
import { runBench, started, stoppedAfter, stopChild } from './teardown.mjs';

// Noted by the page itself, in the time of the epoch: when it last asked the
// program for a notification of each title, when it polled, and its
// longest task since the bench last asked.
function notePage() {
  const fetched = window.fetch;
  window.notified = new Map();
  window.polls = [];
  window.notifications = 0;
  window.fetch = function (input, init) {
    const url = String(input);
    const now = performance.timeOrigin + performance.now();
    if (url.endsWith(encodeURIComponent('plugin:notification|notify'))) {
      window.notifications++;
      const title = JSON.parse(init.body).title;
      window.notified.set(title, now);
    }
    if (url.endsWith('/next_events')) window.polls.push(now);
    return fetched.call(this, input, init);
  };
  window.longest = 0;
  window.longTasks = [];
  new PerformanceObserver((list) => {
    for (const task of list.getEntries()) {
      window.longest = Math.max(window.longest, task.duration);
      window.longTasks.push(Math.round(task.duration));
    }
  }).observe({ type: 'longtask' });
}

/** A fresh program whose profile knows a fresh server, and a page on it. */
async function freshSession(browser, prepare = async () => {}) {
  const clients = [];
  const server = started(
    await startIrcServer((socket) => clients.push(socket)),
    (s) => s.close(),
  );
  const vorn = started(new Vorn(tempFolder('bench-senders')), (v) => stopChild(v.child));
  await profileWithServer(vorn, { name: serverName, host: '127.0.0.1', port: server.port, nickname: 'me' });
  const context = started(await browser.newContext(), (c) => c.close());
  await context.addInitScript(notePage);
  const page = await openPage(context, await vorn.start());
  await prepare(page);
  await connectSaved(page, serverName);
  await server.registered(1);
  const send = (text) => sendAll(clients, text);
  const notifiedAt = (title) => page.evaluate((t) => window.notified.get(t) ?? 0, title);
  return { vorn, page, send, notifiedAt };
}

async function senders(browser, count) {
  const { page, send, notifiedAt } = await freshSession(browser);
  await waitUntil('the page following', () => page.evaluate(() => window.polls.length > 0));
  await page.evaluate(() => (window.longest = 0));
  const start = Date.now();
  await sendFrom(send, 's', count);
  const last = await withinBenchLimit(`the page notifying ${count} senders`, () => notifiedAt(titleOf(`s${count - 1}`)));
  const floodLongest = await page.evaluate(() => window.longest);
  const result = { count, flood: last ? last - start : NaN, floodLongest, perLine: {}, layout: {}, delay: {}, liveLongest: NaN };
  if (!last) return result;
  // What the flood's notifications still ask for is not the live lines' time.
  // A page that fell behind is not notified of what the program gave up, so
  // this waits until every one has come or none came for three seconds.
  let heard = { count: -1, at: Date.now() };
  await withinBenchLimit('the flood notified', async () => {
    const notifications = await page.evaluate(() => window.notifications);
    if (notifications !== heard.count) heard = { count: notifications, at: Date.now() };
    return notifications >= count || Date.now() - heard.at > 3000;
  });
  result.floodNotified = heard.count;
  result.fellBehind = await page.getByText(/fell behind/).count();
  await page.evaluate(() => (window.longest = 0));
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  // The main thread's busy time, and the part of it spent on style and layout, in ms.
  const busy = async () => {
    const metrics = (await cdp.send('Performance.getMetrics')).metrics;
    const of = (name) => metrics.find((m) => m.name === name).value * 1000;
    return { all: of('TaskDuration'), layout: of('LayoutDuration') + of('RecalcStyleDuration') };
  };
  for (const kind of ['existing', 'new']) {
    const perLine = [];
    const layout = [];
    const delay = [];
    for (let r = 0; r < rounds; r++) {
      const from = liveSender(kind, r, count);
      const before = await busy();
      const sentAt = Date.now();
      await send(privateLine(from, `live ${kind} ${r}`));
      const at = await withinBenchLimit(`a live line from ${from} notified`, async () => {
        const noted = await notifiedAt(titleOf(from));
        return noted >= sentAt ? noted : 0;
      });
      if (!at) break;
      delay.push(at - sentAt);
      // The drawing that follows the line is the line's too.
      await new Promise((resolve) => setTimeout(resolve, 300));
      const after = await busy();
      perLine.push(after.all - before.all);
      layout.push(after.layout - before.layout);
    }
    result.perLine[kind] = median(perLine);
    result.layout[kind] = median(layout);
    result.delay[kind] = median(delay);
  }
  result.liveLongest = await page.evaluate(() => window.longest);
  return result;
}

async function handOver(browser, count) {
  let release;
  const held = new Promise((resolve) => (release = resolve));
  const { vorn, page, send, notifiedAt } = await freshSession(browser, (p) =>
    holdFollowing(p, async (route) => release(route)),
  );
  const route = await held;
  await sendFrom(send, 'h', count);
  await waitUntil('the hand-over stored', () =>
    Number(profileValue(vorn.profile, "SELECT count(*) FROM messages WHERE sender LIKE 'h%'")) === count,
  );
  await page.evaluate(() => {
    window.longest = 0;
    window.longTasks = [];
  });
  // The live line is sent once the program has answered, so that it comes
  // as an event after the hand-over and not within it.
  const response = await route.fetch();
  const sentAt = Date.now();
  await send(privateLine('late', 'live after the hand-over'));
  const answeredAt = Date.now();
  await route.fulfill({ response });
  const polled = await withinBenchLimit('the page polling after the hand-over', () =>
    page.evaluate((since) => window.polls.find((t) => t >= since), answeredAt),
  );
  const notified = await withinBenchLimit('the live line notified', () => notifiedAt(titleOf('late')));
  return {
    polled: polled ? polled - answeredAt : NaN,
    longest: await page.evaluate(() => window.longest),
    over250: await page.evaluate(() => window.longTasks.filter((d) => d > 250)),
    delay: notified ? notified - sentAt : NaN,
  };
}

/** The step's result, or what ended it when the page crashed. */
async function unlessCrashed(step, crashed) {
  try {
    return await step();
  } catch (error) {
    if (!/Target crashed|Target page, context or browser has been closed/.test(String(error))) throw error;
    console.log('the page crashed');
    return crashed;
  }
}

await runBench(async () => {
  const browser = started(await launchBrowser(), (b) => b.close());
  const results = [];
  for (const count of sizes) {
    const crashed = { count, flood: NaN, floodLongest: NaN, perLine: {}, layout: {}, delay: {}, liveLongest: NaN, crashed: true };
    const result = await stoppedAfter(() => unlessCrashed(() => senders(browser, count), crashed));
    console.log(`${count} senders: ${JSON.stringify(result)}`);
    results.push(result);
  }
  const table = [
    ['senders', ...results.map((r) => String(r.count))],
    ['flood: last sender notified after', ...results.map((r) => (r.crashed ? 'the page crashed' : sec(r.flood)))],
    ['flood: longest task', ...results.map((r) => ms(r.floodLongest))],
    ['flood: notifications', ...results.map((r) => String(r.floodNotified ?? '–'))],
    ['flood: "fell behind" shown', ...results.map((r) => String(r.fellBehind ?? '–'))],
    ['line into a listed conversation: page time', ...results.map((r) => ms(r.perLine.existing))],
    ['  of it style and layout', ...results.map((r) => ms(r.layout.existing))],
    ['line into a listed conversation: notified after', ...results.map((r) => ms(r.delay.existing))],
    ['line from a new sender: page time', ...results.map((r) => ms(r.perLine.new))],
    ['  of it style and layout', ...results.map((r) => ms(r.layout.new))],
    ['line from a new sender: notified after', ...results.map((r) => ms(r.delay.new))],
    ['live lines: longest task', ...results.map((r) => ms(r.liveLongest))],
  ];
  printTable(table);
  const h = await stoppedAfter(() =>
    unlessCrashed(() => handOver(browser, handOverLines), { polled: NaN, longest: NaN, delay: NaN }),
  );
  console.log(
    `hand-over of ${handOverLines} private messages at the first subscription: the page polled again ` +
      `${sec(h.polled)} after the answer, its longest task ${ms(h.longest)} ` +
      `(tasks over 250 ms: ${h.over250?.length ? h.over250.map(ms).join(', ') : 'none'}); ` +
      `a private message sent right after the answer was notified after ${sec(h.delay)}`,
  );
});
