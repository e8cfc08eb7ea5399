// A joined channel as the view keeps it: a copy of the snapshot's channel
// record whose members then change event by event.
//
// The members are plain records, not deep state: a hundred thousand proxies
// would cost the page its memory and every change a long walk. One revision
// counter stands for them all instead. Every read of the list depends on it
// and every change raises it, so readers redraw once per change, and a
// changed member is a new record, so a row that shows it sees the change.
import type { ChannelMode, ChannelState } from '$lib/bridge/types';
import { MemberList, type Fold, type MemberTally } from '../model/member_list';

export class Room {
  readonly name: string;
  topic = $state('');
  modes = $state<ChannelMode[]>([]);
  readonly members: MemberList;
  #revision = $state(0);

  constructor(record: ChannelState, fold: Fold, tally: MemberTally) {
    this.name = record.name;
    this.topic = record.topic;
    this.modes = record.modes.map((m) => ({ ...m }));
    this.members = new MemberList(fold, tally, {
      read: () => void this.#revision,
      changed: () => void this.#revision++,
    });
    this.members.replace(record.members);
  }

  /** A copy of the room in the snapshot's form, members in the room's order. */
  record(): ChannelState {
    return {
      name: this.name,
      topic: this.topic,
      members: this.members.list(),
      modes: this.modes.map((m) => ({ ...m })),
    };
  }
}
