// The indexed member list: dead entries stay in place until they outnumber the
// live ones, so each removal costs a hash lookup and closing up the list costs
// at most as much, spread over the removals that made it necessary.
#include "core/state/member_table.hpp"

#include <algorithm>
#include <utility>

namespace vorn {

namespace {

// Below this many dead entries closing up is not worth a pass.
constexpr std::size_t kMinimumDeadToCompact = 32;

}  // namespace

MemberTable::MemberTable(Casemapping mapping) : m_mapping(mapping) {}

MemberTable::MemberTable(std::vector<Member> members, Casemapping mapping)
    : m_mapping(mapping), m_slots(std::move(members)), m_live(m_slots.size(), true) {
    rebuild_index();
}

const MemberTable::Slots* MemberTable::slots_of(std::string_view nickname) const {
    const auto found = m_index.find(casefold(nickname, m_mapping));
    return found == m_index.end() ? nullptr : &found->second;
}

const Member* MemberTable::find(std::string_view nickname) const {
    const Slots* slots = slots_of(nickname);
    return slots == nullptr ? nullptr : &m_slots[slots->first];
}

Member* MemberTable::find(std::string_view nickname) {
    const Slots* slots = slots_of(nickname);
    return slots == nullptr ? nullptr : &m_slots[slots->first];
}

void MemberTable::append(Member member) {
    m_slots.push_back(std::move(member));
    m_live.push_back(true);
    index_slot(m_slots.size() - 1);
}

void MemberTable::remove_equal(std::string_view nickname) {
    const auto found = m_index.find(casefold(nickname, m_mapping));
    if (found == m_index.end()) {
        return;
    }
    kill(found->second.first);
    for (const std::size_t slot : found->second.later) {
        kill(slot);
    }
    m_index.erase(found);
    compact_if_sparse();
}

bool MemberTable::rename(std::string_view old_nickname, const std::string& new_nickname) {
    const auto old_entry = m_index.find(casefold(old_nickname, m_mapping));
    if (old_entry == m_index.end()) {
        return false;
    }
    const std::size_t renamed = old_entry->second.first;
    if (old_entry->second.later.empty()) {
        m_index.erase(old_entry);
    } else {
        old_entry->second.first = old_entry->second.later.front();
        old_entry->second.later.erase(old_entry->second.later.begin());
    }
    // Everybody else who answers to the new name goes, so the renamed entry
    // is the only one with it.
    auto [new_entry, inserted] = m_index.try_emplace(casefold(new_nickname, m_mapping));
    if (!inserted) {
        kill(new_entry->second.first);
        for (const std::size_t slot : new_entry->second.later) {
            kill(slot);
        }
    }
    new_entry->second = Slots{renamed, {}};
    m_slots[renamed].nickname = new_nickname;
    compact_if_sparse();
    return true;
}

void MemberTable::rekey(Casemapping mapping) {
    if (mapping == m_mapping) {
        return;
    }
    m_mapping = mapping;
    rebuild_index();
}

std::vector<Member> MemberTable::to_vector() const {
    std::vector<Member> members;
    members.reserve(size());
    for (std::size_t slot = 0; slot < m_slots.size(); ++slot) {
        if (m_live[slot]) {
            members.push_back(m_slots[slot]);
        }
    }
    return members;
}

void MemberTable::index_slot(std::size_t slot) {
    auto [entry, inserted] = m_index.try_emplace(casefold(m_slots[slot].nickname, m_mapping));
    if (inserted) {
        entry->second.first = slot;
    } else {
        entry->second.later.push_back(slot);
    }
}

void MemberTable::kill(std::size_t slot) {
    m_live[slot] = false;
    m_slots[slot] = Member{};  // the strings are freed now, not at the next close-up
    ++m_dead;
}

void MemberTable::rebuild_index() {
    m_index.clear();
    m_index.reserve(size());
    for (std::size_t slot = 0; slot < m_slots.size(); ++slot) {
        if (m_live[slot]) {
            index_slot(slot);
        }
    }
}

void MemberTable::compact_if_sparse() {
    if (m_dead < kMinimumDeadToCompact || m_dead <= size()) {
        return;
    }
    std::size_t kept = 0;
    for (std::size_t slot = 0; slot < m_slots.size(); ++slot) {
        if (m_live[slot]) {
            if (kept != slot) {
                m_slots[kept] = std::move(m_slots[slot]);
            }
            ++kept;
        }
    }
    m_slots.resize(kept);
    m_live.assign(kept, true);
    m_dead = 0;
    rebuild_index();
}

}  // namespace vorn
