// By hand, with the program built (a Release build for figures) and the
// interface in web/dist:
//   NO_AT_BRIDGE=1 VORN_PROGRAM=build/release/app/vorn bash tests/peers/with_keyring.sh \
//     node tests/bench/window_churn.mjs [members] [seconds]
// `vorn --serve` with the page in headless Chromium, connected to two local
// servers: one holds a channel of 100,000 members (listed by NAMES at the
// join) and one a few small channels. The large channel then churns for
// three minutes (unless told): 20 joins, 20 parts and 2 messages a second.
// It runs twice, each time on a fresh program: once with the large channel
// open and its member list shown, once with a small channel of the other
// server open. For each run it says:
// - the page's main-thread time per event sent, from the page's own task
//   time (Chromium's Performance metrics) over the churn and its catch-up,
//   switches included;
// - the time from a click on a sidebar entry to the end of the frame in
//   which the conversation shows (its message box, and its member list where
//   it has one), timed inside the page, for switches before the churn and
//   during it (min/median/max);
// - how long after the server sent the churn's last line the page had
//   applied it (that line drawn where the large channel is open, else a line
//   the other server sends to the open conversation once the program has
//   stored it), giving up after VORN_BENCH_CATCH_UP seconds (120 unless
//   told; 60 at smoke size, so that two runs that never catch up still end
//   within the test's hang limit), and how often the page fell behind and reloaded on the way;
// - the program's own share of one processor over the churn.
// VORN_BENCH_SMOKE=1 (the test command) runs it at a size that only shows it
// still runs to the end.
import {
  Vorn,
  connectSaved,
  conversationRow,
  launchBrowser,
  openPage,
  profileValue,
  profileWithServer,
  seedProfile,
  serverDetails,
  tempFolder,
  waitUntil,
  withinLimit,
} from '../e2e/support/harness.mjs';
import { greeting, lastWords, startChurnServerThread } from './churn_server.mjs';
import { cpuSeconds } from './process_time.mjs';
import { runBench, started, stopChild, stoppedAfter } from './teardown.mjs';

const smoke = process.env.VORN_BENCH_SMOKE === '1';
const members = Number(process.argv[2] ?? (smoke ? 500 : 100_000));
const seconds = Number(process.argv[3] ?? (smoke ? 2 : 180));
const rates = { joins: 20, parts: 20, messages: 2 };
const switchPairs = smoke ? 1 : 5;
const catchUpSeconds = Number(process.env.VORN_BENCH_CATCH_UP ?? (smoke ? 60 : 120));
// A switch still not shown after this long is given as "over" it.
const switchLimitMs = 60_000;

// In the page: `armSwitch(name, withMembers)` notes the next click and, on
// each animation frame after it, whether the conversation `name` shows (with
// the large channel's member list, if asked); the promise `switched`
// settles with the milliseconds from the click to the end of that frame, or
// null past the limit. `watchLast(words)` notes when a line with `words`
// shows in the open conversation.
function pageProbes(limit) {
  // The small channels' members are s0, s1, s2 and me: a row of anyone
  // else is the large channel's list.
  const shows = (name, withMembers) =>
    document.querySelector(`[aria-label="Message ${CSS.escape(name)}"]`) !== null &&
    (!withMembers ||
      document.querySelector('[aria-label="User list"] [data-nick]:not([data-nick^="s"]):not([data-nick="me"])') !==
        null);
  window.armSwitch = (name, withMembers) => {
    window.switched = new Promise((resolve) => {
      document.addEventListener(
        'click',
        () => {
          const clicked = performance.now();
          // The frame that shows it has been drawn once a task queued from
          // its animation callback runs.
          const frame = () => {
            if (shows(name, withMembers)) setTimeout(() => resolve(performance.now() - clicked));
            else if (performance.now() - clicked > limit) resolve(null);
            else requestAnimationFrame(frame);
          };
          requestAnimationFrame(frame);
        },
        { capture: true, once: true },
      );
    });
  };
  window.watchLast = (words) => {
    window.lastApplied = 0;
    const check = () => {
      if (!(document.querySelector('[role=log]')?.textContent ?? '').includes(words)) return;
      window.lastApplied = Date.now();
      clearInterval(timer);
    };
    const timer = setInterval(check, 20);
  };
}

const summary = (times) => {
  if (times.length === 0) return 'none';
  const shown = times.filter((t) => t !== null).sort((a, b) => a - b);
  const over = times.length - shown.length;
  const ms = (t) => `${Math.round(t)} ms`;
  const figures = shown.length
    ? `min ${ms(shown[0])}, median ${ms(shown[shown.length >> 1])}, max ${ms(shown.at(-1))}`
    : '';
  return `${figures}${over ? `${figures ? '; ' : ''}${over} over ${switchLimitMs / 1000} s` : ''} (${times.length})`;
};

/** One run: a fresh program and servers, `open` being the conversation shown during the churn. */
function runOnce(browser, label, open, other) {
  return stoppedAfter(async () => {
    const big = started(await startChurnServerThread({ '#big': members, '#quiet': 3 }), (s) => s.close());
    const small = started(await startChurnServerThread({ '#small': 3, '#side': 3 }, 's'), (s) => s.close());
    const vorn = started(new Vorn(tempFolder('bench-churn')), (v) => stopChild(v.child));
    await profileWithServer(vorn, { name: 'Big', host: '127.0.0.1', port: big.port, nickname: 'me' });
    seedProfile(vorn.profile, [
      ['INSERT INTO servers (name, host, port, nickname, tls, autoconnect, details) VALUES (?, ?, ?, ?, 0, 0, ?)',
        'Small', '127.0.0.1', small.port, 'me', serverDetails()],
    ]);
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    await context.addInitScript(pageProbes, switchLimitMs);
    const page = await openPage(context, await vorn.start());
    const connectedAt = performance.now();
    await connectSaved(page, 'Big');
    await big.registered(1);
    await connectSaved(page, 'Small');
    await small.registered(1);
    // The large channel's members, all applied: its count in the top bar.
    await conversationRow(page, '#big').click();
    await page.getByText(`#big @ Big - ${members + 1} users`).waitFor();
    const listed = (performance.now() - connectedAt) / 1000;
    for (const name of ['#small', '#side']) {
      await conversationRow(page, name).click();
      await page.getByText(greeting(name)).waitFor();
    }

    const switchTo = async (name) => {
      await page.evaluate(([n, m]) => window.armSwitch(n, m), [name, name === '#big']);
      await conversationRow(page, name).click();
      return page.evaluate(() => window.switched);
    };
    const pair = async () => [await switchTo(other), await switchTo(open)];
    await switchTo(open);
    const quiet = [];
    for (let i = 0; i < switchPairs; i++) quiet.push(...(await pair()));

    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const taskSeconds = async () =>
      (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
    // With the large channel open its last line shows. Otherwise the open
    // conversation gets a line once the program has stored the churn's last
    // one: the page takes the events of every server in the order the
    // program had them, so that line shows once it has applied the churn.
    const caughtUp = open === '#big' ? lastWords : 'the line after the churn';
    await page.evaluate((words) => window.watchLast(words), caughtUp);
    let resyncs = 0;
    page.on('response', async (response) => {
      if (!response.url().includes('/next_events')) return;
      if ((await response.json().catch(() => null))?.type === 'resync') resyncs += 1;
    });
    const pid = vorn.child.pid;
    const cpuBefore = cpuSeconds(pid);
    const taskBefore = await taskSeconds();
    const start = performance.now();
    const churned = big.churn('#big', { seconds, ...rates });
    // The switches during the churn, spread over its middle.
    const busy = [];
    for (let i = 0; i < switchPairs; i++) {
      const due = start + ((i + 1) * seconds * 1000) / (switchPairs + 1);
      await new Promise((resolve) => setTimeout(resolve, Math.max(0, due - performance.now())));
      busy.push(...(await pair()));
    }
    const { events, lastSent, sentSeconds, heldSeconds } = await churned;
    const churnSeconds = (performance.now() - start) / 1000;
    const cpu = cpuSeconds(pid) - cpuBefore;
    const giveUp = Date.now() + catchUpSeconds * 1000;
    if (open !== '#big') {
      const stored = `SELECT count(*) FROM messages WHERE buffer = '#big' AND text = '${lastWords}'`;
      while (profileValue(vorn.profile, stored) === '0' && Date.now() < giveUp) {
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      await small.say(open, caughtUp);
    }
    const limit = Math.max(0, giveUp - Date.now());
    const applied = await withinLimit(
      waitUntil('the last line applied', () => page.evaluate(() => window.lastApplied), limit),
      limit + 5000,
    ).catch(() => null);
    const task = (await taskSeconds()) - taskBefore;
    const waited = (performance.now() - start) / 1000;

    console.log(`${label}:`);
    console.log(`  ${members} members listed ${listed.toFixed(1)} s after the first connect`);
    console.log(
      `  ${events} events sent in ${sentSeconds.toFixed(1)} s, ${heldSeconds.toFixed(1)} s of it waiting ` +
        'for the program to read them',
    );
    console.log(
      `  the page's main thread ran ${task.toFixed(2)} s of tasks over ${waited.toFixed(1)} s, ` +
        `${((task * 1e6) / events).toFixed(0)} µs per event`,
    );
    console.log(`  click to shown before the churn: ${summary(quiet)}`);
    console.log(`  click to shown during the churn: ${summary(busy)}`);
    const slowest = (times) => Math.max(...times.map((t) => t ?? Infinity));
    console.log(
      `  every switch during the churn within the spread of those before it: ` +
        `${slowest(busy) <= slowest(quiet) ? 'yes' : 'no'}`,
    );
    console.log(
      applied
        ? `  the page applied the last line ${((applied - lastSent) / 1000).toFixed(2)} s after it was sent`
        : `  the page did not catch up within ${catchUpSeconds} s of the last line`,
    );
    console.log(`  the page fell behind and reloaded: ${resyncs} times`);
    console.log(`  the program's share of one processor over the churn: ${Math.round((100 * cpu) / churnSeconds)} %`);
    if (page.errors.length > 0) throw new Error(`page errors: ${page.errors.join('\n')}`);
    await context.close();
  });
}

await runBench(async () => {
  console.log(
    `${members} members; ${rates.joins} joins, ${rates.parts} parts and ${rates.messages} messages a second ` +
      `for ${seconds} s`,
  );
  const browser = started(await launchBrowser(), (b) => b.close());
  await runOnce(browser, 'the large channel open, its member list shown', '#big', '#small');
  await runOnce(browser, 'a small channel of the other server open', '#small', '#side');
});
