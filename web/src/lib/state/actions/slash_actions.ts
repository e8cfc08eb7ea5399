// Carrying out the slash commands that send no message, and the join and
// leave actions the dialogs share with /join and /part.
import * as commands from '$lib/bridge/commands';
import { CommandError, errorText } from '$lib/bridge/shell_bridge';
import type { AppState } from '../store/app.svelte';
import type { ConnectionView } from '../store/connection.svelte';
import { placeShown } from '../store/main_view';
import { closeBufferLocally, openBuffer, selectBuffer, selectServer, showView } from './conversations';
import { disconnect } from './follow';
import { findName, includesName, isChannelName, sameName } from '../model/names';
import type { CommandRecord } from '../model/slash';
import { openWhois } from './whois_collection';

export const refusalTexts = {
  connectToJoin: 'Connect before joining a channel.',
  waitJoin: 'Wait for the current join to finish.',
  connectToNick: 'Connect before changing your nickname.',
  connectToSetname: 'Connect before changing your real name.',
  openToClear: 'Open a conversation to clear it.',
  notConnected: 'This server is not connected.',
  connectForCommands: 'Connect before sending commands to the server.',
  openChannelForTopic: 'Open a channel to see or change its topic.',
  names: 'Use /names in a channel, or followed by one channel.',
  openToLeave: 'Open a channel or conversation to leave it.',
  notJoined: 'You are not joined to this channel.',
  waitPart: 'Wait for the current leave request to finish.',
} as const;

/** What a carried-out command leaves for the end of the send. */
export interface SendOutcome {
  storageFailed: boolean;
  notice: string;
  split: boolean;
}

const refuse = (sentence: string): never => {
  throw new CommandError(sentence);
};

export function openJoin(app: AppState, id: number): void {
  app.ui.joinServerId = id;
  app.ui.joinOpen = true;
}

export function openChannels(app: AppState, id: number, query = ''): void {
  app.ui.channels = { serverId: id, query, nonce: app.ui.channels.nonce + 1 };
  showView(app, 'channels');
}

/**
 * How long a join may go unanswered before it stops holding back the next:
 * a server may answer nothing at all, and a join that never ends would
 * refuse every later one until a reconnect.
 */
export const pendingJoinLimitMs = 60_000;

/** Starts the timer that ends an unanswered join; tests replace it. */
export const joinTimer = {
  start: (run: () => void, ms: number): void => void setTimeout(run, ms),
};

/** Marks `channel` as the join awaiting the server's answer, asked from where the user is now. */
function awaitJoin(app: AppState, view: ConnectionView, channel: string): void {
  const request = ++view.joinRequests;
  view.pendingChannel = channel;
  view.pendingChannelFrom = placeShown(app, view);
  // Ends this request only: an answer, a failure or a later join may have
  // ended or replaced it meanwhile.
  joinTimer.start(() => {
    if (view.joinRequests === request) view.pendingChannel = '';
  }, pendingJoinLimitMs);
}

/**
 * The join dialog's action: the empty text on success, else the sentence. A
 * channel already joined is opened rather than asked for again, as /join does.
 */
export async function join(app: AppState, id: number, channel: string, key = ''): Promise<string> {
  const view = app.connections.get(id);
  if (!view) return refusalTexts.connectToJoin;
  const name = channel.trim();
  const joinedAs = findName(view.joined, name, view.casemapping);
  if (joinedAs !== undefined) {
    await selectBuffer(app, id, joinedAs);
    return '';
  }
  if (view.pendingChannel !== '') return refusalTexts.waitJoin;
  awaitJoin(app, view, name);
  try {
    await commands.joinChannel(id, name, key);
    view.error = '';
    return '';
  } catch (e) {
    view.pendingChannel = '';
    return errorText(e);
  }
}

/** The channel finder's action: joins, or opens a channel already joined. */
export async function joinListed(app: AppState, id: number, channel: string): Promise<string> {
  const failure = await join(app, id, channel);
  if (failure !== '') return failure;
  if (app.selectedId !== id) {
    await selectServer(app, id);
    // The join was asked from the server it brought the user to.
    const view = app.connections.get(id);
    if (view && sameName(view.pendingChannel, channel.trim(), view.casemapping)) {
      view.pendingChannelFrom = placeShown(app, view);
    }
  }
  return '';
}

/** Runs when the user confirms leaving or closing a conversation. */
export async function confirmClose(app: AppState, id: number, view: ConnectionView): Promise<void> {
  const buffer = view.closeConfirm;
  if (buffer === '' || view.pendingPart !== '') return;
  view.closeConfirm = '';
  if (view.status === 'connected' && includesName(view.joined, buffer, view.casemapping)) {
    view.pendingPart = buffer;
    view.error = '';
    try {
      await commands.partChannel(id, buffer, '');
    } catch (e) {
      if (sameName(view.pendingPart, buffer, view.casemapping)) view.pendingPart = '';
      view.error = errorText(e);
    }
    return;
  }
  closeBufferLocally(app, id, view, buffer);
}

async function joinChannels(
  app: AppState,
  id: number,
  view: ConnectionView,
  channels: { channel: string; key: string }[],
  outcome: SendOutcome,
): Promise<void> {
  if (view.status !== 'connected') refuse(refusalTexts.connectToJoin);
  if (view.pendingChannel !== '') refuse(refusalTexts.waitJoin);
  // A channel already joined is opened instead of asked for again: the
  // server would not answer a second join, and the pending join would stay.
  const wanted = channels.filter((c) => !includesName(view.joined, c.channel, view.casemapping));
  if (wanted.length === 0) {
    const joinedAs = findName(view.joined, channels[0].channel, view.casemapping)!;
    await openBuffer(app, id, view, joinedAs, true);
    return;
  }
  awaitJoin(app, view, wanted[0].channel);
  for (let i = 0; i < wanted.length; i++) {
    try {
      await commands.joinChannel(id, wanted[i].channel, wanted[i].key);
    } catch (e) {
      if (i === 0) {
        view.pendingChannel = '';
        throw e;
      }
      outcome.notice = `${wanted[i].channel}: ${errorText(e)}`;
      return;
    }
  }
}

async function part(
  app: AppState,
  id: number,
  view: ConnectionView,
  buffer: string,
  reason: string,
): Promise<void> {
  if (buffer === '') refuse(refusalTexts.openToLeave);
  if (!isChannelName(buffer)) {
    closeBufferLocally(app, id, view, buffer);
    return;
  }
  if (view.status !== 'connected' || !includesName(view.joined, buffer, view.casemapping)) {
    refuse(refusalTexts.notJoined);
  }
  if (view.pendingPart !== '') refuse(refusalTexts.waitPart);
  view.pendingPart = buffer;
  try {
    await commands.partChannel(id, buffer, reason);
  } catch (e) {
    if (sameName(view.pendingPart, buffer, view.casemapping)) view.pendingPart = '';
    throw e;
  }
}

async function ignore(app: AppState, id: number, nick: string, channel: string): Promise<void> {
  const scope = channel !== '' ? channel : app.serverName(id);
  if (nick !== '') {
    await commands.addIgnore(id, nick, channel);
    app.info = { title: 'Ignored', description: `${nick} in ${scope}` };
    return;
  }
  const entries = await commands.listIgnores(id);
  app.info =
    entries.length === 0
      ? { title: 'Nothing ignored', description: '' }
      : {
          title: 'Ignored',
          description: entries
            .map((e) => (e.channel !== '' ? `${e.channel} ${e.nick}` : e.nick))
            .join('\n'),
        };
}

/**
 * Carries out a record that sends no message. Refusals and failures are
 * thrown as the sentence to show.
 */
export async function carryOutCommand(
  app: AppState,
  id: number,
  view: ConnectionView,
  buffer: string,
  record: Exclude<CommandRecord, { type: 'message' | 'query' | 'ame' | 'error' }>,
  outcome: SendOutcome,
): Promise<void> {
  const connected = view.status === 'connected';
  const needConnected = () => {
    if (!connected) refuse(refusalTexts.connectForCommands);
  };
  switch (record.type) {
    case 'join':
      return joinChannels(app, id, view, record.channels, outcome);
    case 'nick':
      if (!connected) refuse(refusalTexts.connectToNick);
      await commands.changeNickname(id, record.nickname);
      return;
    case 'setname':
      if (!connected) refuse(refusalTexts.connectToSetname);
      await commands.setRealname(id, record.realname);
      return;
    case 'clear':
      if (buffer === '') refuse(refusalTexts.openToClear);
      app.ui.clearBuffer = { serverId: id, buffer };
      return;
    case 'list':
      openChannels(app, id, record.query);
      return;
    case 'quit':
      if (!view.started) refuse(refusalTexts.notConnected);
      await disconnect(app, id, record.reason);
      return;
    case 'ignore':
      return ignore(app, id, record.nick, record.channel);
    case 'unignore': {
      await commands.removeIgnore(id, record.nick, record.channel);
      const scope = record.channel !== '' ? record.channel : app.serverName(id);
      app.info = { title: 'Unignored', description: `${record.nick} in ${scope}` };
      return;
    }
    case 'whois':
      needConnected();
      void openWhois(app, id, record.nickname);
      return;
    case 'topic':
      needConnected();
      if (!isChannelName(buffer)) refuse(refusalTexts.openChannelForTopic);
      await commands.setTopic(id, buffer, record.text);
      return;
    case 'names': {
      needConnected();
      const channel = record.channel !== '' ? record.channel : isChannelName(buffer) ? buffer : '';
      if (channel === '') refuse(refusalTexts.names);
      await commands.sendRaw(id, `NAMES ${channel}`);
      return;
    }
    case 'ctcp':
      needConnected();
      await commands.sendCtcp(id, record.target, record.command, record.params);
      return;
    case 'notice':
      needConnected();
      await commands.sendNotice(id, record.target, record.text);
      return;
    case 'raw':
      needConnected();
      await commands.sendRaw(id, record.line);
      return;
    case 'part':
      return part(app, id, view, buffer, record.reason);
  }
}
