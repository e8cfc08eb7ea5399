// What the About dialog shows: the version and the system it runs on.
import * as commands from '$lib/bridge/commands';
import type { AboutInfo } from '$lib/bridge/types';

export const aboutInfo = (): Promise<AboutInfo> => commands.about();
