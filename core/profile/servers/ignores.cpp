// Ignore entries in the profile. Each operation runs single statements under
// the caller's lock; adding reads the entries and then inserts, which that
// lock keeps together.
#include "core/profile/servers/ignores.hpp"

#include <algorithm>
#include <optional>

#include "core/base/utf8.hpp"
#include "core/irc/names.hpp"
#include "core/profile/database/bound_statements.hpp"
#include "core/profile/servers/saved_servers.hpp"

namespace vorn {
namespace {

// Validates, stores, removes and matches ignore entries. SQL only fetches and writes rows; names
// are compared in memory with names_equal, because the folding depends on the server's
// casemapping. Adding, removing and matching therefore all start from load_server_ignores, which
// pairs the entries with that mapping. Adding and removing then use strict equality on nickname
// and channel, while matching also lets an entry with an empty channel cover the whole server. A
// store failure is handed up as it came, while a refusal is an Invalid error with a fixed
// sentence.
bool is_control(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

}  // namespace

// Works only on the mapping and entries already in the object, so later changes in the store do
// not show until it is loaded again. An empty list matches nobody.
bool ServerIgnores::match(std::string_view nickname, std::string_view channel) const {
    return std::any_of(entries.begin(), entries.end(), [&](const IgnoreEntry& entry) {
        return ignore_entry_applies(entry, nickname, channel, mapping);
    });
}

// Success does not prove that the server exists: an id without entries simply gives an empty list.
Result<ServerIgnores, ProfileError> load_server_ignores(ProfileStore& store,
                                                        std::int64_t server_id) {
    auto mapping = server_casemapping(store, server_id);
    if (!mapping) {
        return fail(std::move(mapping).error());
    }
    auto entries = list_ignore_entries(store, server_id);
    if (!entries) {
        return fail(std::move(entries).error());
    }
    return ServerIgnores{*mapping, std::move(entries).value()};
}

bool is_single_name(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    std::size_t offset = 0;
    while (offset < text.size()) {
        // Decoding by code point matters because a C1 control takes two bytes: C2 85 is U+0085 and
        // is refused, while C2 A0 is U+00A0 and passes. A malformed sequence is checked as the
        // replacement character instead of ending the check.
        const auto cp = utf8::next_code_point(text, offset).value_or(utf8::kReplacement);
        if (cp == U' ' || cp == U',' || is_control(cp)) {
            return false;
        }
    }
    return true;
}

bool is_valid_ignore_nickname(std::string_view text) {
    // is_single_name has to run first: it refuses empty text, on which front() would be undefined.
    return is_single_name(text) && !has_channel_prefix(text) && text.front() != ':';
}

bool is_valid_ignore_channel(std::string_view text) {
    return text.empty() || (is_single_name(text) && has_channel_prefix(text));
}

bool ignore_entry_equals(const IgnoreEntry& entry, std::string_view nickname,
                         std::string_view channel, Casemapping mapping) {
    return names_equal(entry.nick, nickname, mapping) &&
           names_equal(entry.channel, channel, mapping);
}

bool ignore_entry_applies(const IgnoreEntry& entry, std::string_view nickname,
                          std::string_view channel, Casemapping mapping) {
    // An entry {"bob", ""} applies to bob in "#a", although ignore_entry_equals calls the two
    // different. An entry {"bob", "#a"} does not apply when the channel is empty or "#b".
    return names_equal(entry.nick, nickname, mapping) &&
           (entry.channel.empty() || names_equal(entry.channel, channel, mapping));
}

Result<std::vector<IgnoreEntry>, ProfileError> list_ignore_entries(ProfileStore& store,
                                                                   std::int64_t server_id) {
    // With case ignored, "bob" and "Bob" tie as nicknames and the channel decides, so bob/"#A"
    // comes before Bob/"#b".
    return sql::query_rows(
        store,
        "SELECT nick, channel FROM ignores WHERE server_id=?1 ORDER BY nick COLLATE NOCASE, "
        "channel COLLATE NOCASE",
        [](const Statement& row) {
            return IgnoreEntry{row.column_text(0), row.column_text(1)};
        },
        server_id);
}

Result<void, ProfileError> add_ignore_entry(ProfileStore& store, std::int64_t server_id,
                                            std::string_view nickname, std::string_view channel) {
    if (!is_valid_ignore_nickname(nickname)) {
        return fail(ProfileError::invalid("Enter one nickname to ignore."));
    }
    if (!is_valid_ignore_channel(channel)) {
        return fail(ProfileError::invalid("Enter a valid channel."));
    }
    // Needed because loading the entries of an unknown or archived server would not fail, and the
    // insert would then be tried for it.
    auto exists = live_server_exists(store, server_id);
    if (!exists) {
        return fail(std::move(exists).error());
    }
    if (!*exists) {
        return fail(ProfileError::invalid("Server not found."));
    }
    auto saved = load_server_ignores(store, server_id);
    if (!saved) {
        return fail(std::move(saved).error());
    }
    // Equality is used here, not the match rule, so "bob" in "#A" can be added beside a
    // whole-server "bob", while "BOB" with an empty channel is refused as a duplicate.
    if (std::any_of(saved->entries.begin(), saved->entries.end(), [&](const IgnoreEntry& entry) {
            return ignore_entry_equals(entry, nickname, channel, saved->mapping);
        })) {
        return fail(ProfileError::invalid("That nickname is already ignored."));
    }
    auto insert =
        store.prepare("INSERT INTO ignores(server_id, nick, channel) VALUES (?1, ?2, ?3)");
    if (!insert) {
        return fail(std::move(insert).error());
    }
    return insert->bind(1, server_id).bind(2, nickname).bind(3, channel).run();
}

Result<void, ProfileError> remove_ignore_entry(ProfileStore& store, std::int64_t server_id,
                                               std::string_view nickname,
                                               std::string_view channel) {
    auto saved = load_server_ignores(store, server_id);
    if (!saved) {
        return fail(std::move(saved).error());
    }
    // The iterator points into saved->entries, so `saved` must stay alive and unchanged until the
    // delete has run.
    const auto found =
        std::find_if(saved->entries.begin(), saved->entries.end(), [&](const IgnoreEntry& entry) {
            return ignore_entry_equals(entry, nickname, channel, saved->mapping);
        });
    if (found == saved->entries.end()) {
        return fail(ProfileError::invalid("That nickname is not ignored."));
    }
    auto remove =
        store.prepare("DELETE FROM ignores WHERE server_id=?1 AND nick=?2 AND channel=?3");
    if (!remove) {
        return fail(std::move(remove).error());
    }
    // Binds the stored spelling, not the caller's, because the SQL comparison knows nothing of the
    // casemapping: a request for "BOB" finds "bob" and deletes that row.
    return remove->bind(1, server_id).bind(2, found->nick).bind(3, found->channel).run();
}

// Loads the mapping and all entries again on each call; for a run of checks, load once and call
// match on the result.
Result<bool, ProfileError> ignore_matches(ProfileStore& store, std::int64_t server_id,
                                          std::string_view nickname, std::string_view channel) {
    auto saved = load_server_ignores(store, server_id);
    if (!saved) {
        return fail(std::move(saved).error());
    }
    return saved->match(nickname, channel);
}

}  // namespace vorn
