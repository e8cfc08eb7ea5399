// The server the flood benches talk to: it registers whoever connects, puts
// them in one channel and floods it with lines of 120 bytes when asked, at a
// set rate or as fast as the sockets take them. Every client registered sees
// the same flood, so another program can show the channel beside the window
// for comparison.
import { sendAll, startIrcServer } from './irc_server.mjs';

export const floodChannel = '#flood';

/** The i-th line of the flood, or one with the text given. */
export function floodLine(i, text = `flood ${i} `) {
  const head = `:alice!a@example.org PRIVMSG ${floodChannel} :${text}`;
  return `${head}${'x'.repeat(Math.max(0, 118 - head.length))}\r\n`;
}

export async function startFloodServer() {
  const server = await startIrcServer((socket, nick) => socket.write(`:${nick}!u@h JOIN ${floodChannel}\r\n`));
  return {
    port: server.port,
    /** Settles once a client has registered and been put in the channel. */
    get joined() {
      return server.registered(1);
    },
    /** Settles once `count` clients have registered and been put in the channel. */
    registered: server.registered,
    /** Sends `total` lines made by `lineOf`, at `rate` lines/s (0: unpaced). */
    async flood(total, rate, lineOf = floodLine) {
      const batch = rate > 0 ? Math.max(1, Math.round(rate / 100)) : 1000;
      const start = performance.now();
      for (let i = 0; i < total; i += batch) {
        let chunk = '';
        for (let j = i; j < Math.min(total, i + batch); ++j) chunk += lineOf(j);
        await sendAll(server.clients, chunk);
        const due = rate > 0 ? start + ((i + batch) / rate) * 1000 - performance.now() : 0;
        if (due > 0) await new Promise((resolve) => setTimeout(resolve, due));
      }
    },
    close: server.close,
  };
}
