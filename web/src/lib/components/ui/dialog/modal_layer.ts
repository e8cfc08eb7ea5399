// While a modal dialog is open, what lies behind it is inert: neither the
// keyboard nor assistive technology reaches the page under it, nor an
// earlier dialog under a later one. The page marks the elements a dialog
// puts behind it with `modalBackground` (the main window, not the toasts,
// which must stay announced). A dialog's layer lasts as long as its focus
// scope: taken when the scope opens, given back when it closes, before the
// focus goes back to the control that had it, which must not be inert then.

import { keyFocusAttribute } from '$lib/focus_by_key';

/** The attribute of the elements that every modal dialog covers. */
export const modalBackground = 'data-modal-background';

// The open dialogs, the latest last, each with the time it opened; one
// document holds them all.
const open: { node: HTMLElement; at: number }[] = [];

function setCovered(inert: boolean): void {
  const under = open.at(-1)?.node;
  if (under) {
    under.toggleAttribute('inert', inert);
    return;
  }
  for (const element of document.querySelectorAll<HTMLElement>(`[${modalBackground}]`)) {
    element.toggleAttribute('inert', inert);
  }
}

/** One dialog's place in the stack of open modal dialogs. */
export class ModalLayer {
  #node: HTMLElement | null = null;

  /** Covers what lies behind `node`, the dialog's content that just opened. */
  open(node: HTMLElement | null): void {
    if (node === null || this.#node !== null) return;
    setCovered(true);
    followEarlyPresses();
    open.push({ node, at: performance.now() });
    this.#node = node;
  }

  /** Uncovers what lay behind the dialog, when it was the latest one. */
  close(): void {
    const index = this.#node === null ? -1 : open.findIndex((layer) => layer.node === this.#node);
    this.#node = null;
    if (index < 0) return;
    open.splice(index, 1);
    if (index === open.length) setCovered(false);
  }
}

// The window's web view hands the page key presses and pointer presses in
// queues of their own, and a busy page takes them late: a click made before
// the key that opened a dialog can reach the page after the dialog opened,
// and land on it, on a page of a dialog that fills the window or on the
// button that confirms; a key pressed before it can reach its focused
// button. The user aimed none of them at the dialog, which was not there
// yet. So a press made before the latest dialog opened does nothing,
// wherever it lands, and neither does the rest of it: the release, the
// click, the key's release. A press with no time is taken as made now.

/** The part of a press a dialog still opening keeps from the page, by the events' order. */
let pointerHeld = false;
const keysHeld = new Set<string>();

function madeBeforeOpen(event: Event): boolean {
  const latest = open.at(-1);
  return latest !== undefined && event.timeStamp > 0 && event.timeStamp < latest.at;
}

function swallow(event: Event): void {
  event.stopImmediatePropagation();
  // A cancelled pointer press would keep its mouse press, whose cancelling
  // is what keeps the focus and the text selection where they are, from
  // being sent at all.
  if (!event.type.startsWith('pointer')) event.preventDefault();
}

function onPointerStart(event: Event): void {
  if (event.type === 'pointerdown') pointerHeld = false;
  if (!pointerHeld && !madeBeforeOpen(event)) return;
  pointerHeld = true;
  swallow(event);
}

function onPointerRest(event: Event): void {
  const held = pointerHeld || madeBeforeOpen(event);
  if (event.type === 'click' || event.type === 'auxclick') pointerHeld = false;
  if (held) swallow(event);
}

function onKey(event: Event): void {
  const { code, type } = event as KeyboardEvent;
  if (type === 'keydown') {
    // A key ends a pointer press, so the click a key makes on a button is its own.
    pointerHeld = false;
    keysHeld.delete(code);
    if (!madeBeforeOpen(event)) return;
    keysHeld.add(code);
  } else if (!keysHeld.has(code) && !madeBeforeOpen(event)) {
    return;
  }
  if (type === 'keyup') keysHeld.delete(code);
  swallow(event);
}

let following = false;

/** Listens on the window before anything under it, once a dialog first opens. */
function followEarlyPresses(): void {
  if (following) return;
  following = true;
  const listen = (types: string[], listener: (event: Event) => void) => {
    for (const type of types) window.addEventListener(type, listener, true);
  };
  listen(['pointerdown', 'mousedown'], onPointerStart);
  listen(['pointerup', 'mouseup', 'click', 'auxclick', 'dblclick', 'contextmenu'], onPointerRest);
  listen(['keydown', 'keypress', 'keyup'], onKey);
}

// A dialog gives the focus back to the control that had it before, but
// one opened from the command bar found the bar's field there, gone once
// the dialog closes, and an entry that opened no dialog leaves the focus
// on the bar that went away. The keyboard must never be left on nothing:
// then the control that the view shown starts the keyboard at takes it.
// A view with no such control (none selected, or a removed server's
// conversation, which takes no message) leaves it to the server list: the
// row of what is shown, or else its first control, such as the one that
// adds a server. With that list hidden, the window's first control takes
// it, where Tab from nothing would have gone. The same holds wherever the
// focus is left on nothing: a control that went away, or one disabled while
// it had the focus. The control that takes it shows the focus outline
// whatever the last press was: the user did not put the focus there, and
// must see where the keys go now.

/** The attribute of the control that takes a focus left on nothing: one a view. */
export const focusLanding = 'data-focus-landing';

/** The attribute of the region that takes such a focus when no view marks a control. */
export const focusFallback = 'data-focus-fallback';

const controls = [
  'button:not(:disabled)',
  'a[href]',
  'input:not(:disabled)',
  'textarea:not(:disabled)',
  'select:not(:disabled)',
  '[tabindex]:not([tabindex="-1"])',
].join(', ');

/** The controls under `root` that are drawn, in the order of the page. */
function shownControls(root: ParentNode, selector = controls): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(selector)].filter(
    (control) => control.getClientRects().length > 0,
  );
}

function landing(): HTMLElement | undefined {
  const marked = document.querySelector<HTMLElement>(`[${focusLanding}]`);
  if (marked) return marked;
  for (const region of document.querySelectorAll<HTMLElement>(`[${focusFallback}]`)) {
    const inside = shownControls(region);
    // A conversation's row comes after its server's, both current.
    const current = inside.filter((control) => control.getAttribute('aria-current') === 'page');
    const chosen = current.at(-1) ?? inside[0];
    if (chosen) return chosen;
  }
  return shownControls(document, `[${modalBackground}] :is(${controls})`)[0];
}

/** Whether the focus is on nothing: on no control, or on one that lost it. */
function onNothing(now: Element | null): boolean {
  return now === null || now === document.body || !now.isConnected || now.matches(':disabled');
}

/**
 * Once no dialog is open or still on its way out, gives the focus to the
 * control marked `focusLanding`, or else the fallback above, if nothing has
 * it. A dialog open then places its own focus, and calls this again when it
 * closes.
 */
export function landFocus(): void {
  requestAnimationFrame(function land() {
    if (open.length > 0) return;
    const now = document.activeElement;
    if (now?.closest('[role="dialog"][data-state="closed"]')) {
      requestAnimationFrame(land);
    } else if (onNothing(now)) {
      const control = landing();
      if (!control) return;
      document.documentElement.setAttribute(keyFocusAttribute, '');
      control.focus();
    }
  });
}
