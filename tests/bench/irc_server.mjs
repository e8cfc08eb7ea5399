// The registration every scripted server of the benches plays: no
// capabilities (a client that asks first then registers at once), a welcome
// and the end of the MOTD, and an answer to every PING so keepalive never
// ends a run. What follows the registration is the bench's own.
import net from 'node:net';
import { patience, withinLimit } from '../e2e/support/harness.mjs';

/**
 * Listens on a free port of 127.0.0.1; `welcome(socket, nick)` runs once a
 * client has registered. `registered(count)` settles once `count` clients
 * have been welcomed, and fails when they have not within the patience.
 */
export async function startIrcServer(welcome) {
  const clients = [];
  const waiting = [];
  const server = net.createServer((socket) => {
    let buffer = '';
    let nick = 'me';
    socket.setEncoding('utf8');
    socket.on('error', () => {});
    socket.on('data', (chunk) => {
      buffer += chunk;
      let end;
      while ((end = buffer.indexOf('\n')) >= 0) {
        const line = buffer.slice(0, end).replace(/\r$/, '');
        buffer = buffer.slice(end + 1);
        const [command, ...rest] = line.split(' ');
        if (command === 'CAP' && rest[0] === 'LS') socket.write(':srv CAP * LS :\r\n');
        if (command === 'NICK') nick = rest[0];
        if (command === 'USER') {
          socket.write(`:srv 001 ${nick} :Welcome\r\n:srv 005 ${nick} CHANTYPES=# :are supported\r\n`);
          socket.write(`:srv 376 ${nick} :End of MOTD\r\n`);
          welcome(socket, nick);
          clients.push(socket);
          for (const check of waiting.splice(0)) check();
        }
        if (command === 'PING') socket.write(`:srv PONG srv ${rest.join(' ')}\r\n`);
      }
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    port: server.address().port,
    clients,
    async registered(count) {
      const all = new Promise((resolve) => {
        const check = () => (clients.length >= count ? resolve(true) : waiting.push(check));
        check();
      });
      if ((await withinLimit(all, patience)) === null) {
        throw new Error(`timed out after ${patience} ms waiting for ${count} clients to register`);
      }
    },
    close() {
      for (const client of clients) client.destroy();
      server.close();
    },
  };
}

/** Writes `chunk` to every client, settling once each has taken it. */
export async function sendAll(clients, chunk) {
  const full = clients.filter((client) => !client.write(chunk));
  await Promise.all(full.map((client) => new Promise((resolve) => client.once('drain', resolve))));
}
