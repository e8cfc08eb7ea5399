// Removal, de-duplication and re-keying of name collections under a
// casemapping.
//
// A fold is idempotent, so comparing an entry against an already folded target
// with names_equal gives the same answer as folding the entry first, without
// building a copy per entry.
#include "core/irc/name_collections.hpp"

#include <algorithm>

namespace vorn {

namespace {

// The shared loop of the remove functions below; `name_of` picks the field to compare and returns
// a reference, so no name is copied. `target` must not view a string inside `entries`:
// std::erase_if moves later entries over dropped ones while it is still comparing.
template <class Entry, class NameOf>
void remove_equal(std::vector<Entry>& entries, std::string_view target, Casemapping mapping,
                  NameOf name_of) {
    std::erase_if(entries,
                  [&](const Entry& entry) { return names_equal(name_of(entry), target, mapping); });
}

const std::string& name_of_text(const std::string& name) {
    return name;
}
const std::string& name_of_member(const Member& member) {
    return member.nickname;
}
const std::string& name_of_channel(const ChannelState& channel) {
    return channel.name;
}

}  // namespace

bool differs_folded(std::string_view name, std::string_view target, Casemapping mapping) {
    return !names_equal(name, target, mapping);
}

void remove_equal_name(std::vector<std::string>& names, std::string_view name,
                       Casemapping mapping) {
    remove_equal(names, name, mapping, name_of_text);
}

void remove_folded_name(std::vector<std::string>& names, std::string_view folded,
                        Casemapping mapping) {
    remove_equal(names, folded, mapping, name_of_text);
}

void remove_equal_member(std::vector<Member>& members, std::string_view nickname,
                         Casemapping mapping) {
    remove_equal(members, nickname, mapping, name_of_member);
}

void remove_folded_member(std::vector<Member>& members, std::string_view folded,
                          Casemapping mapping) {
    remove_equal(members, folded, mapping, name_of_member);
}

void remove_equal_channel(std::vector<ChannelState>& channels, std::string_view name,
                          Casemapping mapping) {
    remove_equal(channels, name, mapping, name_of_channel);
}

// insert_or_assign reports false when the fold was already a key, and that result decides the
// drop. Keys already in `seen` on entry count as well, so a table carried over from another list
// also drops the first member with such a name.
void dedupe_folded(std::vector<Member>& members, NameTable& seen, Casemapping mapping) {
    std::erase_if(members, [&](const Member& member) {
        // A repeated fold records this later spelling and drops the member.
        return !seen.insert_or_assign(casefold(member.nickname, mapping), member.nickname).second;
    });
}

void filter_away_updates(std::vector<MemberUpdate>& updates, const AwayTable& away,
                         Casemapping mapping) {
    std::erase_if(updates, [&](const MemberUpdate& update) {
        const auto recorded = away.find(casefold(update.nickname, mapping));
        // With bob recorded as away, an update for Bob with away=true is dropped, while one with
        // away=false or without a value stays. Without a record, only an update that brings a
        // value stays.
        if (recorded == away.end()) {
            return !update.away.has_value();
        }
        return update.away.has_value() && *update.away == recorded->second;
    });
}

// The result refers into `names` or is `key` itself, so both must outlive its use; a temporary key
// would leave it dangling.
const std::string& display_name(const NameTable& names, const std::string& key) {
    const auto found = names.find(key);
    return found == names.end() ? key : found->second;
}

FoldedSet collect_folded_names(const FoldedSet& folded, const NameTable& names,
                               Casemapping mapping) {
    FoldedSet collected;
    collected.reserve(folded.size());
    for (const auto& key : folded) {
        // A fold cannot be undone, so the new key comes from the display name: "#a{b}" shown as
        // "#a[b]" becomes "#a[b]" under Ascii. `names` must still be keyed by the old folds, or
        // the lookup misses and the old key is folded instead.
        collected.insert(casefold(display_name(names, key), mapping));
    }
    return collected;
}

NameTable rekey_channel_map(const NameTable& names, Casemapping mapping) {
    NameTable rekeyed;
    rekeyed.reserve(names.size());
    for (const auto& entry : names) {
        // When two names now fold alike, the one visited last supplies the display name, and the
        // order of a hash table is unspecified.
        rekeyed.insert_or_assign(casefold(entry.second, mapping), entry.second);
    }
    return rekeyed;
}

// Both levels change keys: the channel key through `channel_names`, which must still have its old
// keys, and each inner table through its own display names. Rekey the channel name table into a
// separate result, or after this call.
NestedNameTable rekey_channel_members(const NestedNameTable& members,
                                      const NameTable& channel_names, Casemapping mapping) {
    NestedNameTable rekeyed;
    rekeyed.reserve(members.size());
    for (const auto& [key, channel_members] : members) {
        rekeyed.insert_or_assign(casefold(display_name(channel_names, key), mapping),
                                 rekey_channel_map(channel_members, mapping));
    }
    return rekeyed;
}

}  // namespace vorn
