// What the benches of the core alone share: the program started on a saved
// server and connected through a page that then goes, so nothing polls while
// they measure.
import { execFileSync } from 'node:child_process';
import {
  Vorn,
  connectSaved,
  launchBrowser,
  openPage,
  profileWithServer,
  tempFolder,
} from '../e2e/support/harness.mjs';
import { started, stopChild, stoppedAfter } from './teardown.mjs';

/**
 * `vorn --serve` in a fresh folder named after `folder`, with the local
 * server at `port` saved as `name`, every thread of it on `cores` (a taskset
 * list; all of them when not given), connected once `connected()` resolves.
 */
export async function startConnectedCore({ folder, name, port, cores, connected }) {
  const vorn = started(new Vorn(tempFolder(folder)), (v) => stopChild(v.child));
  await profileWithServer(vorn, { name, host: '127.0.0.1', port, nickname: 'me' });
  const url = await vorn.start();
  if (cores) execFileSync('taskset', ['-a', '-p', '-c', cores, String(vorn.child.pid)], { stdio: 'ignore' });
  await stoppedAfter(async () => {
    const browser = started(await launchBrowser(), (b) => b.close());
    const page = await openPage(await browser.newContext(), url);
    await connectSaved(page, name);
    await connected();
  });
  return vorn;
}
