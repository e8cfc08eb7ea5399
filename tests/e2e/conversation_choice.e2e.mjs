// A conversation of another server opens only once the program has listed
// that server's saved conversations. The user may choose again meanwhile (a
// second conversation, the server's status); the page must keep that later
// choice instead of opening the first one over it when the listing comes.
// The listing is held in the page's route, so that the later click always
// comes before it, as it does now and then on a busy machine. A conversation
// opened over the later choice is drawn only after its own loads: each case
// looks once the page has read the answers to every load of the first
// conversation it asked for.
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

const serverButton = (name) =>
  page
    .getByRole('navigation', { name: 'Servers' })
    .getByRole('button', { name: new RegExp(`^${escape(name)}(, new server activity)?$`) });
const input = (name) => page.getByRole('textbox', { name: `Message ${name}`, exact: true });

// How many answers to `list_buffers` the page has read and acted on: a
// timer queued when the answer's text is read runs only after every step
// that the answer set off without waiting on anything else.
const listingsRead = () => page.evaluate(() => window.listingsRead);
// How many loads of the conversation `name` (its saved lines, its draft) the
// page has asked for, and how many of their answers it has read and acted on.
const loadsOf = (name) => page.evaluate((name) => window.loads[name] ?? { asked: 0, read: 0 }, name);

before(async () => {
  const vorn = session.program('e2e-choice');
  await profileWithServer(vorn, {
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
    window.listingsRead = 0;
    window.loads = {};
    const fetch = window.fetch;
    window.fetch = function (input, init) {
      const command = String(input).match(/\/api\/command\/(load_history|load_draft)$/);
      const load = command ? (window.loads[JSON.parse(init.body).buffer] ??= { asked: 0, read: 0 }) : null;
      if (load) load.asked++;
      return fetch.call(this, input, init).then((response) => Object.assign(response, { load }));
    };
    const text = Response.prototype.text;
    Response.prototype.text = async function () {
      const body = await text.call(this);
      if (this.url.endsWith('/list_buffers')) setTimeout(() => window.listingsRead++);
      const load = this.load;
      if (load) setTimeout(() => load.read++);
      return body;
    };
  });
  page = await openPage(context, await vorn.start());
  await page.route('**/api/command/list_buffers', (route) => {
    if (listing === null || listing.route !== null) return route.continue();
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
    const read = await listingsRead();
    listing = { route: null };
    const arrived = new Promise((resolve) => (listing.arrived = resolve));
    await conversationRow(page, first).click();
    await settledNoting(arrived, 'the page to ask for the listing of Live');
    await click();
    await input(shown).waitFor();
    await listing.route.continue();
    listing = null;
    await waitUntil('the page to read the listing', async () => (await listingsRead()) > read);
    // A conversation opened by mistake is drawn once its own loads are
    // answered: any load the listing set off has been asked for by now.
    let loads;
    await waitUntil(`the page to read the answers to the loads of ${first} it asked for`, async () => {
      loads = await loadsOf(first);
      return loads.read === loads.asked;
    }, undefined, () => ` (asked ${loads?.asked}, read ${loads?.read})`);
    assert.equal(await input(first).count(), 0, `${first} was opened over the later choice`);
    assert.equal(await input(shown).count(), 1);
  });
}
