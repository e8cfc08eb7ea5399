// The two profile commands the window calls while the user types and opens
// conversations, on the main thread, as the interface calls them: saving the
// draft on every change of the input line, and loading a conversation's
// latest 1000 lines. Each call goes through the dispatcher by name with its
// JSON arguments and comes back as JSON text, on a profile of a million lines
// across 500 conversations.
//
// VORN_BENCH_SMOKE shrinks the profile so CI only checks that it all runs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/commands/dispatch/command_dispatcher.hpp"
#include "app/commands/table/command_table.hpp"
#include "app/shell/profile_state.hpp"
#include "app/shell/shared_states.hpp"
#include "core/profile/database/profile_store.hpp"
#include "core/profile/database/shared_profile.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

constexpr std::int64_t kServerId = 1;
constexpr std::int64_t kConversations = 500;
const std::string kBuffer = "#chan7";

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
    return vorn::Profile{
        path, "app.vorn.bench", vorn::make_credential_lock(), vorn::make_settings_holder(),
        vorn::make_database_slot(vorn::make_profile_handle(std::move(opened).value()))};
}

// One synchronous call by name; the reply's JSON text, or none on a failure.
std::optional<std::string> call(const vorn::CommandDispatcher& dispatcher, std::string name,
                                std::string body) {
    std::optional<std::string> reply;
    vorn::CommandInvocation invocation{std::move(name), std::move(body),
                                       vorn::CommandReply([&](vorn::CommandOutcome outcome) {
                                           if (outcome) {
                                               reply = std::move(outcome).value();
                                           }
                                       })};
    if (!dispatcher.invoke_handler(invocation) || !invocation.reply.answered()) {
        std::abort();
    }
    return reply;
}

void bench_save_draft(benchmark::State& state, const vorn::CommandDispatcher& dispatcher) {
    std::string text = "a line being typed";
    for (auto _ : state) {
        text += 'x';
        if (!call(dispatcher, "save_draft",
                  R"({"id":1,"buffer":")" + kBuffer + R"(","text":")" + text + R"("})")) {
            state.SkipWithError("save_draft failed");
            return;
        }
    }
}

void bench_load_history(benchmark::State& state, const vorn::CommandDispatcher& dispatcher) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto page = call(dispatcher, "load_history", R"({"id":1,"buffer":")" + kBuffer + R"("})");
        if (!page) {
            state.SkipWithError("load_history failed");
            return;
        }
        bytes = page->size();
    }
    state.counters["reply_kib"] = static_cast<double>(bytes) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::int64_t lines = std::getenv("VORN_BENCH_SMOKE") != nullptr ? 5'000 : 1'000'000;
    {
        const vorn::test::TempFolder folder;
        vorn::AppStates states(seeded_profile(folder / "profile.db", lines));
        vorn::Runtime runtime(vorn::RuntimeOptions{1, 1});
        const vorn::CommandDispatcher dispatcher(states, runtime, vorn::command_routes());
        // Every save is its own commit, so waiting on the disk counts.
        benchmark::RegisterBenchmark("SaveDraft", bench_save_draft, std::cref(dispatcher))
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("LoadHistory1000", bench_load_history, std::cref(dispatcher))
            ->Unit(benchmark::kMicrosecond);

        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    return 0;
}
