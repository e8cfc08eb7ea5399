// Member lists with a folded-nickname index. Removal leaves a hole instead of
// shifting the list, and the holes are squeezed out once they outnumber the
// members, so a run of quits costs a constant per quit on average.
#include "core/irc/member_list.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "core/base/utf8.hpp"
#include "core/irc/mode_letters.hpp"

namespace vorn {
namespace {

// Holes are squeezed out only past this many, so small lists never re-index.
constexpr std::size_t kMinRemovedBeforeCompaction = 64;

// Walks by code point, so a mode letter of several bytes is matched whole. The letters that stay
// are copied as their original bytes: "ov" without o gives "v".
std::string without_mode(std::string_view modes, char32_t mode) {
    std::string out;
    std::size_t offset = 0;
    while (offset < modes.size()) {
        const std::size_t start = offset;
        if (take_code_point(modes, offset) != mode) {
            out.append(modes.substr(start, offset - start));
        }
    }
    return out;
}

}  // namespace

// The new slot number is higher than those already indexed, so adding it at the back keeps each
// slot list ascending. The nickname is folded before the member is moved away.
void MemberList::push_back(Member member) {
    const std::size_t slot = m_slots.size();
    m_index[casefold(member.nickname, m_casemapping)].push_back(slot);
    m_slots.emplace_back(std::move(member));
}

// Being const, this cannot re-index for another casemapping, so it walks the slots and compares
// names under the caller's mapping instead.
bool MemberList::contains(std::string_view nickname, Casemapping mapping) const {
    if (mapping == m_casemapping) {
        return slots_of(nickname) != nullptr;
    }
    return std::any_of(m_slots.begin(), m_slots.end(), [&](const std::optional<Member>& slot) {
        return slot && names_equal(slot->nickname, nickname, mapping);
    });
}

std::vector<Member> MemberList::members() const {
    std::vector<Member> out;
    out.reserve(size());
    for (const std::optional<Member>& slot : m_slots) {
        if (slot) {
            out.push_back(*slot);
        }
    }
    return out;
}

// The index must be under the caller's mapping first, since both the lookup and push_back fold
// with m_casemapping.
bool MemberList::add_if_absent(const Member& member, Casemapping mapping) {
    index_under(mapping);
    if (slots_of(member.nickname) != nullptr) {
        return false;
    }
    push_back(member);
    return true;
}

void MemberList::remove(std::string_view nickname, Casemapping mapping) {
    index_under(mapping);
    const auto found = m_index.find(casefold(nickname, m_casemapping));
    if (found == m_index.end()) {
        return;
    }
    // Resetting a slot in place keeps the slot numbers of the other members valid.
    for (const std::size_t slot : found->second) {
        m_slots[slot].reset();
        ++m_removed;
    }
    m_index.erase(found);
    // Comes last because a compaction rebuilds m_index, which would leave `found` dangling.
    compact_if_sparse();
}

void MemberList::rename(std::string_view nickname, const std::string& new_nickname,
                        Casemapping mapping) {
    index_under(mapping);
    const auto found = m_index.find(casefold(nickname, m_casemapping));
    if (found == m_index.end()) {
        return;
    }
    // The spelling changes before the folds are compared, so a rename in case only, such as bob to
    // BOB, still shows. Indexed slots are never holes, which makes the dereference valid.
    for (const std::size_t slot : found->second) {
        m_slots[slot]->nickname = new_nickname;
    }
    std::string new_fold = casefold(new_nickname, m_casemapping);
    if (new_fold == found->first) {
        return;
    }
    // The slots are taken out before the erase destroys them, and the erase comes before the
    // insertion below, which may move the map's entries.
    Slots moved = std::move(found->second);
    m_index.erase(found);
    Slots& target = m_index[std::move(new_fold)];
    Slots merged;
    merged.reserve(target.size() + moved.size());
    // The new nickname may already be listed. Merging keeps the slots ascending, {1} and {3}
    // giving {1, 3}, as set_status_mode takes the front as the earliest entry.
    std::merge(target.begin(), target.end(), moved.begin(), moved.end(),
               std::back_inserter(merged));
    target = std::move(merged);
}

// The index is not touched, which holds as long as an update leaves the fold of the stored
// nickname unchanged.
void MemberList::update(const MemberUpdate& update, Casemapping mapping) {
    index_under(mapping);
    const Slots* slots = slots_of(update.nickname);
    if (slots == nullptr) {
        return;
    }
    for (const std::size_t slot : *slots) {
        apply_member_update(*m_slots[slot], update);
    }
}

void MemberList::set_status_mode(std::string_view nickname, char32_t mode, bool granted,
                                 Casemapping mapping) {
    index_under(mapping);
    const Slots* slots = slots_of(nickname);
    if (slots == nullptr) {
        return;
    }
    Member& member = *m_slots[slots->front()];
    // Removing the letter before the append prevents duplicates: granting o to "ov" gives "vo".
    member.modes = without_mode(member.modes, mode);
    if (granted) {
        utf8::append(member.modes, mode);
    }
}

void MemberList::index_under(Casemapping mapping) {
    if (mapping != m_casemapping) {
        // The mapping is set first because reindex folds with m_casemapping.
        m_casemapping = mapping;
        reindex();
    }
}

void MemberList::reindex() {
    m_index.clear();
    for (std::size_t slot = 0; slot < m_slots.size(); ++slot) {
        if (m_slots[slot]) {
            m_index[casefold(m_slots[slot]->nickname, m_casemapping)].push_back(slot);
        }
    }
}

// Compacts once there are 64 holes and they fill at least half of the slots: a list of 100 slots
// at the 64th removal, one of 200 at the 100th.
void MemberList::compact_if_sparse() {
    if (m_removed < kMinRemovedBeforeCompaction || m_removed * 2 < m_slots.size()) {
        return;
    }
    std::erase_if(m_slots, [](const std::optional<Member>& slot) { return !slot; });
    m_removed = 0;
    // Squeezing shifts the members to lower slots, so the old slot numbers in the index no longer
    // hold.
    reindex();
}

// Folds with m_casemapping, so callers bring the index to their mapping first. The pointer leads
// into m_index and holds only until the map changes.
const MemberList::Slots* MemberList::slots_of(std::string_view nickname) const {
    const auto found = m_index.find(casefold(nickname, m_casemapping));
    return found == m_index.end() ? nullptr : &found->second;
}

}  // namespace vorn
