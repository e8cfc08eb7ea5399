// How the lines a conversation draws compare with the rows the profile saved
// for it: every drawn row met by scrolling the list from its newest line to
// its top, set against the saved rows in stored order.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { joinRowsMet, messageTexts, profileValue, toldSelector, waitUntil } from './harness.mjs';

/** The rows the profile holds for `buffer`, oldest first. */
export function savedRows(profile, buffer) {
  const out = execFileSync('sqlite3', [
    '-readonly', '-json', profile,
    `SELECT id, sender, text FROM messages WHERE buffer = '${buffer.replace(/'/g, "''")}' ORDER BY id`,
  ]).toString();
  return out.trim() === '' ? [] : JSON.parse(out);
}

export const savedCount = (profile, where) => Number(profileValue(profile, `SELECT count(*) FROM messages WHERE ${where}`));

/** A row as the message list draws it, less its time. */
const drawnText = ({ sender, text }) => (sender === '*' ? text : `- ${sender} ${text}`);

/**
 * Scrolls the open conversation from its newest line to its top until the
 * list draws no older line: each scroll near the top draws more, and moves
 * the view down by what it drew. Gives every row met on the way, oldest
 * first (`met`): the list draws a window that slides, rows leaving at the
 * bottom as older ones come at the top, so the rows drawn after a step are
 * joined to those met before by a run of them. Gives too what the last
 * scroll to the top saw (`lastStep`): how many rows the list held before and
 * after it and where the view stood, which tell a list that drew nothing
 * older from one that drew older rows but left the view at their top.
 */
export async function drawEverything(page) {
  const log = page.getByRole('log', { name: 'Messages' });
  // From the newest line, which a reading left at the top no longer draws.
  await log.press('End');
  let met = await messageTexts(page);
  for (;;) {
    const rows = await messageTexts(page);
    met = joinRowsMet(met, rows);
    const step = await log.evaluate(
      (element) =>
        new Promise((resolve) => {
          const at = () => ({
            rows: element.firstElementChild?.children.length ?? 0,
            scrollTop: element.scrollTop,
            scrollHeight: element.scrollHeight,
            clientHeight: element.clientHeight,
          });
          const before = at();
          if (element.scrollHeight <= element.clientHeight) return resolve({ widened: false, before });
          const from = element.scrollTop === 0 ? 1 : 0;
          element.addEventListener(
            'scroll',
            () => resolve({ widened: element.scrollTop > 1, before, from, after: at() }),
            { once: true },
          );
          element.scrollTop = from;
        }),
    );
    if (!step.widened) return { met, lastStep: step };
  }
}

/**
 * How the lines drawn from the one reading `first` on differ from the
 * conversation's saved rows from that line on: which are missing, which
 * drawn twice or not saved at all, and whether they are the same in order.
 */
function runDifference(drawn, saved, first) {
  const wanted = saved.slice(saved.findIndex((row) => row.text === first)).map(drawnText);
  // Drawn from that line on, or, when it is not drawn, from the first saved line after it drawn.
  const after = new Set(wanted);
  const at = drawn.includes(wanted[0]) ? drawn.indexOf(wanted[0]) : drawn.findIndex((text) => after.has(text));
  const shown = at < 0 ? [] : drawn.slice(at);
  // How many of each text are saved and not yet drawn; below zero when drawn more often.
  const owed = new Map();
  for (const text of wanted) owed.set(text, (owed.get(text) ?? 0) + 1);
  const extra = shown.filter((text) => {
    const n = owed.get(text) ?? 0;
    owed.set(text, n - 1);
    return n <= 0;
  });
  const missing = wanted.filter((text) => {
    const n = owed.get(text);
    owed.set(text, n - 1);
    return n > 0;
  });
  return {
    saved: wanted.length,
    missing: missing.length,
    firstMissing: missing.slice(0, 3),
    extra: extra.length,
    firstExtra: extra.slice(0, 3),
    inOrder: shown.length === wanted.length && shown.every((text, i) => text === wanted[i]),
  };
}

/**
 * Waits until the open conversation draws every saved row of `buffer` from
 * the one reading `first` on, in order, each once. A check that finds them
 * differing otherwise than the last one said is told as it ends, with how
 * long it took, what the page tells (a load that failed says so there) and
 * the errors the page has thrown (a draw that threw can leave a list stuck)
 * and what its last scroll to the top saw, so a run the suite's own limit stops still says whether lines were
 * missing, doubled or only slow to come; the wait's own messages repeat the
 * last.
 */
export async function holdsSavedRun(page, profile, buffer, first) {
  const began = Date.now();
  let difference = null;
  let said = null;
  let checks = 0;
  await waitUntil(
    `${buffer} to draw every saved line from "${first}" on`,
    async () => {
      const start = Date.now();
      const { met, lastStep } = await drawEverything(page);
      const drawn = met.map((row) => row.replace(/^\d{2}:\d{2}\s+/, '').replace(/\s+/g, ' ').trim());
      difference = runDifference(drawn, savedRows(profile, buffer), first);
      ++checks;
      const now = JSON.stringify(difference);
      if (!difference.inOrder && now !== said) {
        said = now;
        const told = await page.locator(toldSelector).allInnerTexts();
        console.log(`check ${checks} of ${buffer}, ended ${Date.now() - began} ms into the wait after ${Date.now() - start} ms, drew ${drawn.length} rows: ${said}; the page tells ${JSON.stringify(told)}; its errors: ${JSON.stringify(page.errors)}; its last scroll to the top: ${JSON.stringify(lastStep)}`);
      }
      return difference.inOrder;
    },
    undefined,
    () => ` after ${checks} checks of the whole conversation; the last saw ${JSON.stringify(difference)}`,
  );
  assert.ok(difference.saved > 1000, `only ${difference.saved} saved lines from "${first}" on`);
}

/**
 * Waits until the open conversation's newest drawn row ends with `text`. A
 * page that trailed spaces its draws out by the machine's load, so no quiet
 * spell proves the bottom final: the wait's limit does, and then names the
 * rows it saw there, with `account()`.
 */
export async function newestAtBottom(page, text, account = () => '') {
  let bottom = [];
  await waitUntil(
    `"${text}" at the bottom`,
    async () => {
      const rows = (await messageTexts(page)).map((row) => row.replace(/\s+/g, ' ').trim());
      bottom = rows.slice(-5);
      return rows.at(-1)?.endsWith(text);
    },
    undefined,
    () => ` (the rows at the bottom: ${bottom.join(' | ')}${account()})`,
  );
}

/** Every row the open conversation draws, oldest first, with the time it shows. */
export async function shownRows(page) {
  const { met } = await drawEverything(page);
  return met.map((row) => row.replace(/\s+/g, ' ').trim());
}

/** Fails naming the first row where `shown` and `expected` part, with the rows around it. */
export function assertSameRows(shown, expected, what) {
  if (shown.length === expected.length && shown.every((row, i) => row === expected[i])) return;
  let at = 0;
  while (at < shown.length && at < expected.length && shown[at] === expected[at]) at++;
  const around = (rows) => rows.slice(Math.max(0, at - 2), at + 3).join(' | ');
  assert.fail(`${what}: ${shown.length} rows against ${expected.length}, parting at row ${at}: ` +
    `${around(shown)} against ${around(expected)}`);
}
