// The server the netsplit bench talks to: it registers whoever connects and
// puts them in its channels (listed by NAMES at the join), and, when asked,
// makes a crowd of one channel's members quit at once, as a netsplit does,
// brings them back with a run of mode changes, as the rejoin does, or sends
// a run of ordinary lines. Each run ends with a line that says so.
import { sendAll } from './irc_server.mjs';
import { serveOnThread, startServerThread } from './server_thread.mjs';
import { startCrowdedServer } from './churn_server.mjs';

/** The words of the line that ends a run, so a look at the page can tell it shows. */
export const endWords = (run) => `the ${run} ends here`;

/**
 * `channels` maps a channel's name to its number of members besides the
 * client (`prefix` + a number, the first ten operators, who never split).
 */
export async function startNetsplitServer(channels, prefix = 'u') {
  const { members, server } = await startCrowdedServer(channels, prefix);
  const split = (channel, count) => members.get(channel).slice(10, 10 + count);
  // Sends `lines` in `slices` writes spread evenly over `seconds`, then the
  // run's last line; gives when the first and the last line left (Date.now()).
  const sendRun = async (lines, seconds, last) => {
    const slices = Math.max(1, Math.round(seconds * 20));
    const start = performance.now();
    const firstSent = Date.now();
    for (let i = 0; i < slices; i++) {
      const part = lines.slice(Math.floor((i * lines.length) / slices), Math.floor(((i + 1) * lines.length) / slices));
      await sendAll(server.clients, part.join(''));
      const due = start + ((i + 1) * seconds * 1000) / slices - performance.now();
      if (due > 0) await new Promise((resolve) => setTimeout(resolve, due));
    }
    await sendAll(server.clients, last);
    return { lines: lines.length + 1, firstSent, lastSent: Date.now() };
  };
  return {
    port: server.port,
    registered: server.registered,
    /** `count` members of `channel` quit within `seconds`, then its first operator says the run ended. */
    quits(channel, count, seconds) {
      const lines = split(channel, count).map((name) => `:${name}!a@h QUIT :*.net *.split\r\n`);
      return sendRun(lines, seconds, `:${members.get(channel)[0]}!a@h PRIVMSG ${channel} :${endWords('split')}\r\n`);
    },
    /** The same members join again within `seconds`, `modes` of them voiced after. */
    joins(channel, count, modes, seconds) {
      const names = split(channel, count);
      const lines = names.map((name) => `:${name}!a@h JOIN ${channel}\r\n`);
      for (let i = 0; i < modes; i++) lines.push(`:srv MODE ${channel} +v ${names[(i * 37) % names.length]}\r\n`);
      return sendRun(lines, seconds, `:${members.get(channel)[0]}!a@h PRIVMSG ${channel} :${endWords('rejoin')}\r\n`);
    },
    /** `count` ordinary lines into `channel` at once. */
    lines(channel, count) {
      const from = members.get(channel)[0];
      const lines = Array.from({ length: count }, (_, i) => `:${from}!a@h PRIVMSG ${channel} :ordinary line ${i}\r\n`);
      return sendRun(lines, 0, `:${from}!a@h PRIVMSG ${channel} :${endWords('run of lines')}\r\n`);
    },
    /** One line into `channel` from its first member. */
    say(channel, text) {
      return sendAll(server.clients, `:${members.get(channel)[0]}!a@h PRIVMSG ${channel} :${text}\r\n`);
    },
    close: server.close,
  };
}

/** The same server on a thread of its own. Its methods are those of startNetsplitServer. */
export const startNetsplitServerThread = (channels, prefix = 'u') =>
  startServerThread(new URL(import.meta.url), { channels, prefix }, ['registered', 'quits', 'joins', 'lines', 'say']);

await serveOnThread(new URL(import.meta.url), ({ channels, prefix }) => startNetsplitServer(channels, prefix));
