// How many members one server's view may hold: in one channel and in all its
// channels together. The same bounds as the native core's, which applies a
// join only within them; applying the same rule to the same events keeps the
// view's members those of the core's state.

/** A channel's members grow through joins only up to this many. */
export const channelMemberLimit = 100000;

/** Members held across all the channels of one server. */
export const serverMemberLimit = 250000;
