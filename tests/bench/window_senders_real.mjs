// By hand, with the program built (a Release build for figures) and the
// interface in web/dist, all on the cores to measure:
//   VORN_PROGRAM=build/release/app/vorn taskset -c 6,7 bash tests/peers/with_display.sh \
//     node tests/bench/window_senders_real.mjs [senders] [hand-over lines]
// The real window, connecting on launch to a local server that sends private
// messages, with a notification daemon double on the display's session bus.
// The steps are those of window_senders.mjs: for each number of senders (a
// comma-separated list, 3,3000,30000 unless told), side by side, a fresh
// window follows while a message from each of that many senders comes, then
// live private messages one at a time, some into a conversation the page
// lists and some from a new sender; then a hand-over of that many private
// messages (10,000 unless told, 0 for none) at the page's first
// subscription. The hand-over tells the page's requests apart as the steps
// before it learned to.
// The page cannot be traced here as in Chromium, so this says what the
// program and the desktop see:
//  - when a notification reached the notification service (the time the
//    double logs each call with);
//  - when the page's requests reached the program: strace on the program's
//    threads that receive WebKit's messages reads the address of each
//    request. Which of a request's messages start it is learned from the
//    polls of `next_events` (see PageRequests.learn);
//  - the processor time of the program and of its web processes.
// Per number of senders it says how long after the flood's first line was
// sent its last sender was notified, the longest gap between the polls of
// the page meanwhile (from the program's answer to the page's next poll, as
// PageRequests.longestWait says), how often the page subscribed again (a
// queue that overflowed hands the rest over), and for the live lines
// (medians of five) the processor time of the web processes and of the
// program per line, and how long after it was sent each was notified.
// The hand-over: the web processes are stopped from the moment the page asks
// to connect on launch until the program has stored that many messages, so
// that the page's first subscription hands them over; a private message is
// sent once the program has answered that subscription. It says how long
// after that answer the page polled again, the processor time of the web
// processes meanwhile, and how long after it was sent that message was
// notified and how many of the hand-over's notifications came before it.
// A step that has not ended after VORN_BENCH_LIMIT seconds (900 unless told)
// is reported as such and the step's size is left.
// VORN_BENCH_SMOKE=1 (the test command) runs it at a size that only shows it
// still runs to the end.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import readline from 'node:readline';
import { Window, notificationDaemon } from '../e2e/support/desktop.mjs';
import {
  Vorn,
  profileValue,
  profileWithServer,
  seedProfile,
  startSecretService,
  tempFolder,
  waitUntil,
} from '../e2e/support/harness.mjs';
import { sendAll, startIrcServer } from './irc_server.mjs';
import { pause } from './flooded_window.mjs';
import { cpuMilliseconds, webProcesses } from './process_time.mjs';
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
import { CannotMeasureHere, runBench, started, stoppedAfter, stopChild, stopProcesses } from './teardown.mjs';

const pageAddress = Buffer.from('ipc://localhost/');

/**
 * The page's requests as the program receives them: each WebKit message
 * that names a command's address, with the time it was read (ms of the
 * epoch), the command and the message's kind (bytes 24 to 31 of WebKit's
 * header, which tell its messages apart). Each thread named ReceiveQueue is
 * traced from the moment it shows: only its recvmsg calls stop, so the rest
 * of the program runs untraced.
 */
class PageRequests {
  constructor(pid) {
    this.messages = [];
    this.onMessage = () => {};
    this.traced = new Set();
    this.tracers = [];
    this.timer = setInterval(() => this.#attach(pid), 10);
  }

  #attach(pid) {
    let threads;
    try {
      threads = fs.readdirSync(`/proc/${pid}/task`);
    } catch {
      return; // the program ended
    }
    for (const tid of threads) {
      if (this.traced.has(tid)) continue;
      let name = '';
      try {
        name = fs.readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim();
      } catch {
        continue;
      }
      if (name !== 'ReceiveQueue') continue;
      this.traced.add(tid);
      const tracer = spawn(
        'strace',
        ['-qq', '-ttt', '-xx', '-s', '200', '-e', 'trace=recvmsg', '-e', 'status=successful', '-e', 'signal=none', '-p', tid],
        { stdio: ['ignore', 'ignore', 'pipe'] },
      );
      this.tracers.push(tracer);
      tracer.on('error', (error) => (this.failure ??= `strace: ${error.message}`));
      readline.createInterface({ input: tracer.stderr }).on('line', (line) => this.#read(line));
    }
  }

  #read(line) {
    const found = line.match(/^(\d+\.\d+) recvmsg\(.*?iov_base="([^"]*)"/);
    if (!found) {
      // strace's own complaint, such as a refused ptrace: nothing would be seen.
      if (/^strace: /.test(line)) this.failure ??= line;
      return;
    }
    const bytes = Buffer.from(found[2].replace(/\\x/g, ''), 'hex');
    const at = bytes.indexOf(pageAddress);
    if (at < 0) return;
    let end = at + pageAddress.length;
    while (end < bytes.length && /[\w%]/.test(String.fromCharCode(bytes[end]))) end++;
    const message = {
      at: Number(found[1]) * 1000,
      kind: bytes.subarray(24, 32).toString('hex'),
      command: decodeURIComponent(bytes.subarray(at + pageAddress.length, end).toString('latin1')),
    };
    this.messages.push(message);
    this.onMessage(message);
  }

  /** Waits until one of the messages read so far satisfies `check`. */
  async seen(what, check) {
    return waitUntil(what, () => {
      // A machine that refuses tracing (a container without the right to)
      // cannot give these figures; the bench then says so and is skipped.
      if (this.failure) throw new CannotMeasureHere(`the page's requests cannot be traced: ${this.failure}`);
      return this.messages.find(check);
    });
  }

  /**
   * Learns which kinds of message start a request: the page sends them, one
   * of each, when it asks; the others come once the program has answered.
   * While a poll waits, each kind that starts the polls has come once more
   * than each that answers them. Call it while the page waits on a poll.
   */
  learn() {
    const counts = new Map();
    for (const { command, kind } of this.messages) {
      if (command === 'next_events') counts.set(kind, (counts.get(kind) ?? 0) + 1);
    }
    const most = Math.max(0, ...counts.values());
    const starting = [...counts].filter(([, n]) => n === most).map(([kind]) => kind);
    if (most < 2 || starting.length === counts.size) {
      throw new Error(`the page's requests could not be told from their answers: ${JSON.stringify([...counts])}`);
    }
    PageRequests.starting = new Set(starting);
  }

  /** Whether `message` starts its request (learn must have run, here or in an earlier session). */
  static starts(message) {
    if (!PageRequests.starting) throw new Error('no session has learned yet which messages start a request');
    return PageRequests.starting.has(message.kind);
  }

  /** When the page asked for `command`, each time, within [from, to]. */
  asked(command, from = 0, to = Infinity) {
    // Each request brings one message of each starting kind, read within a
    // moment of each other; the first of them stands for the request.
    const times = [];
    let kinds = new Set();
    for (const message of this.messages) {
      if (message.command !== command || !PageRequests.starts(message)) continue;
      if (kinds.size === 0 || kinds.has(message.kind)) {
        kinds = new Set();
        times.push(message.at);
      }
      kinds.add(message.kind);
    }
    return times.filter((t) => t >= from && t <= to);
  }

  /**
   * The longest time, within [from, to], from the program's answer to a
   * poll or a subscription to the page's next such request. The page asks
   * for the next batch as soon as it reads an answer, before it applies it,
   * so this is how long an answer waited on the page's work. The time between
   * two polls would also count how long the program held a poll while no
   * event came.
   */
  longestWait(from, to) {
    let answered = 0;
    let longest = NaN;
    for (const message of this.messages) {
      if (message.at < from || message.at > to) continue;
      if (message.command !== 'next_events' && message.command !== 'subscribe_server') continue;
      if (!PageRequests.starts(message)) answered ||= message.at;
      else if (answered) {
        longest = Math.max(longest || 0, message.at - answered);
        answered = 0;
      }
    }
    return longest;
  }

  async stop() {
    clearInterval(this.timer);
    for (const tracer of this.tracers) await stopChild(tracer);
  }
}

/** The notifications the daemon double got: {at (ms of the epoch), title}, oldest first. */
function notifications(daemon) {
  return [...daemon.log.matchAll(/^(\d+\.\d+) Notify "[^"]*" \d+ "[^"]*" "((?:[^"\\]|\\.)*)"/gm)].map((m) => ({
    at: Number(m[1]) * 1000,
    title: m[2],
  }));
}

/** When `title` was first notified from `since` on (ms of the epoch), or 0. */
const notifiedAt = (daemon, title, since) =>
  notifications(daemon).find((n) => n.title === title && n.at >= since - 1)?.at ?? 0;

/** The processor time, in ms, of the window program and of its web processes so far. */
const busy = (window, web) => ({ program: cpuMilliseconds(window.pid), page: web.map(cpuMilliseconds).reduce((a, b) => a + b, 0) });

/**
 * Waits until the web processes are idle again: less than 3 ms of
 * processor time within 100 ms, which an idle page stays below.
 */
async function settled(web) {
  const used = () => web.map(cpuMilliseconds).reduce((a, b) => a + b, 0);
  let last = used();
  await withinBenchLimit('the page idle again', async () => {
    await pause(100);
    const now = used();
    const idle = now - last < 3;
    last = now;
    return idle;
  });
}

/**
 * A fresh window whose profile connects on launch to a fresh server, with
 * its page's requests traced from the start.
 */
async function freshSession() {
  const clients = [];
  const server = started(
    await startIrcServer((socket) => clients.push(socket)),
    (s) => s.close(),
  );
  const home = tempFolder('bench-senders-real');
  const vorn = new Vorn(home);
  await profileWithServer(vorn, { name: serverName, host: '127.0.0.1', port: server.port, nickname: 'me' });
  seedProfile(vorn.profile, [['UPDATE servers SET autoconnect = 1 WHERE name = ?', serverName]]);
  const window = started(new Window(home), (w) => stopChild(w.child));
  window.start();
  const requests = started(new PageRequests(window.pid), (r) => r.stop());
  const send = (text) => sendAll(clients, text);
  return { vorn, window, requests, server, send };
}

async function senders(daemon, count) {
  const { window, requests, server, send } = await freshSession();
  await server.registered(1);
  // A line that comes before the page follows would raise nothing.
  await requests.seen('the page following', (m) => m.command === 'next_events');
  const web = webProcesses(window.pid);
  if (web.length === 0) throw new Error('no web process');
  const before = busy(window, web);
  const start = Date.now();
  await sendFrom(send, 's', count);
  const last = await withinBenchLimit(`the window notifying ${count} senders`, () =>
    notifiedAt(daemon, titleOf(`s${count - 1}`), start),
  );
  const result = { count, flood: NaN, floodGap: NaN, floodBusy: {}, perLine: {}, programPerLine: {}, delay: {} };
  if (!last) return result;
  const after = busy(window, web);
  result.flood = last - start;
  result.floodBusy = { program: after.program - before.program, page: after.page - before.page };
  // As in Chromium: the flood's notifications still under way are not the
  // live lines' time; a page that fell behind is not notified of what the
  // program gave up, so this waits until every one has come or none came
  // for three seconds.
  let heard = { count: -1, at: Date.now() };
  await withinBenchLimit('the flood notified', () => {
    const notified = notifications(daemon).filter((n) => n.at >= start - 1).length;
    if (notified !== heard.count) heard = { count: notified, at: Date.now() };
    return notified >= count || Date.now() - heard.at > 3000;
  });
  result.floodNotified = heard.count;
  await settled(web);
  for (const kind of ['existing', 'new']) {
    const perLine = [];
    const programPerLine = [];
    const delay = [];
    for (let r = 0; r < rounds; r++) {
      const from = liveSender(kind, r, count);
      const before = busy(window, web);
      const sentAt = Date.now();
      await send(privateLine(from, `live ${kind} ${r}`));
      const at = await withinBenchLimit(`a live line from ${from} notified`, () =>
        notifiedAt(daemon, titleOf(from), sentAt),
      );
      if (!at) break;
      delay.push(at - sentAt);
      // The drawing that follows the line is the line's too.
      await settled(web);
      const after = busy(window, web);
      perLine.push(after.page - before.page);
      programPerLine.push(after.program - before.program);
    }
    result.perLine[kind] = median(perLine);
    result.programPerLine[kind] = median(programPerLine);
    result.delay[kind] = median(delay);
  }
  // The page waits on a poll now: the polls tell which messages start a request.
  requests.learn();
  // Until the first poll once the last sender was notified.
  result.resyncs = requests.asked('subscribe_server', start, last).length;
  result.floodGap = requests.longestWait(start, requests.asked('next_events', last)[0] ?? Infinity);
  return result;
}

async function handOver(daemon, count) {
  const { vorn, window, requests, server, send } = await freshSession();
  // The page asks to connect on launch, then subscribes to the server once
  // the program answers: stopped in between, it subscribes only once the
  // program has stored the whole flood.
  let web = [];
  let askedAt = 0;
  const resume = (pids) => {
    for (const pid of pids) {
      try {
        process.kill(pid, 'SIGCONT');
      } catch {
        // ended
      }
    }
  };
  requests.onMessage = ({ command, at }) => {
    if (command !== 'autoconnect' || askedAt) return;
    askedAt = at;
    web = webProcesses(window.pid);
    for (const pid of web) process.kill(pid, 'SIGSTOP');
    started(web, resume);
  };
  await requests.seen('the page asking to connect', (m) => m.command === 'autoconnect');
  await server.registered(1);
  await sendFrom(send, 'h', count);
  await waitUntil('the hand-over stored', () =>
    Number(profileValue(vorn.profile, "SELECT count(*) FROM messages WHERE sender LIKE 'h%'")) === count,
  );
  // Had the page subscribed before it was stopped, the flood came live.
  const early = requests.asked('subscribe_server', askedAt).length > 0;
  // The live line is sent once the program has answered the subscription,
  // so that it comes as an event after the hand-over and not within it.
  let subscribed = 0;
  let answeredAt = 0;
  let sentAt = 0;
  requests.onMessage = (message) => {
    if (message.command !== 'subscribe_server' || answeredAt) return;
    if (PageRequests.starts(message)) subscribed ||= message.at;
    else if (subscribed) {
      answeredAt = message.at;
      sentAt = Date.now();
      send(privateLine('late', 'live after the hand-over'));
    }
  };
  const before = busy(window, web);
  resume(web);
  if (!(await withinBenchLimit('the first subscription answered', () => sentAt))) return { early };
  const polled = await withinBenchLimit(
    'the page polling after the hand-over',
    () => requests.asked('next_events', answeredAt)[0],
  );
  const pageTime = busy(window, web).page - before.page;
  const notified = await withinBenchLimit('the live line notified', () => notifiedAt(daemon, titleOf('late'), sentAt));
  return {
    early,
    polled: polled ? polled - answeredAt : NaN,
    pageTime: polled ? pageTime : NaN,
    delay: notified ? notified - sentAt : NaN,
    before: notified ? notifications(daemon).filter((n) => n.at <= notified && /^h\d+ /.test(n.title)).length : NaN,
  };
}

async function floods(daemon) {
  const results = [];
  for (const count of sizes) {
    const result = await stoppedAfter(() => senders(daemon, count));
    console.log(`${count} senders: ${JSON.stringify(result)}`);
    results.push(result);
  }
  printTable([
    ['senders', ...results.map((r) => String(r.count))],
    ['flood: last sender notified after', ...results.map((r) => sec(r.flood))],
    ['flood: longest gap between polls (answer to next poll)', ...results.map((r) => ms(r.floodGap))],
    ['flood: subscribed again', ...results.map((r) => String(r.resyncs ?? '–'))],
    ['flood: processor time, web processes', ...results.map((r) => ms(r.floodBusy.page))],
    ['flood: processor time, program', ...results.map((r) => ms(r.floodBusy.program))],
    ['flood: notifications', ...results.map((r) => String(r.floodNotified ?? '–'))],
    ['line into a listed conversation: web processes', ...results.map((r) => ms(r.perLine.existing))],
    ['  program', ...results.map((r) => ms(r.programPerLine.existing))],
    ['line into a listed conversation: notified after', ...results.map((r) => ms(r.delay.existing))],
    ['line from a new sender: web processes', ...results.map((r) => ms(r.perLine.new))],
    ['  program', ...results.map((r) => ms(r.programPerLine.new))],
    ['line from a new sender: notified after', ...results.map((r) => ms(r.delay.new))],
  ]);
}

async function handOverOf(daemon) {
  const h = await stoppedAfter(() => handOver(daemon, handOverLines));
  console.log(
    `hand-over of ${handOverLines} private messages at the first subscription` +
      `${h.early ? ' (the page subscribed before it was stopped: these lines came live)' : ''}: ` +
      `the page polled again ${sec(h.polled)} after the answer, its web processes using ${ms(h.pageTime)} ` +
      `meanwhile; a private message sent right after the answer was notified after ${sec(h.delay)}, ` +
      `after ${h.before ?? '–'} of the hand-over's notifications`,
  );
}

await runBench(async () => {
  // Connecting on launch reads the saved sign-in choices from the keyring.
  started(startSecretService(), (pid) => stopProcesses([pid]));
  const daemon = started(await notificationDaemon('body'), (d) => d.stop());
  await floods(daemon);
  if (handOverLines > 0) await handOverOf(daemon);
});
