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

// The open dialogs, the latest last, each with the time it opened and how
// many dialogs had opened by then, itself included; one document holds them
// all.
const open: { node: HTMLElement; at: number; serial: number }[] = [];
let openings = 0;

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

/** When the latest dialog still open opened, on the page's clock. */
export function latestOpening(): number | undefined {
  return open.at(-1)?.at;
}

/** One dialog's place in the stack of open modal dialogs. */
export class ModalLayer {
  #node: HTMLElement | null = null;

  constructor() {
    // A dialog's layer is made with the page, so the keys already held when
    // the first dialog opens are known.
    followPresses();
  }

  /** Covers what lies behind `node`, the dialog's content that just opened. */
  open(node: HTMLElement | null): void {
    if (node === null || this.#node !== null) return;
    setCovered(true);
    open.push({ node, at: performance.now(), serial: ++openings });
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
// click, and a held key's repeats, which come after the opening but belong
// to a press made before it (Enter held through the confirmation it opened
// would confirm it). Each part of a press is judged by the time the press
// was made; a press with no time is taken as made now, and so is one the
// engine gives a time still to come: the page handles it now, so it was not
// made later.

/** The time a press was made, as the page's clock tells it. */
function madeAt(event: Event): number {
  const now = performance.now();
  return event.timeStamp > 0 ? Math.min(event.timeStamp, now) : now;
}

/**
 * Whether the press made at `made`, which the page took once
 * `openedBefore` dialogs had opened (if it knows), came before the latest
 * dialog opened.
 */
function beforeOpen(made: number, openedBefore = Infinity): boolean {
  const latest = open.at(-1);
  return latest !== undefined && (made < latest.at || latest.serial > openedBefore);
}

function swallow(event: Event): void {
  event.stopImmediatePropagation();
  // A cancelled pointer press would keep its mouse press, whose cancelling
  // is what keeps the focus and the text selection where they are, from
  // being sent at all.
  if (!event.type.startsWith('pointer')) event.preventDefault();
}

// The pointer press under way: the time it was made, by which its release
// and its click are judged, whatever comes between them and whatever time
// the engine gives them. A click that keys made (Enter or Space on a
// button) has no pointer press: its detail is 0, and its key was judged.
let pointerMade: number | null = null;
let pointerPressed = false;

function onPointerStart(event: Event): void {
  // A mouse press follows the pointer press it belongs to, where the engine sends one.
  if (event.type === 'pointerdown' || !pointerPressed) pointerMade = madeAt(event);
  pointerPressed = event.type === 'pointerdown';
  if (beforeOpen(pointerMade ?? madeAt(event))) swallow(event);
}

function onPointerRest(event: Event): void {
  const byKeys = event.type === 'click' && (event as MouseEvent).detail === 0;
  const made = byKeys || pointerMade === null ? madeAt(event) : pointerMade;
  if (beforeOpen(made)) swallow(event);
}

// The keys held, each with the time its press was made. A held key repeats
// its keydown without a keyup, and the engine's word on a repeat is not to
// be trusted: the window's web view calls a keydown a repeat only when the
// last key it saw pressed was the same one and no key was released since,
// so a modifier pressed while Enter is held, or a letter released, makes
// Enter's next repeat look like a fresh press, though the display goes on
// repeating the first. So a key is held from its keydown until its keyup,
// and every keydown between belongs to that first press, whatever else is
// pressed or released meanwhile. A key released where the page could not
// see it (the window lost the keyboard) is let go at the window's blur; a
// release lost otherwise costs that key's next press in a later dialog, one
// press, never a confirmation.
//
// The page's clock and the times the engine gives key presses can differ by
// a few tens of milliseconds, either way, on a busy machine: a press the page
// took before the dialog opened, as the Enter that opens it, can carry a time
// after the opening. So a press is also known by the dialogs opened before
// the page took its keydown, which no clock decides.
interface KeyPress {
  made: number;
  // How many dialogs had opened when the page took the press.
  openedBefore: number;
}
const keysHeld = new Map<string, KeyPress>();

function keyName(event: KeyboardEvent): string {
  return event.code || event.key;
}

// A keydown that an input method took (key code 229) names no key, and the
// release of its key comes under the key's own name: held, it would stay
// held for good, and the next dialog would take no composed letter. Each
// is a press of its own.
function onKey(event: Event): void {
  const keyEvent = event as KeyboardEvent;
  const key = keyName(keyEvent);
  const composed = keyEvent.type === 'keydown' && keyEvent.keyCode === 229;
  const press = (composed ? undefined : keysHeld.get(key)) ?? { made: madeAt(event), openedBefore: openings };
  if (keyEvent.type === 'keydown' && !composed) keysHeld.set(key, press);
  else if (keyEvent.type === 'keyup') keysHeld.delete(key);
  if (beforeOpen(press.made, press.openedBefore)) swallow(event);
}

function onWindowBlur(event: Event): void {
  // The blur of a control inside the page reaches the window's listener too.
  if (!(event.target instanceof Node)) keysHeld.clear();
}

let following = false;

/** Listens on the window before anything under it, from the first dialog made on. */
function followPresses(): void {
  if (following || typeof window === 'undefined') return;
  following = true;
  const listen = (types: string[], listener: (event: Event) => void) => {
    for (const type of types) window.addEventListener(type, listener, true);
  };
  listen(['pointerdown', 'mousedown'], onPointerStart);
  listen(['pointerup', 'mouseup', 'click', 'auxclick', 'dblclick', 'contextmenu'], onPointerRest);
  listen(['keydown', 'keypress', 'keyup'], onKey);
  listen(['blur'], onWindowBlur);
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
