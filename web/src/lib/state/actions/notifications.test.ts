import { describe, expect, it } from 'vitest';
import { settle } from '$lib/test_support/fake_bridge';
import { freshApp } from '$lib/test_support/fixtures';
import { initialGeneral, type NotificationLane, type NotificationRequest } from '../model/records';
import { buildNotification, cutNotificationText, Notifier } from './notifications';

const request = (overrides: Partial<NotificationRequest>): NotificationRequest => ({
  kind: 'channel',
  onScreen: false,
  sender: 'alice',
  target: '#chat',
  text: 'hello',
  server: 'Libera',
  ...overrides,
});

describe('cutNotificationText', () => {
  it('keeps 200 units whole and cuts 201 to 200 with an ellipsis', () => {
    expect(cutNotificationText('a'.repeat(200))).toBe('a'.repeat(200));
    expect(cutNotificationText('a'.repeat(201))).toBe(`${'a'.repeat(200)}…`);
  });

  it('never cuts inside a surrogate pair', () => {
    const text = `${'a'.repeat(199)}😀tail`;
    expect(cutNotificationText(text)).toBe(`${'a'.repeat(199)}…`);
    const whole = `${'a'.repeat(198)}😀tail`;
    expect(cutNotificationText(whole)).toBe(`${'a'.repeat(198)}😀…`);
  });
});

describe('buildNotification', () => {
  const settings = { ...initialGeneral(), notifyChannel: false };

  it('titles a private message by sender and server even with channel notices off', () => {
    expect(buildNotification(settings, request({ kind: 'direct' }))).toEqual({
      title: 'alice (Libera)',
      body: 'New message',
      sound: false,
    });
    expect(buildNotification({ ...settings, notifyDirect: false }, request({ kind: 'direct' }))).toBeNull();
    expect(buildNotification(settings, request({ kind: 'direct', onScreen: true }))).toBeNull();
  });

  it('titles a mention by sender, channel and server', () => {
    expect(buildNotification(settings, request({ kind: 'mention' }))).toMatchObject({
      title: 'alice in #chat (Libera)',
      body: 'Mentioned you',
    });
    expect(buildNotification(settings, request({ kind: 'channel' }))).toBeNull();
  });

  it('shows the text without formatting, an action as "* sender action"', () => {
    const content = { ...settings, notifyContent: true, notifySound: true };
    expect(
      buildNotification(content, request({ kind: 'mention', text: '\x01ACTION \x02waves\x02 \x0304,12hi\x03\x01' })),
    ).toEqual({ title: 'alice in #chat (Libera)', body: '* alice waves hi', sound: true });
    expect(buildNotification(content, request({ kind: 'mention', text: '\x04ff0000,00ff00red\x1d!' }))?.body).toBe('red!');
  });
});

describe('Notifier', () => {
  it('asks for permission, shows with the sound name and reports a failing facility once', async () => {
    const { app, fake } = freshApp();
    fake.answer('plugin:notification|is_permission_granted', false);
    fake.answer('plugin:notification|request_permission', 'granted');
    fake.answer('plugin:notification|notify', null);
    const notifier = new Notifier(app);
    await notifier.show({ title: 't', body: 'b', sound: true });
    expect(fake.calls('plugin:notification|notify')).toEqual([
      { title: 't', body: 'b', sound: 'message-new-instant' },
    ]);
    await notifier.show({ title: 't2', body: 'b', sound: false });
    expect(fake.calls('plugin:notification|is_permission_granted')).toHaveLength(1);
    expect(fake.calls('plugin:notification|notify')[1]).toEqual({ title: 't2', body: 'b' });

    fake.answer('plugin:notification|notify', () => {
      throw new Error('no daemon');
    });
    await notifier.show({ title: 't', body: 'b', sound: false });
    expect(app.error).toBe('Notifications could not be shown: no daemon');
    app.error = '';
    await notifier.show({ title: 't', body: 'b', sound: false });
    await settle();
    expect(app.error).toBe('');
  });

  it('sends a burst one request at a time, each in turn', async () => {
    const { app, fake } = freshApp();
    fake.answer('plugin:notification|is_permission_granted', true);
    const notifier = new Notifier(app);
    const shown = ['a', 'b', 'c'].map((title) => notifier.show({ title, body: 'b', sound: false }));
    const asked: unknown[] = [];
    for (let i = 0; i < 3; i++) {
      await settle();
      expect(fake.pending()).toHaveLength(1);
      const call = fake.take('plugin:notification|notify');
      asked.push(call.args.title);
      if (i === 1) call.fail('busy');
      else call.reply(null);
    }
    await Promise.all(shown);
    expect(asked).toEqual(['a', 'b', 'c']);
    expect(app.error).toBe('Notifications could not be shown: busy');
  });

  it('takes a granted answer as the decision and asks the facility once', async () => {
    const { app, fake } = freshApp();
    fake.answer('plugin:notification|is_permission_granted', true).answer('plugin:notification|notify', null);
    const notifier = new Notifier(app);
    await Promise.all(['a', 'b', 'c'].map((title) => notifier.show({ title, body: 'b', sound: false })));
    await notifier.show({ title: 'd', body: 'b', sound: false }, 'handOver');
    expect(fake.calls('plugin:notification|is_permission_granted')).toHaveLength(1);
    expect(fake.calls('plugin:notification|request_permission')).toHaveLength(0);
    expect(fake.calls('plugin:notification|notify').map((c) => c.title)).toEqual(['a', 'b', 'c', 'd']);
  });

  it("shows a live line's notification before the waiting ones of hand-overs, each lane in order, none lost", async () => {
    const { app, fake } = freshApp();
    fake.answer('plugin:notification|is_permission_granted', true);
    const notifier = new Notifier(app);
    const show = (title: string, lane: NotificationLane) => notifier.show({ title, body: 'b', sound: false }, lane);
    const shown: Promise<void>[] = ['h1', 'h2', 'h3'].map((t) => show(t, 'handOver'));
    const order: unknown[] = [];
    // What is being sent when the live requests asked for so far have had their turn.
    const sendingWhenLiveTaken: unknown[][] = [];
    const noteLiveTaken = () =>
      void notifier.liveTaken().then(() => sendingWhenLiveTaken.push(fake.pending().map((c) => c.args.title)));
    noteLiveTaken();
    // While each request is out, more are asked for: live ones and a second hand-over.
    const meanwhile: Record<string, () => void> = {
      h1: () => {
        shown.push(show('live1', 'live'), show('live2', 'live'));
        noteLiveTaken();
      },
      live1: () => shown.push(show('h4', 'handOver'), show('h5', 'handOver')),
      h2: () => shown.push(show('live3', 'live')),
    };
    for (let i = 0; i < 8; i++) {
      await settle();
      expect(fake.pending()).toHaveLength(1);
      const call = fake.take('plugin:notification|notify');
      order.push(call.args.title);
      meanwhile[call.args.title as string]?.();
      call.reply(null);
    }
    await Promise.all(shown);
    expect(order).toEqual(['h1', 'live1', 'live2', 'h2', 'live3', 'h3', 'h4', 'h5']);
    expect(fake.pending()).toEqual([]);
    // With no live request it settles at once; else once the last one asked for is out.
    expect(sendingWhenLiveTaken).toEqual([[], ['live2']]);
  });

  it('shows nothing after a denial and asks again next time', async () => {
    const { app, fake } = freshApp();
    fake.answer('plugin:notification|is_permission_granted', false);
    fake.answer('plugin:notification|request_permission', 'denied');
    const notifier = new Notifier(app);
    await notifier.show({ title: 't', body: 'b', sound: false });
    await notifier.show({ title: 't', body: 'b', sound: false });
    expect(fake.calls('plugin:notification|request_permission')).toHaveLength(2);
    expect(fake.calls('plugin:notification|notify')).toHaveLength(0);
    expect(app.error).toBe('');
  });
});
