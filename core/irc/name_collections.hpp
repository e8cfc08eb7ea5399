// The collection operations that recur wherever IRC names are kept: drop every
// entry equal to a name, keep the first of several equal entries, and rebuild
// hash tables keyed by folded names when the server announces another
// casemapping.
//
// Every operation takes the casemapping to compare under and folds both sides;
// lists keep the order of the entries that stay. Only hash tables hold folded
// names (as keys); lists always hold names as they were received.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/irc/casemap.hpp"
#include "core/irc/session_state.hpp"

namespace vorn {

// Folded name -> the name as received (its display name).
using NameTable = std::unordered_map<std::string, std::string>;

// Folded name -> some value.
template <class Value>
using KeyedTable = std::unordered_map<std::string, Value>;

// Folded channel name -> the name table of that channel's members.
using NestedNameTable = std::unordered_map<std::string, NameTable>;

// Folded nickname -> the away state last recorded for it.
using AwayTable = std::unordered_map<std::string, bool>;

using FoldedSet = std::unordered_set<std::string>;

// True when the two names are not equal under the mapping; as a keep-predicate
// it drops the entries equal to a target.
bool differs_folded(std::string_view name, std::string_view target, Casemapping mapping);

// Drop every entry equal to `name`.
void remove_equal_name(std::vector<std::string>& names, std::string_view name, Casemapping mapping);
// Drop every entry that folds to `folded` (a target already folded).
void remove_folded_name(std::vector<std::string>& names, std::string_view folded,
                        Casemapping mapping);

void remove_equal_member(std::vector<Member>& members, std::string_view nickname,
                         Casemapping mapping);
void remove_folded_member(std::vector<Member>& members, std::string_view folded,
                          Casemapping mapping);
void remove_equal_channel(std::vector<ChannelState>& channels, std::string_view name,
                          Casemapping mapping);

// Keeps the first member of each folded nickname. `seen` ends up mapping every
// fold that occurred to the nickname of its last occurrence.
void dedupe_folded(std::vector<Member>& members, NameTable& seen, Casemapping mapping);

// Keeps an update when its nickname is recorded and it brings no away value or
// a different one, or when its nickname is not recorded and it brings one.
void filter_away_updates(std::vector<MemberUpdate>& updates, const AwayTable& away,
                         Casemapping mapping);

// Rebuilding under a new casemapping. A key the name table does not hold is its
// own display name. Entries that now fold alike collapse into one.
FoldedSet collect_folded_names(const FoldedSet& folded, const NameTable& names,
                               Casemapping mapping);
NameTable rekey_channel_map(const NameTable& names, Casemapping mapping);
NestedNameTable rekey_channel_members(const NestedNameTable& members,
                                      const NameTable& channel_names, Casemapping mapping);

// The display name of a folded key: the name table's name, else the key.
const std::string& display_name(const NameTable& names, const std::string& key);

template <class Value>
KeyedTable<Value> rekey_member_map(const KeyedTable<Value>& table, const NameTable& names,
                                   Casemapping mapping) {
    KeyedTable<Value> rekeyed;
    rekeyed.reserve(table.size());
    for (const auto& [key, value] : table) {
        rekeyed.insert_or_assign(casefold(display_name(names, key), mapping), value);
    }
    return rekeyed;
}

}  // namespace vorn
