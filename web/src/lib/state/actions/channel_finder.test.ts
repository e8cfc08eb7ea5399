import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChannelListPage } from '$lib/bridge/types';
import { freshApp, savedServer } from '$lib/test_support/fixtures';
import {
  ageText,
  ChannelFinder,
  emptyText,
  footerText,
  isNoSafelist,
  stalledText,
} from './channel_finder.svelte';

const page = (over: Partial<ChannelListPage> = {}): ChannelListPage => ({
  entries: [],
  total: 0,
  status: 'updated',
  stalled: false,
  supportsList: true,
  connected: true,
  updatedSecondsAgo: null,
  ...over,
});
const entry = (channel: string) => ({ channel, users: 3, topic: '' });

describe('finder texts', () => {
  it.each([
    [null, null],
    [59, 'just now'],
    [90, '1m ago'],
    [7200, '2h ago'],
    [50 * 3600, '2d ago'],
  ])('age of %s', (seconds, text) => expect(ageText(seconds)).toBe(text));

  it.each<[Partial<ChannelListPage> | null, string]>([
    [null, ''],
    [{ status: 'receiving', total: 4 }, 'Loading channels...'],
    [{ status: 'receiving', total: 4, stalled: true }, '4 channels'],
    [{ status: 'updated', total: 1, updatedSecondsAgo: 90 }, '1 channel · updated 1m ago'],
    [{ status: 'idle', total: 2, updatedSecondsAgo: 90 }, '2 channels'],
  ])('footer of %j', (over, text) => expect(footerText(over && page(over))).toBe(text));

  it.each<[boolean, Partial<ChannelListPage> | null, string]>([
    [false, null, 'No servers'],
    [true, null, 'Loading channels...'],
    [true, { connected: false }, 'Disconnected from server'],
    [true, { status: 'updated' }, 'No channels found'],
    [true, { status: 'requested' }, 'Loading channels...'],
  ])('empty text', (has, over, text) => expect(emptyText(has, over && page(over))).toBe(text));

  it('tells the no-SAFELIST case and the stalled sentence', () => {
    expect(isNoSafelist(page({ supportsList: false, status: 'idle' }))).toBe(true);
    expect(isNoSafelist(page({ supportsList: false, status: 'idle', total: 3 }))).toBe(false);
    expect(isNoSafelist(page({ supportsList: false, status: 'idle', connected: false }))).toBe(false);
    expect([stalledText(1), stalledText(7)]).toEqual([
      'Channel listing stalled after 1 channel',
      'Channel listing stalled after 7 channels',
    ]);
  });
});

describe('ChannelFinder', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function setup() {
    const { app, fake } = freshApp();
    app.servers = [savedServer(1), savedServer(2)];
    const finder = new ChannelFinder(app, null, '');
    return { app, fake, finder };
  }

  it('chooses the first saved server and searches once 120 ms after the last key', async () => {
    const { fake, finder } = setup();
    expect(finder.serverId).toBe(1);
    for (const text of ['l', 'li', 'lin', 'linu', 'linux']) {
      finder.setQuery(text);
      await vi.advanceTimersByTimeAsync(50);
    }
    expect(fake.calls('search_channel_list')).toEqual([]);
    await vi.advanceTimersByTimeAsync(70);
    expect(fake.calls('search_channel_list')).toEqual([{ id: 1, query: 'linux' }]);
  });

  it('drops the answer of an older search that arrives after a newer one', async () => {
    const { fake, finder } = setup();
    void finder.search();
    const first = fake.take('search_channel_list');
    void finder.search();
    fake.take('search_channel_list').reply(page({ entries: [entry('#new')], total: 1 }));
    await vi.advanceTimersByTimeAsync(0);
    first.reply(page({ entries: [entry('#old')], total: 1 }));
    await vi.advanceTimersByTimeAsync(0);
    expect(finder.entries.map((e) => e.channel)).toEqual(['#new']);
  });

  it('searches every 500 ms while the list loads, until it is stalled', async () => {
    const { fake, finder } = setup();
    void finder.search();
    fake.take('search_channel_list').reply(page({ status: 'receiving', total: 2 }));
    await vi.advanceTimersByTimeAsync(499);
    expect(fake.pending('search_channel_list')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    fake.take('search_channel_list').reply(page({ status: 'receiving', stalled: true, total: 2 }));
    await vi.advanceTimersByTimeAsync(1000);
    expect(fake.pending('search_channel_list')).toHaveLength(0);
  });

  it('shows a request failure only while the server is connected', async () => {
    const { fake, finder } = setup();
    const done = finder.request(true);
    const request = fake.take('request_channel_list');
    expect(request.args).toEqual({ id: 1, force: true });
    request.fail('No.');
    await vi.advanceTimersByTimeAsync(0);
    fake.take('search_channel_list').reply(page({ connected: false }));
    await done;
    expect(finder.error).toBe('');
    const again = finder.request();
    fake.take('request_channel_list').fail('No.');
    await vi.advanceTimersByTimeAsync(0);
    fake.take('search_channel_list').reply(page());
    await again;
    expect(finder.error).toBe('No.');
  });

  it('forgets the answer when another server is chosen, and stops for good when gone', async () => {
    const { fake, finder } = setup();
    finder.answer = page({ entries: [entry('#a')], total: 1 });
    finder.chooseServer(2);
    expect(finder.answer).toBeNull();
    expect(fake.take('request_channel_list').args).toEqual({ id: 2, force: false });
    finder.setQuery('x');
    finder.destroy();
    await vi.advanceTimersByTimeAsync(1000);
    expect(fake.pending('search_channel_list')).toHaveLength(0);
  });

  it('wraps the selection and does nothing on Enter without entries', async () => {
    const { fake, finder } = setup();
    await finder.join();
    expect(fake.log).toEqual([]);
    finder.answer = page({ entries: [entry('#a'), entry('#b'), entry('#c')], total: 3 });
    finder.move(-1);
    expect(finder.selected).toBe(2);
    finder.move(1);
    expect(finder.selected).toBe(0);
  });
});
