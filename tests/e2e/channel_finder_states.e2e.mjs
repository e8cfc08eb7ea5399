// The channel finder against the scripted server: a server that does not
// announce SAFELIST is asked for its list only when the user says so, and a
// list that stops arriving is reported as stalled and can be asked for
// again. The scripted server checks that no LIST goes out unasked.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  connectedToScripted,
  conversationRow,
  disconnectFromMenu,
  plainRegistration,
  testSession,
} from './support/harness.mjs';

const session = testSession();

const host = 'irc.scripted.test';
const noSafelist = 'Server does not register SAFELIST support — requesting channels may disconnect you';

// A registration as `me` without capabilities, the ISUPPORT line `support`,
// and a private greeting that tells the test the session is up.
function opening(support) {
  return [...plainRegistration(host, support), `> :alice!alice@alice.test PRIVMSG me :hello there`];
}

async function connected(server, prefix) {
  const { context, page } = await connectedToScripted(session, server, prefix);
  await conversationRow(page, 'alice').waitFor();
  return { context, page };
}

/** Types `text` into the server's status conversation. */
async function inStatus(page, text) {
  const servers = page.getByRole('navigation', { name: 'Servers' });
  await servers.getByRole('button', { name: /^Scripted(, new server activity)?$/ }).click();
  const input = page.getByRole('textbox', { name: 'Message Scripted' });
  await input.fill(text);
  // A lone command word shows the list of commands, where Enter would only
  // take the entry: the list is put away first.
  if (/^\/\S+$/.test(text)) {
    await page.getByRole('listbox', { name: 'Slash commands' }).waitFor();
    await input.press('Escape');
  }
  await input.press('Enter');
}

function finder(page) {
  return page.locator('[data-channel-finder]');
}

test('without SAFELIST the list is fetched only when the user asks', async () => {
  const server = await session.scriptedServer(
    [
      ...opening('CHANTYPES=# NETWORK=Scripted'),
      // The finder was open before this: had it asked, LIST would be here.
      '< PING :fence',
      `> :${host} PONG ${host} :fence`,
      '< LIST',
      `> :${host} 321 me Channel :Users  Name`,
      `> :${host} 322 me #rust 12 :systems talk`,
      `> :${host} 322 me #c 3 :old school`,
      `> :${host} 323 me :End of /LIST`,
      '<~ QUIT( .*)?',
    ]);
  await server.during(async () => {
    const { context, page } = await connected(server, 'e2e-finder-nosafelist');

    await inStatus(page, '/list');
    await finder(page).getByText(noSafelist, { exact: true }).waitFor();
    await finder(page).getByRole('button', { name: 'Fetch channels' }).waitFor();
    await finder(page).getByText('0 channels', { exact: true }).waitFor();
    await inStatus(page, '/raw PING :fence');
    const input = page.getByRole('textbox', { name: 'Message Scripted' });
    await page.waitForFunction((el) => el.value === '', await input.elementHandle());

    await inStatus(page, '/list');
    await finder(page).getByText(noSafelist, { exact: true }).waitFor();
    await finder(page).getByRole('button', { name: 'Fetch channels' }).click();
    const channels = finder(page).getByRole('listbox', { name: 'Channels' });
    await channels.getByRole('option', { name: /#rust/ }).waitFor();
    await finder(page).getByText('2 channels · updated just now', { exact: true }).waitFor();
    assert.deepEqual(await channels.getByRole('option').allInnerTexts(), [
      '#rust\n12 users\nsystems talk',
      '#c\n3 users\nold school',
    ]);
    assert.equal(await finder(page).getByText(noSafelist).count(), 0);

    await disconnectFromMenu(page, 'Scripted');
    assert.deepEqual(page.errors, []);
    await context.close();
  });
  await server.finished();
});

test('a list that stops arriving is reported as stalled and can be retried', async () => {
  const server = await session.scriptedServer(
    [
      ...opening('SAFELIST CHANTYPES=# NETWORK=Scripted'),
      // With SAFELIST the finder asks at once.
      '< LIST',
      `> :${host} 321 me Channel :Users  Name`,
      `> :${host} 322 me #first 5 :the first channel`,
      // ...and the rest never comes, until the user retries.
      '< LIST',
      `> :${host} 322 me #second 7 :the second channel`,
      `> :${host} 323 me :End of /LIST`,
      '<~ QUIT( .*)?',
    ]);
  await server.during(async () => {
    const { context, page } = await connected(server, 'e2e-finder-stalled');

    await inStatus(page, '/list');
    const channels = finder(page).getByRole('listbox', { name: 'Channels' });
    await channels.getByRole('option', { name: /#first/ }).waitFor();
    // The program reports a list without progress as stalled after its own
    // fixed limit; the finder polls until it does.
    await finder(page).getByText('Channel listing stalled after 1 channel', { exact: true }).waitFor();
    assert.equal(await finder(page).getByText('Loading channels...').count(), 0);
    await finder(page).getByRole('button', { name: 'Retry' }).click();
    await channels.getByRole('option', { name: /#second/ }).waitFor();
    await finder(page).getByText('2 channels · updated just now', { exact: true }).waitFor();
    assert.equal(await finder(page).getByText(/stalled/).count(), 0);

    await disconnectFromMenu(page, 'Scripted');
    assert.deepEqual(page.errors, []);
    await context.close();
  });
  await server.finished();
});
