// Paces the drawing of something that changes faster than a page can show
// it, such as a message list under a flood of lines.
//
// A draw runs at most once per frame, however often it is asked for. After
// each draw the pacer rests as long as that draw took before it draws again,
// so that a page busy drawing still gives at least half its time to the work
// that brings the changes in (the poll answers). A hidden page gets no frames,
// so there it draws at once instead.

/** What the pacer needs of the page: frames, a clock and its visibility. */
export interface PacedPage {
  /** Runs `callback` before the next frame is painted. */
  frame(callback: () => void): number;
  cancelFrame(handle: number): void;
  /** Runs `callback` once the current task has ended. */
  soon(callback: () => void): void;
  now(): number;
  hidden(): boolean;
}

export const browserPage: PacedPage = {
  frame: (callback) => requestAnimationFrame(() => callback()),
  cancelFrame: (handle) => cancelAnimationFrame(handle),
  soon: (callback) => queueMicrotask(callback),
  now: () => performance.now(),
  hidden: () => document.visibilityState === 'hidden',
};

/**
 * How far apart the lists draw while the page trails the program's events:
 * a draw then costs the polls the time they need to keep the program's
 * queue from overflowing.
 */
export const trailingDrawSpacingMs = 2000;

export class DrawPacer {
  readonly #draw: () => void;
  readonly #page: PacedPage;
  #frame: number | null = null;
  #soon = false;
  #restUntil = -Infinity;
  #lastDrawn = -Infinity;
  #spacing = 0;
  #spacedSince = -Infinity;
  #stopped = false;

  /** `draw` must bring the page up to date before it returns, so that its cost can be measured. */
  constructor(draw: () => void, page: PacedPage = browserPage) {
    this.#draw = draw;
    this.#page = page;
  }

  /**
   * Asks for a draw: at the next frame after the rest, or at once on a hidden
   * page. While requests come with a `spacing`, a draw comes no sooner than
   * that many ms after the last draw and after the first such request.
   */
  request(spacing = 0): void {
    if (this.#stopped || this.#soon) return;
    if (spacing > 0 && this.#spacing === 0) this.#spacedSince = this.#page.now();
    this.#spacing = spacing;
    if (this.#page.hidden()) {
      this.#cancelFrame();
      this.#soon = true;
      this.#page.soon(() => {
        this.#soon = false;
        if (!this.#stopped) this.#run();
      });
    } else if (this.#frame === null) {
      this.#frame = this.#page.frame(() => this.#onFrame());
    }
  }

  /** Draws at once, for a change the user made and is waiting to see. */
  drawNow(): void {
    if (this.#stopped) return;
    this.#cancelFrame();
    this.#run();
  }

  stop(): void {
    this.#stopped = true;
    this.#cancelFrame();
  }

  #onFrame(): void {
    this.#frame = null;
    const due = Math.max(this.#restUntil, Math.max(this.#lastDrawn, this.#spacedSince) + this.#spacing);
    if (this.#page.now() < due) this.#frame = this.#page.frame(() => this.#onFrame());
    else this.#run();
  }

  #run(): void {
    const start = this.#page.now();
    this.#draw();
    const end = this.#page.now();
    this.#restUntil = end + (end - start);
    this.#lastDrawn = end;
  }

  #cancelFrame(): void {
    if (this.#frame === null) return;
    this.#page.cancelFrame(this.#frame);
    this.#frame = null;
  }
}
