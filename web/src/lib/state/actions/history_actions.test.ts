import { describe, expect, it } from 'vitest';
import { freshApp } from '$lib/test_support/fixtures';
import {
  applyRetention,
  backupSizeText,
  clearSavedHistory,
  deleteSelectedBackups,
  loadHistoryPage,
  prepareClear,
} from './history_actions';

const backup = (name: string) => ({ name, kind: 'backup' as const, bytes: 10 });

describe('history actions', () => {
  it('selects the saved retention, or unlimited', async () => {
    const { app, fake } = freshApp();
    fake.answer('list_backups', []);
    fake.answer('history_settings', { enabled: true, retentionDays: 365, cleanupConfirmed: true });
    await loadHistoryPage(app);
    expect(app.retentionChoice).toBe('365');
    fake.answer('history_settings', { enabled: true, retentionDays: null, cleanupConfirmed: false });
    await loadHistoryPage(app);
    expect(app.retentionChoice).toBe('unlimited');
  });

  it('lists sizes in whole KB rounded up', () => {
    expect([backupSizeText(1), backupSizeText(2048), backupSizeText(2049)]).toEqual(['1 KB', '2 KB', '3 KB']);
  });

  it('deletes only the backups listed when the clearing was confirmed, and drops saved lines', async () => {
    const { app, fake } = freshApp();
    fake.answer('list_backups', [backup('a'), backup('b'), backup('c')]);
    await prepareClear(app);
    expect([app.clearConfirm, app.clearBackupSnapshot]).toEqual([true, ['a', 'b', 'c']]);
    app.deleteWithHistory = true;
    const view = app.viewOf(1);
    view.addLine({ id: 4, sender: 'x', target: '#a', text: 'saved', at: 1, sent: false }, 0);
    view.addLine({ id: null, sender: 'x', target: '#a', text: 'unsaved', at: 2, sent: false }, 0);
    fake.answer('clear_history', { count: 12, throughId: 10 });
    fake.answer('delete_backups', { deleted: ['a', 'b'], failed: ['c'] });
    await clearSavedHistory(app);
    expect(fake.calls('delete_backups')).toEqual([{ names: ['a', 'b', 'c'], confirmed: true }]);
    expect(app.notice).toBe('Cleared 12 saved messages. Drafts were kept. Deleted 2 selected backups.');
    expect(app.error).toBe('1 backups could not be deleted. History was already cleared.');
    expect(view.lines.map((l) => l.text)).toEqual(['unsaved']);
    expect(view.addLine({ id: 9, sender: 'x', target: '#a', text: 'late', at: 3, sent: false }, app.clearedThroughId)).toBe(false);
  });

  it('leaves the failed backups ticked', async () => {
    const { app, fake } = freshApp();
    app.selectedBackups = ['a', 'b'];
    app.backupConfirm = true;
    fake.answer('delete_backups', { deleted: ['a'], failed: ['b'] }).answer('list_backups', [backup('b')]);
    await deleteSelectedBackups(app);
    expect([app.notice, app.error, app.selectedBackups, app.backupConfirm]).toEqual([
      'Deleted 1 backups.', '1 selected backups could not be deleted.', ['b'], false,
    ]);
  });

  it('reloads saved lines after a retention change and keeps unsaved ones', async () => {
    const { app, fake } = freshApp();
    const view = app.viewOf(1);
    view.channels = ['#a'];
    view.addLine({ id: 1, sender: 'x', target: '#a', text: 'old', at: 1, sent: false }, 0);
    view.addLine({ id: null, sender: 'x', target: '#a', text: 'unsaved', at: 2, sent: false }, 0);
    app.retentionChoice = '30';
    app.retentionConfirm = true;
    fake.answer('set_retention', null).answer('history_settings', { enabled: true, retentionDays: 30, cleanupConfirmed: true });
    fake.answer('load_history', ({ buffer }: { buffer: string }) =>
      buffer === '#a' ? [{ id: 2, sender: 'x', text: 'kept', createdAt: 1 }] : []);
    await applyRetention(app);
    expect(fake.calls('set_retention')).toEqual([{ days: 30, confirmed: true }]);
    expect(view.bufferLines('#a')?.lines.map((l) => l.text)).toEqual(['unsaved', 'kept']);
    expect(app.retentionConfirm).toBe(false);
  });
});
