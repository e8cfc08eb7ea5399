// The two profile commands the window calls while the user types and opens
// conversations, on the main thread, as the interface calls them: saving the
// draft on every change of the input line, and loading a conversation's
// latest 1000 lines. Both run on a profile of a million lines across 500
// conversations, behind the shared profile state and its lock.
//
// VORN_BENCH_SMOKE shrinks the profile so CI only checks that it all runs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/commands/profile/draft_commands.hpp"
#include "app/commands/profile/history_commands.hpp"
#include "app/shell/profile_state.hpp"
#include "core/profile/database/profile_store.hpp"
#include "core/profile/database/shared_profile.hpp"

namespace {

constexpr std::int64_t kServerId = 1;
constexpr std::int64_t kConversations = 500;
const std::string kBuffer = "#chan7";

std::filesystem::path make_temp_folder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/vorn-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    return pattern;
}

template <class R>
void check(const R& result) {
    if (!result) {
        std::abort();
    }
}

// A profile with one saved server and `lines` lines spread evenly over the
// conversations "#chan0" to "#chan499", ten lines a second.
vorn::Profile seeded_profile(const std::filesystem::path& path, std::int64_t lines) {
    auto opened = vorn::ProfileStore::open(path);
    check(opened);
    auto& store = opened.value();
    check(store.execute(
        "INSERT INTO servers(id, name, host, port, nickname, tls, autoconnect) VALUES "
        "(1, 'Home', 'irc.example', 6697, 'me', 1, 0)"));
    auto insert = store.prepare(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i+1<?1) "
        "INSERT INTO messages(server_id, buffer, sender, text, created_at, msgid) "
        "SELECT 1, '#chan' || (i % ?2), 'user' || (i % 97), "
        "'line ' || i || ' about the release and nothing else', 1600000000 + i / 10, 'm' || i "
        "FROM n");
    check(insert);
    insert->bind(1, lines).bind(2, kConversations);
    check(insert->run());
    return vorn::Profile{path, "app.vorn.bench", vorn::make_credential_lock(),
                         vorn::make_settings_holder(),
                         vorn::make_profile_handle(std::move(opened).value())};
}

void bench_save_draft(benchmark::State& state, vorn::Profile& profile) {
    std::string text = "a line being typed";
    for (auto _ : state) {
        text += 'x';
        if (!vorn::save_draft(profile, kServerId, kBuffer, text)) {
            state.SkipWithError("save_draft failed");
            return;
        }
    }
}

void bench_load_history(benchmark::State& state, vorn::Profile& profile) {
    std::size_t rows = 0;
    for (auto _ : state) {
        auto page = vorn::load_history(profile, kServerId, kBuffer);
        if (!page) {
            state.SkipWithError("load_history failed");
            return;
        }
        rows = page->size();
        benchmark::DoNotOptimize(page->data());
    }
    state.counters["rows"] = static_cast<double>(rows);
}

}  // namespace

int main(int argc, char** argv) {
    const std::int64_t lines = std::getenv("VORN_BENCH_SMOKE") != nullptr ? 5'000 : 1'000'000;
    const auto folder = make_temp_folder();
    {
        auto profile = seeded_profile(folder / "profile.db", lines);
        // Every save is its own commit, so waiting on the disk counts.
        benchmark::RegisterBenchmark("SaveDraft", bench_save_draft, std::ref(profile))
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("LoadHistory1000", bench_load_history, std::ref(profile))
            ->Unit(benchmark::kMicrosecond);

        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
