// The user's mention and channel-monitor rules, as plain values.
//
// A mention rule set says which channel messages count as mentions of the
// user, a monitor rule set which channel messages go to the channel monitor.
// Nothing here is trimmed, folded or deduplicated: entries are kept and later
// compared exactly as the user typed them. With the defaults, every channel
// message that holds the own nickname as a whole word in any letter case is a
// mention, and every channel is monitored.
#pragma once

#include <string>
#include <vector>

namespace vorn {

// Matches when every part that is not empty matches; all empty matches nothing.
struct Criterion {
    std::vector<std::string> users;     // "*" is every sender
    std::vector<std::string> channels;  // "*" is every channel
    std::string server;                 // one saved server's name; empty is any

    bool operator==(const Criterion&) const = default;
};

// A scope: matches when any one of its three lists matches; empty matches nothing.
struct Inclusivities {
    std::vector<std::string> channels;  // "*" is every channel
    std::vector<std::string> servers;   // "*" is every server
    std::vector<Criterion> criteria;

    bool operator==(const Inclusivities&) const = default;
};

struct NicknameRule {
    Inclusivities include;  // applies here even when `exclude` matches
    Inclusivities exclude;  // does not apply here, unless `include` matches too
    bool case_insensitive = true;

    bool operator==(const NicknameRule&) const = default;
};

struct WordRule {
    std::vector<std::string> words;  // any one of them matching is enough
    bool case_insensitive = false;
    Inclusivities include;
    Inclusivities exclude;

    bool operator==(const WordRule&) const = default;
};

struct MentionRules {
    NicknameRule nickname;
    std::vector<WordRule> matches;  // tested in list order

    bool operator==(const MentionRules&) const = default;
};

struct MonitorRules {
    Inclusivities include;  // monitored even when `exclude` matches
    Inclusivities exclude;  // not monitored, unless `include` matches too

    bool operator==(const MonitorRules&) const = default;
};

}  // namespace vorn
