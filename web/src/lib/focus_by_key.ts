// Whether the focus is the keyboard's, as the page's root tells the styles.
//
// The focus outline must show wherever a key put the focus, and never on a
// button the pointer pressed. The browser's own judgement (`:focus-visible`)
// differs between engines on a focus that a script moves: the window's web
// view judges it by how the focus before it came, so after a click on the
// message box a dialog opened with a shortcut, or Tab carried round from the
// last control to the first, shows no outline until a key moves the focus
// again. The last input the user gave decides instead: a key press makes the
// focus the keyboard's, a pointer press the pointer's. Any key counts, a
// modifier alone too, as the other engine counts them: a key pressed on a
// button the pointer focused makes its outline show there as well. The
// window's web view hands the page key presses and pointer presses in
// queues of their own, so a press made before a key can reach the page
// after it: the times the user gave them decide their order.

/** The attribute of the root element that holds while the keyboard has the focus. */
export const keyFocusAttribute = 'data-focus-by-key';

/**
 * Follows the user's input on `target` from now on, marking `root` while
 * the last press was a key's. Listens before the page's own handlers, so a
 * focus they move on that press is already the keyboard's. Returns the
 * function that stops following.
 */
export function followKeyFocus(target: EventTarget, root: Element): () => void {
  let lastKey = -Infinity;
  const key = (event: Event) => {
    lastKey = Math.max(lastKey, event.timeStamp);
    root.setAttribute(keyFocusAttribute, '');
  };
  const pointer = (event: Event) => {
    if (event.timeStamp >= lastKey) root.removeAttribute(keyFocusAttribute);
  };
  target.addEventListener('keydown', key, true);
  target.addEventListener('pointerdown', pointer, true);
  return () => {
    target.removeEventListener('keydown', key, true);
    target.removeEventListener('pointerdown', pointer, true);
  };
}
