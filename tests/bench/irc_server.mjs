// The registration every scripted server of the benches plays: no
// capabilities (a client that asks first then registers at once), a welcome
// and the end of the MOTD, and an answer to every PING so keepalive never
// ends a run. What follows the registration is the bench's own.
import net from 'node:net';
import { noteAfter, patience, waitUntil } from '../e2e/support/harness.mjs';

/**
 * Listens on a free port of 127.0.0.1; `welcome(socket, nick)` runs once a
 * client has registered. `registered(count)` settles once `count` clients
 * have been welcomed, and fails when they have not within the patience,
 * saying after a minute how many have.
 */
export async function startIrcServer(welcome) {
  const clients = [];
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
      await waitUntil(`${count} clients to register`, () => clients.length >= count, patience, () => `; ${clients.length} have`);
    },
    close() {
      for (const client of clients) client.destroy();
      server.close();
    },
  };
}

/**
 * Writes `chunk` to every client, settling once each has taken it. A client
 * that closes its connection first fails the send at once: its drain would
 * never come. One that is only slow to read is waited for, as a flood must,
 * with a word after a minute.
 */
export async function sendAll(clients, chunk) {
  const full = clients.filter((client) => !client.write(chunk));
  await Promise.all(full.map(taken));
}

function taken(client) {
  return new Promise((resolve, reject) => {
    const closed = () => done(new Error('a client closed its connection before it had taken what was sent to it'));
    const note = setTimeout(
      () => console.log(`still waiting for a client to take the ${client.writableLength} bytes sent to it`),
      noteAfter,
    );
    const done = (error) => {
      clearTimeout(note);
      client.off('drain', done);
      client.off('close', closed);
      if (error) reject(error);
      else resolve();
    };
    if (client.destroyed) {
      closed();
      return;
    }
    client.once('drain', done);
    client.once('close', closed);
  });
}
