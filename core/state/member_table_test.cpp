/*
 * Checks the member table by fixed cases for lookup, rename and rekey, then by random operations
 * run in step against a plain vector that is scanned linearly. The plain list has no index and no
 * dead entries, so a disagreement points at the table's bookkeeping of slots. Each random step
 * applies the same change to both sides and compares one lookup and the size; the full order is
 * compared at the end of each run.
 */
#include "core/state/member_table.hpp"

#include <gtest/gtest.h>

#include <random>

#include "core/irc/name_collections.hpp"

namespace vorn {
namespace {

Member named(std::string nickname, std::string modes = {}) {
    Member member;
    member.nickname = std::move(nickname);
    member.modes = std::move(modes);
    return member;
}

// The plain-list meaning of each operation, as the state's rules state it.
struct ReferenceList {
    std::vector<Member> members;
    Casemapping mapping = Casemapping::Rfc1459;

    const Member* find(std::string_view nickname) const {
        for (const auto& member : members) {
            if (names_equal(member.nickname, nickname, mapping)) {
                return &member;
            }
        }
        return nullptr;
    }

    void rename(std::string_view from, const std::string& to) {
        auto renamed = std::find_if(members.begin(), members.end(), [&](const Member& m) {
            return names_equal(m.nickname, from, mapping);
        });
        if (renamed == members.end()) {
            return;
        }
        renamed->nickname = to;
        // The position is noted because the filter below goes by index: the renamed entry now
        // equals the new name itself and would otherwise be dropped with the others.
        const auto index = renamed - members.begin();
        std::vector<Member> kept;
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (static_cast<std::ptrdiff_t>(i) == index ||
                !names_equal(members[i].nickname, to, mapping)) {
                kept.push_back(members[i]);
            }
        }
        members = std::move(kept);
    }
};

TEST(MemberTable, LookupsFindTheFirstEqualEntry) {
    // "Bob" in slot 0 and "BOB" in slot 2 share one fold, so the index holds 0 as first and 2 as
    // later; the differing modes show which one a lookup returned.
    MemberTable table({named("Bob", "o"), named("alice"), named("BOB", "v")}, Casemapping::Rfc1459);
    ASSERT_NE(table.find("bob"), nullptr);
    EXPECT_EQ(table.find("bob")->modes, "o");
    EXPECT_TRUE(table.contains("ALICE"));
    EXPECT_FALSE(table.contains("carol"));
    EXPECT_EQ(table.size(), 3u);

    int seen = 0;
    table.for_each_equal("bOb", [&](Member& member) {
        member.away = true;
        ++seen;
    });
    EXPECT_EQ(seen, 2);
    EXPECT_TRUE(table.find("BOB")->away);

    table.remove_equal("BoB");
    EXPECT_EQ(table.to_vector(), std::vector<Member>{named("alice")});
}

TEST(MemberTable, RenameLeavesOneEntryWithTheNewName) {
    MemberTable table({named("Bob", "o"), named("alice"), named("x"), named("ALICE")},
                      Casemapping::Rfc1459);
    // Slot 0 takes the new name and keeps its place and modes, while slots 1 and 3, both equal to
    // "Alice", are removed. That leaves two of four entries.
    EXPECT_TRUE(table.rename("bob", "Alice"));
    EXPECT_EQ(table.to_vector(), (std::vector<Member>{named("Alice", "o"), named("x")}));
    EXPECT_FALSE(table.rename("nobody", "x"));
    EXPECT_EQ(table.size(), 2u);
}

TEST(MemberTable, RekeyChangesOnlyWhatCountsAsEqual) {
    // ASCII folding changes letters only, so the bracket and brace names are distinct here. RFC
    // 1459 folding pairs [ with { and ] with }, so after the rekey both share a fold and the
    // earlier slot answers.
    MemberTable table({named("n[1]"), named("N{1}")}, Casemapping::Ascii);
    EXPECT_EQ(table.find("n{1}")->nickname, "N{1}");
    table.rekey(Casemapping::Rfc1459);
    EXPECT_EQ(table.find("n{1}")->nickname, "n[1]");
    EXPECT_EQ(table.size(), 2u);
}

// Long random runs against the plain list, crossing many close-ups of dead
// entries, with nicknames drawn from a small pool so that collisions under
// the fold are frequent.
TEST(MemberTable, AgreesWithThePlainListThroughLongRuns) {
    const std::vector<std::string> pool{"a",  "A",  "b[", "B{", "c^", "C~", "d", "e\\",
                                        "E|", "ff", "Ff", "g",  "h",  "i",  "j", "k"};
    // A fixed seed repeats the same sequence each time, so a failing step can be reproduced.
    std::mt19937 random(20240611);
    for (int run = 0; run < 8; ++run) {
        ReferenceList reference;
        MemberTable table(reference.mapping);
        for (int step = 0; step < 3000; ++step) {
            const std::string& name = pool[random() % pool.size()];
            const std::string& other = pool[random() % pool.size()];
            // Of ten outcomes four append, two remove, two rename, one rekeys and one sometimes
            // rebuilds the table.
            switch (random() % 10) {
                case 0:
                case 1:
                case 2:
                case 3:
                    // The step number goes in as the modes, so entries with equal nicknames stay
                    // distinguishable and returning the wrong one fails the comparison.
                    reference.members.push_back(named(name, std::to_string(step)));
                    table.append(named(name, std::to_string(step)));
                    break;
                case 4:
                case 5:
                    remove_equal_member(reference.members, name, reference.mapping);
                    table.remove_equal(name);
                    break;
                case 6:
                case 7:
                    // Both names may be the same or share a fold; then the first match is renamed
                    // and the other matches go.
                    reference.rename(name, other);
                    table.rename(name, other);
                    break;
                case 8: {
                    const auto mapping = static_cast<Casemapping>(random() % 3);
                    reference.mapping = mapping;
                    table.rekey(mapping);
                    break;
                }
                default:
                    if (random() % 4 == 0) {
                        // Building from the reference exercises the vector constructor with
                        // duplicates present, and starts the table again without dead entries.
                        table = MemberTable(reference.members, reference.mapping);
                    }
                    break;
            }
            const Member* expected = reference.find(name);
            const Member* found = table.find(name);
            ASSERT_EQ(found == nullptr, expected == nullptr) << step;
            if (expected != nullptr) {
                // The assertion above has already established that found is not null when expected
                // is not.
                ASSERT_EQ(*found, *expected) << step;
            }
            ASSERT_EQ(table.size(), reference.members.size()) << step;
        }
        ASSERT_EQ(table.to_vector(), reference.members);
    }
}

}  // namespace
}  // namespace vorn
