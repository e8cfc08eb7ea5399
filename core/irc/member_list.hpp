// One channel's members as the session gathers them from NAMES replies and
// keeps them in step with member events.
//
// Channels of tens of thousands of members and netsplits of thousands of
// quits must not cost the product of the two, so every list keeps an index
// from folded nickname to its entries: a join, quit, rename or mode change
// costs one lookup per channel, not a walk over the members.
#pragma once

#include <boost/container/small_vector.hpp>
#include <boost/unordered/unordered_flat_map.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/irc/casemap.hpp"
#include "core/irc/session_state.hpp"

namespace vorn {

// The members of one channel in arrival order. A list may hold several
// entries of one nickname (a server may repeat a name across NAMES lines);
// every change by nickname reaches all of them.
//
// The index is kept under the casemapping the list was made with; a call
// under another casemapping re-indexes first, so results always follow the
// fold the caller names.
class MemberList {
public:
    explicit MemberList(Casemapping casemapping = kDefaultCasemapping)
        : m_casemapping(casemapping) {}

    std::size_t size() const { return m_slots.size() - m_removed; }
    bool empty() const { return size() == 0; }

    // Appends without looking for an equal nickname.
    void push_back(Member member);

    // Whether a member's nickname folds equal to `nickname` under `mapping`.
    bool contains(std::string_view nickname, Casemapping mapping) const;

    // The members in arrival order.
    std::vector<Member> members() const;

    // Appends a copy unless an equal nickname is listed; true when added.
    bool add_if_absent(const Member& member, Casemapping mapping);

    // Every entry with an equal nickname is removed / renamed / updated.
    void remove(std::string_view nickname, Casemapping mapping);
    void rename(std::string_view nickname, const std::string& new_nickname, Casemapping mapping);
    void update(const MemberUpdate& update, Casemapping mapping);

    // The first entry with an equal nickname loses every `mode` it holds
    // and, when `granted`, gets it back once at the end.
    void set_status_mode(std::string_view nickname, char32_t mode, bool granted,
                         Casemapping mapping);

private:
    // Slots of live entries, ascending, so the first is the earliest.
    using Slots = boost::container::small_vector<std::size_t, 1>;

    void index_under(Casemapping mapping);
    void reindex();
    void compact_if_sparse();
    const Slots* slots_of(std::string_view nickname) const;

    std::vector<std::optional<Member>> m_slots;  // removed entries leave a hole
    std::size_t m_removed = 0;
    Casemapping m_casemapping;
    boost::unordered_flat_map<std::string, Slots> m_index;  // folded nickname -> slots
};

}  // namespace vorn
