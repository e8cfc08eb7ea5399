// Mounting components in the DOM of a component test.
import { flushSync, mount, unmount, type Component } from 'svelte';
import type { AppState } from '$lib/state/store/app.svelte';
import WithApp from './WithApp.svelte';

export interface Mounted {
  target: HTMLElement;
  destroy(): void;
}

export function mountWithApp(
  app: AppState,
  component: Component<any>, // eslint-disable-line @typescript-eslint/no-explicit-any
  props: Record<string, unknown> = {},
): Mounted {
  const target = document.createElement('div');
  document.body.appendChild(target);
  const instance = mount(WithApp, { target, props: { app, component, ...props } });
  flushSync();
  return {
    target,
    destroy() {
      unmount(instance);
      target.remove();
    },
  };
}

/** Types a whole new text into a text field as one input event. */
export function typeInto(field: HTMLTextAreaElement | HTMLInputElement, text: string): void {
  field.value = text;
  field.setSelectionRange(text.length, text.length);
  field.dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
}

/**
 * Presses `key` in `field` and releases it where the focus went, as a key
 * pressed and let go; whether the press was cancelled.
 */
export function press(field: HTMLElement, key: string, init: KeyboardEventInit = {}): boolean {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
  field.dispatchEvent(event);
  flushSync();
  (document.activeElement ?? document.body).dispatchEvent(
    new KeyboardEvent('keyup', { key, bubbles: true, cancelable: true, ...init }),
  );
  flushSync();
  return event.defaultPrevented;
}
