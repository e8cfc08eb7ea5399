// Steps of the scripted server that several end-to-end cases play alike.

/**
 * The server's side of a registration as `me` that offers server-time
 * alone, up to the end of the MOTD, with channels of the kind "#".
 */
export function serverTimeRegistration(host) {
  return [
    '< CAP LS 302',
    '< NICK me',
    '< USER me 0 * :me',
    `> :${host} CAP * LS :server-time`,
    '< CAP REQ :server-time',
    `> :${host} CAP me ACK :server-time`,
    '< CAP END',
    `> :${host} 001 me :Welcome to the scripted network me`,
    `> :${host} 005 me CHANTYPES=# :are supported by this server`,
    `> :${host} 376 me :End of /MOTD command.`,
  ];
}

/** The server's side of a join of `channel` that `me` asked for, with bob in it, up to its modes. */
export function askedJoin(host, channel) {
  return [
    `<~ JOIN :?${channel}`,
    `> :me!me@${host} JOIN ${channel}`,
    `> :${host} 353 me = ${channel} :me bob`,
    `> :${host} 366 me ${channel} :End of /NAMES list.`,
    `<~ WHO ${channel}.*`,
    `> :${host} 315 me ${channel} :End of /WHO list.`,
    `< MODE ${channel}`,
    `> :${host} 324 me ${channel} +nt`,
  ];
}
