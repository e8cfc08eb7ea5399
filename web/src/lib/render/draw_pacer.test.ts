import { describe, expect, it } from 'vitest';
import { DrawPacer, type PacedPage } from './draw_pacer';

/** A page with its own frames (every 16 ms), clock and visibility, run by hand. */
class FakePage implements PacedPage {
  time = 0;
  isHidden = false;
  frames = new Map<number, () => void>();
  tasks: (() => void)[] = [];
  #next = 1;

  frame(callback: () => void): number {
    this.frames.set(this.#next, callback);
    return this.#next++;
  }
  cancelFrame(handle: number): void {
    this.frames.delete(handle);
  }
  soon(callback: () => void): void {
    this.tasks.push(callback);
  }
  now(): number {
    return this.time;
  }
  hidden(): boolean {
    return this.isHidden;
  }

  /** Moves to the next frame and runs what waits for it. */
  nextFrame(): void {
    this.time = (Math.floor(this.time / 16) + 1) * 16;
    const due = [...this.frames.values()];
    this.frames.clear();
    for (const callback of due) callback();
  }
  endTask(): void {
    for (const callback of this.tasks.splice(0)) callback();
  }
}

/** A pacer whose draws take `cost` ms of the page's clock, with the times they started at. */
function paced(cost = 0) {
  const page = new FakePage();
  const draws: number[] = [];
  const pacer = new DrawPacer(() => {
    draws.push(page.time);
    page.time += cost;
  }, page);
  return { page, draws, pacer };
}

describe('DrawPacer', () => {
  it('draws once at the next frame however often it is asked', () => {
    const { page, draws, pacer } = paced();
    for (let i = 0; i < 5; i++) pacer.request();
    expect(draws).toEqual([]);
    page.nextFrame();
    expect(draws).toEqual([16]);
    page.nextFrame();
    expect(draws).toEqual([16]);
    pacer.request();
    page.nextFrame();
    expect(draws).toEqual([16, 48]);
  });

  it.each([
    [5, [16, 32]],
    [20, [16, 64]],
    [40, [16, 96]],
  ])('after a draw of %i ms rests as long before the next one', (cost, expected) => {
    const { page, draws, pacer } = paced(cost);
    pacer.request();
    page.nextFrame();
    pacer.request();
    for (let i = 0; i < 8; i++) page.nextFrame();
    expect(draws).toEqual(expected);
    // Never earlier than the end of the last draw plus its length.
    expect(draws[1]).toBeGreaterThanOrEqual(draws[0] + 2 * cost);
  });

  it('with a spacing draws no sooner than that after the last draw and the first spaced request', () => {
    const { page, draws, pacer } = paced();
    pacer.request(100);
    for (let i = 0; i < 5; i++) page.nextFrame();
    expect(draws).toEqual([]);
    for (let i = 0; i < 3; i++) page.nextFrame();
    expect(draws).toEqual([112]);
    pacer.request(100);
    for (let i = 0; i < 5; i++) page.nextFrame();
    expect(draws).toEqual([112]);
    // Asked without one, it draws at the next frame again.
    pacer.request();
    page.nextFrame();
    expect(draws).toEqual([112, 224]);
  });

  it('draws at once on a hidden page, where no frame comes', () => {
    const { page, draws, pacer } = paced(30);
    pacer.request();
    page.isHidden = true;
    pacer.request();
    pacer.request();
    expect(page.frames.size).toBe(0);
    page.endTask();
    expect(draws).toEqual([0]);
    // No rest either: the next change is drawn as soon as it comes.
    pacer.request();
    page.endTask();
    expect(draws).toEqual([0, 30]);
  });

  it('draws now when told, in place of the waiting frame, and never after it stops', () => {
    const { page, draws, pacer } = paced(10);
    pacer.request();
    pacer.drawNow();
    expect(draws).toEqual([0]);
    page.nextFrame();
    expect(draws).toEqual([0]);
    pacer.request();
    pacer.stop();
    for (let i = 0; i < 4; i++) page.nextFrame();
    pacer.request();
    pacer.drawNow();
    page.endTask();
    expect(draws).toEqual([0]);
  });
});
