// What every end-to-end case needs: `vorn --serve` on a profile folder of
// its own, headless Chromium (Debian's, driven by playwright-core from
// web/node_modules), the InspIRCd fixture's address, a raw IRC peer to play
// the other side of a conversation, and a seeded profile.
//
// Every wait is bounded (generous, for a loaded two-core machine) and polls
// for the state it wants; nothing sleeps for a fixed time.
import { spawn, execFileSync } from 'node:child_process';
import { after, before } from 'node:test';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import tls from 'node:tls';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = process.env.VORN_SOURCE_DIR ?? path.resolve(here, '../../..');
export const program = process.env.VORN_PROGRAM;
export const peersDir = process.env.VORN_PEERS_DIR;
// Where screenshots and other files a reader may want after a run go.
export const artifactsDir = process.env.VORN_E2E_ARTIFACTS ?? path.join(os.tmpdir(), 'vorn-e2e-artifacts');

const require = createRequire(import.meta.url);
export const { chromium } = require(path.join(sourceDir, 'web/node_modules/playwright-core'));

// How long one expected state may take to appear: most of the test's hang
// limit (CTest's, 300 s), since on a loaded machine any step may be slow.
export const patience = Number(process.env.VORN_E2E_PATIENCE ?? 240_000);

// CTest ends a test at its limit without a word, so no wait may outlast the
// time left before it: a wait that begins after a slow start still fails
// naming what it waited for, with this long left for the failure to be told.
// The runner (run_e2e.sh, run_bench.sh) gives the limit and when it began.
const finalWordMs = 20_000;
const testDeadline = (() => {
  const limit = Number(process.env.VORN_TEST_LIMIT ?? 0);
  const started = Number(process.env.VORN_TEST_STARTED ?? 0);
  return limit > 0 && started > 0 ? started + limit * 1000 - finalWordMs : Number.POSITIVE_INFINITY;
})();

/** How long a wait that begins now may take: `limit`, or less when the test's own limit comes first. */
export function patienceLeft(limit = patience) {
  return Math.max(1000, Math.min(limit, testDeadline - Date.now()));
}

// Some calls into the browser take no time limit (an evaluation waits on the
// page's promise, a close on the browser): the last ones begun and ended are
// kept, and a test still running just before its limit names them.
const browserCalls = [];
const callsKept = 12;
function noteBrowserCall(name, severity, message) {
  browserCalls.push(`${new Date().toISOString().slice(11, 23)} ${message}`);
  if (browserCalls.length > callsKept) browserCalls.shift();
}
if (Number.isFinite(testDeadline)) {
  const tell = () =>
    console.log(`still running ${finalWordMs / 2000} s before the test's limit; the last calls into the browser:\n` +
      (browserCalls.length > 0 ? browserCalls.map((call) => `  ${call}`).join('\n') : '  none'));
  setTimeout(tell, testDeadline + finalWordMs / 2 - Date.now()).unref();
}

// A wait still going after this long says what it waits for, so the log of
// a hung test names its step.
export const noteAfter = 60_000;

/**
 * Polls `check` until it gives a value. `account`, when given, tells what
 * the wait has seen so far; it follows the note of a long wait and the
 * failure of one that runs out, since CTest may end the test before that.
 */
export async function waitUntil(what, check, limit = patience, account = () => '') {
  const start = Date.now();
  const bound = patienceLeft(limit);
  let noted = false;
  for (let delay = 10; ; delay = Math.min(delay * 2, 200)) {
    const value = await check();
    if (value) return value;
    const waited = Date.now() - start;
    if (waited > bound) throw new Error(`timed out after ${bound} ms waiting for ${what}${account()}`);
    if (!noted && waited > noteAfter) {
      console.log(`still waiting for ${what}${account()}`);
      noted = true;
    }
    await new Promise((resolve) => setTimeout(resolve, delay));
  }
}

/**
 * What `promise` gives, for a wait on an event rather than a check: it says
 * after a minute that it still waits for `what`, and fails after the
 * patience, each time with `account()`.
 */
export async function settledNoting(promise, what, account = () => '') {
  const note = setTimeout(() => console.log(`still waiting for ${what}${account()}`), noteAfter);
  const bound = patienceLeft();
  try {
    const settled = await withinLimit(promise.then((value) => ({ value })), bound);
    if (settled === null) throw new Error(`timed out after ${bound} ms waiting for ${what}${account()}`);
    return settled.value;
  } finally {
    clearTimeout(note);
  }
}

/**
 * What `promise` gives within `limit` ms, else null. The timer is cleared
 * either way, so it never keeps the test file running after its tests.
 */
export async function withinLimit(promise, limit) {
  let timer;
  const late = new Promise((resolve) => (timer = setTimeout(() => resolve(null), limit)));
  try {
    return await Promise.race([promise, late]);
  } finally {
    clearTimeout(timer);
  }
}

/**
 * A fresh folder under /tmp removed when the process ends. A browser engine
 * the test has just stopped may still be writing its caches there; the
 * removal tries again, and a folder that stays is left rather than failing
 * a test that has passed.
 */
export function tempFolder(prefix) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), `vorn-test-${prefix}-`));
  process.on('exit', () => {
    try {
      fs.rmSync(folder, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    } catch (error) {
      console.error(`left ${folder}: ${error.message}`);
    }
  });
  return folder;
}

/**
 * NAME_KEY=value facts of a running peer fixture (tests/peers), or of peers
 * a test started itself in a folder of its own.
 */
export function peerEnv(name, dir = peersDir) {
  const text = fs.readFileSync(path.join(dir, `${name}.env`), 'utf8');
  return Object.fromEntries(
    text
      .split('\n')
      .filter((line) => line.includes('='))
      .map((line) => [line.slice(0, line.indexOf('=')), line.slice(line.indexOf('=') + 1)]),
  );
}

let named = 0;

/**
 * A name no other test (or earlier run) on the shared server uses: the
 * process, then a count of the names it gave, then a random tail against a
 * process id of an earlier run. A random tail alone repeats within a case
 * that connects dozens of peers (one case in forty with 48 of them), and a
 * repeated nickname is refused. The "_" and the tail's fixed width keep two
 * names of different processes or counts from running together.
 */
export function uniqueName(prefix) {
  named += 1;
  const tail = Math.floor(Math.random() * 36 ** 3).toString(36).padStart(3, '0');
  return `${prefix}${process.pid.toString(36)}_${named.toString(36)}${tail}`;
}

/**
 * The program under test, `vorn --serve`, with its own home, data, config
 * and cache folders under `home`. Starting it again on the same home is a
 * restart: the profile stays.
 */
export class Vorn {
  constructor(home) {
    this.home = home;
    this.child = null;
    this.log = '';
  }

  get profile() {
    return path.join(this.home, 'data/app.vorn.desktop/profile.db');
  }

  async start() {
    const env = {
      ...process.env,
      HOME: this.home,
      XDG_DATA_HOME: path.join(this.home, 'data'),
      XDG_CONFIG_HOME: path.join(this.home, 'config'),
      XDG_CACHE_HOME: path.join(this.home, 'cache'),
    };
    const child = spawn(program, ['--serve'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    this.child = child;
    child.stderr.on('data', (chunk) => (this.log += chunk));
    this.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
    const listening = new Promise((resolve, reject) => {
      let out = '';
      child.stdout.on('data', (chunk) => {
        out += chunk;
        const line = out.match(/^(http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64})\n/m);
        if (line) resolve(line[1]);
      });
      this.exited.then(() => reject(new Error(`vorn --serve ended before it listened:\n${this.log}`)));
    });
    this.url = await settledNoting(listening, 'vorn --serve to listen', () => this.lastWords());
    return this.url;
  }

  /** The program's last lines on its standard error, for a wait that says what it saw. */
  lastWords() {
    const lines = this.log.trim().split('\n').slice(-5);
    return lines[0] === '' ? '; it has written nothing' : `; its last lines:\n${lines.join('\n')}`;
  }

  /** Calls a native command over the bridge, as the page does; its JSON answer. */
  async command(name, args = {}) {
    const token = new URL(this.url).searchParams.get('token');
    const answer = await fetch(new URL(`/api/command/${name}`, this.url), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Vorn-Token': token },
      body: JSON.stringify(args),
    });
    const body = await answer.json();
    if (!answer.ok) throw new Error(`${name}: ${body}`);
    return body;
  }

  /** Ends it as a user's session end would (SIGTERM), and waits for the end. */
  async stop() {
    if (!this.child || this.child.exitCode !== null || this.child.signalCode !== null) return;
    this.child.kill('SIGTERM');
    await settledNoting(this.exited, 'vorn --serve to end after SIGTERM', () => this.lastWords());
  }
}

/** One headless Chromium for a test file; pages get the patience above, within the test's limit. */
export async function launchBrowser() {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    logger: { isEnabled: (name) => name === 'api', log: noteBrowserCall },
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  return browser;
}

export async function openPage(context, url) {
  const page = await context.newPage();
  // A page's waits take its default when they begin, which follows the time
  // left before the test's limit; a default a test sets stays its own within it.
  let asked = patience;
  const setDefault = page.setDefaultTimeout.bind(page);
  page.setDefaultTimeout = (timeout) => {
    asked = timeout;
    setDefault(patienceLeft(asked));
  };
  page.setDefaultTimeout(patience);
  const following = setInterval(() => setDefault(patienceLeft(asked)), 1000);
  following.unref();
  page.on('close', () => clearInterval(following));
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(String(error)));
  // A file of the page that did not load leaves it without its script or its
  // styles, and every later check would fail on what follows from that.
  const unloaded = [];
  const noteUnloaded = (request) => {
    const { pathname } = new URL(request.url());
    if (!pathname.startsWith('/api/')) unloaded.push(`${pathname} (${request.failure()?.errorText})`);
  };
  page.on('requestfailed', noteUnloaded);
  await page.goto(url);
  page.off('requestfailed', noteUnloaded);
  if (unloaded.length > 0) throw new Error(`the page's files did not load: ${unloaded.join(', ')}`);
  return page;
}

/** The answer to the page's next call of a native command. */
export function nextCommand(page, name) {
  return page.waitForResponse((r) => new URL(r.url()).pathname === `/api/command/${name}`);
}

/** Where a page tells the user something: its toasts and alerts. */
export const toldSelector = '[data-sonner-toast], [role=alert]';

/** What a page that fell behind its queue says once it has reloaded. */
export const reloadedSentence =
  'This view fell behind and was reloaded from saved history. Messages that were not saved are missing.';

/**
 * From here the page's polls wait in the browser; the one already at the
 * program is answered by the first lines and the next is held.
 */
export async function holdPolls(page) {
  const polls = {
    held: [],
    holding: true,
    async release() {
      polls.holding = false;
      for (const route of polls.held.splice(0)) await route.continue();
    },
  };
  await page.route('**/api/command/next_events', (route) => (polls.holding ? polls.held.push(route) : route.continue()));
  return polls;
}

/**
 * Holds the page's subscription that follows the connection (the one after
 * connect_server answers) and runs `held` with the request before the page
 * may go on.
 */
export async function holdFollowing(page, held) {
  let connected = false;
  await page.route('**/api/command/connect_server', async (route) => {
    const response = await route.fetch();
    connected = true;
    await route.fulfill({ response });
  });
  await page.route('**/api/command/subscribe_server', async (route) => {
    if (!connected) return route.continue();
    connected = false;
    return held(route);
  });
}

/**
 * Records, in the page, the titles of the notifications it asks the program
 * for; gives a function that reads them from a page of `context`.
 */
export async function recordNotices(context) {
  await context.addInitScript(() => {
    const fetched = window.fetch;
    window.noticeTitles = [];
    window.fetch = function (input, init) {
      if (String(input).endsWith(encodeURIComponent('plugin:notification|notify'))) {
        window.noticeTitles.push(JSON.parse(init.body).title);
      }
      return fetched.call(this, input, init);
    };
  });
  return (page) => page.evaluate(() => window.noticeTitles);
}

/**
 * Writes rows straight into a profile made by an earlier run (the program
 * is stopped meanwhile). Values are bound as parameters, never spliced.
 */
export function seedProfile(profile, statements) {
  const script = statements
    .map(([sql, ...values]) => {
      let i = 0;
      return sql.replace(/\?/g, () => {
        const value = values[i++];
        if (typeof value === 'number') return String(value);
        if (value === null) return 'NULL';
        return `'${String(value).replace(/'/g, "''")}'`;
      });
    })
    .join(';\n');
  execFileSync('sqlite3', [profile], { input: `${script};\n` });
}

export function serverDetails(overrides = {}) {
  return JSON.stringify({
    altNicknames: [],
    username: '',
    realname: '',
    autojoin: [],
    onConnect: [],
    regain: false,
    trustedRoots: [],
    trustedCertificates: [],
    proxy: null,
    websocket: null,
    ...overrides,
  });
}

/**
 * Starts vorn once so it creates its profile (which comes with one
 * suggested server), stops it, and adds a saved server; returns its id.
 */
export async function profileWithServer(vorn, { name, host, port, nickname, tls = false, details = {} }) {
  await vorn.start();
  await vorn.stop();
  seedProfile(vorn.profile, [
    ['INSERT INTO servers (name, host, port, nickname, tls, autoconnect, details) VALUES (?, ?, ?, ?, ?, 0, ?)',
      name, host, port, nickname, tls ? 1 : 0, serverDetails(details)],
  ]);
  return Number(profileValue(vorn.profile, 'SELECT max(id) FROM servers'));
}

/**
 * What a server says when it will not take a client: ERROR (it closes the
 * link), or a refused registration (no nickname, an erroneous, taken or held
 * one, missing parameters, a wrong password, a ban).
 */
const refusal = /^(ERROR |\S+ (43[1-7]|46[1-5]) )/;

/** How many of a peer's last received lines a failure quotes. */
const quotedLines = 10;

/**
 * The lines of an InspIRCd log (the fixture's INSPIRCD_LOG) that name
 * `nick`, and its last lines, which tell of limits and refusals that name
 * no one yet.
 */
export function serverLogAbout(log, nick) {
  let lines;
  try {
    lines = fs.readFileSync(log, 'utf8').split('\n').filter((l) => l.trim());
  } catch (error) {
    return `the server's log cannot be read: ${error.message}`;
  }
  const naming = lines.filter((l) => l.toLowerCase().includes(nick.toLowerCase()));
  return `the server's log on ${nick}:\n${naming.slice(-quotedLines).join('\n') || '(nothing)'}\n` +
    `the server's last log lines:\n${lines.slice(-quotedLines).join('\n')}`;
}

/**
 * The other party of a conversation: a raw IRC client on its own socket
 * that registers, then sends what the test says and remembers every line
 * it receives. A wait whose answer can no longer come (the server refused
 * the peer or closed its link) fails at once with what the peer received
 * and, given the server's `log`, what the server wrote about it.
 */
export class IrcPeer {
  constructor(nick) {
    this.nick = nick;
    this.lines = [];
    this.buffer = '';
    this.closed = null;
  }

  async connect({ host, port, secure = false, log = null }) {
    this.log = log;
    this.socket = await new Promise((resolve, reject) => {
      const socket = secure
        ? tls.connect({ host, port, rejectUnauthorized: false }, () => resolve(socket))
        : net.connect({ host, port }, () => resolve(socket));
      socket.once('error', reject);
    });
    this.localPort = this.socket.localPort;
    this.socket.setEncoding('utf8');
    this.socket.on('data', (chunk) => {
      this.buffer += chunk;
      let end;
      while ((end = this.buffer.indexOf('\r\n')) >= 0) {
        const line = this.buffer.slice(0, end);
        this.buffer = this.buffer.slice(end + 2);
        if (line.startsWith('PING ')) this.send(`PONG ${line.slice(5)}`);
        this.lines.push(line);
      }
    });
    // An error (a reset) ends the link as a close does; the wait says so.
    this.socket.on('error', (error) => (this.closed ??= `the link failed: ${error.message}`));
    this.socket.on('close', () => (this.closed ??= 'the server closed the link'));
    this.send(`NICK ${this.nick}`);
    this.send(`USER ${this.nick} 0 * :vorn test peer`);
    await this.expect(/^\S+ 001 /, 'the welcome', 0, refusal);
    // The end of the message of the day: the server now takes commands
    // without mixing its greeting into their answers.
    await this.expect(/^\S+ (376|422) /, 'the end of the greeting');
  }

  /**
   * Waits for a received line matching `pattern`, searching from `from`;
   * fails at once on a line matching `refused` (an ERROR always) or when
   * the link has ended without it.
   */
  async expect(pattern, what, from = 0, refused = /^ERROR /) {
    const check = () => {
      const lines = this.lines.slice(from);
      const found = lines.find((l) => pattern.test(l));
      if (found) return found;
      const refusedBy = lines.find((l) => refused.test(l));
      if (refusedBy) {
        throw new Error(`the server refused ${this.nick} while it waited for ${what}: ${refusedBy}${this.account()}`);
      }
      if (this.closed) throw new Error(`${this.nick} never received ${what}: ${this.closed}${this.account()}`);
      return null;
    };
    return waitUntil(`${this.nick} to receive ${what}`, check, patience, () => this.account());
  }

  /** The peer's last received lines and the server's log lines about it, for a failure. */
  account() {
    let text = `\nlast lines ${this.nick} received:\n${this.lines.slice(-quotedLines).join('\n') || '(none)'}`;
    if (this.log) text += `\n${serverLogAbout(this.log, this.nick)}`;
    return text;
  }

  send(line) {
    this.socket.write(`${line}\r\n`);
  }

  async join(channel) {
    const mark = this.lines.length;
    this.send(`JOIN ${channel}`);
    await this.expect(new RegExp(`^\\S+ 366 ${this.nick} ${escape(channel)} `, 'i'), `the names of ${channel}`, mark);
  }

  /** Sends a PRIVMSG and waits until the server has handled it (a PING round trip). */
  async say(target, text) {
    this.send(`PRIVMSG ${target} :${text}`);
    await this.sync();
  }

  async sync() {
    const token = `sync${Math.random().toString(36).slice(2)}`;
    const mark = this.lines.length;
    this.send(`PING ${token}`);
    await this.expect(new RegExp(`PONG .*${token}`), 'its own PONG', mark);
  }

  /**
   * Registers the peer's own nickname as a services account with NickServ,
   * as a user would before signing in with SASL.
   */
  async registerAccount(password) {
    const mark = this.lines.length;
    this.send(`PRIVMSG NickServ :REGISTER ${password} ${this.nick}@vorn.test`);
    await this.expect(/NickServ!.* NOTICE .*registered/i, 'the registration by NickServ', mark);
  }

  /** The account `nick` is signed in to (the WHOIS 330 line), or null. */
  async whoisAccount(nick) {
    const mark = this.lines.length;
    this.send(`WHOIS ${nick}`);
    await this.expect(new RegExp(`^\\S+ 318 ${this.nick} ${escape(nick)} `, 'i'), `the WHOIS of ${nick}`, mark);
    const line = this.lines.slice(mark).find((l) => new RegExp(`^\\S+ 330 ${this.nick} ${escape(nick)} `, 'i').test(l));
    return line ? line.split(' ')[4] : null;
  }

  close() {
    if (!this.socket) return;
    this.socket.end('QUIT :done\r\n');
    this.socket.destroy();
  }
}

/**
 * The scripted IRC server of tests/peers for what no packaged server speaks:
 * it plays `script` (its language is described in scripted_server.py),
 * checking every line the program sends byte for byte, and ends with status
 * 0 once the whole script ran. Its steps wait on the browser: a step may
 * take twice the harness's patience, so that a wait in the page, which says
 * more of what went wrong, runs out first.
 */
export class ScriptedServer {
  constructor(script, { concurrent = false } = {}) {
    // A list of steps, or the script's text.
    this.script = Array.isArray(script) ? `${script.join('\n')}\n` : script;
    this.concurrent = concurrent;
    this.stderr = '';
  }

  async start() {
    const folder = tempFolder('scripted');
    this.folder = folder;
    const scriptFile = path.join(folder, 'script');
    const portFile = path.join(folder, 'port');
    fs.writeFileSync(scriptFile, this.script);
    const args = [path.join(sourceDir, 'tests/peers/scripted_server.py'), '--script', scriptFile,
      '--port-file', portFile, '--step-timeout', String((2 * patience) / 1000), '--timeout', '600'];
    if (this.concurrent) args.push('--concurrent');
    // Debian's interpreter: the first python3 on PATH may not see its packages.
    this.child = spawn('/usr/bin/python3', args, { stdio: ['ignore', 'ignore', 'pipe'] });
    this.child.stderr.on('data', (chunk) => (this.stderr += chunk));
    this.exited = new Promise((resolve) => this.child.on('exit', (code) => resolve(code)));
    this.port = await waitUntil('the scripted server to listen', () => {
      if (this.child.exitCode !== null) throw new Error(`the scripted server ended: ${this.stderr}`);
      return fs.existsSync(portFile) && Number(fs.readFileSync(portFile, 'utf8').trim());
    });
    return this.port;
  }

  /** Waits for the script's end; fails with the server's account of a deviation. */
  async finished() {
    const code = await withinLimit(this.exited, patienceLeft());
    if (code !== 0) {
      throw new Error(`the scripted server ${code === null ? 'did not finish' : `ended with ${code}`}: ${this.stderr}`);
    }
  }

  /**
   * Runs `steps` (the browser's side of the script), failing at once with
   * the server's account when it leaves the script early, rather than when
   * the page stops showing what the test waits for.
   */
  async during(steps) {
    const left = this.exited.then((code) => {
      if (code !== 0) throw new Error(`the scripted server ended with ${code}: ${this.stderr}`);
      return new Promise(() => {});
    });
    return Promise.race([steps(), left]);
  }

  /** Puts the mark `name` beside the script, for its `await-mark` step. */
  mark(name) {
    fs.writeFileSync(path.join(this.folder, name), '');
  }

  stop() {
    if (this.child && this.child.exitCode === null) this.child.kill('SIGTERM');
  }
}

/**
 * A scripted server's side of a registration as `me` that offers no
 * capabilities, up to the end of the MOTD, with the ISUPPORT line `support`.
 */
export function plainRegistration(host, support) {
  return [
    '< CAP LS 302',
    '< NICK me',
    '< USER me 0 * :me',
    `> :${host} CAP * LS :unknown-cap`,
    '< CAP END',
    `> :${host} 001 me :Welcome to the scripted network me`,
    `> :${host} 005 me ${support} :are supported by this server`,
    `> :${host} 376 me :End of /MOTD command.`,
  ];
}

/** The 2 px outline of the keyboard focus in the ring colour, as `locator` is drawn now: true, or what it has instead. */
export const outlined = (locator) =>
  locator.evaluate((element) => {
    const probe = document.createElement('span');
    probe.style.color = 'var(--ring)';
    document.body.append(probe);
    const ring = getComputedStyle(probe).color;
    probe.remove();
    const { outlineStyle, outlineWidth, outlineColor } = getComputedStyle(element);
    const drawn = `${outlineStyle} ${outlineWidth} ${outlineColor}`;
    return drawn === `solid 2px ${ring}` || `${drawn}, not the ring ${ring}`;
  });

/** `text` as a regular expression that matches just it. */
export const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** The sidebar's button of a conversation, whatever its unread state. */
export function conversationRow(page, name) {
  return page.getByRole('navigation', { name: 'Servers' }).getByRole('button', { name: new RegExp(`^${escape(name)}(, (unread|mentioned))?$`) });
}

/** Opens the command bar (Ctrl+K), filters by `label` and runs that entry. */
export async function commandBar(page, label) {
  await page.keyboard.press('Control+k');
  await page.getByPlaceholder('Type a command...').fill(label);
  await page.getByRole('option').filter({ hasText: label }).first().click();
}

/** The message list's rows, as text. */
export function messageTexts(page) {
  return messageRows(page).allInnerTexts();
}

/**
 * The rows met so far (`met`, oldest first) joined with those a step back
 * draws now (`rows`): the window slides, so a step back may have let the
 * newest rows go, and the two are joined by a run of rows both hold.
 */
export function joinRowsMet(met, rows) {
  const run = met.slice(0, 50);
  let at = rows.length - run.length;
  while (at >= 0 && !run.every((row, k) => rows[at + k] === row)) at--;
  if (at < 0) throw new Error('a step back left no row met before in the list');
  return [...rows.slice(0, at), ...met];
}

/** The message list's drawn rows (date separators left out). */
export function messageRows(page) {
  return page.getByRole('log', { name: 'Messages' }).locator(':scope > div > div:not([role=separator])');
}

/** Connects the saved server `name` through the command bar's connect dialog. */
export async function connectSaved(page, name) {
  await commandBar(page, `Connect to ${name}`);
  const dialog = page.getByRole('dialog', { name: `Connect to ${name}` });
  await dialog.getByRole('button', { name: 'Connect', exact: true }).click();
}

/**
 * A program of the session whose profile saves the scripted server `server`
 * as "Scripted" (nickname "me"), started, with a page that has connected it.
 */
export async function connectedToScripted(session, server, prefix) {
  const vorn = session.program(prefix);
  await profileWithServer(vorn, { name: 'Scripted', host: '127.0.0.1', port: server.port, nickname: 'me' });
  const context = await session.browser.newContext();
  const page = await openPage(context, await vorn.start());
  await connectSaved(page, 'Scripted');
  return { vorn, context, page };
}

/** The settings dialog, opened with its shortcut once the servers are listed. */
export async function settingsDialog(page) {
  await page.getByRole('navigation', { name: 'Servers' }).locator('[data-server]').first().waitFor();
  await page.keyboard.press('Control+,');
  return page.getByRole('dialog', { name: 'Settings' });
}

/** The settings dialog, open at its page `name`. */
export async function settingsPage(page, name) {
  const dialog = await settingsDialog(page);
  await dialog.getByRole('navigation', { name: 'Settings pages' }).getByRole('button', { name }).click();
  return dialog;
}

/**
 * Switches the page to `theme` ('light' or 'dark') with the title bar's
 * theme button, as a user does, when it shows the other one.
 */
export async function useTheme(page, theme) {
  const dark = theme === 'dark';
  const isDark = () => page.evaluate(() => document.documentElement.classList.contains('dark'));
  if ((await isDark()) !== dark) {
    await page.getByRole('button', { name: dark ? 'Dark theme' : 'Light theme' }).click();
  }
  await waitUntil(`the ${theme} theme`, async () => (await isDark()) === dark);
}

/** Disconnects the server `name` from its sidebar menu, as a user does. */
export async function disconnectFromMenu(page, name) {
  const done = nextCommand(page, 'disconnect_server');
  await page.getByRole('navigation', { name: 'Servers' }).getByRole('button', { name: `${name} menu` }).click();
  await page.getByRole('menuitem', { name: 'Disconnect' }).click();
  const answer = await done;
  if (answer.status() !== 200) throw new Error(`disconnect_server answered ${answer.status()}: ${await answer.text()}`);
}

/** One value read from the profile while the program may be running. */
export function profileValue(profile, sql) {
  return execFileSync('sqlite3', ['-readonly', profile, sql]).toString().trim();
}

/** Waits until a drawn message row holds `text` (or matches it); a timeout lists what is drawn. */
export async function seeLine(page, text) {
  const holds = (t) => (text instanceof RegExp ? text.test(t) : t.includes(text));
  try {
    await waitUntil(`a line with "${text}"`, async () => (await messageTexts(page)).some(holds));
  } catch (failure) {
    const drawn = await messageTexts(page).catch(() => []);
    failure.message += `\ndrawn lines:\n${drawn.slice(-20).join('\n')}`;
    throw failure;
  }
}

/**
 * The hooks of a test file: one headless Chromium for its tests, and the
 * programs and InspIRCd peers started through the session ended after them.
 */
export function testSession() {
  const session = {
    browser: null,
    programs: [],
    peers: [],
    scripted: [],
    program(prefix) {
      const vorn = new Vorn(tempFolder(prefix));
      this.programs.push(vorn);
      return vorn;
    },
    async peer(prefix = 'peer') {
      const irc = peerEnv('inspircd');
      const peer = new IrcPeer(uniqueName(prefix));
      this.peers.push(peer);
      await peer.connect({ host: irc.INSPIRCD_HOST, port: Number(irc.INSPIRCD_PORT), log: irc.INSPIRCD_LOG });
      return peer;
    },
    /** A scripted server already listening; stopped after the file's tests. */
    async scriptedServer(script, options) {
      const server = new ScriptedServer(script, options);
      this.scripted.push(server);
      await server.start();
      return server;
    },
  };
  // A file's own before hook may ask for the browser too, and node (20)
  // runs a file's top-level before hooks side by side: both must share the
  // one launch, or a second Chromium nobody closes keeps the file running.
  let launching = null;
  session.launch = () => {
    launching ??= launchBrowser().then((browser) => (session.browser = browser));
    return launching;
  };
  before(session.launch);
  after(async () => {
    for (const peer of session.peers) peer.close();
    const browser = await launching?.catch(() => null);
    await browser?.close();
    for (const vorn of session.programs) await vorn.stop();
    for (const server of session.scripted) server.stop();
  });
  return session;
}

/**
 * Whether the Secret Service holds vorn's entry `account` (such as
 * "server:3:sasl"); the stored value itself is never read into the test.
 */
export function secretStored(account) {
  try {
    execFileSync('secret-tool', ['lookup', 'service', 'app.vorn.desktop', 'account', account], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

/** The SHA-256 fingerprint of the certificate a TLS port serves, as openssl writes it (AB:CD:...). */
export function servedFingerprint(host, port) {
  const pem = execFileSync('openssl', ['s_client', '-connect', `${host}:${port}`],
    { input: '', stdio: ['pipe', 'pipe', 'ignore'] });
  const out = execFileSync('openssl', ['x509', '-noout', '-fingerprint', '-sha256'], { input: pem }).toString();
  return out.split('=')[1].trim();
}

/**
 * Starts gnome-keyring's Secret Service on the test's session bus with an
 * unlocked login keyring (tests/peers/start_secret_service.sh); gives the
 * daemon's process id, for the test to end it by.
 */
export function startSecretService() {
  const script = process.env.VORN_START_SECRET_SERVICE ?? path.join(sourceDir, 'tests/peers/start_secret_service.sh');
  return Number(execFileSync('bash', [script]).toString().trim());
}
