// The two feeds and the per-message tests. The mention feed scans channel
// lines newest first and stops at its limit; the monitor feed lets the
// database pick each monitored channel's lines through the (server, buffer,
// id) index, one prepared statement run per channel.
#include "core/profile/history/feeds.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "core/irc/casemap.hpp"
#include "core/profile/database/bound_statements.hpp"
#include "core/profile/history/message_history.hpp"
#include "core/profile/servers/saved_servers.hpp"
#include "core/profile/settings/cleared_marks.hpp"
#include "core/profile/settings/rule_documents.hpp"
#include "core/profile/settings/settings_table.hpp"
#include "core/rules/mention_matching.hpp"

namespace vorn {
namespace {

// Decides which saved lines appear in the mention and monitor feeds and applies the same rule
// engine to single messages. Both feed functions begin with read_feed_start and look only at live
// servers. Mentions are judged row by row from one descending scan, while monitored lines are
// gathered channel by channel, then sorted, deduplicated and cut. The message_is_ functions build
// a context from the saved server and pass it to the _in_context functions, which load the rules.
// Rows are read by column position, so both SELECT lists must keep the field order of FeedMessage.
FeedMessage read_feed_row(const Statement& row) {
    return FeedMessage{row.column_int64(0), row.column_int64(1), row.column_text(2),
                       row.column_text(3),  row.column_text(4),  row.column_int64(5)};
}

// Appends every row the statement answers.
Result<void, ProfileError> append_rows(Statement& statement, std::vector<FeedMessage>& rows) {
    // The outer result of step() tells of a database failure, the inner bool whether a row is
    // ready. After a failure the rows already appended stay in the vector, so a caller has to drop
    // them along with the error.
    for (;;) {
        auto row = statement.step();
        if (!row) {
            return fail(std::move(row).error());
        }
        if (!*row) {
            return {};
        }
        rows.push_back(read_feed_row(statement));
    }
}

// One nickname's verdict on a line: whether it mentions that nickname, and
// whether the user sent it under that nickname.
struct NicknameVerdict {
    bool sent_by_user = false;
    bool mentions = false;
};

// Takes the context by value because it fills in the nickname, which lets is_feed_mention reuse
// one context for both nicknames. A line sent under the nickname is never also a mention of it.
NicknameVerdict judge(const MentionRules& rules, RuleContext context, std::string nickname,
                      const std::string& text) {
    NicknameVerdict verdict;
    // Compares before the move below, after which nickname no longer holds a usable value.
    verdict.sent_by_user = names_equal(context.sender, nickname, context.casemapping);
    context.nickname = std::move(nickname);
    verdict.mentions = !verdict.sent_by_user && is_mention(rules, context, text);
    return verdict;
}

// Either nickname can make the line a mention, but a match of the sender with either one rules it
// out. With "me" saved and "newme" in the session, "renamed me" sent by NewMe mentions the saved
// nickname and is still refused.
bool is_feed_mention(const MentionRules& rules, const SavedServer& server,
                     const SessionNicknames& session_nicknames, const FeedMessage& row) {
    if (row.sender == kSystemSender) {
        return false;
    }
    const RuleContext context{server.name, row.buffer, row.sender, {}, server.casemapping};
    const auto saved = judge(rules, context, server.nickname, row.text);
    if (saved.sent_by_user) {
        return false;
    }
    const auto session = session_nicknames.find(server.id);
    if (session == session_nicknames.end()) {
        return saved.mentions;
    }
    const auto current = judge(rules, context, session->second, row.text);
    return !current.sent_by_user && (saved.mentions || current.mentions);
}

// What a feed reads first on every call, so that a saved change counts at
// once: its rules and its cleared mark.
template <class Rules>
struct FeedStart {
    Rules rules;
    std::int64_t mark = 0;
};

// Rules is deduced from the loader passed in. The rules are read before the mark, so if both are
// unreadable the caller gets the rules' error.
template <class Rules>
Result<FeedStart<Rules>, ProfileError> read_feed_start(
    ProfileStore& store, Result<Rules, ProfileError> (*load_rules)(ProfileStore&),
    std::string_view mark_key) {
    auto rules = load_rules(store);
    if (!rules) {
        return fail(std::move(rules).error());
    }
    auto mark = read_cleared_mark(store, mark_key);
    if (!mark) {
        return fail(std::move(mark).error());
    }
    return FeedStart<Rules>{std::move(rules).value(), *mark};
}

// The rules' view of a line in `buffer` of the saved server, without its
// sender and nickname.
Result<RuleContext, ProfileError> saved_server_context(ProfileStore& store, std::int64_t server_id,
                                                       std::string_view buffer) {
    // An unknown server id is no failure here, since server_name answers an empty string for it.
    auto name = server_name(store, server_id);
    if (!name) {
        return fail(std::move(name).error());
    }
    auto mapping = server_casemapping(store, server_id);
    if (!mapping) {
        return fail(std::move(mapping).error());
    }
    return RuleContext{std::move(name).value(), std::string(buffer), {}, {}, *mapping};
}

}  // namespace

Result<std::vector<FeedMessage>, ProfileError> list_mentions_rows(
    ProfileStore& store, const SessionNicknames& session_nicknames, std::uint32_t limit) {
    auto start = read_feed_start(store, load_mention_rules, kMentionsClearedKey);
    if (!start) {
        return fail(std::move(start).error());
    }
    auto servers = select_live_servers(store);
    if (!servers) {
        return fail(std::move(servers).error());
    }
    // The map points into the servers vector, which must stay unchanged while the scan runs. Lines
    // whose server is not live find no entry and are dropped.
    std::unordered_map<std::int64_t, const SavedServer*> by_id;
    for (const auto& server : *servers) {
        by_id.emplace(server.id, &server);
    }
    // The LIMIT counts rows before any rule is applied, so system lines and lines of archived
    // servers use up the scan as well. Values are bound by number: ?1 is the scan limit and ?2 the
    // mark, although ?2 comes first in the text.
    auto statement = sql::prepare_bound(
        store,
        "SELECT id, server_id, buffer, sender, text, created_at FROM messages WHERE "
        "substr(buffer,1,1) IN ('#','&') AND id > ?2 ORDER BY id DESC LIMIT ?1",
        kMentionScanLimit, start->mark);
    if (!statement) {
        return fail(std::move(statement).error());
    }
    std::vector<FeedMessage> taken;
    // Testing the size before stepping avoids reading a row that would not fit, and a limit of 0
    // gives an empty list. Rows arrive by falling id, so the result needs no sort.
    while (taken.size() < limit) {
        auto row = statement->step();
        if (!row) {
            return fail(std::move(row).error());
        }
        if (!*row) {
            break;
        }
        auto message = read_feed_row(*statement);
        const auto server = by_id.find(message.server_id);
        if (server != by_id.end() &&
            is_feed_mention(start->rules, *server->second, session_nicknames, message)) {
            taken.push_back(std::move(message));
        }
    }
    return taken;
}

// Up to `limit` lines are taken from each channel, which is enough because no channel can supply
// more than that to the result. With limit 2, ids 9, 8, 7 in one channel and 10 in another, it
// fetches 9, 8 and 10 and returns 10 and 9.
Result<std::vector<FeedMessage>, ProfileError> list_monitored_rows(
    ProfileStore& store, const JoinedChannels& joined_channels, std::uint32_t limit) {
    auto start = read_feed_start(store, load_monitor_rules, kMonitorClearedKey);
    if (!start) {
        return fail(std::move(start).error());
    }
    auto statement = store.prepare(
        "SELECT id, server_id, buffer, sender, text, created_at FROM messages WHERE server_id=?1 "
        "AND buffer=?2 AND sender != ?3 AND id > ?5 ORDER BY id DESC LIMIT ?4");
    if (!statement) {
        return fail(std::move(statement).error());
    }
    auto servers = select_live_servers(store);
    if (!servers) {
        return fail(std::move(servers).error());
    }
    std::stable_sort(servers->begin(), servers->end(),
                     [](const SavedServer& a, const SavedServer& b) { return a.id < b.id; });
    std::vector<FeedMessage> rows;
    for (const auto& server : *servers) {
        // Going through live servers and looking up their sessions keeps an archived server out
        // even when joined_channels lists it.
        const auto joined = joined_channels.find(server.id);
        if (joined == joined_channels.end()) {
            continue;
        }
        for (const auto& channel : joined->second) {
            const RuleContext context{server.name, channel, {}, {}, server.casemapping};
            if (!channel_is_monitored(start->rules, context)) {
                continue;
            }
            // SQLite refuses new bindings on a statement that has been stepped until it is reset.
            statement->reset();
            statement->bind(1, server.id)
                .bind(2, casefold(channel, server.casemapping))
                .bind(3, kSystemSender)
                .bind(4, std::int64_t{limit})
                .bind(5, start->mark);
            if (auto appended = append_rows(*statement, rows); !appended) {
                return fail(std::move(appended).error());
            }
        }
    }
    // Each channel's rows are in order but the joined list is not. The sort also puts equal ids
    // side by side, which std::unique needs.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const FeedMessage& a, const FeedMessage& b) { return a.id > b.id; });
    // Two spellings such as "#A" and "#a" fold to one buffer and fetch its lines twice. Duplicates
    // must go before the cut below, or they would take places from other lines.
    rows.erase(std::unique(rows.begin(), rows.end(),
                           [](const FeedMessage& a, const FeedMessage& b) { return a.id == b.id; }),
               rows.end());
    if (rows.size() > limit) {
        rows.resize(limit);
    }
    return rows;
}

Result<std::string, ProfileError> server_name(ProfileStore& store, std::int64_t server_id) {
    auto names = sql::query_texts(store, "SELECT name FROM servers WHERE id=?1", server_id);
    if (!names) {
        return fail(std::move(names).error());
    }
    return names->empty() ? std::string() : std::move(names->front());
}

// Judges the nickname passed in, not the one saved for the server; only the name and casemapping
// come from the saved row.
Result<bool, ProfileError> message_is_mention(ProfileStore& store, std::int64_t server_id,
                                              std::string_view buffer, std::string_view sender,
                                              std::string_view nickname, std::string_view text) {
    auto context = saved_server_context(store, server_id, buffer);
    if (!context) {
        return fail(std::move(context).error());
    }
    context->sender = std::string(sender);
    context->nickname = std::string(nickname);
    return mention_in_context(store, *context, text);
}

Result<bool, ProfileError> message_is_monitored(ProfileStore& store, std::int64_t server_id,
                                                std::string_view buffer) {
    auto context = saved_server_context(store, server_id, buffer);
    if (!context) {
        return fail(std::move(context).error());
    }
    return monitored_in_context(store, *context);
}

Result<bool, ProfileError> mention_in_context(ProfileStore& store, const RuleContext& context,
                                              std::string_view text) {
    auto rules = load_mention_rules(store);
    if (!rules) {
        return fail(std::move(rules).error());
    }
    return is_mention(*rules, context, text);
}

// Unreadable rules come back as an error rather than as false, so a caller can tell them from an
// unmonitored channel.
Result<bool, ProfileError> monitored_in_context(ProfileStore& store, const RuleContext& context) {
    auto rules = load_monitor_rules(store);
    if (!rules) {
        return fail(std::move(rules).error());
    }
    return channel_is_monitored(*rules, context);
}

}  // namespace vorn
