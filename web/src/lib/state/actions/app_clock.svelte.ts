// The page's one-second clock. Only the reconnect countdown and the typing
// line read it, so it runs while one of them is shown and not otherwise: a
// window with nothing arriving then has no timer waking it every second.
import { type AppState } from '../store/app.svelte';
import { clockTickMs } from '../model/records';
import { clock } from '../apply/events';

/** Keeps the clock running whenever a reader is shown, until the returned stop. */
export function runClock(app: AppState): () => void {
  return $effect.root(() => {
    // Before the page is drawn, so a reader shown after a pause starts at the
    // present time rather than at the last tick.
    $effect.pre(() => {
      if (!app.clockShown) return;
      app.now = clock.now();
      const timer = setInterval(() => (app.now = clock.now()), clockTickMs);
      return () => clearInterval(timer);
    });
  });
}
