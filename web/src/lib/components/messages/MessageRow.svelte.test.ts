// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { freshApp } from '$lib/test_support/fixtures';
import type { BufferLine } from '$lib/state/store/connection.svelte';
import MessageRow from './MessageRow.svelte';

let instance: ReturnType<typeof mount> | null = null;
afterEach(() => {
  if (instance) unmount(instance);
  instance = null;
  document.body.innerHTML = '';
});

function row(line: Partial<BufferLine>, props: Record<string, unknown> = {}): HTMLElement {
  const message: BufferLine = {
    id: 1,
    sender: 'bob',
    target: '#a',
    text: '',
    at: new Date(2026, 0, 1, 9, 5).getTime(),
    sent: false,
    ...line,
  };
  instance = mount(MessageRow, { target: document.body, props: { message, ...props } });
  flushSync();
  return document.body.firstElementChild as HTMLElement;
}

const mentions = (el: HTMLElement) => [...el.querySelectorAll('[data-mention]')].map((m) => m.textContent);

describe('MessageRow', () => {
  it('shows server text as text, never as markup', () => {
    const el = row({ text: '<img src=x onerror=alert(1)><b>hi</b>' });
    expect(el.querySelector('img, b')).toBeNull();
    expect(el.textContent).toContain('<img src=x onerror=alert(1)><b>hi</b>');
  });

  it('shows the time, the marker, the sender and highlighted mentions', () => {
    const el = row({ text: 'hey Me, and https://x.test/me' }, { nick: 'me' });
    expect(el.textContent).toMatch(/09:05\s+-\s+bob\s+hey Me, and https:\/\/x.test\/me/);
    expect(mentions(el)).toEqual(['Me']);
    expect(el.querySelector('[role=link]')?.textContent).toBe('https://x.test/me');
    expect(el.querySelector('a[href]')).toBeNull();
  });

  it('marks action lines and system lines, and never highlights own or system lines', () => {
    const action = row({ text: '\x01ACTION waves at me\x01' }, { nick: 'me' });
    expect(action.hasAttribute('data-action')).toBe(true);
    expect(action.textContent).toMatch(/\*\s+bob\s+waves at me/);
    unmount(instance!);
    document.body.innerHTML = '';

    const system = row({ sender: '*', text: 'me joined' }, { nick: 'me' });
    expect(system.hasAttribute('data-system')).toBe(true);
    expect(mentions(system)).toEqual([]);
    unmount(instance!);
    document.body.innerHTML = '';

    expect(mentions(row({ sender: 'ME', text: 'me' }, { nick: 'me' }))).toEqual([]);
  });

  it.each(['my-nick', 'x-[]\\^{}|`_'])('draws other people\'s lines for the own nickname %s', (nick) => {
    const el = row({ text: `hi ${nick}, and x${nick}` }, { nick });
    expect(el.textContent).toContain(`hi ${nick}, and x${nick}`);
    expect(mentions(el)).toEqual([nick]);
  });

  it('opens the conversation of a feed line', () => {
    freshApp();
    let opened = '';
    const el = row(
      { text: 'x', origin: { serverId: 3, server: 'libera' } },
      { onOpenOrigin: (id: number, buffer: string) => (opened = `${id} ${buffer}`) },
    );
    const button = el.querySelector('button')!;
    expect(button.textContent).toBe('[libera · #a]');
    button.click();
    expect(opened).toBe('3 #a');
  });
});
