// The member menu's texts and masks: what an operator's bans, mutes and
// server-operator commands put on the wire for one member.
import type { IgnoreEntry, Member, MuteMode } from '$lib/bridge/types';
import { sameName } from './names';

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
