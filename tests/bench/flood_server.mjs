// The server the flood benches talk to: it registers whoever connects, puts
// them in one channel and floods it with lines of 120 bytes when asked, at a
// set rate or as fast as the sockets take them; it answers PING so keepalive
// never ends a run. Every client registered sees the same flood, so another
// program can show the channel beside the window for comparison.
import net from 'node:net';

export const floodChannel = '#flood';

/** The i-th line of the flood, or one with the text given. */
export function floodLine(i, text = `flood ${i} `) {
  const head = `:alice!a@example.org PRIVMSG ${floodChannel} :${text}`;
  return `${head}${'x'.repeat(Math.max(0, 118 - head.length))}\r\n`;
}

export async function startFloodServer() {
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
        // No capabilities: a client that asks first then registers at once.
        if (command === 'CAP' && rest[0] === 'LS') socket.write(':srv CAP * LS :\r\n');
        if (command === 'NICK') nick = rest[0];
        if (command === 'USER') {
          socket.write(`:srv 001 ${nick} :Welcome\r\n:srv 005 ${nick} CHANTYPES=# :are supported\r\n`);
          socket.write(`:srv 376 ${nick} :End of MOTD\r\n:${nick}!u@h JOIN ${floodChannel}\r\n`);
          clients.push(socket);
          for (const check of waiting.splice(0)) check();
        }
        if (command === 'PING') socket.write(`:srv PONG srv ${rest.join(' ')}\r\n`);
      }
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  /** Settles once `count` clients have registered and been put in the channel. */
  const registered = (count) =>
    new Promise((resolve) => {
      const check = () => (clients.length >= count ? resolve() : waiting.push(check));
      check();
    });
  return {
    port: server.address().port,
    /** Settles once a client has registered and been put in the channel. */
    joined: registered(1),
    registered,
    /** Sends `total` lines made by `lineOf`, at `rate` lines/s (0: unpaced). */
    async flood(total, rate, lineOf = floodLine) {
      const batch = rate > 0 ? Math.max(1, Math.round(rate / 100)) : 1000;
      const start = performance.now();
      for (let i = 0; i < total; i += batch) {
        let chunk = '';
        for (let j = i; j < Math.min(total, i + batch); ++j) chunk += lineOf(j);
        const full = clients.filter((client) => !client.write(chunk));
        await Promise.all(full.map((client) => new Promise((resolve) => client.once('drain', resolve))));
        const due = rate > 0 ? start + ((i + batch) / rate) * 1000 - performance.now() : 0;
        if (due > 0) await new Promise((resolve) => setTimeout(resolve, due));
      }
    },
    close() {
      for (const client of clients) client.destroy();
      server.close();
    },
  };
}
