// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import StatusStrip from '$lib/components/StatusStrip.svelte';
import type { SessionEvent } from '$lib/bridge/types';
import { envelope, freshApp, savedServer } from '$lib/test_support/fixtures';
import { mountWithApp, type Mounted } from '$lib/test_support/mount';
import { applyEnvelope } from '../apply/events';
import type { AppState } from '../store/app.svelte';
import type { ConnectionView } from '../store/connection.svelte';
import { runClock } from './app_clock.svelte';

const start = Date.UTC(2026, 0, 15, 12, 0, 0);
let app: AppState;
let view: ConnectionView;
let stopClock: () => void;
let mounted: Mounted | null;

const apply = (event: SessionEvent) => applyEnvelope(app, 1, view, envelope(event));

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(start);
  ({ app } = freshApp());
  app.servers = [savedServer(1), savedServer(2)];
  app.selectedId = 1;
  view = app.viewOf(1);
  view.status = 'connected';
  view.nickname = 'me';
  view.channel = '#chan';
  app.view = 'buffer';
  app.now = start;
  mounted = null;
  stopClock = runClock(app);
  flushSync();
});

afterEach(() => {
  stopClock();
  mounted?.destroy();
  vi.useRealTimers();
});

describe('the page clock', () => {
  it.each<[string, () => void]>([
    ['with nothing shown', () => {}],
    [
      'while reconnecting with no countdown',
      () => {
        view.retry = { reason: 'Timed out.', attempt: 1, at: null };
      },
    ],
    [
      'while a feed hides the countdown',
      () => {
        apply({ type: 'reconnecting', reason: 'Timed out.', attempt: 1, delaySeconds: 30 });
        app.view = 'mentions';
      },
    ],
    [
      'while someone types in another conversation',
      () => apply({ type: 'typing', sender: 'bob', target: '#other', state: 'active' }),
    ],
    [
      "while another server's countdown runs",
      () => {
        app.viewOf(2).retry = { reason: 'Timed out.', attempt: 1, at: start + 30_000 };
      },
    ],
    [
      'after the typing entry has run out',
      () => {
        view.typing = { '#chan': { bob: { nick: 'bob', until: start } } };
      },
    ],
  ])('runs no timer %s', (_, arrange) => {
    arrange();
    flushSync();
    const shownAt = app.now;
    expect(vi.getTimerCount()).toBe(0);
    vi.advanceTimersByTime(10_000);
    expect(app.now).toBe(shownAt);
  });

  it('counts a shown countdown down each second from the present time, and stops once it goes', () => {
    apply({ type: 'reconnecting', reason: 'Timed out.', attempt: 2, delaySeconds: 40 });
    app.view = 'mentions';
    flushSync();
    // Thirty seconds on a feed, where nothing reads the clock.
    vi.advanceTimersByTime(30_000);
    app.view = 'buffer';
    mounted = mountWithApp(app, StatusStrip);
    const banner = () => mounted!.target.querySelector('[data-retry]')?.textContent ?? '';
    expect(banner()).toContain('Timed out. Reconnecting in 10 s (attempt 2).');
    vi.advanceTimersByTime(1000);
    flushSync();
    expect(banner()).toContain('Reconnecting in 9 s (attempt 2).');
    expect(vi.getTimerCount()).toBe(1);

    apply({ type: 'connected' });
    flushSync();
    expect(banner()).toBe('');
    expect(vi.getTimerCount()).toBe(0);
  });

  it('ticks while someone is typing and stops by itself when the entry runs out', () => {
    // The clock last ticked a minute before the entry arrives.
    vi.advanceTimersByTime(60_000);
    apply({ type: 'typing', sender: 'bob', target: '#chan', state: 'active' });
    flushSync();
    expect([app.typing, app.now, vi.getTimerCount()]).toEqual(['bob is typing…', start + 60_000, 1]);
    vi.advanceTimersByTime(5000);
    expect([app.typing, app.now]).toEqual(['bob is typing…', start + 65_000]);
    vi.advanceTimersByTime(1000);
    flushSync();
    expect([app.typing, vi.getTimerCount()]).toEqual(['', 0]);
  });

  it('ends a running clock when stopped', () => {
    apply({ type: 'typing', sender: 'bob', target: '#chan', state: 'paused' });
    flushSync();
    expect(vi.getTimerCount()).toBe(1);
    stopClock();
    expect(vi.getTimerCount()).toBe(0);
  });
});
