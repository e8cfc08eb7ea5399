import { describe, expect, it } from 'vitest';
import { savedServer } from '$lib/test_support/fixtures';
import {
  cleanupNotice,
  liveServerOrder,
  serverMenuEntries,
  sortConversations,
  type ServerGroupFlags,
} from './sidebar';

describe('liveServerOrder', () => {
  it('puts each bouncer directly before its networks and drops orphaned networks', () => {
    const servers = [
      savedServer(5, { parentId: 1 }),
      savedServer(1),
      savedServer(2),
      savedServer(9, { parentId: 77 }),
      savedServer(3, { parentId: 1 }),
    ];
    expect(liveServerOrder(servers).map((s) => s.id)).toEqual([1, 5, 3, 2]);
  });
});

describe('sortConversations', () => {
  it.each([
    [['#b', 'alice', '#A', 'Bob'], ['#A', '#b', 'alice', 'Bob']],
    [['zed', '&local'], ['&local', 'zed']],
    [['fred', 'Émile', 'dave'], ['dave', 'Émile', 'fred']],
  ])('%j → %j', (input, expected) => expect(sortConversations(input)).toEqual(expected));
});

describe('cleanupNotice', () => {
  it.each([
    [1, 'Saved credentials of 1 removed server are still in the system credential store.'],
    [2, 'Saved credentials of 2 removed servers are still in the system credential store.'],
  ])('%i', (n, text) => expect(cleanupNotice(n)).toBe(text));
});

const flags = (over: Partial<ServerGroupFlags>): ServerGroupFlags => ({
  connected: false,
  connecting: false,
  reconnecting: false,
  started: false,
  archived: false,
  network: false,
  connectWithBouncer: false,
  bouncer: false,
  networkEditable: false,
  ...over,
});

describe('serverMenuEntries', () => {
  it.each<[string, Partial<ServerGroupFlags>, string[]]>([
    ['disconnected server', {}, ['Connect…', 'Edit server…']],
    [
      'connected bouncer',
      { connected: true, started: true, bouncer: true },
      ['Join channel…', 'Disconnect', 'Edit server…', 'Add network…'],
    ],
    [
      'reconnecting',
      { connecting: true, reconnecting: true, started: true },
      ['Cancel reconnecting', 'Edit server…'],
    ],
    ['started and connecting', { connecting: true, started: true }, ['Disconnect', 'Edit server…']],
    [
      'editable network connected by the bouncer',
      { network: true, networkEditable: true, connectWithBouncer: true },
      ['Connect', 'Edit network…', 'Delete network…', 'Stop connecting this network'],
    ],
    [
      'network without known settings',
      { network: true, connected: true, started: true },
      ['Join channel…', 'Disconnect', 'Connect this network with the bouncer'],
    ],
    ['removed server', { archived: true, network: true }, ['Delete history…']],
  ])('%s', (_, over, labels) => {
    expect(serverMenuEntries(flags(over)).map((e) => e.label)).toEqual(labels);
  });
});
