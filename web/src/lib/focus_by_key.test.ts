// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { followKeyFocus, keyFocusAttribute } from './focus_by_key';

let stop: () => void;
let button: HTMLButtonElement;

const root = () => document.documentElement;
const marked = () => root().hasAttribute(keyFocusAttribute);
const key = (name: string, target: EventTarget = button) =>
  target.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true }));
const pointer = (target: EventTarget = button) =>
  target.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));

beforeEach(() => {
  button = document.body.appendChild(document.createElement('button'));
  stop = followKeyFocus(window, root());
});

afterEach(() => {
  stop();
  button.remove();
  root().removeAttribute(keyFocusAttribute);
});

describe('followKeyFocus', () => {
  it('marks nothing before the first press', () => {
    expect(marked()).toBe(false);
  });

  it.each([
    ['Tab', ['Tab']],
    ['a shortcut', ['Control', 'k']],
    ['a modifier alone', ['Shift']],
    ['Escape', ['Escape']],
  ])('marks the focus as the keyboard’s after %s', (_, keys) => {
    for (const name of keys) key(name);
    expect(marked()).toBe(true);
  });

  it('takes the mark away on a pointer press and gives it back on the next key', () => {
    key('Tab');
    pointer();
    expect(marked()).toBe(false);
    key('Enter');
    expect(marked()).toBe(true);
  });

  it('keeps the mark against a press made before the last key that comes after it', () => {
    const early = new PointerEvent('pointerdown', { bubbles: true });
    key('k');
    // Made before the key, as the window's web view may hand it over after.
    Object.defineProperty(early, 'timeStamp', { value: performance.now() - 500 });
    button.dispatchEvent(early);
    expect(marked()).toBe(true);
    pointer();
    expect(marked()).toBe(false);
  });

  it('sees the press before a handler that moves the focus on it', () => {
    let seen: boolean | null = null;
    button.addEventListener('keydown', () => (seen = marked()));
    key('k');
    expect(seen).toBe(true);
    button.addEventListener('pointerdown', () => (seen = marked()));
    pointer();
    expect(seen).toBe(false);
  });

  it('sees a press whose handler stops it from going further', () => {
    button.addEventListener('keydown', (event) => event.stopPropagation());
    key('Tab');
    expect(marked()).toBe(true);
  });

  it('follows nothing once stopped', () => {
    stop();
    key('Tab');
    expect(marked()).toBe(false);
    stop = () => {};
  });
});
