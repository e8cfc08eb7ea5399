// The browser test bridge end to end: starts `vorn-serve` (argument 1),
// floods one with more idle connections than it keeps open, runs another
// (argument 2, the same bridge built for running out of descriptors) out of
// descriptors, checks its refusals and page answers with plain requests,
// then loads the page in headless Chromium, checks that nothing of the token
// reaches another local service, and calls commands and raises shell events
// through it. Exits 77 (skipped) when web/node_modules has no playwright-core.
'use strict';
const { execFileSync, spawn } = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const net = require('net');
const os = require('os');
const path = require('path');
const assert = require('assert/strict');

const program = process.argv[2];
const descriptorsProgram = process.argv[3];
const webModules = path.join(process.env.VORN_SOURCE_DIR || path.join(__dirname, '../..'), 'web/node_modules');
let chromium;
try {
  ({ chromium } = require(path.join(webModules, 'playwright-core')));
} catch {
  console.log(`skipped: no playwright-core in ${webModules} (run npm ci in web/)`);
  process.exit(77);
}

function startBridge(args = [], command = [program]) {
  // Standard input releases the test command "stall".
  const child = spawn(command[0], [...command.slice(1), ...args], { stdio: ['pipe', 'pipe', 'pipe'] });
  const commands = [];
  const called = new Map();
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
    commands.splice(0, commands.length, ...[...stderr.matchAll(/^command: (.*)$/gm)].map((m) => m[1]));
    for (const [name, resolve] of called) if (commands.includes(name)) resolve();
  });
  // Resolves once the bridge has received the command `name`.
  const receives = (name) => new Promise((resolve) => called.set(name, resolve));
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const url = new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const line = out.match(/^(http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64})\n/);
      if (line) resolve(line[1]);
    });
    exited.then(() => reject(new Error(`vorn-serve ended before announcing its address: ${stderr}`)));
  });
  return { child, commands, receives, exited, url };
}

// A request with exactly the headers given (Host included), so refusals can
// be provoked the way a browser on another site or name would.
function request(port, { method = 'GET', target = '/', headers = {}, body = null, agent = undefined }) {
  return new Promise((resolve, reject) => {
    const req = http.request(
      { host: '127.0.0.1', port, method, path: target, agent, headers: { Host: `127.0.0.1:${port}`, ...headers } },
      (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
      },
    );
    req.on('error', reject);
    if (body !== null) req.write(body);
    req.end();
  });
}

const sha256Source = (bytes) => `'sha256-${crypto.createHash('sha256').update(bytes).digest('base64')}'`;

async function checkRequests(port, token) {
  const json = { 'Content-Type': 'application/json' };
  const withToken = { ...json, 'X-Vorn-Token': token };
  const command = (name, headers, body = '{}') =>
    request(port, { method: 'POST', target: `/api/command/${encodeURIComponent(name)}`, headers, body });

  // Refusals: no token, a wrong one, another Host name, a foreign Origin.
  const wrong = token.replace(/^./, (c) => (c === '0' ? '1' : '0'));
  assert.equal((await command('echo', json)).status, 403, 'no token');
  assert.equal((await command('echo', { ...json, 'X-Vorn-Token': wrong })).status, 403, 'wrong token');
  assert.equal((await command('echo', { ...withToken, Host: `evil.example:${port}` })).status, 421, 'Host');
  assert.equal((await command('echo', { ...withToken, Host: `localhost:${port}` })).status, 421, 'Host');
  assert.equal((await command('echo', { ...withToken, Origin: 'http://evil.example' })).status, 403, 'Origin');
  assert.equal((await command('echo', { ...withToken, Origin: 'null' })).status, 403, 'Origin null');
  assert.equal((await request(port, { target: '/' })).status, 403, 'page without token');
  assert.equal((await request(port, { target: `/?token=${wrong}` })).status, 403, 'page with wrong token');
  assert.equal((await request(port, { target: `/api/test/calls?token=${wrong}` })).status, 403);
  assert.equal((await request(port, { target: '/api/events' })).status, 403, 'events without token');

  // Commands: replies, sentences, the not-found sentence.
  const echo = await command('echo', withToken, '{"a":[1,"x"]}');
  assert.deepEqual([echo.status, echo.headers['content-type'], String(echo.body)], [200, 'application/json', '{"a":[1,"x"]}']);
  const later = await command('echo_later', { ...withToken, Origin: `http://127.0.0.1:${port}` }, '{"b":2}');
  assert.deepEqual([later.status, String(later.body)], [200, '{"b":2}']);
  const failed = await command('fail', withToken);
  assert.equal(failed.status, 400);
  assert.equal(JSON.parse(failed.body), 'The local profile is unavailable.');
  const unknown = await command('no_such_command', withToken);
  assert.equal(unknown.status, 404);
  assert.equal(JSON.parse(unknown.body), 'Command no_such_command not found');
  const shellUnknown = await command('plugin:window|set_size', withToken);
  assert.equal(JSON.parse(shellUnknown.body), 'Command plugin:window|set_size not found');
  assert.equal((await command('echo', { 'X-Vorn-Token': token, 'Content-Type': 'text/plain' })).status, 415);
  // A reply that never comes closes the request; one still held when the
  // bridge ends is dropped with it.
  await assert.rejects(command('drop', withToken));
  command('hold', withToken).catch(() => {});

  // The page for "/" and for unknown paths, its policy with the script hash.
  const page = await request(port, { target: `/?token=${token}` });
  assert.equal(page.status, 200);
  assert.equal(page.headers['content-type'], 'text/html; charset=utf-8');
  const html = String(page.body);
  const script = html.match(/<script[^>]* src="([^"]+)"/)[1];
  const stylesheet = html.match(/<link rel="stylesheet"[^>]* href="([^"]+)"/)[1];
  const scriptBytes = (await request(port, { target: script, headers: { 'X-Vorn-Token': token } })).body;
  const policy = page.headers['content-security-policy'];
  assert.equal(
    policy,
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self'; " +
      `script-src 'self' ${sha256Source(scriptBytes)}`,
  );
  // No cookie: a cookie ignores ports and would carry the token to every
  // other service on 127.0.0.1.
  assert.equal(page.headers['set-cookie'], undefined, 'a cookie with the page');
  for (const target of [`/no/such/page?token=${token}`, `/index.html?token=${token}`, `/INDEX.HTML?token=${token}`]) {
    const other = await request(port, { target });
    assert.equal(other.status, 200, target);
    assert.equal(String(other.body), html, target);
    assert.equal(other.headers['content-security-policy'], policy, target);
  }

  // The page's files hold nothing secret: served without the token and
  // without a policy header. A token in a cookie never opens the commands.
  for (const file of [stylesheet, script]) {
    const loaded = await request(port, { target: file });
    assert.equal(loaded.status, 200, file);
    assert.equal(loaded.headers['content-security-policy'], undefined, file);
    assert.equal(loaded.headers['set-cookie'], undefined, file);
  }
  assert.equal((await request(port, { target: stylesheet })).headers['content-type'], 'text/css; charset=utf-8');
  assert.equal((await request(port, { method: 'POST', target: stylesheet })).status, 403, 'POST without token');
  assert.equal((await command('echo', { ...json, Cookie: `vorn-token=${token}` })).status, 403, 'cookie on a command');
  return { script };
}

async function checkBrowser(url, port, token, bridge) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    viewport: { width: 1280, height: 768 },
  });
  try {
    step('chromium up');
    const page = context.pages()[0] || (await context.newPage());
    const violations = [];
    page.on('console', (m) => {
      if (/Content Security Policy|Refused to/.test(m.text())) violations.push(m.text());
    });
    const calls = async () =>
      JSON.parse((await request(port, { target: '/api/test/calls', headers: { 'X-Vorn-Token': token } })).body);
    await page.goto(url);
    // The page's script ran under the policy: the real interface sets the
    // window theme at start, the stand-in page asks for "about".
    const standIn = (await page.locator('#out').count()) > 0;
    if (standIn) {
      await page.waitForFunction(() => document.getElementById('out').textContent === 'vorn 0.1.0');
    } else {
      for (let i = 0; !(await calls()).some((c) => c.command === 'plugin:window|set_theme'); ++i) {
        assert.ok(i < 100, 'the page never set the window theme');
        await new Promise((r) => setTimeout(r, 50));
      }
    }
    step('page loaded');
    // No cookie carries the token, so it stays in the page's address, where a
    // reload finds it (the page is sent with no-referrer, so no link passes it
    // on).
    assert.equal(new URL(page.url()).searchParams.get('token'), token, 'the token stays in the address');
    await page.reload();
    step('page reloaded');

    // The browser keeps nothing that another local service would receive:
    // no cookie, and a page of a second server on 127.0.0.1 is asked for
    // with no trace of the token.
    assert.deepEqual(await context.cookies(), [], 'cookies kept by the browser');
    const seen = [];
    const other = http.createServer((req, res) => {
      seen.push(JSON.stringify([req.url, req.headers]));
      res.end('other service');
    });
    await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
    try {
      const visit = await context.newPage();
      await visit.goto(`http://127.0.0.1:${other.address().port}/`);
      await visit.close();
    } finally {
      other.close();
    }
    assert.ok(seen.length > 0, 'the second server was asked');
    assert.ok(seen.every((s) => !s.includes(token)), 'the token reached another local service');

    // A command from the page's origin, as the page's bridge sends it.
    const echoed = await page.evaluate(async (t) => {
      const r = await fetch('/api/command/echo', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Vorn-Token': t },
        body: '{"from":"page"}',
      });
      return [r.status, await r.json()];
    }, token);
    assert.deepEqual(echoed, [200, { from: 'page' }]);
    const tokenless = await page.evaluate(async () => (await fetch('/api/command/echo', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' })).status);
    assert.equal(tokenless, 403, 'the cookie alone does not open the commands');

    // A shell event reaches the page as the window's DOM event once the page
    // listens for it.
    await page.evaluate(async (t) => {
      window.__shellEvents = [];
      window.addEventListener('vorn-shell-event', (e) => window.__shellEvents.push(e.detail));
      const stream = new EventSource(`/api/events?token=${t}`);
      await new Promise((resolve) => (stream.onopen = resolve));
      stream.onmessage = (m) => window.dispatchEvent(new CustomEvent('vorn-shell-event', { detail: JSON.parse(m.data) }));
      await fetch(`/api/command/${encodeURIComponent('plugin:event|listen')}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Vorn-Token': t },
        body: '{"event":"quit-requested"}',
      });
    }, token);
    const raise = async (event) =>
      JSON.parse((await request(port, { method: 'POST', target: `/api/test/${event}`, headers: { 'X-Vorn-Token': token } })).body);
    assert.ok((await raise('quit-requested')).delivered >= 1);
    await page.waitForFunction(() => window.__shellEvents.length > 0);
    assert.deepEqual(await page.evaluate(() => window.__shellEvents[0]), { event: 'quit-requested', payload: null });
    assert.deepEqual(violations, []);

    step('event delivered');
    if (!standIn) {
      // The interface heard it too, over its own stream, and asked to quit.
      for (let i = 0; !bridge.commands.includes('quit_app'); ++i) {
        assert.ok(i < 100, 'the interface did not answer quit-requested');
        await new Promise((r) => setTimeout(r, 50));
      }
      // The interface listens for the window's close request and, keeping
      // nothing open, destroys the window: the program ends with status 0.
      assert.ok((await calls()).some((c) => c.command === 'plugin:event|listen' && c.args.event === 'close-requested'));
      assert.equal((await raise('close-requested')).delivered >= 1, true);
      const exit = await Promise.race([bridge.exited, new Promise((r) => setTimeout(() => r('timeout'), 10000))]);
      assert.deepEqual(exit, { code: 0, signal: null });
      step('bridge ended by the page');
    }
    return standIn;
  } finally {
    await context.close();
    step('chromium closed');
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

const t0 = Date.now();
const step = (what) => console.log(`${Date.now() - t0} ms: ${what}`);

const echoAfterFlood = (port, token) =>
  request(port, {
    method: 'POST',
    target: '/api/command/echo',
    headers: { 'Content-Type': 'application/json', 'X-Vorn-Token': token },
    body: '{"after":"flood"}',
    agent: false,
  });

// More idle connections than the bridge keeps open at once: it accepts more
// as idle ones are closed, keeps none of them, and still answers a real call.
async function checkExhaustion() {
  const bridge = startBridge(['--idle-ms', '300']);
  try {
    const { port, searchParams } = new URL(await bridge.url);
    const token = searchParams.get('token');
    const idle = [];
    for (let i = 0; i < 300; ++i) {
      const socket = net.connect(Number(port), '127.0.0.1');
      idle.push(new Promise((resolve) => socket.on('close', resolve)));
      socket.on('error', () => {});
    }
    await Promise.all(idle);
    step('idle connections closed by the bridge');
    const echo = await echoAfterFlood(Number(port), token);
    assert.deepEqual([echo.status, String(echo.body)], [200, '{"after":"flood"}']);
  } finally {
    bridge.child.kill('SIGKILL');
  }
}

// Callers without the token that keep asking on keep-alive connections, more
// of them than the bridge keeps open: those refused are closed after their
// first answer, those served the page's files (which anyone may fetch) once
// their untrusted limit has run out, though they never stop asking. The idle
// limit is far beyond the test, so only these two can free the connections
// for a caller with the token, who is answered.
async function checkTokenlessCallers() {
  const bridge = startBridge(['--idle-ms', '600000', '--untrusted-ms', '500']);
  try {
    const address = new URL(await bridge.url);
    const port = Number(address.port);
    const token = address.searchParams.get('token');
    const page = await request(port, { target: `/?token=${token}`, agent: false });
    const script = String(page.body).match(/<script[^>]* src="([^"]+)"/)[1];
    const slots = 128;
    const refusedAsk = 'POST /api/command/echo HTTP/1.1\r\nHost: 127.0.0.1:' + port +
      '\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}';
    const servedAsk = `HEAD ${script} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`;
    // Each caller asks again as soon as it has an answer, until the bridge
    // closes its connection; it counts the answers it got.
    const caller = (ask) => {
      const socket = net.connect(port, '127.0.0.1');
      const seen = { answers: 0, statuses: new Set(), answered: null, closed: null };
      seen.answered = new Promise((resolve) => {
        let text = '';
        socket.on('data', (chunk) => {
          text += chunk;
          for (const m of text.matchAll(/^HTTP\/1\.1 (\d+)/gm)) seen.statuses.add(m[1]);
          const answers = (text.match(/^HTTP\/1\.1 /gm) || []).length;
          if (answers > seen.answers) {
            seen.answers = answers;
            resolve();
            setTimeout(() => socket.writable && socket.write(ask), 10);
          }
        });
      });
      seen.closed = new Promise((resolve) => socket.on('close', resolve));
      socket.on('error', () => {});
      socket.on('connect', () => socket.write(ask));
      return seen;
    };
    const refused = Array.from({ length: slots }, () => caller(refusedAsk));
    const served = Array.from({ length: slots }, () => caller(servedAsk));
    // The first callers hold every connection the bridge keeps open.
    await Promise.all(refused.map((c) => Promise.race([c.answered, c.closed])));
    step('tokenless callers answered');
    // Callers holding the bridge for good would leave it unanswered: a hang,
    // which this guard reports long before the test's own limit.
    const echo = await Promise.race([
      echoAfterFlood(port, token),
      new Promise((resolve) => setTimeout(() => resolve({ status: 'tokenless callers hold the bridge', body: '' }), 120000).unref()),
    ]);
    assert.deepEqual([echo.status, String(echo.body)], [200, '{"after":"flood"}']);
    step('the caller with the token answered');
    await Promise.all([...refused, ...served].map((c) => c.closed));
    // A loaded bridge may reach its untrusted limit before a first answer,
    // never a second answer to a refused caller.
    for (const c of refused) assert.ok(c.answers <= 1 && [...c.statuses].every((x) => x === '403'), [...c.statuses]);
    for (const c of served) assert.ok([...c.statuses].every((x) => x === '200'), [...c.statuses]);
    step('every tokenless connection closed by the bridge');
  } finally {
    bridge.child.kill('SIGKILL');
  }
}

// Out of descriptors: under a limit of 64, idle connections take every
// descriptor the bridge has left and accept fails until its idle limit
// closes them. A call made meanwhile waits in the listen queue and is
// answered once they are closed. Retrying a failed accept at once would keep
// a processor busy all that time; waiting between attempts, the bridge uses
// next to none. Load only lowers what a spinning bridge gets, never raises
// what a waiting one takes, so the bound below is no guess of speed.
async function checkDescriptorExhaustion() {
  const limit = 64;
  const bridge = startBridge(['--idle-ms', '3000'], ['prlimit', `--nofile=${limit}`, descriptorsProgram]);
  try {
    const { port, searchParams } = new URL(await bridge.url);
    const token = searchParams.get('token');
    const pid = bridge.child.pid;
    const descriptors = () => fs.readdirSync(`/proc/${pid}/fd`).length;
    const ticksPerSecond = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));
    const processorSeconds = () => {
      const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
      return (Number(fields[11]) + Number(fields[12])) / ticksPerSecond;
    };
    const idle = [];
    for (let i = 0; i < limit + 10; ++i) {
      const socket = net.connect(Number(port), '127.0.0.1');
      socket.on('error', () => {});
      idle.push(socket);
    }
    while (descriptors() < limit) await new Promise((r) => setTimeout(r, 20));
    const start = { wall: Date.now(), processor: processorSeconds() };
    step('the bridge is out of descriptors');
    const echo = await echoAfterFlood(Number(port), token);
    assert.deepEqual([echo.status, String(echo.body)], [200, '{"after":"flood"}']);
    const wall = (Date.now() - start.wall) / 1000;
    const used = processorSeconds() - start.processor;
    step(`answered after ${wall.toFixed(2)} s out of descriptors, using ${used.toFixed(2)} s of processor time`);
    assert.ok(used < wall / 4, `the bridge used ${used} s of processor time in ${wall} s out of descriptors`);
    for (const socket of idle) socket.destroy();
  } finally {
    bridge.child.kill('SIGKILL');
  }
}

/**
 * The answers read from a raw connection: each whole answer's status line
 * and headers, as they come, and when the bridge closed it.
 */
function rawConnection(port) {
  const socket = net.connect(port, '127.0.0.1');
  const seen = { answers: [], closed: false, waiting: [] };
  let text = '';
  const settle = () => {
    for (const waiter of seen.waiting.splice(0)) waiter();
  };
  socket.on('data', (chunk) => {
    text += chunk.toString('latin1');
    for (;;) {
      const end = text.indexOf('\r\n\r\n');
      if (end < 0) break;
      const head = text.slice(0, end);
      const length = Number(head.match(/^content-length: *(\d+)/im)?.[1] ?? 0);
      const bodyless = seen.answers.length < seen.heads;
      if (text.length < end + 4 + (bodyless ? 0 : length)) break;
      seen.answers.push(head);
      text = text.slice(end + 4 + (bodyless ? 0 : length));
    }
    settle();
  });
  socket.on('close', () => {
    seen.closed = true;
    settle();
  });
  socket.on('error', () => {});
  seen.socket = socket;
  seen.heads = 0;
  // Resolves with the answer numbered `count` (from 1), or rejects, naming
  // what came, once the bridge has closed the connection without it.
  seen.answer = (count) =>
    new Promise((resolve, reject) => {
      const check = () => {
        if (seen.answers.length >= count) resolve(seen.answers[count - 1]);
        else if (seen.closed) reject(new Error(`the bridge closed the connection after ${seen.answers.length} answer(s) of ${count}`));
        else seen.waiting.push(check);
      };
      check();
    });
  seen.connected = new Promise((resolve) => socket.on('connect', resolve));
  return seen;
}

// A bridge whose one thread is busy past a connection's limit still answers
// the request the connection had sent whole before it: the bridge, not the
// caller, was late. Closing such a connection unanswered once left a page
// without its stylesheet on a loaded machine. The test command "stall" holds
// the thread; the request sent meanwhile is longer than one read of the
// bridge, as a browser's is, so it is read in several steps after the stall.
async function checkLateBridge() {
  const limit = 3000;
  const cases = [
    { name: 'the idle limit, with the token', args: ['--idle-ms', String(limit)], token: true, kept: true },
    { name: 'the untrusted limit, for a page file', args: ['--untrusted-ms', String(limit)], token: false, kept: false },
  ];
  for (const { name, args, token: withToken, kept } of cases) {
    // A loaded machine may take longer than the limit to hold the thread in
    // time; such a round proves nothing and is tried again.
    let rounds = 0;
    for (;;) {
      rounds += 1;
      const bridge = startBridge(args);
      try {
        const address = new URL(await bridge.url);
        const port = Number(address.port);
        const token = address.searchParams.get('token');
        const page = await request(port, { target: `/?token=${token}`, agent: false });
        const stylesheet = String(page.body).match(/<link rel="stylesheet"[^>]* href="([^"]+)"/)[1];
        const target = withToken ? `/api/test/calls?token=${token}` : stylesheet;
        const ask = (padding) =>
          `${withToken ? 'GET' : 'HEAD'} ${target} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n` +
          `Accept: text/css,*/*;q=0.1\r\nX-Padding: ${'p'.repeat(padding)}\r\n\r\n`;
        // The bridge accepts the connection, and begins to wait for its next
        // request, after this: its limit runs out after `started + limit`.
        const started = Date.now();
        const connection = rawConnection(port);
        if (!withToken) connection.heads = 2;
        await connection.connected;
        connection.socket.write(ask(10));
        const first = await connection.answer(1);
        const answered = Date.now();
        assert.match(first, /^HTTP\/1\.1 200 /, name);
        const stall = request(port, {
          method: 'POST',
          target: '/api/command/stall',
          headers: { 'Content-Type': 'application/json', 'X-Vorn-Token': token },
          body: '{}',
          agent: false,
        });
        await bridge.receives('stall');
        connection.socket.write(ask(4000));
        const sent = Date.now();
        if (sent - started >= limit || /^connection: *close/im.test(first)) {
          assert.ok(rounds < 5, `${name}: the bridge could not be held before the limit in ${rounds} rounds`);
          bridge.child.stdin.write('\n');
          await stall;
          continue;
        }
        // Its limit has run out by then, wherever it began.
        await new Promise((resolve) => setTimeout(resolve, answered + limit + 100 - Date.now()));
        bridge.child.stdin.write('\n');
        const second = await connection.answer(2).catch((failure) => assert.fail(`${name}: ${failure.message}`));
        assert.match(second, /^HTTP\/1\.1 200 /, name);
        assert.equal(/^connection: *close/im.test(second), !kept, `${name}: ${second}`);
        assert.equal((await stall).status, 200);
        connection.socket.destroy();
        step(`late bridge: ${name} answered`);
        break;
      } finally {
        bridge.child.kill('SIGKILL');
      }
    }
  }
}

async function main() {
  await checkLateBridge();
  step('late bridge checked');
  await checkExhaustion();
  step('connection flood checked');
  await checkTokenlessCallers();
  step('tokenless callers checked');
  await checkDescriptorExhaustion();
  step('descriptor exhaustion checked');
  const bridge = startBridge();
  try {
    const url = await bridge.url;
    const { port, searchParams } = new URL(url);
    const token = searchParams.get('token');
    step('bridge up');
    await checkRequests(Number(port), token);
    step('requests checked');
    const standIn = await checkBrowser(url, Number(port), token, bridge);
    if (standIn) {
      bridge.child.kill('SIGTERM');
      assert.deepEqual(await bridge.exited, { code: 0, signal: null });
    }
    console.log(`ok: ${standIn ? 'stand-in page' : 'interface'}; commands the page called: ${bridge.commands.join(', ')}`);
  } finally {
    if (bridge.child.exitCode === null && bridge.child.signalCode === null) bridge.child.kill('SIGKILL');
  }
}

// Idle keep-alive sockets and the browser driver would hold the process for
// seconds after the verdict.
main().then(
  () => process.exit(0),
  (failure) => {
    console.error(failure);
    process.exit(1);
  },
);
