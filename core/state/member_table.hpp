// One channel's members as the core keeps them: in their order, with an index
// from folded nickname to the entries that carry it.
//
// A channel may hold ten thousand members, and a netsplit brings thousands of
// quits one event at a time, all under the core lock. Scanning and closing up
// a plain list on every quit would make such a netsplit quadratic, so a removed
// entry is only marked dead and the list is closed up once the dead entries
// outnumber the live ones; lookups, joins, quits and renames cost one hash
// lookup. Readers see only the live entries, in order.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/irc/casemap.hpp"
#include "core/irc/session_state.hpp"

namespace vorn {

class MemberTable {
public:
    explicit MemberTable(Casemapping mapping = kDefaultCasemapping);
    // Taken whole, in order; entries with equal nicknames are all kept.
    MemberTable(std::vector<Member> members, Casemapping mapping);

    std::size_t size() const { return m_slots.size() - m_dead; }
    bool empty() const { return size() == 0; }

    // The first live member whose nickname is equal to `nickname`.
    const Member* find(std::string_view nickname) const;
    Member* find(std::string_view nickname);
    bool contains(std::string_view nickname) const { return find(nickname) != nullptr; }

    // Calls `change(Member&)` for every live member equal to `nickname`.
    template <class Change>
    void for_each_equal(std::string_view nickname, Change change);

    // Appends at the end, whatever it is named.
    void append(Member member);

    // Removes every member equal to `nickname`.
    void remove_equal(std::string_view nickname);

    // The first member equal to `old_nickname` takes `new_nickname`, and every
    // other member equal to the new one is removed. False when nobody is equal
    // to the old nickname (then nothing changes).
    bool rename(std::string_view old_nickname, const std::string& new_nickname);

    // Compares under `mapping` from now on; the stored nicknames stay as they are.
    void rekey(Casemapping mapping);

    // The live members in order.
    std::vector<Member> to_vector() const;

private:
    // The slots of one fold in ascending order: `first` is the earliest entry.
    struct Slots {
        std::size_t first = 0;
        std::vector<std::size_t> later;
    };

    void index_slot(std::size_t slot);
    void kill(std::size_t slot);
    void rebuild_index();
    void compact_if_sparse();
    const Slots* slots_of(std::string_view nickname) const;

    Casemapping m_mapping;
    std::vector<Member> m_slots;
    std::vector<bool> m_live;
    std::size_t m_dead = 0;
    std::unordered_map<std::string, Slots> m_index;  // live slots only
};

template <class Change>
void MemberTable::for_each_equal(std::string_view nickname, Change change) {
    const Slots* slots = slots_of(nickname);
    if (slots == nullptr) {
        return;
    }
    change(m_slots[slots->first]);
    for (const std::size_t slot : slots->later) {
        change(m_slots[slot]);
    }
}

}  // namespace vorn
