// The harness's waits end before the test's own limit, whenever they begin:
// CTest ends a test at that limit without a word, so a wait that outlasted
// it left a hung test saying nothing of where it hung. Each case runs a wait
// that never ends in a test whose limit leaves it some seconds, ends it at
// that limit as CTest would, and reads what it said.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

const harness = pathToFileURL(path.join(path.dirname(fileURLToPath(import.meta.url)), 'support/harness.mjs')).href;

/** Runs `body` as a test whose limit is `limit` s from now; gives how it ended and what it said. */
function runUnderLimit(limit, body) {
  const child = spawn(process.execPath, ['--input-type=module', '-e', `import * as h from ${JSON.stringify(harness)};\n${body}`], {
    env: { ...process.env, VORN_TEST_LIMIT: String(limit), VORN_TEST_STARTED: String(Date.now()) },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let said = '';
  child.stdout.on('data', (data) => (said += data));
  child.stderr.on('data', (data) => (said += data));
  let hung = false;
  const timer = setTimeout(() => {
    hung = true;
    child.kill('SIGKILL');
  }, limit * 1000);
  return new Promise((resolve) =>
    child.on('close', (code) => {
      clearTimeout(timer);
      resolve({ code, hung, said });
    }),
  );
}

// The harness leaves the last 20 s of a limit for the failure to be told.
const waits = [
  {
    name: 'a poll',
    limit: 25,
    body: "await h.waitUntil('a state that never comes', () => false);",
    told: [/timed out after \d+ ms waiting for a state that never comes/],
  },
  {
    name: 'an awaited event',
    limit: 25,
    body: "await h.settledNoting(new Promise(() => {}), 'an event that never comes');",
    told: [/timed out after \d+ ms waiting for an event that never comes/],
  },
  {
    // Time enough to start the browser and load the page on a busy machine.
    name: "a page's wait for an element",
    limit: 50,
    body: `const browser = await h.launchBrowser();
try {
  const page = await h.openPage(await browser.newContext(), 'data:text/html,<p>here</p>');
  await page.getByRole('button', { name: 'Never' }).waitFor();
} finally {
  await browser.close();
}`,
    told: [/Timeout \d+ms exceeded/, /getByRole\('button', \{ name: 'Never' \}\)/],
  },
  {
    // A bench may give its page a shorter default of its own, which stays.
    name: "a page's wait under a default the test set",
    limit: 50,
    body: `const browser = await h.launchBrowser();
try {
  const page = await h.openPage(await browser.newContext(), 'data:text/html,<p>here</p>');
  page.setDefaultTimeout(3000);
  await new Promise((resolve) => setTimeout(resolve, 1500));
  await page.getByRole('button', { name: 'Never' }).waitFor();
} finally {
  await browser.close();
}`,
    told: [/Timeout 3000ms exceeded/],
  },
];

for (const { name, limit, body, told } of waits) {
  test(`a wait ends before the test's limit, naming what it waited for: ${name}`, async () => {
    const { code, hung, said } = await runUnderLimit(limit, body);
    assert.ok(!hung, `still waiting at its limit of ${limit} s; it said: ${said}`);
    assert.notEqual(code, 0, `it passed; it said: ${said}`);
    for (const pattern of told) assert.match(said, pattern);
  });
}

test("a call into the browser with no time limit of its own is named before the test's limit", async () => {
  const { hung, said } = await runUnderLimit(
    60,
    `const browser = await h.launchBrowser();
const page = await h.openPage(await browser.newContext(), 'data:text/html,<p>here</p>');
await page.evaluate(() => new Promise(() => {}));`,
  );
  assert.ok(hung, `it ended before its limit; it said: ${said}`);
  assert.match(said, /still running 10 s before the test's limit; the last calls into the browser:\n(.*\n)*.*page\.evaluate started/);
});
