import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { settle, type FakeBridge } from '$lib/test_support/fake_bridge';
import { freshApp, savedServer } from '$lib/test_support/fixtures';
import type { AppState } from '../store/app.svelte';
import type { ConnectionView } from '../store/connection.svelte';
import { draftSaveFailedText, flushDrafts, queueDraftSave } from './drafts';

let app: AppState;
let fake: FakeBridge;
let view: ConnectionView;

beforeEach(() => {
  ({ app, fake } = freshApp());
  app.servers = [savedServer(1)];
  app.selectedId = 1;
  view = app.viewOf(1);
});

afterEach(() => vi.useRealTimers());

const saves = () => fake.calls('save_draft').map((a) => a.text);

describe('the draft queue', () => {
  it('writes the first change at once and the newest text once more after it', async () => {
    for (const text of ['h', 'he', 'hel', 'hell', 'hello']) queueDraftSave(app, 1, '#a', text, view);
    expect(saves()).toEqual(['h']);
    expect(fake.pending('save_draft')).toHaveLength(1);
    fake.take('save_draft').reply(null);
    await settle();
    expect(saves()).toEqual(['h', 'hello']);
    expect(fake.pending('save_draft')).toHaveLength(1);
    fake.take('save_draft').reply(null);
    await settle();
    expect(app.pendingDrafts.size).toBe(0);
    queueDraftSave(app, 1, '#a', 'again', view);
    expect(saves()).toEqual(['h', 'hello', 'again']);
  });

  it('keys buffers by their folded name and keeps servers apart', () => {
    queueDraftSave(app, 1, '#A', 'x', view);
    queueDraftSave(app, 1, '#a', 'y', view);
    queueDraftSave(app, 2, '#a', 'z', view);
    expect(fake.calls('save_draft')).toEqual([
      { id: 1, buffer: '#A', text: 'x' },
      { id: 2, buffer: '#a', text: 'z' },
    ]);
  });

  it.each([
    ['/msg bob hello', ''],
    ['  /nick x', ''],
    ['\u0085/raw x', ''],
    ['plain', 'plain'],
  ])('saves %j as %j', (text, saved) => {
    queueDraftSave(app, 1, '#a', text, view);
    expect(saves()).toEqual([saved]);
  });

  it('reports a failed write and lets the next change try again', async () => {
    queueDraftSave(app, 1, '#a', 'x', view);
    fake.take('save_draft').fail('disk full');
    await settle();
    expect(view.error).toBe(draftSaveFailedText);
    queueDraftSave(app, 1, '#a', 'xy', view);
    expect(saves()).toEqual(['x', 'xy']);
  });

  it('flushDrafts waits for pending writes', async () => {
    queueDraftSave(app, 1, '#a', 'x', view);
    let done = false;
    void flushDrafts(app).then(() => (done = true));
    await settle();
    expect(done).toBe(false);
    fake.take('save_draft').reply(null);
    await settle();
    expect(done).toBe(true);
  });

  it('flushDrafts gives up after two seconds on a stuck write', async () => {
    vi.useFakeTimers();
    queueDraftSave(app, 1, '#a', 'x', view);
    let done = false;
    void flushDrafts(app).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(1999);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
  });
});

describe('messageInput', () => {
  it('is the open conversation draft, saved on every change', () => {
    view.channel = '#a';
    app.view = 'buffer';
    app.messageInput = 'hi';
    expect(view.drafts['#a']).toBe('hi');
    expect(app.messageInput).toBe('hi');
    expect(saves()).toEqual(['hi']);
  });

  it('is an in-memory command draft per server in the status buffer', () => {
    app.view = 'status';
    app.messageInput = '/join #x';
    expect(app.messageInput).toBe('/join #x');
    expect(app.commandDrafts[1]).toBe('/join #x');
    expect(saves()).toEqual([]);
    app.selectedId = null;
    app.messageInput = 'dropped';
    expect(app.messageInput).toBe('');
  });
});
