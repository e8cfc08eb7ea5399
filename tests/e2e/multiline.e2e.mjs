// Text of several lines typed into the input bar, on a server that takes
// multi-line messages: it goes out as one batch of PRIVMSGs (the scripted
// server checks every byte), more lines than the server allows ask to be
// split, and the own line is drawn only when the server does not echo.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  connectedToScripted,
  conversationRow,
  disconnectFromMenu,
  messageTexts,
  nextCommand,
  seeLine,
  testSession,
} from './support/harness.mjs';

const session = testSession();

const host = 'irc.scripted.test';
const alice = ':alice!alice@alice.test';
const me = ':me!me@scripted.test';

// A registration as `me` granting `caps` (in this order), then a private
// greeting from alice that gives the test a conversation to type into.
function opening(caps) {
  return [
    '< CAP LS 302',
    '< NICK me',
    '< USER me 0 * :me',
    `> :${host} CAP * LS :${caps.join(' ')}`,
    `< CAP REQ :${caps.map((cap) => cap.split('=')[0]).join(' ')}`,
    `> :${host} CAP me ACK :${caps.map((cap) => cap.split('=')[0]).join(' ')}`,
    '< CAP END',
    `> :${host} 001 me :Welcome to the scripted network me`,
    `> :${host} 376 me :End of /MOTD command.`,
    `> ${alice} PRIVMSG me :hello there`,
  ];
}

// The batch the program sends for `lines` to alice; its reference is the
// program's own, so it is matched, not spelled out.
function sentBatch(lines) {
  return [
    '<~ BATCH \\+(ml\\d+) draft/multiline alice',
    ...lines.map((line) => `<~ @batch=ml\\d+ PRIVMSG alice :${line.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`),
    '<~ BATCH -ml\\d+',
  ];
}

const disconnected = ['<~ QUIT( .*)?'];
const multiline = 'draft/multiline=max-bytes=4096,max-lines=3';

// The scripted server `server` connected, with alice's conversation open.
async function connected(server, prefix) {
  const { context, page } = await connectedToScripted(session, server, prefix);
  await conversationRow(page, 'alice').click();
  await seeLine(page, 'hello there');
  const input = page.getByRole('textbox', { name: 'Message alice' });
  return { context, page, input };
}

test('lines go out as one batch and, without echo, show as one own line', async () => {
  const server = await session.scriptedServer(
    [
      ...opening(['batch', multiline]),
      ...sentBatch(['first line', '  second line, indented', 'third']),
      // Four lines are more than the server takes at once: one by one.
      '< PRIVMSG alice :one',
      '< PRIVMSG alice :two',
      '< PRIVMSG alice :three',
      '< PRIVMSG alice :four',
      ...disconnected,
    ],
  );
  await server.during(async () => {
    const { context, page, input } = await connected(server, 'e2e-multiline');

    // The blank line is left out; the others keep their own white space.
    const sent = nextCommand(page, 'send_multiline');
    await input.fill('first line\n  second line, indented\n\nthird');
    await input.press('Enter');
    assert.equal((await sent).status(), 200);
    await seeLine(page, /me\s+first line\s*\n\s*second line, indented\s*\n\s*third$/);
    await page.waitForFunction((el) => el.value === '', await input.elementHandle());

    const refused = nextCommand(page, 'send_multiline');
    await input.fill('one\ntwo\nthree\nfour');
    await input.press('Enter');
    assert.equal(await (await refused).text(), 'null');
    const dialog = page.getByRole('dialog', { name: 'Send as 4 separate messages?' });
    await dialog.getByText('This server cannot take these lines as one message.').waitFor();
    await dialog.getByRole('button', { name: 'Send 4 messages' }).click();
    await seeLine(page, /me\s+four$/);
    await page.waitForFunction((el) => el.value === '', await input.elementHandle());
    const texts = await messageTexts(page);
    const own = texts.filter((t) => /me\s+(one|two|three|four)$/.test(t));
    assert.equal(own.length, 4, texts.join('\n'));

    await disconnectFromMenu(page, 'Scripted');
    assert.deepEqual(page.errors, []);
    await context.close();
  });
  await server.finished();
});

test('on a server that echoes, the batch shows once, when its echo arrives', async () => {
  const server = await session.scriptedServer(
    [
      ...opening(['batch', multiline, 'echo-message']),
      ...sentBatch(['first line', 'second line']),
      `> ${me} BATCH +echo1 draft/multiline alice`,
      `> @batch=echo1 ${me} PRIVMSG alice :first line`,
      `> @batch=echo1 ${me} PRIVMSG alice :second line`,
      `> ${me} BATCH -echo1`,
      `> ${alice} PRIVMSG me :got it`,
      ...disconnected,
    ],
  );
  await server.during(async () => {
    const { context, page, input } = await connected(server, 'e2e-multiline-echo');

    const sent = nextCommand(page, 'send_multiline');
    await input.fill('first line\nsecond line');
    await input.press('Enter');
    assert.equal((await sent).status(), 200);
    // alice's answer comes after the echo: by then every copy would be drawn.
    await seeLine(page, 'got it');
    await page.waitForFunction((el) => el.value === '', await input.elementHandle());
    const texts = await messageTexts(page);
    const copies = texts.filter((t) => t.includes('first line'));
    assert.equal(copies.length, 1, texts.join('\n'));
    assert.match(copies[0], /me\s+first line\s*\n\s*second line$/);

    await disconnectFromMenu(page, 'Scripted');
    assert.deepEqual(page.errors, []);
    await context.close();
  });
  await server.finished();
});
