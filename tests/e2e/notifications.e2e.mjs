// Desktop notifications of the real window (run under with_display.sh),
// recorded by a notification daemon double on the private session bus that
// reads markup in bodies: a private message, a mention and an action from a
// second client on InspIRCd, with the message text shown, formatting removed
// and the body's markup escaped; the title as written. Then a daemon that
// reads no markup gets the body unescaped.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  IrcPeer,
  peerEnv,
  seedProfile,
  serverDetails,
  startSecretService,
  tempFolder,
  uniqueName,
  waitUntil,
} from './support/harness.mjs';
import { Window, notificationDaemon, profileWithGeneral } from './support/desktop.mjs';

const irc = peerEnv('inspircd');
let window;
let daemon;
let peer;
let keyring;
after(() => {
  peer?.close();
  window?.kill();
  daemon?.stop();
  if (keyring) process.kill(keyring, 'SIGTERM');
});

// The Notify calls the daemon recorded, as [title, body] pairs.
function notified() {
  return [...daemon.log.matchAll(/ Notify "[^"]*" \d+ "[^"]*" "((?:[^"\\]|\\.)*)" "((?:[^"\\]|\\.)*)"/g)]
    .map((m) => [m[1], m[2]]);
}

// Sends a line until the notification it should raise is recorded: the
// page may still be starting when the connection is already up, and a line
// that came before the page followed the server raises nothing. Sending
// again every few seconds is harmless (only the first notice is read); the
// test's hang limit ends a wait that never ends.
async function notifiedOf(send, title) {
  for (let sent = 1; ; sent++) {
    send();
    try {
      return await waitUntil(`a notification titled "${title}"`, () => notified().find(([t]) => t === title), 10_000);
    } catch (failure) {
      if (sent % 6 === 0) console.error(`still no notification titled "${title}"; recorded: ${JSON.stringify(notified())}`);
    }
  }
}

test('notifications carry the titles and bodies, with the body markup escaped', async () => {
  // Connecting on launch reads the saved sign-in choices first; the keyring
  // is started before anything could start a locked one on demand.
  keyring = startSecretService();
  const home = tempFolder('e2e-notify');
  const nick = uniqueName('vorn');
  const channel = `#${uniqueName('notify')}`;
  const vorn = await profileWithGeneral(home, { notifyContent: true, notifyMentions: true, notifyDirect: true });
  seedProfile(vorn.profile, [
    ['INSERT INTO servers (name, host, port, nickname, tls, autoconnect, details) VALUES (?, ?, ?, ?, 0, 1, ?)',
      'Notify', irc.INSPIRCD_HOST, Number(irc.INSPIRCD_PORT), nick, serverDetails({ autojoin: [channel] })],
  ]);
  daemon = await notificationDaemon('body body-markup');

  peer = new IrcPeer(uniqueName('peer'));
  await peer.connect({ host: irc.INSPIRCD_HOST, port: Number(irc.INSPIRCD_PORT), log: irc.INSPIRCD_LOG });
  await peer.join(channel);
  window = new Window(home);
  window.start();
  // The window has its own, longer limit to come up; the connection on
  // launch follows the page.
  await window.painted();
  await peer.expect(new RegExp(`^:${nick}!\\S+ JOIN :?${channel}`, 'i'), 'the program joining');

  const direct = await notifiedOf(() => peer.send(`PRIVMSG ${nick} :<b>Tom & Jerry</b> > 3`), `${peer.nick} (Notify)`);
  assert.equal(direct[1], '&lt;b&gt;Tom &amp; Jerry&lt;/b&gt; &gt; 3');

  const mention = await notifiedOf(() => peer.send(`PRIVMSG ${channel} :${nick}: \x02look\x02 at \x0304this\x03 <now>`),
    `${peer.nick} in ${channel} (Notify)`);
  assert.equal(mention[1], `${nick}: look at this &lt;now&gt;`);

  // An action reads as the sender doing it.
  peer.send(`PRIVMSG ${nick} :\x01ACTION waves & smiles\x01`);
  await waitUntil('the action notification', () =>
    notified().some(([t, b]) => t === `${peer.nick} (Notify)` && b === `* ${peer.nick} waves &amp; smiles`));

  // A daemon that shows bodies as plain text gets the text as it is.
  await daemon.stop();
  daemon = await notificationDaemon('body');
  const plain = await notifiedOf(() => peer.send(`PRIVMSG ${nick} :<i>1 < 2 & 3</i>`), `${peer.nick} (Notify)`);
  assert.equal(plain[1], '<i>1 < 2 & 3</i>');
});
