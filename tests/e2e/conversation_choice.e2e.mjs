// A conversation of another server opens only once the program has listed
// that server's saved conversations. The user may choose again meanwhile (a
// second conversation, the server's status); the page must keep that later
// choice instead of opening the first one over it when the listing comes.
// The listing is held in the page's route, so that the later click always
// comes before it, as it does now and then on a busy machine. A conversation
// opened over the later choice is drawn only after its own loads: each case
// looks once the page has read the answers to the listing and to every load
// of the first conversation it asked for.
import { before, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  connectSaved,
  conversationRow,
  escape,
  openPage,
  peerEnv,
  profileWithServer,
  seedProfile,
  serverDetails,
  settledNoting,
  testSession,
  uniqueName,
  waitUntil,
} from './support/harness.mjs';

const irc = peerEnv('inspircd');
const first = `#${uniqueName('first')}`;
const second = `#${uniqueName('second')}`;
const session = testSession();
let page;
let listing = null;
let live;

const serverButton = (name) =>
  page
    .getByRole('navigation', { name: 'Servers' })
    .getByRole('button', { name: new RegExp(`^${escape(name)}(, new server activity)?$`) });
const input = (name) => page.getByRole('textbox', { name: `Message ${name}`, exact: true });

// How many requests of a kind the page has made, and how many of their
// answers it has read and acted on: a timer queued when an answer's text is
// read runs only after every step that the answer set off without waiting
// on anything else. The kinds: `listing ID`, the listing of a server's
// conversations; `loads NAME`, the loads of a conversation (its saved
// lines, its draft).
const requests = (kind) => page.evaluate((kind) => window.requests[kind] ?? { asked: 0, read: 0 }, kind);

/** Waits until the page has read the answer to every request of `kind` it made. */
async function allRead(kind, what) {
  let seen;
  await waitUntil(what, async () => {
    seen = await requests(kind);
    return seen.read === seen.asked;
  }, undefined, () => ` (asked ${seen?.asked}, read ${seen?.read})`);
}

before(async () => {
  const vorn = session.program('e2e-choice');
  live = await profileWithServer(vorn, {
    name: 'Live',
    host: irc.INSPIRCD_HOST,
    port: Number(irc.INSPIRCD_PORT),
    nickname: uniqueName('vorn'),
    details: { autojoin: [first, second] },
  });
  seedProfile(vorn.profile, [
    ['INSERT INTO servers (name, host, port, nickname, tls, autoconnect, details) VALUES (?, ?, ?, ?, 0, 0, ?)',
      'Quiet', '127.0.0.1', 9, 'me', serverDetails()],
  ]);
  const context = await (await session.launch()).newContext();
  await context.addInitScript(() => {
    window.requests = {};
    const fetch = window.fetch;
    window.fetch = function (input, init) {
      const command = String(input).match(/\/api\/command\/(list_buffers|load_history|load_draft)$/)?.[1];
      let counted = null;
      if (command) {
        const args = JSON.parse(init.body);
        counted = window.requests[command === 'list_buffers' ? `listing ${args.id}` : `loads ${args.buffer}`] ??=
          { asked: 0, read: 0 };
        counted.asked++;
      }
      return fetch.call(this, input, init).then((response) => Object.assign(response, { counted }));
    };
    const text = Response.prototype.text;
    Response.prototype.text = async function () {
      const body = await text.call(this);
      const counted = this.counted;
      if (counted) setTimeout(() => counted.read++);
      return body;
    };
  });
  page = await openPage(context, await vorn.start());
  // Only Live's listing is held: the one of the server chosen before may
  // still be on its way.
  await page.route('**/api/command/list_buffers', (route) => {
    if (listing === null || listing.route !== null || JSON.parse(route.request().postData()).id !== live) {
      return route.continue();
    }
    listing.route = route;
    listing.arrived();
  });
  await connectSaved(page, 'Live');
  await conversationRow(page, first).waitFor();
  await conversationRow(page, second).waitFor();
});

for (const [later, click, shown] of [
  ['another conversation of that server', () => conversationRow(page, second).click(), second],
  ["that server's status", () => serverButton('Live').click(), 'Live'],
]) {
  test(`a click on ${later} while the server's conversations are listed stays`, async () => {
    await serverButton('Quiet').click();
    await input('Quiet').waitFor();
    listing = { route: null };
    const arrived = new Promise((resolve) => (listing.arrived = resolve));
    await conversationRow(page, first).click();
    await settledNoting(arrived, 'the page to ask for the listing of Live');
    await click();
    await input(shown).waitFor();
    await listing.route.continue();
    listing = null;
    await allRead(`listing ${live}`, 'the page to read the listing of Live');
    // A conversation opened by mistake is drawn once its own loads are
    // answered: any load the listing set off has been asked for by now.
    await allRead(`loads ${first}`, `the page to read the answers to the loads of ${first} it asked for`);
    assert.equal(await input(first).count(), 0, `${first} was opened over the later choice`);
    assert.equal(await input(shown).count(), 1);
  });
}
