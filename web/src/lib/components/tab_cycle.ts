// The window is an application's, not a document in a browser: Tab past its
// last control comes round to the first, and Shift and Tab before the first
// to the last. Left to itself the web view moves the focus out of the page
// there, to a stop that shows nothing and loses the next typed key.

const candidates =
  'a[href], button, input:not([type="hidden"]), select, textarea, [tabindex], [contenteditable]';

/** The controls of `root` that Tab stops at, in the order it visits them. */
function tabStops(root: Element): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(candidates)].filter(
    (element) =>
      element.tabIndex >= 0 &&
      !(element as HTMLButtonElement).disabled &&
      element.closest('[inert]') === null &&
      element.getClientRects().length > 0 &&
      getComputedStyle(element).visibility !== 'hidden',
  );
}

/**
 * Whether `event` is a press of the Tab key. The window's web view names the
 * key that Shift and Tab make (the keyboard's backward Tab) "Unidentified";
 * its place on the keyboard still tells it.
 */
function isTab(event: KeyboardEvent): boolean {
  return event.key === 'Tab' || event.code === 'Tab';
}

/**
 * Turns a Tab that would leave `root` from its last stop (or its first,
 * with Shift) back to the other end. Keys already handled, or pressed
 * outside `root` (in a dialog, which keeps its own focus), are left alone.
 */
export function cycleTab(event: KeyboardEvent, root: Element): void {
  if (!isTab(event) || event.defaultPrevented || event.ctrlKey || event.altKey || event.metaKey) {
    return;
  }
  const focused = document.activeElement;
  if (focused === null || !root.contains(focused)) return;
  const stops = tabStops(root);
  const [first, last] = [stops[0], stops.at(-1)];
  if (first === undefined || last === undefined) return;
  const next = event.shiftKey ? (focused === first ? last : null) : focused === last ? first : null;
  if (next === null) return;
  event.preventDefault();
  next.focus();
}
