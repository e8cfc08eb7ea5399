// By hand: `npm run bench` (or with NODE_OPTIONS=--expose-gc for a settled
// heap figure). 100,000 channel messages on one server, each with its
// stored id and message id as the program sends them, applied through
// applyEnvelope; prints the time per line and the heap held afterwards.
// Then membership churn: joins and parts against a channel of 100,000
// members, each followed by a read of the rows a member list draws; prints
// the time per event. Then private messages from a few, 3,000 and 30,000
// distinct senders, after which live private messages come from a listed
// sender and from a new one; prints the time per live line of each.
// VORN_BENCH_SMOKE=1 (the test command) runs both at a size that only shows
// they still run.
import { bench, describe } from 'vitest';
import { applyEnvelope, clock } from './events';
import { envelope, joinedServer, member, message } from '$lib/test_support/fixtures';
import { channelMemberLimit } from '../model/member_bounds';

const smoke = process.env.VORN_BENCH_SMOKE === '1';
const lineCount = smoke ? 2_000 : 100_000;
const channels = ['#one', '#two', '#three', '#four'];

function heapMiB(): number {
  (globalThis as { gc?: () => void }).gc?.();
  return process.memoryUsage().heapUsed / 2 ** 20;
}

describe('applyEnvelope', () => {
  bench(
    `${lineCount} messages on one server`,
    () => {
      const before = heapMiB();
      const { app, view } = joinedServer(channels);
      let now = 1_700_000_000_000;
      clock.now = () => now;

      const start = performance.now();
      for (let i = 1; i <= lineCount; ++i) {
        now += 250;
        const event = message('alice', channels[i % channels.length], `line ${i} with some ordinary words in it`, {
          time: now,
          msgid: `m${i}`,
        });
        applyEnvelope(app, 1, view, envelope(event, { storedId: i }));
      }
      const elapsed = performance.now() - start;
      const after = heapMiB();
      console.log(
        `${lineCount} lines: ${((elapsed * 1000) / lineCount).toFixed(2)} µs per line, ` +
          `heap ${after.toFixed(1)} MiB (${(after - before).toFixed(1)} MiB more than before)` +
          ((globalThis as { gc?: unknown }).gc ? '' : ' [no --expose-gc: heap not settled]'),
      );
      if (view.lines.length !== lineCount) throw new Error(`${view.lines.length} lines kept`);
    },
    { iterations: smoke ? 1 : 3, warmupIterations: 0, time: 0, warmupTime: 0 },
  );

  const churn = smoke ? 500 : 20_000;
  bench(
    `${churn} joins and ${churn} parts in a channel of ${channelMemberLimit - 1} members`,
    () => {
      const { app, view } = joinedServer(['#big']);
      clock.now = () => 1_700_000_000_000;
      const crowd = Array.from({ length: channelMemberLimit - 3 }, (_, n) =>
        member(`user${n}`, { modes: n % 50 === 0 ? 'v' : '' }),
      );
      view.setRooms([{ name: '#big', topic: '', members: [member('me', { modes: 'o' }), ...crowd], modes: [] }]);
      const members = view.rooms[0].members;
      // What a member list at the top of the room draws after each event.
      const drawn = () => {
        let shown = 0;
        for (let row = 0; row < 40; row++) if (members.shownAt(row)) shown++;
        return shown;
      };

      const start = performance.now();
      for (let i = 0; i < churn; ++i) {
        applyEnvelope(app, 1, view, envelope({ type: 'memberJoined', channel: '#big', member: member(`guest${i}`) }));
        drawn();
        const gone = `user${(i * 7919) % crowd.length}`;
        applyEnvelope(app, 1, view, envelope({ type: 'memberLeft', channel: '#big', nickname: gone, reason: '' }));
        drawn();
      }
      const elapsed = performance.now() - start;
      console.log(
        `churn: ${((elapsed * 1000) / (2 * churn)).toFixed(2)} µs per join or part, ` +
          `${members.size} members after`,
      );
    },
    { iterations: smoke ? 1 : 3, warmupIterations: 0, time: 0, warmupTime: 0 },
  );

  const senderCounts = smoke ? [3, 300] : [3, 3_000, 30_000];
  bench(
    `private messages from ${senderCounts.join(', ')} senders, then live ones`,
    () => {
      const figures: string[] = [];
      for (const senders of senderCounts) {
        const { app, view } = joinedServer(channels);
        clock.now = () => 1_700_000_000_000;
        let storedId = 0;
        const say = (sender: string) =>
          applyEnvelope(app, 1, view, envelope(message(sender, 'me', 'hello there'), { storedId: ++storedId }));
        for (let i = 0; i < senders; ++i) say(`sender${i}`);
        const live = 2_000;
        let start = performance.now();
        for (let i = 0; i < live; ++i) say(`sender${(i * 7919) % senders}`);
        const listed = ((performance.now() - start) * 1000) / live;
        start = performance.now();
        for (let i = 0; i < live; ++i) say(`newcomer${i}`);
        const fresh = ((performance.now() - start) * 1000) / live;
        if (view.channels.length !== channels.length + senders + live) throw new Error(`${view.channels.length} listed`);
        figures.push(`${senders}: ${listed.toFixed(2)} µs from a listed sender, ${fresh.toFixed(2)} µs from a new one`);
      }
      console.log(`per live private line, by senders before it: ${figures.join('; ')}`);
    },
    { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 },
  );
});
