// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { settle, type FakeBridge } from '$lib/test_support/fake_bridge';
import { freshApp, member, savedServer } from '$lib/test_support/fixtures';
import { mountWithApp, press, typeInto } from '$lib/test_support/mount';
import AboutDialog from './AboutDialog.svelte';
import AppShell from './AppShell.svelte';
import CommandBar from './CommandBar.svelte';
import ConfirmDialog from './ConfirmDialog.svelte';
import SettingsDialog from './settings/SettingsDialog.svelte';
import { latestOpening } from './ui/dialog/modal_layer';

const cleanups: (() => void)[] = [];
afterEach(() => {
  for (const c of cleanups.splice(0)) c();
  document.body.innerHTML = '';
  // The next test starts with no key held, as a window that just took the keyboard.
  window.dispatchEvent(new FocusEvent('blur'));
});

function render<P extends Record<string, unknown>>(component: never, props: P): P {
  const state = $state(props);
  const instance = mount(component, { target: document.body, props: state });
  cleanups.push(() => unmount(instance));
  flushSync();
  return state;
}

const buttons = () => [...document.querySelectorAll('button')].map((b) => b.textContent?.trim());

describe('ConfirmDialog', () => {
  it('shows the title and buttons, labels Confirm by default, and confirms once', async () => {
    let confirmed = 0;
    const props = render(ConfirmDialog as never, {
      title: 'Quit vorn?',
      open: true,
      onConfirm: () => confirmed++,
    });
    await settle();
    flushSync();
    expect(document.querySelector('[role=dialog]')?.textContent).toContain('Quit vorn?');
    expect(document.querySelector('[role=dialog] p')).toBeNull();
    expect(buttons()).toEqual(['Cancel', 'Confirm', '']);
    [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Confirm')!.click();
    flushSync();
    expect([confirmed, props.open]).toEqual([1, false]);
  });

  it('closes on Cancel without confirming', async () => {
    let confirmed = 0;
    const props = render(ConfirmDialog as never, {
      title: 'Leave #a?',
      description: 'History and drafts stay saved.',
      confirmLabel: 'Leave',
      open: true,
      onConfirm: () => confirmed++,
    });
    await settle();
    flushSync();
    expect(document.body.textContent).toContain('History and drafts stay saved.');
    [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Cancel')!.click();
    flushSync();
    expect([confirmed, props.open]).toEqual([0, false]);
  });
});

describe('AboutDialog', () => {
  it('asks for the information each time it opens', async () => {
    let fake: FakeBridge;
    ({ fake } = freshApp());
    fake.answer('about', { version: '1.2.3', platform: 'linux', arch: 'x86_64' });
    const props = render(AboutDialog as never, { open: true });
    await settle();
    flushSync();
    expect(document.body.textContent).toContain('About vorn');
    expect(document.body.textContent).toContain('1.2.3');
    props.open = false;
    flushSync();
    props.open = true;
    flushSync();
    await settle();
    expect(fake.calls('about')).toHaveLength(2);
  });

  it('shows only the title when the call fails', async () => {
    const { fake } = freshApp();
    fake.answer('about', () => {
      throw new Error('no');
    });
    render(AboutDialog as never, { open: true });
    await settle();
    flushSync();
    expect(document.querySelector('[role=dialog]')?.textContent?.trim()).toBe('About vorn');
  });
});

describe('modal dialogs', () => {
  it('leave the page behind them inert, and an earlier dialog under a later one', async () => {
    const page = document.createElement('div');
    page.setAttribute('data-modal-background', '');
    document.body.append(page);
    const first = render(ConfirmDialog as never, { title: 'First', open: true, onConfirm: () => {} });
    await settle();
    flushSync();
    const dialog = (title: string) =>
      [...document.querySelectorAll('[role=dialog]')].find((d) => d.textContent?.includes(title))!;
    expect(page.hasAttribute('inert')).toBe(true);
    expect(dialog('First').hasAttribute('inert')).toBe(false);

    const second = render(ConfirmDialog as never, { title: 'Second', open: true, onConfirm: () => {} });
    await settle();
    flushSync();
    expect([page.hasAttribute('inert'), dialog('First').hasAttribute('inert')]).toEqual([true, true]);
    expect(dialog('Second').hasAttribute('inert')).toBe(false);

    second.open = false;
    flushSync();
    await settle();
    expect([page.hasAttribute('inert'), dialog('First').hasAttribute('inert')]).toEqual([true, false]);
    first.open = false;
    flushSync();
    await settle();
    expect(page.hasAttribute('inert')).toBe(false);
  });
});

/** A time just before the latest dialog opened, as the page recorded it. */
function beforeOpening(): number {
  const opened = latestOpening();
  expect(opened, 'the latest dialog’s opening').toBeDefined();
  return opened! - 1;
}

// The window's web view may hand over a press made before a dialog opened
// after it did: the events carry the time the press was made.
function pressMadeAt(target: Element, made: number): void {
  const events = [
    new PointerEvent('pointerdown', { bubbles: true, cancelable: true }),
    new MouseEvent('mousedown', { bubbles: true, cancelable: true }),
    new PointerEvent('pointerup', { bubbles: true, cancelable: true }),
    new MouseEvent('mouseup', { bubbles: true, cancelable: true }),
    new MouseEvent('click', { bubbles: true, cancelable: true, detail: 1 }),
  ];
  for (const event of events) {
    Object.defineProperty(event, 'timeStamp', { value: made });
    target.dispatchEvent(event);
  }
  flushSync();
}

describe('a press made before a dialog opened', () => {
  const button = (name: string) =>
    [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === name)!;
  // The dialog has opened once it placed its first focus.
  async function opened(): Promise<void> {
    for (let frames = 0; frames < 10 && !document.activeElement?.closest('[role=dialog]'); frames++) {
      await settle();
      await new Promise((resolve) => requestAnimationFrame(resolve));
    }
    expect(document.activeElement?.closest('[role=dialog]')).not.toBeNull();
  }

  it('confirms nothing when it lands on the confirming button, which a press made after it does', async () => {
    let confirmed = 0;
    const props = render(ConfirmDialog as never, { title: 'Leave #a?', confirmLabel: 'Leave', open: true, onConfirm: () => confirmed++ });
    await opened();
    pressMadeAt(button('Leave'), beforeOpening());
    let reached = false;
    button('Leave').addEventListener('keydown', () => (reached = true));
    const early = keyMadeAt(button('Leave'), 'keydown', 'Enter', beforeOpening());
    expect([confirmed, props.open, reached, early.defaultPrevented]).toEqual([0, true, false, true]);
    keyMadeAt(button('Leave'), 'keyup', 'Enter', performance.now());
    pressMadeAt(button('Leave'), performance.now());
    expect([confirmed, props.open]).toEqual([1, false]);
  });

  it('leaves the settings dialog on its first page when it lands on another page’s entry', async () => {
    const { app, fake } = freshApp();
    fake.answer('default_nickname', null);
    app.servers = [savedServer(1, { name: 'net' })];
    app.hooks.openSettings();
    const mounted = mountWithApp(app, SettingsDialog as never);
    cleanups.push(() => mounted.destroy());
    await opened();
    const history = () => button('History');
    pressMadeAt(history(), beforeOpening());
    expect(app.ui.settingsPage).toBe('servers');
    expect(document.activeElement).not.toBe(history());
    pressMadeAt(history(), performance.now());
    expect(app.ui.settingsPage).toBe('history');
  });
});

// A key held down sends more keydowns as it repeats, each with the time it
// was sent; the engine may or may not mark them as repeats.
function keyMadeAt(target: EventTarget, type: string, code: string, made: number, repeat = false): KeyboardEvent {
  const event = new KeyboardEvent(type, { key: code, code, repeat, bubbles: true, cancelable: true });
  Object.defineProperty(event, 'timeStamp', { value: made });
  target.dispatchEvent(event);
  return event;
}

describe('a key held from before a dialog opened', () => {
  const leave = () => [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Leave')!;
  const now = () => performance.now();

  // The confirmation, opened with `held` down since before, their presses
  // stamped `ahead` ms later than the page took them, and `before` typed
  // before it opened; and the keydowns of each key that reached it.
  async function confirmation(
    held: string[],
    ahead = 0,
    before = () => {},
  ): Promise<{ props: { open: boolean }; reached: Map<string, number> }> {
    const props = render(ConfirmDialog as never, { title: 'Leave #a?', confirmLabel: 'Leave', open: false, onConfirm: () => {} });
    // Held before the first dialog of the page opens.
    for (const code of held) keyMadeAt(document.body, 'keydown', code, now() + ahead);
    before();
    props.open = true;
    flushSync();
    await settle();
    expect(document.activeElement).toBe(leave());
    const reached = new Map<string, number>();
    leave().addEventListener('keydown', (event) => reached.set(event.code, (reached.get(event.code) ?? 0) + 1));
    return { props, reached };
  }

  // What happens while Enter, held through the opening, repeats: keys
  // pressed (and held) or released meanwhile; and whether the engine marks
  // Enter's next keydowns as repeats, which it stops doing once another key
  // was pressed or released, though the display goes on repeating Enter.
  it.each([
    ['nothing else, its repeats marked as such', [] as [string, string][], true],
    ['nothing else, its repeats not marked, as after a release the page missed', [], false],
    ['Shift pressed and held', [['keydown', 'ShiftLeft']], false],
    ['Control pressed and held', [['keydown', 'ControlLeft']], false],
    ['Alt pressed and held', [['keydown', 'AltLeft']], false],
    ['a letter pressed and released', [['keydown', 'KeyR'], ['keyup', 'KeyR']], false],
    ['a letter pressed and held', [['keydown', 'KeyA']], false],
  ])('Enter held through its opening, with %s, does nothing in it until released', async (_, meanwhile, marked) => {
    const { props, reached } = await confirmation(['Enter']);
    const enter = [keyMadeAt(leave(), 'keydown', 'Enter', now(), true)];
    for (const [type, code] of meanwhile as [string, string][]) keyMadeAt(leave(), type, code, now());
    for (let repeat = 0; repeat < 3; repeat++) {
      enter.push(keyMadeAt(leave(), 'keydown', 'Enter', now(), marked));
      enter.push(keyMadeAt(leave(), 'keypress', 'Enter', now(), marked));
    }
    enter.push(keyMadeAt(leave(), 'keyup', 'Enter', now()));
    expect(enter.map((event) => event.defaultPrevented)).toEqual(enter.map(() => true));
    expect([reached.get('Enter') ?? 0, props.open]).toEqual([0, true]);
    // Pressed again once released, it acts, held or not.
    keyMadeAt(leave(), 'keydown', 'Enter', now());
    keyMadeAt(leave(), 'keydown', 'Enter', now(), true);
    keyMadeAt(leave(), 'keyup', 'Enter', now());
    expect(reached.get('Enter')).toBe(2);
  });

  // The engine's times and the page's clock differ on a busy machine: the
  // Enter that opened the dialog may carry a time after the opening.
  it('Enter the page took before the opening, stamped after it, does nothing in it until released', async () => {
    const { props, reached } = await confirmation(['Enter'], 60_000);
    const enter = [
      keyMadeAt(leave(), 'keydown', 'Enter', now() + 60_000, true),
      keyMadeAt(leave(), 'keydown', 'Enter', now() + 60_000),
      keyMadeAt(leave(), 'keyup', 'Enter', now() + 60_000),
    ];
    expect(enter.map((event) => event.defaultPrevented)).toEqual([true, true, true]);
    expect([reached.get('Enter') ?? 0, props.open]).toEqual([0, true]);
  });

  // The window's web view names no key in a keydown that an input method
  // took, and names the key in its release.
  it('lets letters composed through an input method before the opening be composed in it', async () => {
    const composed = (target: EventTarget, made: number) => {
      const event = new KeyboardEvent('keydown', { key: 'Process', code: 'Unidentified', bubbles: true, cancelable: true });
      Object.defineProperties(event, { timeStamp: { value: made }, keyCode: { value: 229 } });
      target.dispatchEvent(event);
      return event;
    };
    const { reached } = await confirmation([], 0, () => {
      for (const code of ['KeyZ', 'KeyH']) {
        composed(document.body, now());
        keyMadeAt(document.body, 'keyup', code, now());
      }
    });
    const inside = [composed(leave(), now()), composed(leave(), now())];
    expect([inside.map((event) => event.defaultPrevented), reached.get('Unidentified')]).toEqual([[false, false], 2]);
  });

  // A key pressed after the opening acts, whatever is held from before; a
  // key whose release went to another window, which took the keyboard, is
  // let go, though the engine calls its next press a repeat.
  it.each([
    ['Shift held from before, a letter typed after it', ['ShiftLeft'], [], ['KeyA', { key: 'A', shiftKey: true }]],
    ['Control held from before, K pressed after it', ['ControlLeft'], [], ['KeyK', { key: 'k', ctrlKey: true }]],
    ['Enter released in another window, pressed again', ['Enter'], ['blur'], ['Enter', { key: 'Enter', repeat: true }]],
  ] as const)('%s: the press acts', async (_, held, between, [code, init]) => {
    const { reached } = await confirmation([...held]);
    // The key held from before repeats, and does nothing in the dialog.
    const repeat = keyMadeAt(leave(), 'keydown', held[0], now(), true);
    for (const event of between) if (event === 'blur') window.dispatchEvent(new FocusEvent('blur'));
    const pressed = new KeyboardEvent('keydown', { code, bubbles: true, cancelable: true, ...init });
    leave().dispatchEvent(pressed);
    expect([repeat.defaultPrevented, pressed.defaultPrevented, reached.get(code)]).toEqual([true, false, 1]);
  });

  it('leaves a pointer press made before it opened doing nothing, its click stamped late and a key pressed between', async () => {
    let confirmed = 0;
    render(ConfirmDialog as never, { title: 'Leave #a?', confirmLabel: 'Leave', open: true, onConfirm: () => confirmed++ });
    await settle();
    flushSync();
    expect(document.activeElement).toBe(leave());
    const made = beforeOpening();
    for (const type of ['pointerdown', 'mousedown']) {
      const event = new PointerEvent(type, { bubbles: true, cancelable: true });
      Object.defineProperty(event, 'timeStamp', { value: made });
      leave().dispatchEvent(event);
    }
    keyMadeAt(document.body, 'keydown', 'ShiftLeft', performance.now());
    keyMadeAt(document.body, 'keyup', 'ShiftLeft', performance.now());
    for (const event of [
      new PointerEvent('pointerup', { bubbles: true, cancelable: true }),
      new MouseEvent('mouseup', { bubbles: true, cancelable: true }),
      new MouseEvent('click', { bubbles: true, cancelable: true, detail: 1 }),
    ]) {
      leave().dispatchEvent(event);
    }
    flushSync();
    expect(confirmed).toBe(0);
    // A click that keys made has no pointer press; it is their own.
    leave().click();
    flushSync();
    expect(confirmed).toBe(1);
  });
});

describe('overlays', () => {
  it('darken the page with black at half strength behind a dialog and the command bar', async () => {
    render(ConfirmDialog as never, { title: 'Quit vorn?', open: true, onConfirm: () => {} });
    const { app } = freshApp();
    app.ui.commandBarOpen = true;
    const bar = mountWithApp(app, CommandBar as never);
    cleanups.push(() => bar.destroy());
    await settle();
    flushSync();
    const overlays = [...document.querySelectorAll('[data-dialog-overlay]')];
    expect(overlays).toHaveLength(2);
    for (const overlay of overlays) {
      expect(overlay.classList).toContain('bg-black/50');
      expect([...overlay.classList].filter((c) => c.startsWith('bg-'))).toEqual(['bg-black/50']);
    }
  });
});

describe('a dialog run from the command bar', () => {
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));

  // A title-bar button had the focus: given back to it, its tooltip would
  // take the focus scope from the dialog opening behind the bar. The
  // Connect dialog places its first focus itself.
  it.each([
    ['About vorn', 'Close'],
    ['Open settings', 'Servers'],
    ['Connect to net', 'Connect'],
  ])('"%s" gives its first control, %s, the focus', async (entry, first) => {
    const { app, fake } = freshApp();
    fake.answer('list_buffers', []).answer('about', { version: '1.2.3', platform: 'linux', arch: 'x86_64' });
    app.loading = false;
    app.servers = [savedServer(1, { name: 'net' })];
    app.selectedId = 1;
    const shell = mountWithApp(app, AppShell as never);
    cleanups.push(() => shell.destroy());
    await settle();
    document.querySelector<HTMLElement>('[aria-label="Minimize"]')!.focus();
    flushSync();
    press(document.body, 'k', { ctrlKey: true });
    await settle();
    const field = document.querySelector<HTMLInputElement>('[placeholder="Type a command..."]')!;
    typeInto(field, entry);
    press(field, 'Enter');
    const control = () =>
      [...document.querySelectorAll('[role=dialog] button')].find(
        (b) => b.getAttribute('aria-label') === first || b.textContent?.trim() === first,
      );
    // The dialog places its first focus a frame after it opens.
    for (let frames = 0; frames < 5 && (!control() || document.activeElement !== control()); frames++) {
      await settle();
      await frame();
    }
    expect(document.activeElement).toBe(control());
  }, 60_000);
});

describe('the focus after the command bar', () => {
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));

  // The window of server 1 ("net"), joined to "#a" as "me", with the focus
  // on `start`.
  async function shell(start: 'Minimize' | 'Message #a'): Promise<void> {
    const { app, fake } = freshApp();
    fake
      .answer('list_buffers', [])
      .answer('list_mentions', [])
      .answer('list_monitored', [])
      .answer('request_channel_list', null)
      .answer('search_channel_list', {
        entries: [],
        total: 0,
        status: 'updated',
        stalled: false,
        supportsList: true,
        connected: true,
        updatedSecondsAgo: 0,
      });
    app.loading = false;
    app.servers = [savedServer(1, { name: 'net' })];
    app.selectedId = 1;
    const view = app.viewOf(1);
    view.status = 'connected';
    view.nickname = 'me';
    view.channels = ['#a'];
    view.joined = ['#a'];
    view.channel = '#a';
    view.loaded['#a'] = true;
    view.setRooms([{ name: '#a', topic: '', members: [member('me'), member('alice')], modes: [] }]);
    app.view = 'buffer';
    const mounted = mountWithApp(app, AppShell as never);
    cleanups.push(() => mounted.destroy());
    await settle();
    document.querySelector<HTMLElement>(`[aria-label="${start}"]`)!.focus();
    flushSync();
  }

  /** Waits a few frames for `target` to hold the focus, as a focus placed a frame later would. */
  async function focusOn(target: () => Element | null | undefined): Promise<void> {
    for (let frames = 0; frames < 10 && (!target() || document.activeElement !== target()); frames++) {
      await settle();
      await frame();
    }
    expect(document.activeElement).toBe(target());
  }

  // The bar's field holds the focus when the entry runs, as for a user.
  async function run(entry: string): Promise<void> {
    press(document.activeElement as HTMLElement, 'k', { ctrlKey: true });
    const field = () => document.querySelector<HTMLInputElement>('[placeholder="Type a command..."]');
    await focusOn(field);
    typeInto(field()!, entry);
    press(field()!, 'Enter');
  }

  const starts = ['Minimize', 'Message #a'] as const;
  const views = [
    ['Open channel list', '[aria-label="Search channels"]'],
    ['Open mentions', '[role=log][aria-label="Messages"]'],
    ['Open channel monitor', '[role=log][aria-label="Messages"]'],
  ] as const;
  it.each(starts.flatMap((start) => views.map(([entry, target]) => [start, entry, target] as const)))(
    'from %s, "%s" gives %s the focus',
    async (start, entry, target) => {
      await shell(start);
      await run(entry);
      await focusOn(() => document.querySelector(target));
    },
    60_000,
  );
});
