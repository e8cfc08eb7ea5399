// The keyboard focus outline on controls filled with a theme colour, as the
// screen shows it, in both themes: a primary button (Connect), a destructive
// button (the Quit confirmation's) and a switch that is on (General
// settings). Each control is pictured without and with the keyboard focus;
// the focused picture must add a ring of the outline colour that stands out
// from the control's fill, where the primary-coloured ring would vanish
// into it. A picture of each focused control, with a margin of the dialog
// around it, is kept in the artifacts folder.
import { before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  artifactsDir,
  commandBar,
  openPage,
  profileWithServer,
  settingsPage,
  tempFolder,
  testSession,
  useTheme,
  waitUntil,
} from './support/harness.mjs';
import { pixelsOf } from './support/desktop.mjs';

const session = testSession();
const shots = tempFolder('e2e-focus-shots');
let page;

before(async () => {
  const vorn = session.program('e2e-focus');
  await profileWithServer(vorn, { name: 'Saved', host: '127.0.0.1', port: 9, nickname: 'me' });
  page = await openPage(await (await session.launch()).newContext(), await vorn.start());
  await page.getByRole('navigation', { name: 'Servers' }).locator('[data-server]').first().waitFor();
});

const hasFocus = (locator) => locator.evaluate((element) => element === document.activeElement);

/** Presses `key` until `locator` has the focus, as a keyboard user moves to a control. */
async function reach(locator, key = 'Tab') {
  for (let presses = 0; presses < 60; presses++) {
    if (await hasFocus(locator)) return;
    await page.keyboard.press(key);
  }
  throw new Error(`${key} never reached ${locator}`);
}

/** The value of the theme's colour token `name` now, as rrggbb. */
const token = (name) => page.evaluate((name) =>
  getComputedStyle(document.documentElement).getPropertyValue(name).trim().slice(1).toLowerCase(), name);

/** How many pixels of the picture `shot` have each colour: a function of rrggbb. */
function histogram(shot) {
  const text = execFileSync('convert', [shot, '-depth', '8', '-format', '%c', 'histogram:info:-']).toString();
  return [...text.matchAll(/^\s*(\d+):.*#([0-9A-F]{6}) /gm)]
    .map((found) => ({ hex: found[2].toLowerCase(), count: Number(found[1]) }))
    .sort((a, b) => b.count - a.count);
}

function luminance(hex) {
  const [r, g, b] = [0, 2, 4].map((at) => {
    const c = parseInt(hex.slice(at, at + 2), 16) / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

function contrast(a, b) {
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

/** A picture of `control` once its transitions have ended, and one with a margin of 8 px kept as `kept`. */
async function picture(control, file, kept) {
  await control.evaluate((element) => Promise.all(element.getAnimations().map((animation) => animation.finished)));
  const shot = path.join(shots, file);
  await control.screenshot({ path: shot });
  if (kept) {
    const box = await control.boundingBox();
    fs.mkdirSync(artifactsDir, { recursive: true });
    await page.screenshot({
      path: kept,
      clip: { x: box.x - 8, y: box.y - 8, width: box.width + 16, height: box.height + 16 },
    });
  }
  return shot;
}

/**
 * Pictures `control` without the focus, then with the focus the keyboard
 * gave it, and checks the outline: at least the control's width and height
 * in pixels of the outline colour are added, and that colour has a contrast
 * of 3:1 or more with the fill, the control's commonest colour.
 */
async function assertOutlineShows(control, name, theme) {
  // The pointer rests away from the control: a hover look is no focus.
  await page.mouse.move(page.viewportSize().width / 2, 12);
  await reach(control);
  await page.keyboard.press('Shift+Tab');
  await waitUntil(`${name} to lose the focus`, async () => !(await hasFocus(control)));
  const plain = await picture(control, `${name}-${theme}-plain.png`);
  await reach(control);
  const kept = path.join(artifactsDir, `focus-${name}-${theme}.png`);
  const focused = await picture(control, `${name}-${theme}-focused.png`, kept);
  console.log(`focused ${name} (${theme} theme) kept in ${kept}`);

  const outline = await token('--primary-foreground');
  const fill = histogram(plain)[0].hex;
  const box = await control.boundingBox();
  const added = pixelsOf(focused, outline) - pixelsOf(plain, outline);
  assert.ok(added >= box.width + box.height,
    `${name} (${theme}): the focus adds ${added} pixels of #${outline} on a ${box.width}×${box.height} control`);
  assert.ok(contrast(outline, fill) >= 3,
    `${name} (${theme}): the outline #${outline} on the fill #${fill} is ${contrast(outline, fill).toFixed(2)}:1`);
}

for (const theme of ['light', 'dark']) {
  test(`a focused primary button, destructive button and switch that is on show the outline (${theme} theme)`, async () => {
    // A fresh page: nothing an earlier case left open covers the title bar.
    await page.reload();
    await page.getByRole('navigation', { name: 'Servers' }).locator('[data-server]').first().waitFor();
    await useTheme(page, theme);

    await commandBar(page, 'Connect to Saved');
    const connect = page.getByRole('dialog', { name: 'Connect to Saved' });
    await assertOutlineShows(connect.getByRole('button', { name: 'Connect', exact: true }), 'primary-button', theme);
    await page.keyboard.press('Escape');
    await connect.waitFor({ state: 'hidden' });

    await page.getByRole('button', { name: 'Quit', exact: true }).click();
    const quit = page.getByRole('dialog', { name: 'Quit vorn?' });
    await assertOutlineShows(quit.getByRole('button', { name: 'Quit', exact: true }), 'destructive-button', theme);
    await page.keyboard.press('Escape');
    await quit.waitFor({ state: 'hidden' });

    const settings = await settingsPage(page, 'General');
    const on = settings.getByRole('switch', { name: 'Show when people join' });
    assert.equal(await on.getAttribute('aria-checked'), 'true');
    await assertOutlineShows(on, 'checked-switch', theme);
    await page.keyboard.press('Escape');
    await settings.waitFor({ state: 'hidden' });
  });
}
