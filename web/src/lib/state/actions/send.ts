// The input bar's submit: parse the text, carry out the command or deliver
// the message, and empty the input only when nothing failed and the user has
// not changed it meanwhile.
import * as commands from '$lib/bridge/commands';
import { CommandError, errorText } from '$lib/bridge/shell_bridge';
import type { SentMessage, TypingState } from '$lib/bridge/types';
import type { AppState } from '../store/app.svelte';
import type { ConnectionView } from '../store/connection.svelte';
import { openBuffer, unhideBuffer } from './conversations';
import { queueDraftSave } from './drafts';
import { clock } from '../apply/events';
import { canSendTo, foldName, isChannelName, isNickname } from '../model/names';
import { parseInput } from '../model/slash';
import { carryOutCommand, type SendOutcome } from './slash_actions';

export const sendTexts = {
  channelNeedsMessage: 'Enter a message for the channel.',
  invalidNick: 'Enter one valid nickname.',
  notLoaded: 'Could not open this conversation yet. Try again.',
  emptyMessage: 'Enter a message.',
  noConversation: 'Open a channel or conversation to send messages.',
  cannotSend: 'Connect and join the channel before sending.',
  ameNeedsChannel: 'Join a channel before using /ame.',
  notSaved: 'Message sent, but it could not be saved locally. Do not resend it.',
} as const;

export type SplitRequest = NonNullable<AppState['ui']['splitConfirm']>;

/** The non-blank lines of a text cut at CR LF, CR or LF. */
export function splitLines(text: string): string[] {
  return text.split(/\r\n|\r|\n/).filter((line) => line.trim() !== '');
}

interface Sending {
  app: AppState;
  id: number;
  view: ConnectionView;
  /** The open conversation when the text was submitted; empty in the status buffer. */
  buffer: string;
  /** The input text as submitted. */
  input: string;
  confirmedSplit: boolean;
  outcome: SendOutcome;
}

const refuse = (sentence: string): never => {
  throw new CommandError(sentence);
};

function addOwnLine(s: Sending, target: string, text: string, reply: SentMessage): void {
  const [storedId, storageFailed, sender, echoed] = reply;
  if (storageFailed) s.outcome.storageFailed = true;
  if (echoed) return;
  s.view.addLine(
    { id: storedId, sender, target, text, at: clock.now(), sent: true },
    s.app.clearedThroughId,
  );
}

/** Replaces the draft of the submitting conversation if it still holds the input. */
function replaceDraftIfUnchanged(s: Sending, text: string): void {
  const { app, id, view, buffer, input } = s;
  if (buffer === '') {
    if (app.commandDrafts[id] === input) app.commandDrafts[id] = text;
    return;
  }
  const key = foldName(buffer, view.casemapping);
  if (view.drafts[key] !== input) return;
  view.drafts[key] = text;
  queueDraftSave(app, id, buffer, text, view);
}

async function openPrivateTarget(s: Sending, target: string): Promise<string> {
  const { app, id, view } = s;
  if (!isNickname(target)) refuse(sendTexts.invalidNick);
  const name = view.conversations.find(target) ?? target;
  unhideBuffer(id, view, name);
  view.conversations.append(name);
  await openBuffer(app, id, view, name, true);
  if (!view.loaded[foldName(name, view.casemapping)]) refuse(sendTexts.notLoaded);
  return name;
}

async function deliver(s: Sending, target: string, message: string, query: boolean): Promise<void> {
  const { id, view } = s;
  const lines = splitLines(message);
  if (query) {
    if (isChannelName(target)) {
      if (lines.length === 0) refuse(sendTexts.channelNeedsMessage);
    } else {
      target = await openPrivateTarget(s, target);
    }
  }
  if (lines.length === 0) {
    if (query) return;
    refuse(sendTexts.emptyMessage);
  }
  if (target === '') refuse(sendTexts.noConversation);
  if (!canSendTo(view.status, target, view.joined, view.casemapping)) refuse(sendTexts.cannotSend);

  if (lines.length > 1 && !s.confirmedSplit) {
    const reply = await commands.sendMultiline(id, target, lines);
    if (reply === null) {
      s.app.ui.splitConfirm = { count: lines.length, serverId: id, buffer: s.buffer, text: s.input };
      s.outcome.split = true;
      return;
    }
    addOwnLine(s, target, lines.join('\n'), reply);
    return;
  }
  for (let i = 0; i < lines.length; i++) {
    let reply: SentMessage;
    try {
      reply = await commands.sendMessage(id, target, lines[i]);
    } catch (e) {
      // Only the lines that did not go out stay to be sent again.
      if (i > 0 && s.buffer !== '') replaceDraftIfUnchanged(s, lines.slice(i).join('\n'));
      throw e;
    }
    addOwnLine(s, target, lines[i], reply);
  }
}

async function sendToAllChannels(s: Sending, text: string): Promise<void> {
  const { id, view } = s;
  if (view.status !== 'connected' || view.joined.length === 0) refuse(sendTexts.ameNeedsChannel);
  const channels = [...view.joined].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  const failed: string[] = [];
  let lastFailure: unknown = null;
  for (const channel of channels) {
    try {
      addOwnLine(s, channel, text, await commands.sendMessage(id, channel, text));
    } catch (e) {
      failed.push(channel);
      lastFailure = e;
    }
  }
  if (failed.length === channels.length) throw lastFailure;
  if (failed.length > 0) s.outcome.notice = `Not sent to ${failed.join(', ')}.`;
}

export async function send(app: AppState, confirmedSplit = false): Promise<void> {
  const id = app.selectedId;
  if (id === null || app.isArchived) return;
  const view = app.connections.get(id);
  if (!view || view.sending) return;
  const buffer = app.activeBuffer;
  const input = app.messageInput;

  view.error = '';
  const partner = buffer !== '' && !isChannelName(buffer) ? buffer : '';
  const record = parseInput(input, partner);
  if (record.type === 'error') {
    view.error = record.message;
    return;
  }

  const s: Sending = {
    app,
    id,
    view,
    buffer,
    input,
    confirmedSplit,
    outcome: { storageFailed: false, notice: '', split: false },
  };
  view.sending = true;
  try {
    if (record.type === 'message') await deliver(s, buffer, record.text, false);
    else if (record.type === 'query') await deliver(s, record.target, record.text, true);
    else if (record.type === 'ame') await sendToAllChannels(s, record.text);
    else await carryOutCommand(app, id, view, buffer, record, s.outcome);
  } catch (e) {
    view.error = errorText(e);
    return;
  } finally {
    view.sending = false;
  }
  if (s.outcome.split) return;
  replaceDraftIfUnchanged(s, '');
  if (s.outcome.storageFailed) view.error = sendTexts.notSaved;
  if (s.outcome.notice !== '') view.error = s.outcome.notice;
}

/** Sends a text line by line once the user agreed, if it is still the same text. */
export async function confirmSplit(app: AppState, request: SplitRequest): Promise<void> {
  if (app.selectedId !== request.serverId) return;
  if (app.activeBuffer !== request.buffer || app.messageInput !== request.text) return;
  await send(app, true);
}

/** Tells the conversation whether the user is typing; a refusal changes nothing. */
export function sendTyping(id: number, target: string, state: TypingState): void {
  commands.setTyping(id, target, state).catch(() => {});
}
