// The message history at the size of a long-used profile: seeding a million
// lines across 500 conversations in one transaction, storing one received
// line at a time, loading a conversation's latest page, and building the
// mention feed from its 50,000 candidate lines.
//
// A page load must not grow with the total history: it is measured on a
// profile with a tenth of the lines and a tenth of the conversations (the
// same lines per conversation) and on the full one, and the two should match.
// Nor with the conversation: the latest page of one conversation of 200,000
// lines is measured with the index that serves its order, and again after
// dropping that index, as a build without it reads the same file.
// VORN_BENCH_SMOKE shrinks every size so CI only checks that it all runs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/profile/database/profile_store.hpp"
#include "core/profile/history/feeds.hpp"
#include "core/profile/history/message_history.hpp"
#include "tests/bench/scratch.hpp"

namespace {

using vorn::bench::make_temp_folder;
using vorn::bench::numbered;

bool smoke() {
    return std::getenv("VORN_BENCH_SMOKE") != nullptr;
}

constexpr std::int64_t kServerId = 1;
// One line in this many mentions the user, so the feed reads every candidate.
constexpr std::int64_t kMentionEvery = 1000;

std::string conversation(std::int64_t index) {
    return numbered("#chan", index);
}

// One profile file with a saved server and `lines` lines spread evenly over
// `conversations` conversations, seeded on first use.
class SeededProfile {
public:
    SeededProfile(std::filesystem::path path, std::int64_t lines, std::int64_t conversations)
        : m_path(std::move(path)), m_lines(lines), m_conversations(conversations) {}

    vorn::ProfileStore& store() {
        if (!m_store) {
            auto opened = vorn::ProfileStore::open(m_path);
            if (!opened) {
                std::abort();
            }
            m_store.emplace(std::move(opened).value());
            check(m_store->execute(
                "INSERT INTO servers(id, name, host, port, nickname, tls, autoconnect) VALUES "
                "(1, 'Home', 'irc.example', 6697, 'me', 1, 0)"));
        }
        return *m_store;
    }

    void ensure_seeded() {
        if (!m_seeded) {
            seed();
        }
    }

    void seed() {
        auto& profile = store();
        auto transaction = profile.begin(vorn::TransactionKind::Immediate);
        auto insert = profile.prepare(
            "INSERT INTO messages(server_id, buffer, sender, text, created_at, msgid) VALUES "
            "(?1,?2,?3,?4,?5,?6)");
        if (!transaction || !insert) {
            std::abort();
        }
        const std::int64_t start = 1'600'000'000;
        for (std::int64_t i = 0; i < m_lines; ++i) {
            insert->reset();
            const std::string text =
                i % kMentionEvery == 0
                    ? numbered("me: have a look at https://example.org/", i)
                    : numbered("line ", i, " about the release and nothing else");
            insert->bind(1, kServerId)
                .bind(2, conversation(i % m_conversations))
                .bind(3, numbered("user", i % 97))
                .bind(4, text)
                .bind(5, start + i / 10)
                .bind(6, numbered("m", i));
            check(insert->run());
        }
        check(transaction->commit());
        m_seeded = true;
    }

    std::int64_t conversations() const { return m_conversations; }
    // A new number for each stored line, across the framework's repeated runs.
    std::int64_t next_line_number() { return m_next_line++; }
    const std::filesystem::path& path() const { return m_path; }

private:
    template <class R>
    static void check(const R& result) {
        if (!result) {
            std::abort();
        }
    }

    std::filesystem::path m_path;
    std::int64_t m_lines;
    std::int64_t m_conversations;
    std::optional<vorn::ProfileStore> m_store;
    bool m_seeded = false;
    std::int64_t m_next_line = 0;
};

void bench_seed(benchmark::State& state, SeededProfile& profile, std::int64_t lines) {
    for (auto _ : state) {
        profile.seed();
    }
    state.SetItemsProcessed(lines);
    state.counters["db_mib"] =
        static_cast<double>(std::filesystem::file_size(profile.path())) / (1024.0 * 1024.0);
}

void bench_insert(benchmark::State& state, SeededProfile& profile) {
    profile.ensure_seeded();
    for (auto _ : state) {
        const std::int64_t n = profile.next_line_number();
        const std::string msgid = numbered("new", n);
        const std::string buffer = conversation(n % profile.conversations());
        const vorn::LineToStore line{kServerId,    buffer, "bob", "a new line about the release",
                                     std::nullopt, msgid};
        auto outcome = vorn::insert_message(profile.store(), line);
        if (!outcome || outcome->kind != vorn::StoreOutcome::Kind::Stored) {
            state.SkipWithError("insert failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void bench_page(benchmark::State& state, SeededProfile& profile) {
    profile.ensure_seeded();
    const std::string buffer = conversation(7 % profile.conversations());
    for (auto _ : state) {
        auto page = vorn::load_history_page(profile.store(), kServerId, buffer, 1000);
        if (!page) {
            state.SkipWithError("page failed");
            return;
        }
        benchmark::DoNotOptimize(page->size());
    }
}

// The same page read once more without the index that serves its order.
void bench_page_without_index(benchmark::State& state, SeededProfile& profile) {
    profile.ensure_seeded();
    if (!profile.store().execute("DROP INDEX IF EXISTS messages_buffer_created_at")) {
        state.SkipWithError("drop failed");
        return;
    }
    bench_page(state, profile);
}

void bench_mention_feed(benchmark::State& state, SeededProfile& profile) {
    profile.ensure_seeded();
    std::size_t found = 0;
    for (auto _ : state) {
        auto rows = vorn::list_mentions_rows(profile.store(), {}, 200);
        if (!rows) {
            state.SkipWithError("feed failed");
            return;
        }
        found = rows->size();
    }
    state.counters["mentions"] = static_cast<double>(found);
}

}  // namespace

int main(int argc, char** argv) {
    const bool tiny = smoke();
    const std::int64_t full_lines = tiny ? 5'000 : 1'000'000;
    const std::int64_t full_conversations = tiny ? 50 : 500;
    const auto folder = make_temp_folder();
    {
        SeededProfile full(folder / "full.db", full_lines, full_conversations);
        SeededProfile tenth(folder / "tenth.db", full_lines / 10, full_conversations / 10);
        const std::int64_t big_lines = tiny ? 2'000 : 200'000;
        SeededProfile big(folder / "big.db", big_lines, 1);

        benchmark::RegisterBenchmark("Seed/full", bench_seed, std::ref(full), full_lines)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Seed/tenth", bench_seed, std::ref(tenth), full_lines / 10)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("LoadLatestPage/tenth", bench_page, std::ref(tenth))
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("LoadLatestPage/full", bench_page, std::ref(full))
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("LoadLatestPage/one_conversation", bench_page, std::ref(big))
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("LoadLatestPage/one_conversation_without_index",
                                     bench_page_without_index, std::ref(big))
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("MentionFeed/full", bench_mention_feed, std::ref(full))
            ->Unit(benchmark::kMillisecond);
        // Every stored line is its own commit, so waiting on the disk counts.
        benchmark::RegisterBenchmark("InsertMessage/full", bench_insert, std::ref(full))
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);

        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
