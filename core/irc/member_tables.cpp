// Member events reach the tables by channel lookup, or, for the events that
// name no channel (updates, quits, renames), by one indexed lookup in every
// channel.
#include "core/irc/member_tables.hpp"

#include <algorithm>
#include <variant>

namespace vorn {
namespace {

// The tables are keyed by folded name, so "#A" finds "#a" when the keys were folded under the same
// mapping. Null means the channel is not in the tables.
MemberList* find_channel(MemberTables& tables, Casemapping mapping, std::string_view channel) {
    const auto found = tables.find(casefold(channel, mapping));
    return found == tables.end() ? nullptr : &found->second;
}

}  // namespace

// A payload holds one alternative, so at most one branch runs, and an event that matches none
// changes nothing. The mapping goes along to each list, which re-indexes itself if it was kept
// under another.
void track_member_event(MemberTables& tables, Casemapping mapping, const SessionEvent& event) {
    const auto& payload = event.payload;
    if (const auto* joined = std::get_if<MemberJoinedEvent>(&payload)) {
        if (MemberList* list = find_channel(tables, mapping, joined->channel)) {
            list->add_if_absent(joined->member, mapping);
        }
    } else if (const auto* updates = std::get_if<MemberUpdatesEvent>(&payload)) {
        // Each list takes the updates in the event's order, so a later update of the same nickname
        // is applied on top of an earlier one. A list without the nickname ignores it.
        for (auto& [channel, list] : tables) {
            for (const MemberUpdate& update : updates->updates) {
                list.update(update, mapping);
            }
        }
    } else if (const auto* left = std::get_if<MemberLeftEvent>(&payload)) {
        if (MemberList* list = find_channel(tables, mapping, left->channel)) {
            list->remove(left->nickname, mapping);
        }
    } else if (const auto* kicked = std::get_if<MemberKickedEvent>(&payload)) {
        if (MemberList* list = find_channel(tables, mapping, kicked->channel)) {
            list->remove(kicked->nickname, mapping);
        }
    } else if (const auto* quit = std::get_if<MemberQuitEvent>(&payload)) {
        // A list that loses its last member stays in the tables, empty.
        for (auto& [channel, list] : tables) {
            list.remove(quit->nickname, mapping);
        }
    } else if (const auto* renamed = std::get_if<MemberRenamedEvent>(&payload)) {
        for (auto& [channel, list] : tables) {
            list.rename(renamed->nickname, renamed->new_nickname, mapping);
        }
    } else if (const auto* mode = std::get_if<MemberModeEvent>(&payload)) {
        if (MemberList* list = find_channel(tables, mapping, mode->channel)) {
            list->set_status_mode(mode->nickname, mode->mode, mode->granted, mapping);
        }
    }
}

// Both nicknames are folded once, ahead of the loop over the channels.
void rename_in_folded_map(NestedNameTable& maps, Casemapping mapping, std::string_view old_nickname,
                          const std::string& new_nickname) {
    const std::string old_fold = casefold(old_nickname, mapping);
    const std::string new_fold = casefold(new_nickname, mapping);
    for (auto& [channel, nicknames] : maps) {
        const auto found = nicknames.find(old_fold);
        if (found == nicknames.end()) {
            continue;
        }
        // The erase must come first: for bob to BOB both folds are the same key, and erasing
        // afterwards would drop the new entry. An entry already under the new fold is overwritten,
        // so one remains.
        nicknames.erase(found);
        nicknames.insert_or_assign(new_fold, new_nickname);
    }
}

std::vector<std::string> channels_with_member(const MemberTables& tables, const NameTable& joined,
                                              Casemapping mapping, std::string_view nickname) {
    std::vector<std::string> channels;
    for (const auto& [channel, list] : tables) {
        if (!list.contains(nickname, mapping)) {
            continue;
        }
        // The key is looked up as it stands, so `joined` must be folded under the same mapping as
        // the tables.
        const auto name = joined.find(channel);
        if (name != joined.end()) {
            channels.push_back(name->second);
        }
    }
    // The tables are an unordered map, whose iteration order is unspecified; sorting makes the
    // result repeatable.
    std::sort(channels.begin(), channels.end());
    return channels;
}

}  // namespace vorn
