// By hand, with the program built (a Release build for figures) and the
// interface in web/dist:
//   VORN_PROGRAM=build/release/app/vorn node tests/bench/window_flood.mjs [lines] [lines/s]
// `vorn --serve` with the page in headless Chromium, showing a channel that
// a local server floods with lines of 120 bytes (200,000 unless told), as
// fast as it can or at the rate given. Says how fast the lines were stored,
// when after the last one was stored the page showed it and ended its last
// long task (50 ms or more), whether the page fell behind on the way, and
// what its script heap grew by per line, and how the page's main thread
// spent the flood (from a trace). With VORN_CPU_PROFILE=1 it also names the
// page's functions that took the most time of their own. With
// VORN_BENCH_KEEP=some/path it keeps the trace (some/path.trace.json) and the
// profile (some/path.cpuprofile) for a closer look.
// VORN_BENCH_SMOKE=1 (the test command) runs it at a size that only shows it
// still runs to the end.
import fs from 'node:fs';
import {
  Vorn,
  connectSaved,
  conversationRow,
  launchBrowser,
  openPage,
  profileValue,
  profileWithServer,
  tempFolder,
  waitUntil,
} from '../e2e/support/harness.mjs';
import { floodChannel, startFloodServer } from './flood_server.mjs';
import { runBench, started, stopChild } from './teardown.mjs';

const smoke = process.env.VORN_BENCH_SMOKE === '1';
const total = Number(process.argv[2] ?? (smoke ? 2_000 : 200_000));
const rate = Number(process.argv[3] ?? 0);
const channel = floodChannel;

// The trace's main-thread events by what they did, each counted for the
// time of its own (a layout forced inside a script is layout, not script).
const traceCategories = ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8', 'blink.user_timing'];
const kindOf = [
  [/^Layout$/, 'layout'],
  [/^(UpdateLayoutTree|RecalculateStyles|ParseAuthorStyleSheet)$/, 'style'],
  [/^(Paint|PrePaint|Layerize|PaintImage|UpdateLayer|UpdateLayerTree|CompositeLayers|Commit|RasterTask)$/, 'paint'],
  [/GC|GCEvent|V8\.GC/, 'collection'],
  [/^(FunctionCall|EvaluateScript|TimerFire|EventDispatch|FireAnimationFrame|RunMicrotasks|v8\.|V8\.|XHR|ResourceReceivedData|ParseHTML)/, 'script'],
];
function classify(name) {
  for (const [pattern, kind] of kindOf) if (pattern.test(name)) return kind;
  return 'other';
}
function mainThreadSplit(trace) {
  const events = trace.traceEvents ?? trace;
  const mains = new Set(
    events
      .filter((e) => e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain')
      .map((e) => `${e.pid}/${e.tid}`),
  );
  const byThread = new Map();
  const open = new Map();
  for (const e of events) {
    const thread = `${e.pid}/${e.tid}`;
    if (!mains.has(thread)) continue;
    let span = null;
    if (e.ph === 'X' && e.dur !== undefined) span = { name: e.name, start: e.ts, end: e.ts + e.dur };
    else if (e.ph === 'B') (open.get(thread) ?? open.set(thread, []).get(thread)).push(e);
    else if (e.ph === 'E') {
      const begin = open.get(thread)?.pop();
      if (begin) span = { name: begin.name, start: begin.ts, end: e.ts };
    }
    if (span) (byThread.get(thread) ?? byThread.set(thread, []).get(thread)).push(span);
  }
  // The page's thread is the busiest renderer main thread.
  let spans = [];
  for (const list of byThread.values()) if (list.length > spans.length) spans = list;
  spans.sort((a, b) => a.start - b.start || b.end - a.end);
  const own = new Map();
  const stack = [];
  let busy = 0;
  const close = (span) => {
    own.set(classify(span.name), (own.get(classify(span.name)) ?? 0) + span.end - span.start - span.inner);
  };
  for (const span of spans) {
    while (stack.length && stack.at(-1).end <= span.start) close(stack.pop());
    span.inner = 0;
    if (stack.length) stack.at(-1).inner += Math.min(span.end, stack.at(-1).end) - span.start;
    else busy += span.end - span.start;
    stack.push(span);
  }
  while (stack.length) close(stack.pop());
  const first = spans[0]?.start ?? 0;
  const last = spans.reduce((end, span) => Math.max(end, span.end), first);
  const s = (us) => `${(us / 1e6).toFixed(2)} s`;
  const parts = [...own.entries()].sort((a, b) => b[1] - a[1]).map(([kind, us]) => `${kind} ${s(us)}`);
  return `busy ${s(busy)} of ${s(last - first)} (${Math.round((100 * busy) / (last - first || 1))} %): ${parts.join(', ')}`;
}
function ownTimes(profile) {
  const dt = profile.timeDeltas;
  const byId = new Map(profile.nodes.map((node) => [node.id, node]));
  const parents = new Map();
  for (const node of profile.nodes) for (const child of node.children ?? []) parents.set(child, node.id);
  const nameOf = (f) => `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber + 1}`;
  const own = new Map();
  profile.samples.forEach((id, i) => {
    const f = byId.get(id).callFrame;
    // A browser function (a layout forced by a read) is named with its caller.
    const caller = f.url === '' && parents.has(id) ? byId.get(parents.get(id)).callFrame : null;
    const name = caller && caller.url !== '' ? `${nameOf(f)} from ${nameOf(caller)}` : nameOf(f);
    own.set(name, (own.get(name) ?? 0) + (dt[i + 1] ?? 0));
  });
  const all = [...own.values()].reduce((a, b) => a + b, 0);
  return [...own.entries()]
    .sort((a, b) => b[1] - a[1])
    .slice(0, 25)
    .map(([name, us]) => `  ${((100 * us) / all).toFixed(1).padStart(5)} %  ${name}`)
    .join('\n');
}

await runBench(async () => {
  const server = started(await startFloodServer(), (s) => s.close());
  const vorn = started(new Vorn(tempFolder('bench-flood')), (v) => stopChild(v.child));
  await profileWithServer(vorn, { name: 'Flood', host: '127.0.0.1', port: server.port, nickname: 'me' });
  const browser = started(await launchBrowser(), (b) => b.close());
  const page = await openPage(await browser.newContext(), await vorn.start());
  await connectSaved(page, 'Flood');
  await server.joined;
  await conversationRow(page, channel).click();
  await page.getByRole('textbox', { name: `Message ${channel}` }).waitFor();

  await page.evaluate(() => {
    window.lastLongTaskEnd = 0;
    new PerformanceObserver((list) => {
      for (const task of list.getEntries()) {
        window.lastLongTaskEnd = Math.max(window.lastLongTaskEnd, task.startTime + task.duration);
      }
    }).observe({ type: 'longtask' });
  });
  // When the last line came into the list, noted by the page itself: what
  // the bench does after the flood (ending the trace takes seconds at
  // 200,000 lines) must not count as the page's time.
  await page.evaluate((last) => {
    window.lastLineShown = 0;
    const log = document.querySelector('[role=log]');
    new MutationObserver((_, observer) => {
      if (!log.querySelector(':scope > div')?.lastElementChild?.textContent.includes(last)) return;
      window.lastLineShown = performance.timeOrigin + performance.now();
      observer.disconnect();
    }).observe(log, { childList: true, subtree: true, characterData: true });
  }, `flood ${total - 1} `);
  // The page's script heap after a full collection, before and after the
  // flood: over the lines the page holds, what one held line costs.
  const cdp = await page.context().newCDPSession(page);
  const heapUsed = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize;
  };
  const heapBefore = await heapUsed();
  // The page's long polls: when each answer came and how many envelopes it held.
  const replies = [];
  page.on('response', async (response) => {
    if (!response.url().includes('/next_events')) return;
    const body = await response.json().catch(() => null);
    replies.push({ at: performance.now(), envelopes: body?.events?.length ?? 0, resync: body?.type === 'resync' });
  });
  const stored = () =>
    Number(profileValue(vorn.profile, `SELECT count(*) FROM messages WHERE buffer = '${channel}'`));
  const cpuProfile = process.env.VORN_CPU_PROFILE === '1';
  if (cpuProfile) {
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.start');
  }
  await browser.startTracing(page, { categories: traceCategories });
  const start = performance.now();
  await server.flood(total, rate);
  await waitUntil('every line stored', () => stored() === total);
  const storedAt = performance.now();
  const storedEpoch = Date.now();
  const trace = JSON.parse((await browser.stopTracing()).toString());
  const profile = cpuProfile ? (await cdp.send('Profiler.stop')).profile : null;
  if (process.env.VORN_BENCH_KEEP) {
    fs.writeFileSync(`${process.env.VORN_BENCH_KEEP}.trace.json`, JSON.stringify(trace));
    if (profile) fs.writeFileSync(`${process.env.VORN_BENCH_KEEP}.cpuprofile`, JSON.stringify(profile));
  }
  const shownEpoch = await waitUntil('the last line to show', () => page.evaluate(() => window.lastLineShown));
  await new Promise((resolve) => setTimeout(resolve, 3000));
  const lastLong = await page.evaluate(() => window.lastLongTaskEnd && performance.timeOrigin + window.lastLongTaskEnd);
  const fellBehind = await page.getByText(/fell behind/).count();
  const heapAfter = await heapUsed();

  const seconds = (storedAt - start) / 1000;
  console.log(`${total} lines stored in ${seconds.toFixed(1)} s: ${Math.round(total / seconds)} lines/s`);
  console.log(`the page showed the last line ${((shownEpoch - storedEpoch) / 1000).toFixed(2)} s after it was stored`);
  console.log(
    lastLong > 0
      ? `its last long task ended ${((lastLong - storedEpoch) / 1000).toFixed(2)} s after the last line was stored`
      : 'it ran no long task',
  );
  const during = replies.filter((r) => r.at >= start && r.at <= storedAt);
  const envelopes = during.reduce((sum, r) => sum + r.envelopes, 0);
  console.log(
    `meanwhile it took ${during.length} poll answers (${(during.length / seconds).toFixed(1)}/s) ` +
      `carrying ${envelopes} envelopes (${Math.round(envelopes / seconds)}/s)`,
  );
  console.log(`"fell behind" notices on the page: ${fellBehind}`);
  // How long the page kept up, and at what rate, before it first fell behind.
  const firstResync = during.findIndex((r) => r.resync);
  if (firstResync >= 0) {
    const kept = during.slice(0, firstResync).reduce((sum, r) => sum + r.envelopes, 0);
    const until = (during[firstResync].at - start) / 1000;
    console.log(
      `it first fell behind ${until.toFixed(1)} s in, after taking ${kept} envelopes (${Math.round(kept / until)}/s)`,
    );
  }
  console.log(`the page's main thread while the lines were stored: ${mainThreadSplit(trace)}`);
  if (profile) console.log(`its functions by time of their own:\n${ownTimes(profile)}`);
  console.log(
    `script heap ${(heapBefore / 2 ** 20).toFixed(1)} MiB before, ${(heapAfter / 2 ** 20).toFixed(1)} MiB after: ` +
      `${Math.round((heapAfter - heapBefore) / total)} bytes per line (if the page holds every line, no notice above)`,
  );
});
