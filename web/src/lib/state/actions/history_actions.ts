// The History page's actions: saving on or off, the retention policy,
// clearing all saved history and deleting database backups, each bringing
// the lines on screen into line with what the profile now holds.
import * as commands from '$lib/bridge/commands';
import type { AppState } from '../store/app.svelte';
import type { RetentionChoice } from '../model/records';
import { lineFromHistory } from '../store/connection.svelte';
import { statusBuffer } from '../model/names';

export const historyTexts = {
  loadFailed: 'Could not load history settings.',
  listFailed: 'Could not list local database backups.',
  toggleFailed: 'Could not update history settings.',
  retentionFailed: 'Could not apply the retention policy. Check your local database.',
  retentionNotReloaded: 'The retention policy was applied, but saved history could not be reloaded.',
  clearListFailed: 'Could not list backups. History was not cleared.',
  clearFailed: 'Could not clear saved history.',
  clearedBackupsFailed: 'History was cleared, but the selected backups could not be deleted.',
  deleteFailed: 'Could not delete the selected backups.',
} as const;

/** The page's choice for a saved retention: a number of days or none. */
export function retentionChoiceOf(days: number | null): RetentionChoice {
  return (days === null ? 'unlimited' : String(days)) as RetentionChoice;
}

/** A backup's size as the page lists it: whole KB, rounded up. */
export function backupSizeText(bytes: number): string {
  return `${Math.ceil(bytes / 1024)} KB`;
}

export async function loadHistoryPage(app: AppState): Promise<void> {
  try {
    app.historyConfig = await commands.historySettings();
    app.retentionChoice = retentionChoiceOf(app.historyConfig.retentionDays);
  } catch {
    app.error = historyTexts.loadFailed;
  }
  try {
    app.backups = await commands.listBackups();
  } catch {
    app.error = historyTexts.listFailed;
  }
}

async function pageAction(app: AppState, run: () => Promise<void>, clearsNotice = false) {
  app.settingsBusy = true;
  app.error = '';
  if (clearsNotice) app.notice = '';
  try {
    await run();
  } finally {
    app.settingsBusy = false;
  }
}

export function toggleHistory(app: AppState, enabled: boolean): Promise<void> {
  return pageAction(app, async () => {
    try {
      await commands.setHistoryEnabled(enabled);
      app.historyConfig = await commands.historySettings();
    } catch {
      app.error = historyTexts.toggleFailed;
    }
  });
}

export function applyRetention(app: AppState): Promise<void> {
  return pageAction(app, async () => {
    const days = app.retentionChoice === 'unlimited' ? null : Number(app.retentionChoice);
    try {
      await commands.setRetention(days);
      app.historyConfig = await commands.historySettings();
      app.retentionConfirm = false;
    } catch {
      app.error = historyTexts.retentionFailed;
      return;
    }
    for (const [id, view] of [...app.connections]) {
      view.retainLines((line) => line.id === null);
      const saved = app.savedServer(id)?.nickname ?? '';
      for (const buffer of [statusBuffer, ...view.channels]) {
        try {
          const rows = await commands.loadHistory(id, buffer);
          view.insertById(
            ...rows
              .filter((row) => row.id > app.clearedThroughId)
              .map((row) => lineFromHistory(view, saved, buffer, row)),
          );
        } catch {
          view.error = historyTexts.retentionNotReloaded;
        }
      }
    }
  });
}

export function prepareClear(app: AppState): Promise<void> {
  return pageAction(
    app,
    async () => {
      try {
        app.backups = await commands.listBackups();
      } catch {
        app.error = historyTexts.clearListFailed;
        return;
      }
      app.clearBackupSnapshot = app.backups.map((b) => b.name);
      app.deleteWithHistory = false;
      app.clearConfirm = true;
    },
    true,
  );
}

export function clearSavedHistory(app: AppState): Promise<void> {
  return pageAction(
    app,
    async () => {
      let count: number;
      try {
        const cleared = await commands.clearHistory();
        count = cleared.count;
        if (cleared.throughId !== null) {
          app.clearedThroughId = Math.max(app.clearedThroughId, cleared.throughId);
        }
      } catch {
        app.error = historyTexts.clearFailed;
        return;
      }
      const through = app.clearedThroughId;
      for (const view of app.connections.values()) {
        view.retainLines((line) => line.id === null || line.id > through);
      }
      app.clearConfirm = false;
      app.notice = `Cleared ${count} saved messages. Drafts were kept.`;
      const snapshot = [...app.clearBackupSnapshot];
      if (!app.deleteWithHistory || snapshot.length === 0) return;
      try {
        const { deleted, failed } = await commands.deleteBackups(snapshot);
        app.notice += ` Deleted ${deleted.length} selected backups.`;
        if (failed.length > 0) {
          app.error = `${failed.length} backups could not be deleted. History was already cleared.`;
        }
        app.backups = await commands.listBackups();
      } catch {
        app.error = historyTexts.clearedBackupsFailed;
      }
    },
    true,
  );
}

export function deleteSelectedBackups(app: AppState): Promise<void> {
  return pageAction(
    app,
    async () => {
      try {
        const { deleted, failed } = await commands.deleteBackups([...app.selectedBackups]);
        app.notice = `Deleted ${deleted.length} backups.`;
        if (failed.length > 0) app.error = `${failed.length} selected backups could not be deleted.`;
        app.selectedBackups = failed;
        app.backupConfirm = false;
        app.backups = await commands.listBackups();
      } catch {
        app.error = historyTexts.deleteFailed;
      }
    },
    true,
  );
}
