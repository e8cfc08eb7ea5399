// Batches and the history catch-up of whole supervised connections against
// the scripted server (no packaged server speaks chat history, multiline
// batches or a bouncer's network list): a saved server in a real profile is
// started through start_connection, its journal stores and publishes, and
// the test reads what a subscriber sees, while the server checks every line
// the client writes byte for byte. The rows the journal stored are read
// from the profile at the end.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/irc/server_time.hpp"
#include "core/journal/journal.hpp"
#include "core/profile/tasks/session_callbacks.hpp"
#include "core/runtime/runtime.hpp"
#include "core/session/supervision/connection_start.hpp"
#include "tests/support/connection_test_support.hpp"
#include "tests/support/hang_guard.hpp"
#include "tests/support/scripted_server.hpp"
#include "tests/support/subscribed_journal.hpp"
#include "tests/support/test_profile.hpp"
#include "tests/support/wait_until.hpp"

namespace vorn::test {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

constexpr std::int64_t kServerId = 1;

std::string describe(const SessionEvent& event) {
    const auto& p = event.payload;
    if (const auto* m = std::get_if<MessageEvent>(&p)) {
        return "message " + m->sender + " " + m->target + " " + m->text +
               (m->replayed ? " (replayed)" : "");
    }
    if (const auto* j = std::get_if<JoinedEvent>(&p)) {
        return "joined " + j->channel;
    }
    if (const auto* n = std::get_if<BouncerNetworksEvent>(&p)) {
        return "bouncerNetworks " + std::to_string(n->networks.size());
    }
    if (const auto* c = std::get_if<BouncerNetworkChangedEvent>(&p)) {
        return "bouncerNetworkChanged " + c->network.netid;
    }
    if (const auto* r = std::get_if<BouncerNetworkRemovedEvent>(&p)) {
        return "bouncerNetworkRemoved " + r->netid;
    }
    if (const auto* a = std::get_if<BouncerAnswerEvent>(&p)) {
        return "bouncerAnswer " + a->request + " '" + a->netid + "' " + a->error.value_or("null");
    }
    if (const auto* r = std::get_if<ReconnectingEvent>(&p)) {
        return "reconnecting " + std::to_string(r->attempt);
    }
    if (const auto* d = std::get_if<DisconnectedEvent>(&p)) {
        return "disconnected: " + d->reason;
    }
    return std::string(event_type_name(event));
}

// The opening of every connection: registration with the capabilities that
// history needs, then the welcome.
std::string opening(const std::string& caps, const std::string& user = "vorn") {
    return "< CAP LS 302\n< NICK vorn\n< USER " + user +
           " 0 * :vorn\n"
           "> :srv CAP * LS :" +
           caps + "\n< CAP REQ :" + caps + "\n> :srv CAP vorn ACK :" + caps +
           "\n< CAP END\n> :srv 001 vorn :Welcome\n";
}

const std::string kHistoryCaps = "batch draft/chathistory server-time message-tags";
const std::string kTime = "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z";

class HistoryBatches : public ::testing::Test {
protected:
    HistoryBatches() {
        m_profile.sql(
            "INSERT INTO servers(id, name, host, port, nickname, tls, autoconnect, casemapping, "
            "removed) VALUES (1, 'scripted', '127.0.0.1', 6667, 'vorn', 0, 0, 'rfc1459', 0);");
    }

    // A stored line; `created_at` in whole seconds, as the profile keeps it.
    void seed(const std::string& buffer, const std::string& sender, const std::string& text,
              std::int64_t created_at, const std::string& msgid) {
        m_profile.sql(
            "INSERT INTO messages(server_id, buffer, sender, text, created_at, msgid) "
            "VALUES (1, " +
            test::sql_text(buffer) + ", " + test::sql_text(sender) + ", " + test::sql_text(text) +
            ", " + std::to_string(created_at) + ", " + test::sql_text(msgid) + ");");
    }

    void start(std::uint16_t port, OnConnectSettings extras = {}, std::string username = {}) {
        ConnectionParams params;
        params.config.host = "127.0.0.1";
        params.config.port = port;
        params.config.nickname = "vorn";
        params.config.username = std::move(username);
        params.config.limits.paced_period = 10ms;
        params.config.history_catch_up_point =
            make_history_catch_up_point(m_profile.handle(), kServerId);
        params.profile_db = m_profile.handle();
        params.server_id = kServerId;
        ConnectionTiming timing;
        timing.backoff_sleep = [](BackoffDuration) { return SteadyClock::duration(20ms); };
        auto started = start_connection(m_runtime, std::move(params), kDefaultReconnectPolicy,
                                        std::move(extras), std::move(timing));
        ASSERT_TRUE(started) << started.error();
        m_handle = std::move(started).value();
        auto journal = test::start_subscribed_journal(
            m_runtime, 8192, m_profile.handle(), kServerId, "vorn", Casemapping::Rfc1459,
            std::move(*m_handle.journal_events), make_settings_holder());
        m_handle.journal_events.reset();
        m_subscription = std::move(journal.subscribed.subscription);
    }

    // The next event a subscriber sees; "closed" after the end. Nothing
    // coming is a hang, which the test's hang limit ends.
    std::string next() {
        while (m_pending.empty()) {
            auto read = [](std::shared_ptr<Subscription> subscription) -> asio::awaitable<Batch> {
                co_return co_await subscription->next_batch(256);
            };
            auto batch =
                asio::co_spawn(m_runtime.executor(), read(m_subscription), asio::use_future);
            test::wait_until("the next batch of events", [&] {
                return batch.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            });
            Batch got = batch.get();
            if (got.kind != BatchKind::Events) {
                return got.kind == BatchKind::Closed ? "closed" : "resync";
            }
            for (auto& envelope : got.events) {
                m_pending.push_back(describe(envelope.stored.event));
            }
        }
        std::string event = std::move(m_pending.front());
        m_pending.erase(m_pending.begin());
        return event;
    }

    // Skips events until `wanted`; false (with what came) when it does not
    // come within the hang guard.
    bool skip_to(const std::string& wanted) {
        Lines skipped;
        const auto deadline = std::chrono::steady_clock::now() + test::kHangGuard;
        while (std::chrono::steady_clock::now() < deadline) {
            std::string event = next();
            if (event == wanted) {
                return true;
            }
            if (event == "closed" || event == "stalled" || event == "resync") {
                break;
            }
            skipped.push_back(std::move(event));
        }
        std::string seen;
        for (std::size_t i = 0; i < skipped.size() && i < 30; ++i) {
            seen += "\n  " + skipped[i];
        }
        ADD_FAILURE() << "no \"" << wanted << "\"; the first events before:" << seen;
        return false;
    }

    Lines next(std::size_t count) {
        Lines seen;
        for (std::size_t i = 0; i < count; ++i) {
            seen.push_back(next());
        }
        return seen;
    }

    // Stops the connection and reads to the journal's end, so that every
    // event is stored.
    void stop_and_drain() {
        stop_connection(m_handle);
        ASSERT_TRUE(skip_to("disconnected: Disconnected."));
        for (std::string event = next(); event != "closed"; event = next()) {
            ASSERT_NE(event, "stalled");
        }
    }

    void send(const std::string& line) {
        EXPECT_EQ(test::write_through_session(m_runtime, m_handle, line), "");
    }

    // The stored lines of people (not the client's own system lines).
    Lines rows() {
        return m_profile.rows(
            "SELECT buffer || '|' || sender || '|' || text || '|' || created_at || '|' || "
            "coalesce(msgid, '-') FROM messages WHERE server_id = 1 AND sender != '*' ORDER BY id");
    }

    test::TestProfile m_profile;
    Runtime m_runtime{RuntimeOptions{.worker_threads = 2, .blocking_threads = 2}};
    ConnectionHandle m_handle;
    std::shared_ptr<Subscription> m_subscription;
    Lines m_pending;
};

TEST_F(HistoryBatches, CatchesUpPrivateAndChannelHistoryPageByPage) {
    seed("alice", "alice", "before", 1780308000, "a0");  // 2026-06-01T10:00:00Z
    seed("carol", "carol", "before", 1780308000, "k0");  // newer than the server has
    seed("#chan", "bob", "before", 1780308000 + 60, "c0");
    ScriptedServer server(
        opening(kHistoryCaps + " draft/multiline") +
        "< JOIN #chan\n"
        "> :srv 005 vorn CHATHISTORY=2 MSGREFTYPES=msgid,timestamp :are supported by this server\n"
        "> :srv 376 vorn :End of /MOTD command.\n"
        "<~ CHATHISTORY TARGETS timestamp=" +
        kTime + " timestamp=" + kTime +
        " 2\n"
        "> :srv BATCH +t draft/chathistory-targets\n"
        "> @batch=t :srv CHATHISTORY TARGETS #chan 2026-06-02T12:00:00.000Z\n"
        "> @batch=t :srv CHATHISTORY TARGETS VORN 2026-06-02T12:00:00.000Z\n"
        "> @batch=t :srv CHATHISTORY TARGETS alice 2026-06-02T12:00:00.000Z\n"
        "> @batch=t :srv CHATHISTORY TARGETS carol 2026-06-01T09:00:00.000Z\n"
        "> @batch=t :srv CHATHISTORY TARGETS bob 2026-06-02T12:00:00.000Z\n"
        "> :srv BATCH -t\n"
        // Private history comes in full pages of two, then a short one.
        "< CHATHISTORY AFTER alice timestamp=2026-06-01T10:00:00.000Z 2\n"
        "> :srv BATCH +p1 chathistory alice\n"
        "> @batch=p1;time=2026-06-02T11:00:00.100Z;msgid=a1 :alice!a@h PRIVMSG vorn_away "
        ":are you there?\n"
        "> @batch=p1;time=2026-06-02T11:00:01.200Z;msgid=a2 :vorn!v@h PRIVMSG alice :yes\n"
        "> :srv BATCH -p1\n"
        "< CHATHISTORY AFTER alice msgid=a2 2\n"
        "> :srv BATCH +p2 chathistory alice\n"
        "> @batch=p2;time=2026-06-02T11:00:02.300Z;msgid=a3 :alice!a@h PRIVMSG vorn_away "
        ":\x01VERSION\x01\n"
        "> @batch=p2;time=2026-06-02T11:00:03.400Z;msgid=a4 :alice!a@h PRIVMSG vorn_away :good\n"
        "> :srv BATCH -p2\n"
        "< CHATHISTORY AFTER alice msgid=a4 2\n"
        "> :srv BATCH +p3 chathistory alice\n"
        "> :srv BATCH -p3\n"
        // A refusal does not hold up the queue (bob was the last one).
        "< CHATHISTORY LATEST bob * 2\n"
        "> :srv FAIL CHATHISTORY MESSAGE_ERROR LATEST bob :Messages could not be retrieved\n"
        // The channel's history is asked for at the join, at once.
        "> :vorn!v@h JOIN #chan\n"
        "< WHO #chan\n"
        "< CHATHISTORY AFTER #chan timestamp=2026-06-01T10:01:00.000Z 2\n"
        "< MODE #chan\n"
        "> :srv BATCH +c chathistory #chan\n"
        "> @batch=c;time=2026-06-02T11:30:00.000Z;msgid=c1 :bob!b@h PRIVMSG #chan :channel line\n"
        "> :srv BATCH -c\n"
        "> @time=2026-06-02T11:45:00.000Z;msgid=m1 :bob!b@h BATCH +ml draft/multiline #chan\n"
        "> @batch=ml :bob!b@h PRIVMSG #chan :first line\n"
        "> @batch=ml;draft/multiline-concat :bob!b@h PRIVMSG #chan :, continued\n"
        "> @batch=ml :bob!b@h PRIVMSG #chan :second line\n"
        "> :srv BATCH -ml\n"
        "expect-close\n");
    OnConnectSettings extras;
    extras.autojoin = {"#chan"};
    start(server.port(), std::move(extras));
    ASSERT_TRUE(skip_to("connected"));
    EXPECT_EQ(next(3),
              (Lines{"message alice vorn are you there? (replayed)",
                     "message vorn alice yes (replayed)", "message alice vorn good (replayed)"}));
    ASSERT_TRUE(skip_to("joined #chan"));
    ASSERT_TRUE(skip_to("message bob #chan channel line (replayed)"));
    EXPECT_EQ(next(), "message bob #chan first line, continued\nsecond line (replayed)");
    stop_and_drain();
    EXPECT_TRUE(server.finish().completed) << server.finish().stderr_text;

    EXPECT_EQ(rows(),
              (Lines{"alice|alice|before|1780308000|a0", "carol|carol|before|1780308000|k0",
                     "#chan|bob|before|1780308060|c0", "alice|alice|are you there?|1780398000|a1",
                     "alice|vorn|yes|1780398001|a2", "alice|alice|good|1780398003|a4",
                     "#chan|bob|channel line|1780399800|c1",
                     "#chan|bob|first line, continued\nsecond line|1780400700|m1"}));
}

TEST_F(HistoryBatches, AReconnectAsksOnlyAfterTheLastStoredLine) {
    ScriptedServer server(
        opening(kHistoryCaps) +
        "< JOIN #chan\n> :vorn!v@h JOIN #chan\n< WHO #chan\n"
        "< CHATHISTORY LATEST #chan * 100\n< MODE #chan\n"
        "> :srv BATCH +a chathistory #chan\n"
        "> @batch=a;time=2026-06-03T08:00:00.250Z;msgid=x1 :bob!b@h PRIVMSG #chan :one\n"
        "> @batch=a;time=2026-06-03T08:00:05.750Z;msgid=x2 :bob!b@h PRIVMSG #chan :two\n"
        "> :srv BATCH -a\n"
        // The test lets the connection drop once it has seen both stored.
        "< PRIVMSG #chan :stored\nclose\n"
        "accept\n" +
        opening(kHistoryCaps) +
        "< JOIN #chan\n> :vorn!v@h JOIN #chan\n< WHO #chan\n"
        // The stored time has whole seconds: the server plays "two" again.
        "< CHATHISTORY AFTER #chan timestamp=2026-06-03T08:00:05.000Z 100\n< MODE #chan\n"
        "> :srv BATCH +b chathistory #chan\n"
        "> @batch=b;time=2026-06-03T08:00:05.750Z;msgid=x2 :bob!b@h PRIVMSG #chan :two\n"
        "> @batch=b;time=2026-06-03T08:00:09.000Z;msgid=x3 :bob!b@h PRIVMSG #chan :three\n"
        "> :srv BATCH -b\n"
        "expect-close\n");
    OnConnectSettings extras;
    extras.autojoin = {"#chan"};
    start(server.port(), std::move(extras));
    ASSERT_TRUE(skip_to("message bob #chan two (replayed)"));
    send("PRIVMSG #chan :stored");
    ASSERT_TRUE(skip_to("reconnecting 1"));
    ASSERT_TRUE(skip_to("joined #chan"));
    // "two" again is a line the profile holds: it is neither stored nor shown.
    EXPECT_EQ(next(), "message bob #chan three (replayed)");
    stop_and_drain();
    EXPECT_TRUE(server.finish().completed) << server.finish().stderr_text;

    EXPECT_EQ(rows(), (Lines{"#chan|bob|one|1780473600|x1", "#chan|bob|two|1780473605|x2",
                             "#chan|bob|three|1780473609|x3"}));
}

// One line of a channel's history as the server keeps it.
struct HistoryLine {
    std::int64_t time_ms;
    std::string msgid;
};

// Where a request asks the server to start: after a time or after a msgid.
struct AfterReference {
    std::optional<std::int64_t> time_ms;
    std::string msgid;

    std::string text() const {
        return time_ms ? "timestamp=" + format_server_time(*time_ms) : "msgid=" + msgid;
    }
};

// The page a server that keeps `lines` in order answers to an AFTER request:
// the first `limit` lines strictly after the reference.
std::vector<std::size_t> page_after(const std::vector<HistoryLine>& lines,
                                    const AfterReference& reference, std::size_t limit) {
    std::size_t first = 0;
    if (reference.time_ms) {
        while (first < lines.size() && lines[first].time_ms <= *reference.time_ms) {
            ++first;
        }
    } else {
        while (first < lines.size() && lines[first].msgid != reference.msgid) {
            ++first;
        }
        ++first;
    }
    std::vector<std::size_t> page;
    for (std::size_t i = first; i < lines.size() && page.size() < limit; ++i) {
        page.push_back(i);
    }
    return page;
}

// A burst of lines while the client was away, paged through 100 at a time.
TEST_F(HistoryBatches, PagesThroughLinesThatShareAMillisecondWithoutLosingOrRepeatingAny) {
    constexpr std::int64_t kBurst = 1780653600000;  // 2026-06-05T10:00:00.000Z
    constexpr std::int64_t kStoredSeconds = 1780653500;
    // The millisecond of each line of a burst, counted from its start.
    using Spread = std::int64_t (*)(std::size_t line);
    const Spread three_milliseconds = [](std::size_t i) { return std::int64_t(i * 3 / 250); };
    const Spread one_millisecond = [](std::size_t) { return std::int64_t{0}; };
    // One line a millisecond, but lines 150 to 299 all in millisecond 150.
    const Spread dense_inside = [](std::size_t i) {
        return std::int64_t(i < 150 ? i : i < 300 ? 150 : i - 149);
    };
    const struct {
        std::string name;
        std::size_t lines;
        Spread spread;
        bool msgid_references;
        std::vector<AfterReference> requests;
        // The lines of the burst that never reach the profile: the first
        // and how many.
        std::size_t lost_from;
        std::size_t lost;
    } cases[] = {
        // Each follow-up starts a millisecond before the newest line of its
        // page, so the lines of that millisecond that did not fit come next.
        {"timestamps, three milliseconds",
         250,
         three_milliseconds,
         false,
         {{kStoredSeconds * 1000, ""}, {kBurst, ""}, {kBurst + 1, ""}},
         0,
         0},
        // The second page repeats the first: the lines of that millisecond
        // beyond one page cannot be reached by time, and the catch-up goes on
        // after that millisecond, where nothing more is.
        {"timestamps, one millisecond",
         250,
         one_millisecond,
         false,
         {{kStoredSeconds * 1000, ""}, {kBurst - 1, ""}, {kBurst, ""}},
         100,
         150},
        // The same inside a longer burst: every line after the full
        // millisecond is still stored.
        {"timestamps, one millisecond fuller than a page inside a burst",
         400,
         dense_inside,
         false,
         {{kStoredSeconds * 1000, ""},
          {kBurst + 98, ""},
          {kBurst + 149, ""},
          {kBurst + 150, ""},
          {kBurst + 249, ""}},
         250,
         50},
        {"msgids, one millisecond",
         250,
         one_millisecond,
         true,
         {{kStoredSeconds * 1000, ""}, {std::nullopt, "h100"}, {std::nullopt, "h200"}},
         0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_profile.sql("DELETE FROM messages;");
        seed("#chan", "bob", "before", kStoredSeconds, "h0");
        std::vector<HistoryLine> lines;
        for (std::size_t i = 0; i < c.lines; ++i) {
            lines.push_back({kBurst + c.spread(i), "h" + std::to_string(i + 1)});
        }
        std::string script = opening(kHistoryCaps);
        if (c.msgid_references) {
            script += "> :srv 005 vorn MSGREFTYPES=msgid,timestamp :are supported\n";
        }
        script += "< JOIN #chan\n> :vorn!v@h JOIN #chan\n< WHO #chan\n";
        for (std::size_t r = 0; r < c.requests.size(); ++r) {
            script += "< CHATHISTORY AFTER #chan " + c.requests[r].text() + " 100\n";
            if (r == 0) {
                script += "< MODE #chan\n";
            }
            const std::string batch = "p" + std::to_string(r);
            script += "> :srv BATCH +" + batch + " chathistory #chan\n";
            for (std::size_t i : page_after(lines, c.requests[r], 100)) {
                script += "> @batch=" + batch + ";time=" + format_server_time(lines[i].time_ms) +
                          ";msgid=" + lines[i].msgid + " :bob!b@h PRIVMSG #chan :line " +
                          std::to_string(i + 1) + "\n";
            }
            script += "> :srv BATCH -" + batch + "\n";
        }
        // A request after the last page would reach the server before the
        // client could show this line.
        script += "> :bob!b@h PRIVMSG #chan :live\nexpect-close\n";
        ScriptedServer server(script);
        OnConnectSettings extras;
        extras.autojoin = {"#chan"};
        start(server.port(), std::move(extras));
        ASSERT_TRUE(skip_to("message bob #chan live"));
        stop_and_drain();
        EXPECT_TRUE(server.finish().completed) << server.finish().stderr_text;

        Lines expected;
        for (std::size_t i = 0; i < c.lines; ++i) {
            if (i < c.lost_from || i >= c.lost_from + c.lost) {
                expected.push_back(lines[i].msgid);
            }
        }
        EXPECT_EQ(m_profile.rows("SELECT msgid FROM messages WHERE msgid LIKE 'h%' AND msgid != "
                                 "'h0' ORDER BY id"),
                  expected);
        m_pending.clear();
    }
}

std::string network_batch(std::size_t count) {
    std::string lines = "> :srv BATCH +n soju.im/bouncer-networks\n";
    for (std::size_t i = 1; i <= count; ++i) {
        const std::string id = std::to_string(i);
        lines += "> @batch=n :srv BOUNCER NETWORK " + id + " name=Net\\s" + id + ";host=irc" + id +
                 ".example;state=connected\n";
    }
    return lines + "> :srv BATCH -n\n";
}

TEST_F(HistoryBatches, ABouncerListsItsNetworksOnceAndReportsALongListNetworkByNetwork) {
    const std::string caps = "batch soju.im/bouncer-networks";
    ScriptedServer server(opening(caps) +
                          "> :srv 422 vorn :MOTD File is missing\n"
                          "< BOUNCER LISTNETWORKS\n" +
                          network_batch(1001) +
                          // A second end of the MOTD asks for nothing again.
                          "> :srv 376 vorn :End of /MOTD command.\n"
                          "> PING :fence\n< PONG :fence\n"
                          "> :srv BOUNCER NETWORK 5 *\n"
                          "> :srv FAIL BOUNCER INVALID_ATTRIBUTE ADDNETWORK :Unknown attribute\n"
                          "expect-close\n");
    start(server.port());
    ASSERT_TRUE(skip_to("connected"));
    ASSERT_TRUE(skip_to("serverError"));  // the missing MOTD
    Lines changes = next(1000);
    for (std::size_t i = 0; i < changes.size(); ++i) {
        ASSERT_EQ(changes[i], "bouncerNetworkChanged " + std::to_string(i + 1));
    }
    EXPECT_EQ(next(2),
              (Lines{"bouncerNetworkRemoved 5", "bouncerAnswer ADDNETWORK '' Unknown attribute"}));
    stop_and_drain();
    EXPECT_TRUE(server.finish().completed) << server.finish().stderr_text;

    EXPECT_EQ(m_profile.one("SELECT count(*) FROM servers WHERE parent_id = 1 AND removed = 0"),
              "999");
    EXPECT_EQ(m_profile.one("SELECT name || '|' || host FROM servers WHERE parent_id = 1 AND "
                            "netid = '1000'"),
              "Net 1000|irc1000.example");
    EXPECT_EQ(m_profile.one("SELECT removed FROM servers WHERE parent_id = 1 AND netid = '5'"),
              "1");
    EXPECT_EQ(m_profile.one("SELECT count(*) FROM servers WHERE netid = '1001'"), "0");
}

TEST_F(HistoryBatches, AShortNetworkListIsOneEventAndABoundUserNameListsNothing) {
    const std::string caps = "batch soju.im/bouncer-networks";
    ScriptedServer server(opening(caps) + "> :srv 376 vorn :End of /MOTD command.\n" +
                          "< BOUNCER LISTNETWORKS\n" + network_batch(3) + "expect-close\naccept\n" +
                          opening(caps, "vorn/net") +
                          "> :srv 376 vorn :End of /MOTD command.\n"
                          "> PING :fence\n< PONG :fence\n"
                          "> :x!u@h PRIVMSG vorn :bound\n"
                          "expect-close\n");
    start(server.port());
    ASSERT_TRUE(skip_to("bouncerNetworks 3"));
    stop_and_drain();
    EXPECT_EQ(m_profile.one("SELECT group_concat(listed, ',') FROM (SELECT netid || '=' || name "
                            "AS listed FROM servers WHERE parent_id = 1 AND removed = 0 ORDER BY "
                            "netid)"),
              "1=Net 1,2=Net 2,3=Net 3");

    start(server.port(), {}, "vorn/net");
    ASSERT_TRUE(skip_to("message x vorn bound"));
    stop_and_drain();
    EXPECT_TRUE(server.finish().completed) << server.finish().stderr_text;
}

}  // namespace
}  // namespace vorn::test
