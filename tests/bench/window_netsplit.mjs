// By hand, with the program built (a Release build for figures) and the
// interface in web/dist:
//   NO_AT_BRIDGE=1 VORN_PROGRAM=build/release/app/vorn bash tests/peers/with_keyring.sh \
//     node tests/bench/window_netsplit.mjs [members] [split] [pause seconds]
// `vorn --serve` with the page in headless Chromium, connected to two local
// servers: one holds a channel of 80,000 members (listed by NAMES at the
// join) and a small one, the other a small channel. With the large channel
// open and its member list shown, 15,000 of its members quit within a
// quarter second, as in a netsplit, and a line that mentions the user comes
// in the small channel of the same server. The user then scrolls the large
// channel's view back to its top, as one does to read what happened, and
// down to its newest line again; a minute after the split the same members
// join again, followed by 300 mode changes. They split once more, and a
// minute later join again, this time with the view left where it was. They
// split a third time, and join again while the user reads the middle of the
// channel's view, scrolled back through half a split, and stays there until
// the page has taken the rejoin in; the user then presses "Jump to latest".
// They split a fourth time and join again while the user reads the middle,
// who then reads down through the rejoin, a view at a time, to the newest
// line. Then the large channel gets a run of as many ordinary lines as the
// split had quits, sent at once. Last, a quiet channel gets as many ordinary
// lines, and the user reads it up to its first line, a view at a time, and
// down again to its newest.
// For each run it says:
// - how often the page fell behind its queue and subscribed again;
// - when the program had stored the run's last line and when the page showed
//   it (that line drawn and, for the split and the rejoin, the channel's new
//   member count in the top bar), both from when that line was sent;
// - the page's longest main-thread task over the run, and all its tasks of
//   over 50 ms together (Chromium's long tasks);
// - the program's own time to take and store the run, from its first line
//   sent to its last line stored, as lines a second, and its processor time,
//   for the split and the rejoin also as times those of the ordinary lines;
// - how many of the lines the program stored in the open channel during the
//   run its view lacks, once the view has shown a line sent after the run:
//   the view is scrolled back over the run and its rows compared with the
//   stored lines, then shown afresh by opening another conversation and the
//   channel again, so that the reading does not weigh on the next run;
// - the toasts the page showed, until it had shown that line;
// for the run read in the middle, also the rows drawn before and once the
// page had taken it in, and when the newest line was in sight after "Jump to
// latest", from the press, with the rows drawn then;
// for each reading a view at a time, the time to its end, the step times
// (the first, the median and the longest, a step being from the scroll to
// the second frame after it), the most rows drawn, and the page process's
// memory when the reading began, at its end and at its peak;
// and whether the small channel's row says it was mentioned, how long after
// the mention was sent, and how many notifications the page asked for of it.
// With VORN_CPU_PROFILE=some/path it profiles the page over the split, keeps
// the profile (some/path.cpuprofile) and names the functions that took most.
// VORN_BENCH_SMOKE=1 (the test command) runs it at a size that only shows it
// still runs to the end: there a run the page does not show, or a reading
// that meets no end, fails the bench at once with what the page held.
// Each step is told with its time as it begins and each run's figures as
// soon as it is measured, so that a bench stopped from outside still says
// how far it came.
import {
  Vorn,
  connectSaved,
  conversationRow,
  launchBrowser,
  noteAfter,
  openPage,
  profileValue,
  profileWithServer,
  toldSelector,
  seedProfile,
  serverDetails,
  tempFolder,
  waitUntil,
  withinLimit,
} from '../e2e/support/harness.mjs';
import { greeting } from './churn_server.mjs';
import { endWords, startNetsplitServerThread } from './netsplit_server.mjs';
import { cpuSeconds, rendererProcesses, residentMb } from './process_time.mjs';
import { runBench, started, stopChild } from './teardown.mjs';
import fs from 'node:fs';

const smoke = process.env.VORN_BENCH_SMOKE === '1';
const members = Number(process.argv[2] ?? (smoke ? 2_000 : 80_000));
const splitCount = Number(process.argv[3] ?? (smoke ? 300 : 15_000));
const pauseSeconds = Number(process.argv[4] ?? (smoke ? 1 : 60));
const modes = smoke ? 20 : 300;
const burstSeconds = 0.25;
// A run the page has not shown after this long is given as not shown; at
// smoke size it fails the bench, early enough to say so within the test's
// hang limit.
const catchUpSeconds = Number(process.env.VORN_BENCH_CATCH_UP ?? (smoke ? 60 : 120));
// A reading or a scroll through the view that has not met its end by then
// fails with what it saw: the page never drew the row it reads to.
const readingSeconds = smoke ? 60 : 600;
const mentionText = 'me: the split is over';
const profilePath = process.env.VORN_CPU_PROFILE;

/** The functions of a CPU profile that took most of its samples, by their own time. */
function topFunctions(profile, count = 15) {
  const byNode = new Map(profile.nodes.map((node) => [node.id, node]));
  const self = new Map();
  profile.samples.forEach((id, i) => {
    const { functionName, url, lineNumber } = byNode.get(id).callFrame;
    const name = `${functionName || '(anonymous)'} ${url.split('/').pop()}:${lineNumber + 1}`;
    self.set(name, (self.get(name) ?? 0) + (profile.timeDeltas[i] ?? 0) / 1000);
  });
  return [...self].sort((a, b) => b[1] - a[1]).slice(0, count);
}

// In the page: the longest task and the long tasks' time since
// `resetProbes()`, `watch(words, users)` noting when a line with `words`
// shows in the open conversation and the top bar counts `users` (when
// given), `watchMention(label)` noting when a conversation row with that
// label shows, and the message list's rows and scrolling. Every loop that
// scrolls gives up after `readingLimit` ms, saying where it was.
function pageProbes(readingLimit) {
  window.longest = 0;
  window.longTasks = 0;
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      window.longest = Math.max(window.longest, entry.duration);
      window.longTasks += entry.duration;
    }
  }).observe({ type: 'longtask', buffered: false });
  window.toasts = 0;
  new MutationObserver((changes) => {
    for (const change of changes) {
      for (const node of change.addedNodes) {
        if (!(node instanceof Element)) continue;
        // The first toast comes inside the list that holds it.
        window.toasts += (node.matches('[data-sonner-toast]') ? 1 : 0) + node.querySelectorAll('[data-sonner-toast]').length;
      }
    }
  }).observe(document, { subtree: true, childList: true });
  window.resetProbes = () => {
    window.longest = 0;
    window.longTasks = 0;
    window.toasts = 0;
  };
  window.watch = (words, users) => {
    window.shownAt = 0;
    const counted = () =>
      users === null || [...document.querySelectorAll('header')].some((h) => h.textContent.includes(` - ${users} users`));
    // No words: the count alone, without reading every row drawn.
    const check = () => {
      if (words !== '' && !(document.querySelector('[role=log]')?.textContent ?? '').includes(words)) return;
      if (!counted()) return;
      window.shownAt = Date.now();
      clearInterval(timer);
    };
    const timer = setInterval(check, 20);
  };
  // The message list: scrolling it to the top draws older rows, a step at a
  // time, on the scroll event that the next frame brings.
  const log = () => document.querySelector('[role=log][aria-label=Messages]');
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const bounded = (what) => {
    const giveUp = performance.now() + readingLimit;
    let steps = 0;
    return () => {
      steps += 1;
      if (performance.now() < giveUp) return;
      const area = log();
      const rows = window.rowTexts();
      throw new Error(
        `${what} met no end within ${readingLimit / 1000} s, after ${steps} steps: ${rows.length} rows drawn, ` +
          `the first ${JSON.stringify(rows[0])}, the last ${JSON.stringify(rows.at(-1))}, ` +
          `${Math.round(area.scrollTop)} px from the top and ` +
          `${Math.round(area.scrollHeight - area.scrollTop - area.clientHeight)} px from the end`,
      );
    };
  };
  window.rowTexts = () =>
    [...log().firstElementChild.children]
      .filter((item) => item.getAttribute('role') !== 'separator')
      .map((row) => row.lastElementChild.lastElementChild?.textContent ?? '');
  // The rows met on the way up, oldest first: the list draws a window that
  // slides, so rows leave at the bottom as older ones come at the top. The
  // rows drawn after a step are matched to those before it by a run of them.
  window.passedRows = [];
  const meet = () => {
    const rows = window.rowTexts();
    const passed = window.passedRows;
    const run = passed.slice(0, Math.min(50, passed.length));
    let at = -1;
    for (let i = rows.length - run.length; i >= 0 && run.length > 0; i--) {
      if (run.every((text, k) => rows[i + k] === text)) {
        at = i;
        break;
      }
    }
    window.passedRows = at < 0 ? rows : [...rows.slice(0, at), ...passed];
  };
  // Scrolls up until a row reads `until`, or to the first line held when it
  // is null, or until `count` rows were met: a scroll that draws nothing
  // more leaves the list at its top.
  window.scrollBack = async (until, count = Infinity) => {
    window.passedRows = window.rowTexts();
    const going = bounded(`scrolling back to ${JSON.stringify(until)}`);
    while ((until === null || !window.rowTexts().includes(until)) && window.passedRows.length < count) {
      going();
      log().scrollTop = 0;
      await frame();
      await frame();
      meet();
      if (log().scrollTop === 0) return;
    }
  };
  // Scrolls up until at least `count` rows were met; gives how many are drawn.
  window.scrollBackRows = async (count) => {
    await window.scrollBack(null, count);
    return window.rowTexts().length;
  };
  // Reads a view at a time, up to the first line (`up`) or down to a row
  // that reads `until` at the end, timing each step from the scroll to the
  // second frame after it.
  window.readThrough = async (up, until) => {
    const steps = [];
    let most = window.rowTexts().length;
    const begun = performance.now();
    const going = bounded(up ? 'reading up to the first line' : `reading down to ${JSON.stringify(until)}`);
    for (;;) {
      going();
      const area = log();
      const fromEnd = () => area.scrollHeight - area.scrollTop - area.clientHeight;
      if (!up && window.rowTexts().at(-1) === until && fromEnd() < 1) break;
      const first = window.rowTexts()[0];
      const start = performance.now();
      area.scrollTop += up ? -area.clientHeight : area.clientHeight;
      await frame();
      await frame();
      steps.push(performance.now() - start);
      most = Math.max(most, window.rowTexts().length);
      // At the top, a step that draws nothing older ends the reading.
      if (up && area.scrollTop === 0 && window.rowTexts()[0] === first) break;
    }
    return { steps, most, took: performance.now() - begun, drawn: window.rowTexts().length };
  };

  // Notes when a row with `words` among the newest rows drawn is in sight.
  window.watchInSight = (words) => {
    window.inSightAt = 0;
    const timer = setInterval(() => {
      const area = log().getBoundingClientRect();
      const items = log().firstElementChild.children;
      for (let index = items.length - 1; index >= Math.max(0, items.length - 50); index--) {
        const box = items[index].getBoundingClientRect();
        if (!items[index].textContent.includes(words)) continue;
        if (box.top < area.top || box.bottom > area.bottom) return;
        window.inSightAt = Date.now();
        clearInterval(timer);
        return;
      }
    }, 20);
  };
  // Scrolls down until the end drawn is the newest line: lines left below
  // the window as the user read up come a step at a time.
  window.scrollToEnd = async () => {
    const going = bounded('scrolling to the newest line');
    for (;;) {
      going();
      const last = window.rowTexts().at(-1);
      log().scrollTop = log().scrollHeight;
      await frame();
      await frame();
      const area = log();
      if (window.rowTexts().at(-1) === last && area.scrollHeight - area.scrollTop - area.clientHeight < 1) return;
    }
  };
  window.watchMention = (label) => {
    window.mentionShownAt = 0;
    const timer = setInterval(() => {
      if (document.querySelector(`[aria-label="${label}"]`) === null) return;
      window.mentionShownAt = Date.now();
      clearInterval(timer);
    }, 20);
  };
}

/** The line sent after a run, which tells that the page has shown all of it. */
const closingWords = (label) => `run closed: ${label}`;

// Whether a line with `words` was stored after the line `after`.
const storedLine = (profile, words, after = 0) =>
  profileValue(profile, `SELECT count(*) FROM messages WHERE text = '${words}' AND id > ${after}`) !== '0';

const s = (ms) => `${(ms / 1000).toFixed(2)} s`;

const readingLine = ({ steps, most, took, drawn, began, end, peak }) => {
  const sorted = [...steps].sort((a, b) => a - b);
  const first = steps[0] ?? 0;
  const longest = sorted.at(-1) ?? 0;
  return (
    `${s(took)} to the end in ${steps.length} steps; a step ${Math.round(first)} ms first, ` +
    `${Math.round(sorted[sorted.length >> 1] ?? 0)} ms median, ${Math.round(longest)} ms longest ` +
    `(${(longest / Math.max(first, 1)).toFixed(2)} times the first); at most ${most} rows drawn, ${drawn} at the end; ` +
    `the page process ${Math.round(began)} MB when it began, ${Math.round(end)} MB at the end ` +
    `(${(end / Math.max(began, 1)).toFixed(2)} times), ${Math.round(peak)} MB at its peak`
  );
};

/** Tells a run's figures as soon as it is measured. */
function tell(r) {
  const took = r.storedAt - r.firstSent;
  console.log(`${r.label}: ${r.lines} lines`);
  console.log(
    `  stored ${s(r.storedAt - r.lastSent)} after the last line was sent; the program took ${s(took)} ` +
      `from the first line sent to the last stored, ${Math.round((r.lines * 1000) / Math.max(took, 1))} lines/s, ` +
      `${r.cpu.toFixed(2)} s of processor time`,
  );
  if (r.label !== 'ordinary lines') {
    console.log(
      r.shownAt
        ? `  shown ${s(r.shownAt - r.lastSent)} after the last line was sent, ${s(r.shownAt - r.storedAt)} after it was stored`
        : `  not shown within ${catchUpSeconds} s`,
    );
  }
  console.log(
    `  the page's longest main-thread task: ${Math.round(r.longest)} ms; ` +
      `its long tasks together: ${Math.round(r.longTasks)} ms`,
  );
  console.log(`  the page fell behind and subscribed again: ${r.resubscribed} times`);
  console.log(`  stored lines of the open channel its view lacks: ${r.lacking} of ${r.stored}`);
  console.log(`  toasts shown: ${r.toasts}`);
  if (r.reading?.down) {
    const { before, during } = r.reading;
    console.log(`  rows drawn while the user read the middle: ${before} before the run, ${during ?? '-'} once the page had taken it in`);
    console.log(`  read down to the newest line: ${readingLine(r.reading.down)}`);
  } else if (r.reading) {
    const { before, during, endAfterJump, after } = r.reading;
    console.log(
      `  rows drawn while the user read the middle: ${before} before the run, ${during ?? '-'} once the page had taken it in; ` +
        (endAfterJump !== undefined && endAfterJump !== null
          ? `the newest line in sight ${s(endAfterJump)} after "Jump to latest", ${after} rows drawn then`
          : 'the newest line not in sight after "Jump to latest"'),
    );
  }
}

/** Tells each run's time and processor time against the ordinary lines', measured last. */
function tellAgainstOrdinary(results, ordinary) {
  const ordinaryTook = ordinary.storedAt - ordinary.firstSent;
  console.log('against the ordinary lines:');
  for (const r of results) {
    if (r === ordinary) continue;
    console.log(
      `  ${r.label}: ${((r.storedAt - r.firstSent) / Math.max(ordinaryTook, 1)).toFixed(2)} times their time, ` +
        `${(r.cpu / Math.max(ordinary.cpu, 1e-3)).toFixed(2)} times their processor time`,
    );
  }
}

const benchBegan = Date.now();
/** Tells a step as it begins, with the time since the bench began. */
const step = (what) => console.log(`[${((Date.now() - benchBegan) / 1000).toFixed(1)} s] ${what}`);

/** What the page holds: the rows drawn, the top bar, what it tells in toasts and alerts. */
async function pageState(page) {
  const state = await withinLimit(
    page
      .evaluate((told) => {
        const log = document.querySelector('[role=log][aria-label=Messages]');
        const rows = log ? window.rowTexts() : [];
        return {
          open: [...document.querySelectorAll('header')].map((h) => h.textContent.trim()).filter((t) => t.includes(' @ ')),
          rows: rows.length,
          last: rows.at(-1) ?? null,
          fromEnd: log ? Math.round(log.scrollHeight - log.scrollTop - log.clientHeight) : null,
          tells: [...document.querySelectorAll(told)].map((n) => n.textContent.trim()),
        };
      }, toldSelector)
      .catch((error) => ({ unreadable: String(error) })),
    10_000,
  );
  return JSON.stringify(state ?? { unreadable: 'the page did not answer within 10 s' });
}

async function main(browser) {
  console.log(
    `${members} members; ${splitCount} quit within ${burstSeconds} s and join again ${pauseSeconds} s later ` +
      `with ${modes} mode changes; ${splitCount} ordinary lines at once`,
  );
  step('starting the servers');
  const big = started(await startNetsplitServerThread({ '#big': members, '#quiet': 3 }), (s) => s.close());
  const small = started(await startNetsplitServerThread({ '#small': 3 }, 's'), (s) => s.close());
  const vorn = started(new Vorn(tempFolder('bench-netsplit')), (v) => stopChild(v.child));
  step('making the profile');
  await profileWithServer(vorn, { name: 'Big', host: '127.0.0.1', port: big.port, nickname: 'me' });
  seedProfile(vorn.profile, [
    ['INSERT INTO servers (name, host, port, nickname, tls, autoconnect, details) VALUES (?, ?, ?, ?, 0, 0, ?)',
      'Small', '127.0.0.1', small.port, 'me', serverDetails()],
  ]);
  const context = started(await browser.newContext({ viewport: { width: 1280, height: 800 } }), (c) => c.close());
  await context.addInitScript(pageProbes, readingSeconds * 1000);
  step('starting the program');
  const url = await vorn.start();
  step('opening the page');
  const page = await openPage(context, url);
  // At smoke size every wait on the page ends within the catch-up time, so
  // that a step that hangs fails, saying which, before the test's hang limit.
  const waitLimit = smoke ? catchUpSeconds * 1000 : undefined;
  if (smoke) page.setDefaultTimeout(waitLimit);
  const waitOnPage = (what, check) =>
    waitUntil(what, check, waitLimit).catch(async (error) => {
      throw new Error(`${error.message}; the page holds ${await pageState(page)}`);
    });
  let subscriptions = 0;
  let mentionNotices = 0;
  page.on('request', (request) => {
    if (request.url().includes('/api/command/subscribe_server')) subscriptions += 1;
    if (request.url().includes(encodeURIComponent('plugin:notification|notify')) && (request.postData() ?? '').includes('in #quiet')) {
      mentionNotices += 1;
    }
  });
  step('connecting to both servers');
  await connectSaved(page, 'Big');
  await big.registered(1);
  await connectSaved(page, 'Small');
  await small.registered(1);
  await conversationRow(page, '#small').click();
  await page.getByText(greeting('#small')).waitFor();
  const openBig = async () => {
    await conversationRow(page, '#big').click();
    await page.getByText(/^#big @ Big - \d+ users$/).waitFor();
    await page.locator('[aria-label="User list"] [data-nick]').first().waitFor();
  };
  step('opening the large channel');
  await openBig();
  await page.getByText(`#big @ Big - ${members + 1} users`).waitFor();
  const pid = vorn.child.pid;
  const cdp = await context.newCDPSession(page);

  // Reads a view at a time with the page process's memory sampled meanwhile.
  const readingThrough = async (up, until) => {
    const memory = () => rendererProcesses(process.pid).reduce((total, pid) => total + residentMb(pid), 0);
    const began = memory();
    let peak = began;
    const sampler = setInterval(() => (peak = Math.max(peak, memory())), 100);
    try {
      const read = await page.evaluate(([u, w]) => window.readThrough(u, w), [up, until]);
      const end = memory();
      return { ...read, began, end, peak: Math.max(peak, end) };
    } finally {
      clearInterval(sampler);
    }
  };

  const results = [];
  // One run: `send` sends it and gives its first and last lines' times;
  // `words` ends it, `users` is the member count it leaves, if shown;
  // `meanwhile` runs once it is sent. With `readMiddle` the user reads the
  // middle of the view, `readMiddle` rows drawn, while the run comes, and
  // jumps to the newest line once the count shows.
  const measure = async (label, send, words, users, meanwhile = async () => {}, readMiddle = 0, readDown = false) => {
    step(`the run "${label}"`);
    const reading = {};
    if (readMiddle > 0) reading.before = await page.evaluate((rows) => window.scrollBackRows(rows), readMiddle);
    await page.evaluate(() => window.resetProbes());
    if (users !== undefined) {
      await page.evaluate(([w, u]) => window.watch(w, u), [readMiddle > 0 ? '' : words, users]);
    }
    const subscribedBefore = subscriptions;
    const firstId = Number(profileValue(vorn.profile, 'SELECT coalesce(max(id), 0) FROM messages'));
    const cpuBefore = cpuSeconds(pid);
    const profiled = profilePath && label === 'split';
    if (profiled) {
      await cdp.send('Profiler.enable');
      await cdp.send('Profiler.start');
    }
    const sent = await send();
    await meanwhile();
    const giveUp = Date.now() + catchUpSeconds * 1000;
    // Polled often, not with the backing off of waitUntil: when it is seen is a figure.
    let noteAt = Date.now() + noteAfter;
    let storedInTime = storedLine(vorn.profile, words, firstId);
    while (!storedInTime && Date.now() < giveUp) {
      if (Date.now() >= noteAt) {
        console.log(`still waiting for "${words}" stored`);
        noteAt = Infinity;
      }
      await new Promise((resolve) => setTimeout(resolve, 20));
      storedInTime = storedLine(vorn.profile, words, firstId);
    }
    if (!storedInTime && smoke) throw new Error(`${label}: "${words}" not stored within ${catchUpSeconds} s`);
    const storedAt = Date.now();
    const cpu = cpuSeconds(pid) - cpuBefore;
    let shownAt = null;
    if (users !== undefined) {
      const limit = Math.max(0, giveUp - Date.now());
      shownAt = await withinLimit(
        waitUntil('the run shown', () => page.evaluate(() => window.shownAt), limit),
        limit + 5000,
      ).catch(() => null);
      if (shownAt === null && smoke) {
        throw new Error(`${label}: not shown within ${catchUpSeconds} s; the page holds ${await pageState(page)}`);
      }
    }
    if (readMiddle > 0 && shownAt && readDown) {
      reading.during = await page.evaluate(() => window.rowTexts().length);
      reading.down = await readingThrough(false, words);
    } else if (readMiddle > 0 && shownAt) {
      reading.during = await page.evaluate(() => window.rowTexts().length);
      await page.evaluate((w) => window.watchInSight(w), words);
      const pressed = Date.now();
      await page.getByRole('button', { name: 'Jump to latest' }).click();
      const inSight = await withinLimit(
        waitUntil('the newest line in sight', () => page.evaluate(() => window.inSightAt), catchUpSeconds * 1000),
        catchUpSeconds * 1000 + 5000,
      ).catch(() => null);
      reading.endAfterJump = inSight ? inSight - pressed : null;
      if (inSight === null && smoke) {
        throw new Error(`${label}: the newest line not in sight after "Jump to latest"; the page holds ${await pageState(page)}`);
      }
      reading.after = await page.evaluate(() => window.rowTexts().length);
    }
    const [longest, longTasks] = await page.evaluate(() => [window.longest, window.longTasks]);
    // The page has shown all it will of the run once it shows a line sent
    // after it.
    const closing = closingWords(label);
    await page.evaluate((words) => window.watch(words, null), closing);
    const closedId = Number(profileValue(vorn.profile, 'SELECT coalesce(max(id), 0) FROM messages'));
    await big.say('#big', closing);
    await waitOnPage(`the run "${label}" closed`, () => page.evaluate(() => window.shownAt));
    const toasts = await page.evaluate(() => window.toasts);
    if (profiled) {
      const { profile } = await cdp.send('Profiler.stop');
      fs.writeFileSync(`${profilePath}.cpuprofile`, JSON.stringify(profile));
      console.log('the page over the split, by own time:');
      for (const [name, ms] of topFunctions(profile)) console.log(`  ${ms.toFixed(0).padStart(6)} ms  ${name}`);
    }
    const stored = profileValue(
      vorn.profile,
      `SELECT text FROM messages WHERE buffer = '#big' AND id > ${firstId} AND id <= ${closedId} ORDER BY id`,
    )
      .split('\n')
      .filter((text) => text !== '');
    // The rows between the previous run's closing line and this one's.
    const previous = results.length > 0 ? closingWords(results.at(-1).label) : null;
    await page.evaluate((words) => window.scrollBack(words), previous);
    const rows = await page.evaluate(() => window.passedRows);
    const shown = new Map();
    for (const text of rows.slice(rows.lastIndexOf(previous) + 1, rows.lastIndexOf(closing))) {
      shown.set(text, (shown.get(text) ?? 0) + 1);
    }
    let lacking = 0;
    for (const text of stored) {
      const left = shown.get(text) ?? 0;
      if (left === 0) lacking += 1;
      else shown.set(text, left - 1);
    }
    await conversationRow(page, '#small').click();
    await page.getByText(greeting('#small')).waitFor();
    await openBig();
    const result = {
      label,
      ...sent,
      storedAt,
      shownAt,
      cpu,
      longest,
      longTasks,
      toasts,
      lacking,
      stored: stored.length,
      resubscribed: subscriptions - subscribedBefore,
      reading: readMiddle > 0 ? reading : null,
    };
    results.push(result);
    tell(result);
    return result;
  };

  // The mention comes while the program and the page are still taking the split.
  let mentionSent = 0;
  const split = await measure('split', () => big.quits('#big', splitCount, burstSeconds), endWords('split'),
    members + 1 - splitCount, async () => {
      await page.evaluate(() => window.watchMention('#quiet, mentioned'));
      mentionSent = Date.now();
      await big.say('#quiet', mentionText);
    });
  await waitOnPage('the mention stored', () => storedLine(vorn.profile, mentionText));
  const mentioned = await page
    .getByRole('button', { name: '#quiet, mentioned' })
    .waitFor({ timeout: 10_000 })
    .then(() => true)
    .catch(() => false);
  const mentionShown = await page.evaluate(() => window.mentionShownAt);
  console.log(
    `the small channel of the split server marked mentioned: ${mentioned ? 'yes' : 'no'}` +
      (mentionShown ? `, ${((mentionShown - mentionSent) / 1000).toFixed(2)} s after the mention was sent` : ''),
  );
  console.log(`notifications asked for of its mention so far: ${mentionNotices}`);
  const untilRejoin = (run) =>
    new Promise((resolve) => setTimeout(resolve, Math.max(0, run.lastSent + pauseSeconds * 1000 - Date.now())));
  // The user reads the split from its start and comes back to the newest line.
  step('scrolling back over the split and down again');
  await page.evaluate(() => window.scrollBack(null));
  const readBack = await page.evaluate(() => window.rowTexts().length);
  await page.evaluate(() => window.scrollToEnd());
  const drawnAtEnd = await page.evaluate(() => window.rowTexts().length);
  console.log(
    `the view scrolled back over the split drew ${readBack} rows at its top, ` +
      `${drawnAtEnd} once back at its newest line`,
  );
  await untilRejoin(split);
  const rejoin = () => big.joins('#big', splitCount, modes, burstSeconds);
  await measure('rejoin after scrolling back', rejoin, endWords('rejoin'), members + 1);
  const again = await measure('split again', () => big.quits('#big', splitCount, burstSeconds), endWords('split'),
    members + 1 - splitCount);
  await untilRejoin(again);
  await measure('rejoin', rejoin, endWords('rejoin'), members + 1);
  const third = await measure('split a third time', () => big.quits('#big', splitCount, burstSeconds),
    endWords('split'), members + 1 - splitCount);
  await untilRejoin(third);
  // About half the split's lines, as far as one reads back through it.
  await measure('rejoin while reading the middle', rejoin, endWords('rejoin'), members + 1, undefined,
    Math.round(splitCount / 2) + 150);
  const fourth = await measure('split a fourth time', () => big.quits('#big', splitCount, burstSeconds),
    endWords('split'), members + 1 - splitCount);
  await untilRejoin(fourth);
  await measure('rejoin while reading the middle, read down', rejoin, endWords('rejoin'), members + 1, undefined,
    Math.round(splitCount / 2) + 150, true);
  // The ordinary lines go to the same channel as the bursts, so that the
  // program's pace for each can be compared.
  await measure('ordinary lines', () => big.lines('#big', splitCount), endWords('run of lines'));
  tellAgainstOrdinary(results, results.at(-1));
  // A channel of as many lines read up to its first line and down again.
  step('a quiet channel read up and down');
  await big.lines('#quiet', splitCount);
  await conversationRow(page, '#quiet').click();
  await page.evaluate((w) => window.watch(w, null), endWords('run of lines'));
  await waitOnPage('the quiet channel shown', () => page.evaluate(() => window.shownAt));
  console.log(`a channel of ${splitCount} lines read up to its first line: ${readingLine(await readingThrough(true, null))}`);
  const quietDown = await readingThrough(false, endWords('run of lines'));
  console.log(`  and down again to its newest: ${readingLine(quietDown)}`);
  console.log(`notifications asked for of its mention: ${mentionNotices}`);
  if (page.errors.length > 0) throw new Error(`page errors: ${page.errors.join('\n')}`);
}

await runBench(async () => {
  const browser = started(await launchBrowser(), (b) => b.close());
  await main(browser);
});
