import { beforeEach, describe, expect, it } from 'vitest';
import type { AppState } from '../store/app.svelte';
import type { BufferLine, ConnectionView } from '../store/connection.svelte';
import {
  clearConversation,
  closeBufferLocally,
  closeView,
  loadBuffer,
  loadBufferFailed,
  markSeen,
  openConversation,
  openQuery,
  selectBuffer,
  selectServer,
  showView,
  toggleStatus,
} from './conversations';
import { settle, type FakeBridge } from '$lib/test_support/fake_bridge';
import { freshApp, savedServer } from '$lib/test_support/fixtures';

let app: AppState;
let fake: FakeBridge;
let view: ConnectionView;

const line = (id: number | null, target: string, at: number, extra: Partial<BufferLine> = {}): BufferLine => ({
  id, sender: 'alice', target, text: 't', at, sent: false, ...extra,
});

beforeEach(() => {
  ({ app, fake } = freshApp());
  app.servers = [savedServer(1, { casemapping: 'ascii' })];
  view = app.viewOf(1);
});

describe('selecting', () => {
  it('opens the first conversation after adding the saved names', async () => {
    fake.answer('list_buffers', ['*', '#b', 'carol']);
    view.hidden = ['carol'];
    await selectServer(app, 1);
    expect(view.casemapping).toBe('ascii');
    expect(view.channels).toEqual(['#b']);
    expect([view.channel, app.view]).toEqual(['#b', 'buffer']);
    expect(fake.calls('load_history').map((a) => a.buffer)).toEqual(['*', '#b']);
  });

  it('stays on the status buffer without conversations and reports a failed listing', async () => {
    fake.answer('list_buffers', () => {
      throw new Error('x');
    });
    await selectServer(app, 1);
    expect([app.view, view.error]).toEqual(['status', 'Could not load saved conversations.']);
  });

  it('clears the removal and history-deletion confirmations when another server is selected', async () => {
    fake.answer('list_buffers', []);
    app.servers = [savedServer(1), savedServer(2)];
    app.selectedId = 1;
    app.removeConfirm = 1;
    app.archiveDeleteConfirm = 3;
    await selectServer(app, 1);
    expect([app.removeConfirm, app.archiveDeleteConfirm]).toEqual([1, 3]);
    await selectServer(app, 2);
    expect([app.removeConfirm, app.archiveDeleteConfirm]).toEqual([null, null]);
  });

  // The listing of another server's conversations waits on the program:
  // what the user chose meanwhile stays, and only an untouched choice opens.
  it.each([
    ['a conversation, then another of that server', '#b', () => selectBuffer(app, 1, '#a'), () => selectBuffer(app, 1, '#b'), ['#b', 'buffer']],
    ["a conversation, then that server's status", '#b', () => selectBuffer(app, 1, '#a'), () => toggleStatus(app, 1), ['#b', 'status']],
    ['a line of a feed, then another feed', '#b', () => openConversation(app, 1, '#a'), () => showView(app, 'monitor'), ['#b', 'monitor']],
    ['a conversation, then nothing else', '#b', () => selectBuffer(app, 1, '#a'), () => {}, ['#a', 'buffer']],
    ['the status of a server with none open, then nothing else', '', () => toggleStatus(app, 1), () => {}, ['#a', 'buffer']],
    ['the status of a server with none open, then a feed', '', () => toggleStatus(app, 1), () => showView(app, 'monitor'), ['', 'monitor']],
  ] as const)('%s', async (_, open, first, later, shown) => {
    app.servers = [savedServer(1), savedServer(2)];
    app.selectedId = 2;
    app.view = 'mentions';
    view.channels = ['#a', '#b'];
    view.channel = open;
    fake.answer('load_history', []).answer('load_draft', null);
    const chosen = first();
    await settle();
    later();
    fake.take('list_buffers').reply([]);
    await chosen;
    await settle();
    expect([app.selectedId, view.channel, app.view]).toEqual([1, ...shown]);
  });

  it('toggleStatus goes back to the open conversation', () => {
    app.selectedId = 1;
    app.view = 'status';
    view.channel = '#b';
    toggleStatus(app, 1);
    expect(app.view).toBe('buffer');
    toggleStatus(app, 1);
    expect(app.view).toBe('status');
  });
});

describe('loadBuffer', () => {
  it('loads once, puts saved lines in front and answers false while a load runs', async () => {
    view.addLine(line(50, '#b', 0), 0);
    app.clearedThroughId = 2;
    const first = loadBuffer(app, 1, view, '#b');
    expect(await loadBuffer(app, 1, view, '#B')).toBe(false);
    expect(fake.calls('load_history')).toHaveLength(1);
    expect(await first).toBe(true);
    expect(view.loaded['#b']).toBe(true);
  });

  it('keeps the buffer unloaded after a failure so the next opening retries', async () => {
    fake.answer('load_draft', () => {
      throw new Error('x');
    });
    expect(await loadBuffer(app, 1, view, '#b')).toBe(false);
    expect(view.error).toBe(loadBufferFailed);
    expect(view.loaded['#b']).toBeUndefined();
    expect(view.loading['#b']).toBeUndefined();
    fake.answer('load_draft', 'draft');
    fake.answer('load_history', [
      { id: 1, sender: 'x', text: 'cleared', createdAt: 1 },
      { id: 3, sender: 'x', text: 'saved', createdAt: 2 },
    ]);
    app.clearedThroughId = 2;
    view.addLine(line(9, '#b', 2000), 0);
    expect(await loadBuffer(app, 1, view, '#b')).toBe(true);
    expect(view.bufferLines('#b')?.lines.map((l) => l.id)).toEqual([3, 9]);
    expect(view.drafts['#b']).toBe('draft');
  });
});

describe('loadBuffer of a conversation that already holds lines', () => {
  const row = (id: number) => ({ id, sender: 'x', text: `#${id}`, createdAt: 1 });
  const ids = () => view.bufferLines('#b')?.lines.map((l) => l.id) ?? [];
  /** Saved rows with ids from..to, and the newest page load_history answers of them. */
  function saved(from: number, to: number) {
    const rows = Array.from({ length: to - from + 1 }, (_, i) => row(from + i));
    fake.answer('load_history', rows.slice(-1000)).answer('load_draft', 'draft');
    return rows;
  }
  /** Answers each later page from the saved rows as the program does, until none is asked for. */
  async function answerPages(rows: ReturnType<typeof row>[]) {
    for (let call = fake.pending('load_history_after')[0]; call; call = fake.pending('load_history_after')[0]) {
      fake.take('load_history_after').reply(rows.filter((r) => r.id > (call.args.after as number)).slice(0, 1000));
      await settle();
    }
  }

  it.each([
    { name: 'one line with 1,120 saved lines after it', held: [100], last: 1220, pages: [100, 1100] },
    { name: 'one line with 2,500 saved lines after it', held: [100], last: 2600, pages: [100, 1100, 2100] },
    { name: 'lines, the oldest with 1,050 saved lines after it', held: [100, 900, 1150], last: 1150, pages: [100, 1100] },
    { name: 'a line within the newest page', held: [700], last: 1220, pages: [] },
    { name: 'nothing', held: [], last: 1220, pages: [] },
  ])('holding $name opens with every saved line from its oldest on, in order', async ({ held, last, pages }) => {
    const rows = saved(held[0] ?? 1, last);
    // Held lines and saved rows alike of second 1, so that the view orders them by id alone.
    for (const id of held) view.addLine(line(id, '#b', 1000, { text: `#${id}` }), 0);
    expect(await loadBuffer(app, 1, view, '#b')).toBe(true);
    // The newest page is shown and the text area usable before the pages between are answered.
    expect([view.loaded['#b'], view.drafts['#b']]).toEqual([true, 'draft']);
    expect(ids()).toEqual([...new Set([...held, ...rows.slice(-1000).map((r) => r.id)])].sort((a, b) => a - b));
    await answerPages(rows);
    expect(fake.calls('load_history_after').map((a) => a.after)).toEqual(pages);
    const whole = held.length > 0 ? rows.map((r) => r.id) : rows.slice(-1000).map((r) => r.id);
    expect(ids()).toEqual(whole);
    expect(view.bufferLines('#b')?.lines.map((l) => l.text)).toEqual(whole.map((id) => `#${id}`));
  });

  it('brings every saved line stored after the oldest held one, also those stored late with older times', async () => {
    // The held line, then 2,200 lines each a second later, then 300 a late
    // catch-up stored with times older than all of them.
    const timed = (id: number, createdAt: number) => ({ id, sender: 'x', text: `#${id}`, createdAt });
    const rows = [
      ...Array.from({ length: 2201 }, (_, i) => timed(100 + i, 100 + i)),
      ...Array.from({ length: 300 }, (_, i) => timed(2301 + i, 50)),
    ];
    // The newest page is the newest by time, as the program reads it.
    const byTime = [...rows].sort((a, b) => a.createdAt - b.createdAt || a.id - b.id);
    fake.answer('load_history', byTime.slice(-1000)).answer('load_draft', '');
    view.addLine(line(100, '#b', 100_000, { text: '#100' }), 0);
    expect(await loadBuffer(app, 1, view, '#b')).toBe(true);
    await answerPages(rows.sort((a, b) => a.id - b.id));
    expect(fake.calls('load_history_after').map((a) => a.after)).toEqual([100, 1100, 2100]);
    expect(ids()).toEqual(byTime.map((r) => r.id));
  });

  it("puts saved rows by id among their own conversation's lines, whichever conversation opened first", async () => {
    // #b holds two saved lines and one that was not saved, all of one second.
    view.addLine(line(100, '#b', 1000, { text: '#100' }), 0);
    view.addLine(line(null, '#b', 1000, { text: 'not saved' }), 0);
    view.addLine(line(5000, '#b', 1000, { text: '#5000' }), 0);
    const saved: Record<string, ReturnType<typeof row>[]> = {
      '#b': [...Array.from({ length: 1201 }, (_, i) => row(100 + i)), row(5000)],
      '#c': Array.from({ length: 1000 }, (_, i) => row(2000 + i)),
    };
    fake.answer('load_history', ({ buffer }) => saved[buffer as string].slice(-1000)).answer('load_draft', '');
    fake.answer('load_history_after', ({ buffer, after }) =>
      saved[buffer as string].filter((r) => r.id > (after as number)).slice(0, 1000),
    );
    // #c, holding nothing, opens first: its newest page goes in front of every held line.
    expect(await loadBuffer(app, 1, view, '#c')).toBe(true);
    expect(await loadBuffer(app, 1, view, '#b')).toBe(true);
    await settle();
    const shown = (buffer: string) => view.bufferLines(buffer)?.lines.map((l) => l.text);
    expect(shown('#b')).toEqual(['#100', 'not saved', ...saved['#b'].slice(1).map((r) => r.text)]);
    expect(shown('#c')).toEqual(saved['#c'].map((r) => r.text));
  });

  it('a later page that fails is told as a failed load, and the newest page stays', async () => {
    saved(100, 1500);
    view.addLine(line(100, '#b', 1000, { text: '#100' }), 0);
    fake.answer('load_history_after', () => {
      throw new Error('x');
    });
    expect(await loadBuffer(app, 1, view, '#b')).toBe(true);
    await settle();
    expect([view.error, view.loaded['#b'], ids().length]).toEqual([loadBufferFailed, true, 1001]);
  });
});

describe('markSeen', () => {
  it('sends the newest foreign time once while connected and clears the flags', () => {
    view.status = 'connected';
    view.addLine(line(1, '#b', 100), 0);
    view.addLine(line(2, '#b', 300, { sent: true }), 0);
    view.addLine(line(3, '#b', 400, { sender: '*' }), 0);
    view.unread = ['#b'];
    view.mentions = ['#b'];
    markSeen(app, 1, '#b');
    markSeen(app, 1, '#b');
    expect(fake.calls('mark_read')).toEqual([{ id: 1, target: '#b', time: 100 }]);
    expect([view.unread, view.mentions]).toEqual([[], []]);
    view.addLine(line(4, '#b', 200), 0);
    markSeen(app, 1, '#b');
    expect(fake.calls('mark_read').map((a) => a.time)).toEqual([100, 200]);
  });

  it('sends nothing when disconnected or for the status buffer', () => {
    view.addLine(line(1, '*', 100), 0);
    view.addLine(line(2, '#b', 100), 0);
    view.unread = ['#b', '*'];
    markSeen(app, 1, '#b');
    view.status = 'connected';
    markSeen(app, 1, '*');
    expect(fake.calls('mark_read')).toEqual([]);
    expect(view.unread).toEqual([]);
  });
});

describe('clearing and closing', () => {
  it('keeps only lines stored after the clearing began', async () => {
    fake.answer('clear_buffer', { count: 2, throughId: 5 });
    view.addLine(line(4, '#b', 0), 0);
    view.addLine(line(null, '#b', 0), 0);
    view.addLine(line(6, '#b', 0), 0);
    view.addLine(line(1, '#c', 0), 0);
    await clearConversation(app, 1, '#b');
    expect(view.lines.map((l) => l.id)).toEqual([6, 1]);
    expect(view.addLine(line(5, '#b', 0), 0)).toBe(false);
  });

  it('shows a failed clearing on the server', async () => {
    fake.answer('clear_buffer', () => {
      throw new Error('The local profile is unavailable.');
    });
    view.addLine(line(4, '#b', 0), 0);
    await clearConversation(app, 1, '#b');
    expect([view.lines.length, view.error]).toEqual([1, 'The local profile is unavailable.']);
  });

  it('closing the open conversation opens the next one, then the status view', async () => {
    app.selectedId = 1;
    app.view = 'buffer';
    view.channels = ['#a', '#b'];
    view.channel = '#a';
    closeBufferLocally(app, 1, view, '#a');
    await settle();
    expect([view.channels, view.channel, view.hidden, app.view]).toEqual([['#b'], '#b', ['#a'], 'buffer']);
    expect(fake.calls('set_buffer_closed')).toEqual([{ id: 1, buffer: '#a', closed: true }]);
    closeBufferLocally(app, 1, view, '#b');
    expect([view.channel, app.view]).toEqual(['', 'status']);
  });

  it('openQuery needs a view and a nickname', async () => {
    fake.answer('list_buffers', []);
    await openQuery(app, 2, 'bob');
    await openQuery(app, 1, '#chan');
    expect(view.channels).toEqual([]);
    view.hidden = ['bob'];
    await openQuery(app, 1, 'bob');
    expect([view.channels, view.hidden, view.channel, app.selectedId]).toEqual([['bob'], [], 'bob', 1]);
  });
});

describe('feed views', () => {
  it('lists a view once and closing the shown one returns to the conversation', () => {
    fake.answer('list_mentions', []);
    app.selectedId = 1;
    view.channel = '#b';
    showView(app, 'mentions');
    showView(app, 'channels');
    showView(app, 'mentions');
    expect(app.openViews).toEqual(['mentions', 'channels']);
    closeView(app, 'mentions');
    expect([app.openViews, app.view]).toEqual([['channels'], 'buffer']);
  });
});
