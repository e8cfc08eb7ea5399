// The servers the churn bench talks to: each registers whoever connects and
// puts them in its channels, each with the members it is given, listed by
// NAMES at the join as a large network does; then, when asked, one channel
// churns: members join and part and now and then one speaks, at set rates,
// the parts taking the longest-standing members so the channel keeps its
// size. The last line of a churn says so.
import { sendAll, startIrcServer } from './irc_server.mjs';
import { serveOnThread, startServerThread } from './server_thread.mjs';

/** The greeting each channel carries, so a look at the page can tell which one shows. */
export const greeting = (channel) => `welcome to ${channel}`;
export const lastWords = 'the churn ends here';

/** NAMES replies of at most about 400 bytes each. */
export function namesLines(nick, channel, names) {
  const lines = [];
  let batch = [];
  let length = 0;
  for (const name of names) {
    if (length + name.length > 400) {
      lines.push(`:srv 353 ${nick} = ${channel} :${batch.join(' ')}\r\n`);
      batch = [];
      length = 0;
    }
    batch.push(name);
    length += name.length + 1;
  }
  if (batch.length > 0) lines.push(`:srv 353 ${nick} = ${channel} :${batch.join(' ')}\r\n`);
  return lines.join('');
}

/**
 * A server that puts whoever registers in each of `channels` (name: member
 * count, the first ten of them operators), listed by NAMES, and greets it
 * there; gives the members of each channel by name and the server.
 */
export async function startCrowdedServer(channels, prefix) {
  const members = new Map();
  for (const [channel, count] of Object.entries(channels)) {
    members.set(channel, Array.from({ length: count }, (_, i) => `${prefix}${i}`));
  }
  const server = await startIrcServer((socket, nick) => {
    for (const [channel, names] of members) {
      const listed = names.map((name, i) => (i < 10 ? `@${name}` : name));
      socket.write(
        `:${nick}!u@h JOIN ${channel}\r\n${namesLines(nick, channel, [...listed, nick])}` +
          `:srv 366 ${nick} ${channel} :End of /NAMES list.\r\n` +
          `:${names[0] ?? 'srv'}!a@h PRIVMSG ${channel} :${greeting(channel)}\r\n`,
      );
    }
  });
  return { members, server };
}

/**
 * `channels` maps a channel's name to its number of members besides the
 * client (`prefix` + a number, the first ten operators).
 */
export async function startChurnServer(channels, prefix = 'u') {
  const { members, server } = await startCrowdedServer(channels, prefix);
  let joined = 0;
  return {
    port: server.port,
    registered: server.registered,
    /**
     * Churns `channel` for `seconds`: `joins`, `parts` and `messages` a
     * second, sent in ten slices a second (a late slice goes out as soon as
     * it can, the next ones on time). Gives the events sent, when the last
     * one left (Date.now()), how long the sending took and how long of it
     * waited for the client to read (a client that stops reading holds the
     * churn back).
     */
    async churn(channel, { seconds, joins, parts, messages }) {
      const names = members.get(channel);
      const slices = Math.round(seconds * 10);
      const start = performance.now();
      let events = 0;
      let held = 0;
      const send = async (chunk) => {
        const before = performance.now();
        await sendAll(server.clients, chunk);
        held += performance.now() - before;
      };
      // Whole events per slice, spread evenly: slice i sends what the first
      // i+1 slices owe minus what the first i sent.
      const owed = (rate, i) => Math.floor(((i + 1) * rate) / 10) - Math.floor((i * rate) / 10);
      for (let i = 0; i < slices; i++) {
        let chunk = '';
        for (let j = owed(joins, i); j > 0; j--) {
          const name = `n${joined++}`;
          names.push(name);
          chunk += `:${name}!a@h JOIN ${channel}\r\n`;
        }
        for (let j = owed(parts, i); j > 0 && names.length > 1; j--) {
          chunk += `:${names.shift()}!a@h PART ${channel} :bye\r\n`;
        }
        for (let j = owed(messages, i); j > 0; j--) {
          chunk += `:${names.at(-1)}!a@h PRIVMSG ${channel} :line ${events} of the churn\r\n`;
        }
        events += chunk.split('\n').length - 1;
        await send(chunk);
        const due = start + (i + 1) * 100 - performance.now();
        if (due > 0) await new Promise((resolve) => setTimeout(resolve, due));
      }
      await send(`:${names.at(-1)}!a@h PRIVMSG ${channel} :${lastWords}\r\n`);
      const sentSeconds = (performance.now() - start) / 1000;
      return { events: events + 1, lastSent: Date.now(), sentSeconds, heldSeconds: held / 1000 };
    },
    /** One line into `channel` from its newest member. */
    say(channel, text) {
      return sendAll(server.clients, `:${members.get(channel).at(-1)}!a@h PRIVMSG ${channel} :${text}\r\n`);
    },
    close: server.close,
  };
}

/** The same server on a thread of its own. Its methods are those of startChurnServer. */
export const startChurnServerThread = (channels, prefix = 'u') =>
  startServerThread(new URL(import.meta.url), { channels, prefix }, ['registered', 'churn', 'say']);

await serveOnThread(new URL(import.meta.url), ({ channels, prefix }) => startChurnServer(channels, prefix));
