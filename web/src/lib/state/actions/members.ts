// The member menu's texts and masks: what an operator's bans, mutes and
// server-operator commands put on the wire for one member.
import * as commands from '$lib/bridge/commands';
import { errorText } from '$lib/bridge/shell_bridge';
import type { IgnoreEntry, Member, MuteMode } from '$lib/bridge/types';
import type { AppState } from '../store/app.svelte';
import type { Prompt } from '../model/records';
import { sameName } from '../model/names';

export function banMask(member: Pick<Member, 'nickname' | 'host'>): string {
  return member.host !== '' ? `*!*@${member.host}` : `${member.nickname}!*@*`;
}

export function muteMask(mute: MuteMode, member: Pick<Member, 'nickname' | 'host'>): string {
  return `${mute.mask}${banMask(member)}`;
}

const prefixModeNames: Record<string, string> = {
  q: 'owner',
  a: 'admin',
  o: 'op',
  h: 'halfop',
  v: 'voice',
};

export function prefixModeName(mode: string): string {
  return prefixModeNames[mode] ?? `mode ${mode}`;
}

export const ctcpRequests: readonly { command: string; label: string }[] = [
  { command: 'VERSION', label: 'Version' },
  { command: 'PING', label: 'Ping' },
  { command: 'TIME', label: 'Time' },
  { command: 'CLIENTINFO', label: 'Client info' },
  { command: 'USERINFO', label: 'User info' },
  { command: 'SOURCE', label: 'Source' },
];

export interface OperCommand {
  label: string;
  line: string;
}

/** The server-operator commands for a member, each as the line the prompt starts with. */
export function operCommands(
  member: Pick<Member, 'nickname' | 'host'>,
  channel: string,
  serverVersion: string,
): OperCommand[] {
  const nick = member.nickname;
  const host = member.host !== '' ? member.host : '*';
  const hostmask = `*@${host}`;
  const version = serverVersion.toLowerCase();
  const inspircd = version.includes('inspircd');
  const dayForm = inspircd || version.includes('unreal');
  return [
    { label: 'Kill', line: `KILL ${nick} :` },
    { label: 'K-line', line: dayForm ? `KLINE ${hostmask} 1d :` : `KLINE 1440 ${hostmask} :` },
    { label: 'G-line', line: `GLINE ${hostmask} 1d :` },
    { label: 'Z-line', line: `ZLINE ${host} 1d :` },
    { label: 'D-line', line: `DLINE 1440 ${host} :` },
    { label: 'Shun', line: `SHUN ${inspircd ? `*!*@${host}` : nick} 1d :` },
    { label: 'Force join', line: `SAJOIN ${nick} ${channel}` },
    { label: 'Force part', line: `SAPART ${nick} ${channel}` },
    { label: 'Force nick', line: `SANICK ${nick} ` },
    { label: 'Force mode', line: `SAMODE ${channel} +o ${nick}` },
    { label: 'Change host', line: `CHGHOST ${nick} ` },
    { label: 'Change ident', line: `CHGIDENT ${nick} ` },
    { label: 'Change real name', line: `CHGNAME ${nick} :` },
  ];
}

/** Whether a whole-server ignore entry holds the nickname; single-channel ones do not count. */
export function isIgnored(entries: readonly IgnoreEntry[], nick: string, casemapping: string): boolean {
  return entries.some((e) => e.channel === '' && sameName(e.nick, nick, casemapping));
}

/** The kick prompt; its action kicks with the trimmed reason. */
export function kickPrompt(id: number, channel: string, nick: string): Prompt {
  return {
    title: `Kick ${nick}`,
    description: `From ${channel}.`,
    value: '',
    placeholder: 'Reason (optional)',
    confirmLabel: 'Kick',
    submit: async (text) => {
      await commands.kickMember(id, channel, nick, text.trim());
    },
  };
}

/** The kick-and-ban prompt; no kick goes out when the ban fails. */
export function kickBanPrompt(id: number, channel: string, member: Member): Prompt {
  const mask = banMask(member);
  return {
    title: `Kick and ban ${member.nickname}`,
    description: `Bans ${mask} on ${channel}, then kicks.`,
    value: '',
    placeholder: 'Reason (optional)',
    confirmLabel: 'Kick and ban',
    submit: async (text) => {
      await commands.setMode(id, channel, `+b ${mask}`);
      await commands.kickMember(id, channel, member.nickname, text.trim());
    },
  };
}

export function operPrompt(id: number, nick: string, command: OperCommand): Prompt {
  return {
    title: `${command.label} ${nick}`,
    description: 'Sent to the server as written; finish or adjust the command first.',
    value: command.line,
    placeholder: '',
    confirmLabel: 'Send',
    submit: async (line) => {
      await commands.sendRaw(id, line);
    },
  };
}

/** Runs one of the menu's direct calls; a failure becomes the server's error. */
export async function menuCall(app: AppState, id: number, call: () => Promise<unknown>): Promise<void> {
  try {
    await call();
  } catch (e) {
    const view = app.connections.get(id);
    if (view) view.error = errorText(e);
  }
}

/** Whether the menu's member is ignored on the whole server; a failed listing counts as none. */
export async function loadIgnored(id: number, nick: string, casemapping: string): Promise<boolean> {
  try {
    return isIgnored(await commands.listIgnores(id), nick, casemapping);
  } catch {
    return false;
  }
}

/** The member menu's mode change on the channel, such as `+o nick`. */
export function setMemberMode(app: AppState, id: number, channel: string, change: string): Promise<void> {
  return menuCall(app, id, () => commands.setMode(id, channel, change));
}

export function sendMemberCtcp(app: AppState, id: number, nick: string, command: string): Promise<void> {
  return menuCall(app, id, () => commands.sendCtcp(id, nick, command, ''));
}

export function setIgnored(app: AppState, id: number, nick: string, ignore: boolean): Promise<void> {
  return menuCall(app, id, () =>
    ignore ? commands.addIgnore(id, nick, '') : commands.removeIgnore(id, nick, ''),
  );
}
