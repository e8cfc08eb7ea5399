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

// The open dialogs, the latest last; one document holds them all.
const open: HTMLElement[] = [];

function setCovered(inert: boolean): void {
  const under = open.at(-1);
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
    open.push(node);
    this.#node = node;
  }

  /** Uncovers what lay behind the dialog, when it was the latest one. */
  close(): void {
    const index = this.#node === null ? -1 : open.indexOf(this.#node);
    this.#node = null;
    if (index < 0) return;
    open.splice(index, 1);
    if (index === open.length) setCovered(false);
  }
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
