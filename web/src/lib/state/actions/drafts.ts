// Saving the input bar's drafts. Draft writes are coalesced so that one
// buffer never has two saves in flight.
import * as commands from '$lib/bridge/commands';
import type { AppState } from '../store/app.svelte';
import type { ConnectionView } from '../store/connection.svelte';
import { draftToSave, foldName } from '../model/names';
import type { PendingDraft } from '../model/records';

export const draftFlushTimeoutMs = 2000;
export const draftSaveFailedText =
  'Could not save this draft. Keep vorn open and copy it before closing.';

export function queueDraftSave(
  app: AppState,
  id: number,
  buffer: string,
  text: string,
  view: ConnectionView,
): void {
  const value = draftToSave(text);
  const key = `${id}:${foldName(buffer, view.casemapping)}`;
  const pending = app.pendingDrafts.get(key);
  if (pending) {
    pending.value = value;
    pending.version++;
    return;
  }
  const entry: PendingDraft = { value, version: 0, done: Promise.resolve() };
  app.pendingDrafts.set(key, entry);
  entry.done = (async () => {
    try {
      for (;;) {
        const version = entry.version;
        await commands.saveDraft(id, buffer, entry.value);
        if (entry.version === version) break;
      }
    } catch {
      view.error = draftSaveFailedText;
    } finally {
      app.pendingDrafts.delete(key);
    }
  })();
}

/** Waits for the draft writes pending now, but never longer than two seconds. */
export function flushDrafts(app: AppState, timeoutMs = draftFlushTimeoutMs): Promise<void> {
  const pending = [...app.pendingDrafts.values()].map((p) => p.done);
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<void>((resolve) => (timer = setTimeout(resolve, timeoutMs)));
  return Promise.race([Promise.all(pending).then(() => {}), timeout]).finally(() =>
    clearTimeout(timer),
  );
}
