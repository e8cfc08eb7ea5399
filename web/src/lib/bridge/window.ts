// The shell's window and opener operations the page itself asks for. None
// of them has a failure the user needs to see.
import { bridge } from './commands';

const quietly = (command: string, args: Record<string, unknown> = {}) =>
  bridge()
    .invoke<unknown>(command, args)
    .catch(() => null);

export const minimizeWindow = () => void quietly('plugin:window|minimize');
export const startDragging = () => void quietly('plugin:window|start_dragging');
export const toggleMaximize = () => void quietly('plugin:window|internal_toggle_maximize');

export async function toggleFullscreen(): Promise<void> {
  const full = await quietly('plugin:window|is_fullscreen');
  if (typeof full === 'boolean') await quietly('plugin:window|set_fullscreen', { value: !full });
}

/** Hands an http or https address to the system browser; never navigates the page. */
export function openUrl(url: string): void {
  if (!/^https?:\/\//.test(url)) return;
  void quietly('plugin:opener|open_url', { url });
}
