// One walk over a mode text, shared by the three readers: the letter's class
// decides whether it consumes the next argument, whatever the reader keeps.
// Classes are looked up in a table built once per line, so a long mode text
// against long class texts stays linear.
#include "core/irc/channel_modes.hpp"

#include <cstddef>
#include <unordered_map>
#include <utility>

#include "core/irc/mode_letters.hpp"

namespace vorn {
namespace {

// Status, List and Always take an argument under both signs, WhenSet only under "+", and Flag
// under neither.
enum class ModeClass { Status, List, Always, WhenSet, Flag };

class ModeClasses {
public:
    explicit ModeClasses(const ServerSupport& support) {
        // The first class that names a letter decides it, in this order.
        for (const PrefixMode& prefix : support.prefixes) {
            m_classes.emplace(prefix.mode, ModeClass::Status);
        }
        // emplace leaves an existing entry alone, so a letter already held as a status keeps that
        // class even if a later text names it again. Assigning instead would let the last class
        // win.
        add(support.modes.lists, ModeClass::List);
        add(support.modes.argument_always, ModeClass::Always);
        add(support.modes.argument_when_set, ModeClass::WhenSet);
    }

    ModeClass of(char32_t letter) const {
        const auto found = m_classes.find(letter);
        // A letter the server never announced counts as a flag: it consumes nothing, so the
        // arguments stay lined up for the letters after it.
        return found == m_classes.end() ? ModeClass::Flag : found->second;
    }

private:
    void add(std::string_view letters, ModeClass mode_class) {
        for (const char32_t letter : code_points_of(letters)) {
            m_classes.emplace(letter, mode_class);
        }
    }

    std::unordered_map<char32_t, ModeClass> m_classes;
};

bool takes_argument(ModeClass mode_class, bool adding) {
    switch (mode_class) {
        case ModeClass::Status:
        case ModeClass::List:
        case ModeClass::Always:
            return true;
        case ModeClass::WhenSet:
            return adding;
        case ModeClass::Flag:
            return false;
    }
    return false;
}

// One letter of the walk. `argument` is null when the letter takes none or
// when it needs one and none is left (`missing`).
struct ModeLetter {
    char32_t mode = 0;
    bool adding = true;
    ModeClass mode_class = ModeClass::Flag;
    // Points into the caller's tokens, so it must not outlive them; the readers copy the string
    // when they keep it.
    const std::string* argument = nullptr;
    bool missing = false;
};

// Calls `visit` for every letter until it answers false.
template <class Visit>
void walk_modes(const ServerSupport& support, std::span<const std::string> tokens, Visit visit) {
    if (tokens.empty()) {
        return;
    }
    const ModeClasses classes(support);
    const std::string& text = tokens.front();
    // Index 0 is the mode text itself, so the first argument is at 1. The index only moves
    // forward: once the arguments run out, each later letter that needs one is missing it too.
    std::size_t next_argument = 1;
    // A text without a leading sign sets its modes: "q" with "owner" reads like "+q".
    bool adding = true;
    std::size_t offset = 0;
    while (offset < text.size()) {
        // Nothing else in the loop moves the offset, so this call has to advance it past the
        // letter it returns.
        const char32_t mode = take_code_point(text, offset);
        if (mode == U'+' || mode == U'-') {
            // A sign holds for all letters up to the next sign, and of several in a row the last
            // one counts: "--+-v" removes v.
            adding = mode == U'+';
            continue;
        }
        ModeLetter letter{mode, adding, classes.of(mode)};
        if (takes_argument(letter.mode_class, adding)) {
            if (next_argument < tokens.size()) {
                // With k in Always and l in WhenSet, "-lk+o" with "key" and "alice" gives l
                // nothing, k tokens[1] and o tokens[2].
                letter.argument = &tokens[next_argument++];
            } else {
                letter.missing = true;
            }
        }
        if (!visit(letter)) {
            return;
        }
    }
}

}  // namespace

std::vector<ModeChange> parse_member_mode_changes(const ServerSupport& support,
                                                  std::span<const std::string> tokens) {
    std::vector<ModeChange> changes;
    walk_modes(support, tokens, [&](const ModeLetter& letter) {
        // A status letter left without an argument is skipped, not a reason to stop, unlike in the
        // list reader below.
        if (letter.mode_class == ModeClass::Status && letter.argument != nullptr) {
            changes.push_back({letter.mode, letter.adding, *letter.argument});
        }
        return true;
    });
    return changes;
}

std::vector<ModeChange> parse_list_mode_changes(const ServerSupport& support,
                                                std::span<const std::string> tokens) {
    std::vector<ModeChange> changes;
    walk_modes(support, tokens, [&](const ModeLetter& letter) {
        if (letter.mode_class != ModeClass::List) {
            return true;
        }
        if (letter.missing) {
            return false;
        }
        // The dereference relies on the check above: a list letter takes an argument under either
        // sign, so it is null only when missing.
        changes.push_back({letter.mode, letter.adding, *letter.argument});
        return true;
    });
    return changes;
}

bool apply_channel_mode_change(const ServerSupport& support, ChannelModeMap& modes,
                               std::span<const std::string> tokens, ModeStrictness strictness) {
    // Changes go to a copy so that a strict line can be dropped half way. For "+il" without
    // arguments, i is already in the copy when l fails, and the caller's map must not show it.
    ChannelModeMap changed = modes;
    bool abandoned = false;
    walk_modes(support, tokens, [&](const ModeLetter& letter) {
        // Tested before the class is looked at, so a status or list letter without its argument
        // also abandons a strict line, although neither is kept in the map.
        if (letter.missing && strictness == ModeStrictness::Strict) {
            abandoned = true;
            return false;
        }
        switch (letter.mode_class) {
            case ModeClass::Status:
            case ModeClass::List:
                break;
            case ModeClass::Always:
            case ModeClass::WhenSet:
            case ModeClass::Flag:
                if (letter.adding) {
                    // The argument is null for a flag, and in a lenient read for a letter whose
                    // argument is missing; both store the empty text. Setting a mode again
                    // replaces its old argument.
                    changed[letter.mode] = letter.argument ? *letter.argument : std::string();
                } else {
                    // The argument of a removal is consumed but not compared: "-k x" removes the
                    // key whatever its value was.
                    changed.erase(letter.mode);
                }
                break;
        }
        return true;
    });
    if (abandoned) {
        return false;
    }
    modes = std::move(changed);
    return true;
}

std::vector<ChannelMode> channel_mode_list(const ChannelModeMap& modes) {
    std::vector<ChannelMode> list;
    list.reserve(modes.size());
    // The map iterates in ascending key order, which gives the promised order without a sort.
    for (const auto& [mode, argument] : modes) {
        list.push_back({mode, argument});
    }
    return list;
}

}  // namespace vorn
