// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cycleTab } from './tab_cycle';

let root: HTMLElement;
let buttons: HTMLButtonElement[];

beforeEach(() => {
  // happy-dom lays nothing out; every control here is on screen.
  vi.spyOn(Element.prototype, 'getClientRects').mockReturnValue([
    new DOMRect(0, 0, 10, 10),
  ] as unknown as DOMRectList);
  root = document.body.appendChild(document.createElement('div'));
  buttons = ['first', 'middle', 'last'].map((name) => {
    const button = root.appendChild(document.createElement('button'));
    button.textContent = name;
    return button;
  });
});

afterEach(() => {
  root.remove();
  vi.restoreAllMocks();
});

/**
 * Presses the key `init` tells on the control numbered `from`: where the
 * focus went, and whether the press was taken.
 */
function press(from: number, init: KeyboardEventInit): [string | null | undefined, boolean] {
  buttons[from].focus();
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  cycleTab(event, root);
  return [document.activeElement?.textContent, event.defaultPrevented];
}

describe('cycleTab', () => {
  it.each([
    ['Tab on the last control', 2, { key: 'Tab', code: 'Tab' }, ['first', true]],
    ['Shift and Tab on the first', 0, { key: 'Tab', code: 'Tab', shiftKey: true }, ['last', true]],
    // The window's web view gives the backward Tab no name.
    [
      'Shift and Tab unnamed on the first',
      0,
      { key: 'Unidentified', code: 'Tab', shiftKey: true },
      ['last', true],
    ],
    ['Tab on a middle control', 1, { key: 'Tab', code: 'Tab' }, ['middle', false]],
    ['Shift and Tab on the last', 2, { key: 'Tab', code: 'Tab', shiftKey: true }, ['last', false]],
    ['Control and Tab on the last', 2, { key: 'Tab', code: 'Tab', ctrlKey: true }, ['last', false]],
    ['another key on the last', 2, { key: 'Enter', code: 'Enter' }, ['last', false]],
  ] as const)('%s', (_, from, init, expected) => {
    expect(press(from, init)).toEqual(expected);
  });
});
