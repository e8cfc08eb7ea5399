// What the channel modes dialog sends: list requests and the user's changes.
import * as commands from '$lib/bridge/commands';

/** Asks the server for one of the channel's mode lists, such as its bans. */
export const requestModeList = (id: number, channel: string, letter: string): Promise<null> =>
  commands.setMode(id, channel, `+${letter}`);

/** The topic first when it changed (`null` when not), then the mode lines in order. */
export async function sendModeChanges(
  id: number,
  channel: string,
  topic: string | null,
  lines: readonly string[],
): Promise<void> {
  if (topic !== null) await commands.setTopic(id, channel, topic);
  for (const line of lines) await commands.setMode(id, channel, line);
}
