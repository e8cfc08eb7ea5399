// The setup the browser tests on the shared InspIRCd begin with: a saved
// server on it that joins the test's channels, and the program's page with
// that server connected from it.
import { connectSaved, openPage, peerEnv, profileWithServer } from './harness.mjs';

/** The shared InspIRCd's address, as its start script wrote it. */
export const irc = peerEnv('inspircd');

/**
 * Saves a server on the shared InspIRCd (on its TLS port when `tls`) that
 * joins `channels`; resolves to its id.
 */
export function profileWithInspircd(vorn, { name, nickname, channels, tls = false }) {
  return profileWithServer(vorn, {
    name,
    host: irc.INSPIRCD_HOST,
    port: Number(tls ? irc.INSPIRCD_TLS_PORT : irc.INSPIRCD_PORT),
    nickname,
    tls,
    details: { autojoin: channels },
  });
}

/** Starts the program, opens its page in `context` and connects the saved server `name`. */
export async function connectedPage(context, vorn, name) {
  const page = await openPage(context, await vorn.start());
  await connectSaved(page, name);
  return page;
}
