import { describe, expect, it } from 'vitest';
import { freshApp, savedServer } from '$lib/test_support/fixtures';

describe('derived values of the application state', () => {
  it('follow the selection, the centre view and the open conversation', () => {
    const { app } = freshApp();
    app.servers = [savedServer(1)];
    app.archived = [savedServer(2)];
    expect([app.selected, app.connection, app.shownBuffer]).toEqual([undefined, undefined, '*']);

    app.selectedId = 2;
    expect([app.selected?.id, app.isArchived, app.liveSelectedId]).toEqual([2, true, null]);

    app.selectedId = 1;
    const view = app.viewOf(1);
    view.channel = '#a';
    expect([app.isArchived, app.liveSelectedId, app.activeBuffer, app.shownBuffer]).toEqual([false, 1, '', '*']);
    app.view = 'buffer';
    expect([app.activeBuffer, app.shownBuffer, app.canMarkRead, app.canClear]).toEqual(['#a', '#a', false, false]);

    view.unread = ['#a'];
    view.addLine({ id: 1, sender: 'x', target: '#A', text: 't', at: 0, sent: false }, 0);
    expect([app.canMarkRead, app.canClear]).toEqual([true, true]);
    app.view = 'mentions';
    expect([app.shownBuffer, app.canMarkRead]).toEqual(['', false]);
  });

  it('shows who is typing in the open conversation at the state clock', () => {
    const { app } = freshApp();
    app.selectedId = 1;
    const view = app.viewOf(1);
    view.typing = { '#a': { bob: { nick: 'bob', until: 5000 } } };
    app.now = 1000;
    expect(app.typing).toBe('');
    view.channel = '#A';
    // The status buffer is shown while the channel stays open behind it.
    expect(app.typing).toBe('');
    app.view = 'buffer';
    expect(app.typing).toBe('bob is typing…');
    app.now = 5000;
    expect(app.typing).toBe('');
  });
});
