// A server that goes away and comes back. The shared InspIRCd must stay up
// for the tests beside this one, so this test starts servers of its own in
// a folder of its own (the soak run's scripts, which restart a server on
// its port), kills its InspIRCd as a crash would, and starts it again: the
// interface counts down to the next attempt while the server is down, then
// is connected and back in its channels, and lines flow again.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';
import {
  IrcPeer,
  connectSaved,
  conversationRow,
  escape,
  openPage,
  peerEnv,
  profileWithServer,
  seeLine,
  sourceDir,
  tempFolder,
  testSession,
  uniqueName,
} from './support/harness.mjs';

const session = testSession();
const servers = tempFolder('e2e-restart-peers');
const run = promisify(execFile);

/** Runs a script of tests/peers on this test's own peers folder. */
function peerScript(script, ...args) {
  return run('bash', [path.join(sourceDir, 'tests/peers', script), servers, ...args]);
}

after(async () => {
  await peerScript('stop_peer.sh', 'soak');
});

/** The labels of a server's menu in the sidebar (it says what the server can do now). */
async function serverMenu(page, name) {
  await page.getByRole('button', { name: `${name} menu` }).click();
  const labels = await page.getByRole('menuitem').allInnerTexts();
  await page.keyboard.press('Escape');
  return labels;
}

test('the interface reconnects after its server restarts and rejoins its channels', async () => {
  await peerScript('start_soak_peers.sh');
  const soak = peerEnv('soak', servers);
  const port = Number(soak.SOAK_INSPIRCD_PORT);
  const vorn = session.program('e2e-restart');
  const channel = `#${uniqueName('back')}`;
  const joined = `#${uniqueName('again')}`;
  const nick = uniqueName('vorn');
  await profileWithServer(vorn, {
    name: 'Own InspIRCd',
    host: '127.0.0.1',
    port,
    nickname: nick,
    details: { autojoin: [channel] },
  });
  const context = await session.browser.newContext();
  const page = await openPage(context, await vorn.start());
  await connectSaved(page, 'Own InspIRCd');
  // One channel from the saved list, one joined by hand in this session.
  await conversationRow(page, channel).click();
  const input = page.getByRole('textbox', { name: `Message ${channel}` });
  await input.fill(`/join ${joined}`);
  await input.press('Enter');
  await page.getByRole('textbox', { name: `Message ${joined}` }).waitFor();
  await conversationRow(page, channel).click();
  assert.ok((await serverMenu(page, 'Own InspIRCd')).includes('Disconnect'));

  await peerScript('restart_soak_peer.sh', 'inspircd', 'kill');
  const retry = page.locator('[data-retry]');
  await retry.filter({ hasText: /Reconnecting in \d+ s \(attempt \d+\)\./ }).waitFor();
  assert.ok((await serverMenu(page, 'Own InspIRCd')).includes('Cancel reconnecting'));

  await peerScript('restart_soak_peer.sh', 'inspircd', 'start');
  await retry.waitFor({ state: 'detached' });
  assert.deepEqual(
    (await serverMenu(page, 'Own InspIRCd')).filter((label) => /^(Join channel…|Disconnect|Connect…)$/.test(label)),
    ['Join channel…', 'Disconnect'],
  );

  // The restarted server knows nothing of the channels: vorn is in them
  // again only if it joined them anew, and talk in them reaches the page.
  const peer = new IrcPeer(uniqueName('peer'));
  session.peers.push(peer);
  await peer.connect({ host: '127.0.0.1', port, log: soak.SOAK_INSPIRCD_LOG });
  for (const name of [channel, joined]) {
    const mark = peer.lines.length;
    await peer.join(name);
    // Either vorn was there first (the names list it) or it comes in after.
    const there = new RegExp(`( 353 .*[ :~&@%+]${nick}( |$))|(^:${nick}!\\S+ JOIN :?${escape(name)}$)`, 'i');
    await peer.expect(there, `${nick} in ${name}`, mark);
  }
  await peer.say(channel, 'back after the restart');
  await seeLine(page, 'back after the restart');
  await peer.say(joined, 'here as well');
  await conversationRow(page, joined).click();
  await seeLine(page, 'here as well');
  assert.deepEqual(page.errors, []);
});
