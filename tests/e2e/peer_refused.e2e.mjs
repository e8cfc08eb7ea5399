// The harness's IRC peer against a scripted server that will not have it:
// the wait fails at once with the server's words, not at the end of the
// harness's patience with a bare "timed out".
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { IrcPeer, ScriptedServer } from './support/harness.mjs';

const servers = [];
after(() => servers.forEach((server) => server.stop()));

const greeting = [
  '< NICK peer',
  '< USER peer 0 * :vorn test peer',
];
const welcome = [
  '> :scripted 001 peer :Welcome to the scripted network peer',
  '> :scripted 376 peer :End of /MOTD command.',
];

const cases = [
  {
    name: 'a nickname in use',
    script: [...greeting, '> :scripted 433 * peer :Nickname is already in use.', '< QUIT :done', 'expect-close'],
    failure: /refused peer while it waited for the welcome: :scripted 433 \* peer :Nickname is already in use\./,
  },
  {
    name: 'an ERROR that closes the link',
    script: [...greeting,
      '> ERROR :Closing link: (peer@127.0.0.1) [No more connections allowed from your host via this connect class (local)]',
      'close'],
    failure: /refused peer while it waited for the welcome: ERROR :Closing link: .*No more connections allowed/,
  },
  {
    name: 'a link closed without a word',
    script: [...greeting, 'close'],
    failure: /peer never received the welcome: the server closed the link/,
  },
  {
    name: 'a link closed after the welcome',
    script: [...greeting, ...welcome, '<~ PING sync\\w+', 'close'],
    failure: /peer never received its own PONG: the server closed the link\nlast lines peer received:\n.* 001 peer /,
    after: (peer) => peer.sync(),
  },
];

for (const { name, script, failure, after: then } of cases) {
  test(`a peer fails at once with what it received: ${name}`, async () => {
    const server = new ScriptedServer(script);
    servers.push(server);
    const port = await server.start();
    const peer = new IrcPeer('peer');
    try {
      await assert.rejects(async () => {
        await peer.connect({ host: '127.0.0.1', port });
        await then?.(peer);
      }, failure);
    } finally {
      peer.close();
    }
    await server.finished();
  });
}
