// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { settle, type FakeBridge } from '$lib/test_support/fake_bridge';
import { freshApp, member, savedServer } from '$lib/test_support/fixtures';
import { mountWithApp, press, typeInto, type Mounted } from '$lib/test_support/mount';
import type { AppState } from '$lib/state/store/app.svelte';
import type { ConnectionView } from '$lib/state/store/connection.svelte';
import InputBar from './InputBar.svelte';

let app: AppState;
let fake: FakeBridge;
let view: ConnectionView;
let mounted: Mounted;
let area: HTMLTextAreaElement;

const options = () => [...mounted.target.querySelectorAll('[role=option]')].map((o) => o.textContent?.trim());

function open(buffer: string): void {
  view.channel = buffer;
  app.view = buffer === '' ? 'status' : 'buffer';
  if (buffer !== '') view.loaded[buffer.toLowerCase()] = true;
  flushSync();
}

beforeEach(() => {
  ({ app, fake } = freshApp());
  fake.answer('save_draft', null).answer('send_message', [1, false, 'me', true]).answer('set_typing', null);
  app.servers = [savedServer(1)];
  app.selectedId = 1;
  view = app.viewOf(1);
  view.status = 'connected';
  view.nickname = 'me';
  view.joined = ['#a'];
  view.channels = ['#a'];
  view.setRooms([{ name: '#a', topic: '', members: [member('jane'), member('Jack'), member('me')], modes: [] }]);
  open('#a');
  mounted = mountWithApp(app, InputBar);
  area = mounted.target.querySelector('textarea')!;
});

afterEach(() => {
  mounted.destroy();
  vi.useRealTimers();
});

describe('the input bar', () => {
  it('names the field and offers the placeholder of the state', () => {
    expect(area.getAttribute('aria-label')).toBe('Message #a');
    expect(area.placeholder).toBe('Send message...');
    view.joined = [];
    flushSync();
    expect(area.placeholder).toBe('Not in this channel');
    open('');
    expect(area.placeholder).toBe('Command... (try /join #channel)');
    open('#b');
    view.loaded['#b'] = false;
    view.loading['#b'] = true;
    flushSync();
    expect(area.disabled).toBe(true);
  });

  it('offers matching slash commands until dismissed', () => {
    typeInto(area, '/j');
    expect(options()).toEqual(['/j', '/join']);
    expect(press(area, 'ArrowDown')).toBe(true);
    expect(press(area, 'Escape')).toBe(true);
    expect(options()).toEqual([]);
    typeInto(area, '/jo');
    expect(options()).toEqual(['/join']);
    press(area, 'Tab');
    expect(app.messageInput).toBe('/join ');
    expect(options()).toEqual([]);
  });

  it('takes the selected entry with Enter after moving down', () => {
    typeInto(area, '/j');
    press(area, 'ArrowDown');
    press(area, 'Enter');
    expect(app.messageInput).toBe('/join ');
  });

  it('browses what was sent and returns to the text being written', async () => {
    for (const text of ['one', 'two']) {
      typeInto(area, text);
      press(area, 'Enter');
      await settle();
      flushSync();
    }
    expect(fake.calls('send_message').map((a) => a.text)).toEqual(['one', 'two']);
    typeInto(area, 'draft');
    expect(press(area, 'ArrowUp')).toBe(true);
    expect(app.messageInput).toBe('two');
    press(area, 'ArrowUp');
    expect(app.messageInput).toBe('one');
    expect(press(area, 'ArrowUp')).toBe(false);
    press(area, 'ArrowDown');
    expect(app.messageInput).toBe('two');
    press(area, 'ArrowDown');
    expect(app.messageInput).toBe('draft');
    expect(press(area, 'ArrowDown')).toBe(false);
  });

  it('moves the caret instead of browsing inside a multi-line text', async () => {
    typeInto(area, 'sent');
    press(area, 'Enter');
    await settle();
    typeInto(area, 'a\nb');
    expect(press(area, 'ArrowUp')).toBe(false);
    expect(app.messageInput).toBe('a\nb');
  });

  it('completes nicknames with Tab and cycles through them', () => {
    typeInto(area, 'ja');
    expect(press(area, 'Tab')).toBe(true);
    expect(app.messageInput).toBe('Jack, ');
    press(area, 'Tab');
    expect(app.messageInput).toBe('jane, ');
    press(area, 'Tab');
    expect(app.messageInput).toBe('Jack, ');
    typeInto(area, 'hello ');
    expect(press(area, 'Tab')).toBe(false);
  });

  it.each([
    ['takes the focus from where it was', false, true],
    ['leaves the focus where the user moved it meanwhile', true, false],
  ])('once the history has loaded, the message box %s', async (_, moved, taken) => {
    const elsewhere = document.createElement('button');
    document.body.append(elsewhere);
    const row = document.createElement('button');
    document.body.append(row);
    row.focus();
    // A click on a conversation row opens a conversation whose history loads.
    view.conversations.append('#b');
    view.loading['#b'] = true;
    open('#b');
    await settle();
    flushSync();
    expect(area.disabled).toBe(true);
    if (moved) elsewhere.focus();
    delete view.loading['#b'];
    view.loaded['#b'] = true;
    flushSync();
    expect(document.activeElement === area).toBe(taken);
    expect(document.activeElement === elsewhere).toBe(moved);
    elsewhere.remove();
    row.remove();
  });

  it('never sends a blank text', async () => {
    typeInto(area, '   ');
    press(area, 'Enter');
    await settle();
    expect(fake.calls('send_message')).toEqual([]);
  });

  it('tells the server about typing, its pause and its end', async () => {
    vi.useFakeTimers({ now: 0 });
    app.general.sendTyping = true;
    flushSync();
    const states = () => fake.calls('set_typing').map((a) => `${a.target}:${a.state}`);
    typeInto(area, 'h');
    typeInto(area, 'he');
    expect(states()).toEqual(['#a:active']);
    await vi.advanceTimersByTimeAsync(3500);
    typeInto(area, 'hel');
    expect(states()).toEqual(['#a:active', '#a:active']);
    await vi.advanceTimersByTimeAsync(5000);
    expect(states()).toEqual(['#a:active', '#a:active', '#a:paused']);
    typeInto(area, '');
    expect(states().at(-1)).toBe('#a:done');
    typeInto(area, 'x');
    view.conversations.append('#b');
    view.joinedChannels.append('#b');
    open('#b');
    await vi.advanceTimersByTimeAsync(0);
    expect(states().slice(-2)).toEqual(['#a:active', '#a:done']);
  });

  it('sends no typing state with the setting off or outside a joined channel', () => {
    typeInto(area, 'h');
    app.general.sendTyping = true;
    view.joined = [];
    flushSync();
    typeInto(area, 'he');
    expect(fake.calls('set_typing')).toEqual([]);
  });
});
