// The start-up open, its clean-ups and the seeding of the default server. The
// clean-ups run at every open, before anything reads the profile. The server row
// and its details are two steps, as when the user adds a server; a failure
// of either closes the store and is returned, and since the schema already
// exists then, later opens seed nothing.
#include "core/profile/history/startup_open.hpp"

#include "core/base/utf8.hpp"
#include "core/irc/names.hpp"
#include "core/profile/history/drafts.hpp"
#include "core/profile/history/retention_purge.hpp"
#include "core/profile/servers/saved_servers.hpp"

namespace vorn {
namespace {

// Drafts that are command lines would be sent again by mistake, and lines
// past a confirmed retention period must not be shown again.
Result<void, ProfileError> clean_up_at_open(ProfileStore& store, const WallClock& clock) {
    if (auto dropped = drop_command_drafts(store); !dropped) {
        return dropped;
    }
    if (auto purged = apply_retention(store, clock); !purged) {
        return fail(std::move(purged).error());
    }
    return {};
}

ServerDetails default_server_details() {
    ServerDetails details;
    details.realname = std::string(kDefaultServerRealname);
    // Appending keeps g++ 12's -Wrestrict quiet in optimised builds.
    std::string network_channel("#");
    network_channel.append(kDefaultServerName);
    details.autojoin = {std::string(kProjectChannel), std::move(network_channel)};
    return details;
}

Result<std::int64_t, ProfileError> seed_default_server(
    ProfileStore& store, std::optional<std::string_view> default_nickname) {
    std::optional<std::string> nickname;
    if (default_nickname) {
        nickname = default_nickname_from(*default_nickname);
    }
    const NewServer server{std::string(kDefaultServerName),
                           std::string(kDefaultServerHost),
                           kDefaultServerPort,
                           nickname.value_or(std::string(kFallbackNickname)),
                           true,
                           false};
    auto id = insert_server(store, server);
    if (!id) {
        return fail(std::move(id).error());
    }
    if (auto saved = save_server_details(store, *id, default_server_details()); !saved) {
        return fail(std::move(saved).error());
    }
    return *id;
}

}  // namespace

Result<StartupProfile, ProfileError> open_profile_with_default(
    const std::filesystem::path& path, std::optional<std::string_view> default_nickname,
    const WallClock& clock) {
    auto opened = ProfileStore::open_file(path);
    if (!opened) {
        return fail(std::move(opened).error());
    }
    if (auto cleaned = clean_up_at_open(opened->store, clock); !cleaned) {
        return fail(std::move(cleaned).error());
    }
    if (!opened->created) {
        return StartupProfile{std::move(opened->store), std::nullopt};
    }
    auto seeded = seed_default_server(opened->store, default_nickname);
    if (!seeded) {
        return fail(std::move(seeded).error());
    }
    return StartupProfile{std::move(opened->store), *seeded};
}

Result<ProfileStore, ProfileError> open_profile(const std::filesystem::path& path,
                                                const WallClock& clock) {
    auto store = ProfileStore::open(path);
    if (!store) {
        return store;
    }
    if (auto cleaned = clean_up_at_open(*store, clock); !cleaned) {
        return fail(std::move(cleaned).error());
    }
    return store;
}

std::optional<std::string> default_nickname_from(std::string_view text) {
    const std::string_view trimmed = utf8::trim(text);
    if (!is_valid_nickname(trimmed)) {
        return std::nullopt;
    }
    return std::string(trimmed);
}

}  // namespace vorn
