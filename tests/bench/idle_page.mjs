// By hand, with the program built and the interface in web/dist:
//   NO_AT_BRIDGE=1 VORN_PROGRAM=build/debug/app/vorn bash tests/peers/with_keyring.sh \
//     node tests/bench/idle_page.mjs [seconds]
// The page in headless Chromium, connected to a scripted server with a
// channel open and nothing arriving: how many timer callbacks and animation
// frames it runs over the sampled seconds, and how often it recalculates
// styles and lays out. A page with nothing to show runs none of them.
// VORN_BENCH_SMOKE=1 (the test command) runs it at a size that only shows it
// still runs to the end.
import {
  ScriptedServer,
  connectSaved,
  conversationRow,
  launchBrowser,
  openPage,
  plainRegistration,
  profileWithServer,
  tempFolder,
  waitUntil,
  Vorn,
} from '../e2e/support/harness.mjs';
import { runBench, started, stopChild } from './teardown.mjs';

const smoke = process.env.VORN_BENCH_SMOKE === '1';
const seconds = Number(process.argv[2] ?? (smoke ? 1 : 10));
const host = 'irc.scripted.test';

// Counts the callbacks of the page's timers and animation frames, by kind.
const countFirings = () => {
  const fired = { setTimeout: 0, setInterval: 0, requestAnimationFrame: 0 };
  window.__fired = fired;
  for (const name of ['setTimeout', 'setInterval', 'requestAnimationFrame']) {
    const original = window[name].bind(window);
    window[name] = (callback, ...rest) =>
      original(
        typeof callback === 'function'
          ? (...args) => {
              fired[name] += 1;
              return callback(...args);
            }
          : callback,
        ...rest,
      );
  }
};

const script = [
  ...plainRegistration(host, 'CHANTYPES=# NETWORK=Scripted'),
  '> :me!me@me.test JOIN #idle',
  `> :${host} 353 me = #idle :me alice`,
  `> :${host} 366 me #idle :End of /NAMES list.`,
  '< WHO #idle',
  `> :${host} 352 me #idle alice alice.test ${host} alice H :0 alice`,
  `> :${host} 352 me #idle me me.test ${host} me H :0 me`,
  `> :${host} 315 me #idle :End of /WHO list.`,
  '< MODE #idle',
  `> :${host} 324 me #idle +nt`,
  '> :alice!alice@alice.test PRIVMSG #idle :the last line for a while',
  // Nothing more until the program leaves.
  '<~ QUIT( .*)?',
];

await runBench(async () => {
  const server = started(new ScriptedServer(script), (s) => stopChild(s.child));
  await server.start();
  const browser = started(await launchBrowser(), (b) => b.close());
  const vorn = started(new Vorn(tempFolder('bench-idle-page')), (v) => stopChild(v.child));
  await profileWithServer(vorn, { name: 'Scripted', host: '127.0.0.1', port: server.port, nickname: 'me' });
  const context = await browser.newContext();
  await context.addInitScript(countFirings);
  const page = await openPage(context, await vorn.start());
  await connectSaved(page, 'Scripted');
  await conversationRow(page, '#idle').click();
  await page.getByText('the last line for a while').waitFor();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const metrics = async () =>
    Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  // Whatever the opening set going has settled once no frame is asked for.
  await waitUntil('the page to settle', async () => {
    const before = await page.evaluate(() => window.__fired.requestAnimationFrame);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    return (await page.evaluate(() => window.__fired.requestAnimationFrame)) === before;
  });
  const firedBefore = await page.evaluate(() => ({ ...window.__fired }));
  const metricsBefore = await metrics();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const firedAfter = await page.evaluate(() => ({ ...window.__fired }));
  const metricsAfter = await metrics();
  const delta = (after, before, key) => +(after[key] - before[key]).toFixed(4);
  console.log(`idle page over ${seconds} s:`);
  for (const key of Object.keys(firedAfter)) console.log(`  ${key} callbacks: ${delta(firedAfter, firedBefore, key)}`);
  for (const key of ['RecalcStyleCount', 'LayoutCount']) console.log(`  ${key}: ${delta(metricsAfter, metricsBefore, key)}`);
  for (const key of ['ScriptDuration', 'TaskDuration']) {
    console.log(`  ${key}: ${(delta(metricsAfter, metricsBefore, key) * 1000).toFixed(1)} ms`);
  }
  if (page.errors.length > 0) throw new Error(`page errors: ${page.errors.join('\n')}`);
});
