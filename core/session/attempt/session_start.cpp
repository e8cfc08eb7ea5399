/*
 * Validates a configuration and then wires up a session that runs on its own. check_session_config
 * returns the first reason to refuse; only when there is none does start_session build the
 * channels and shared records. The two ends of each channel are split between the spawned task and
 * the returned handle, so the caller and the task talk only through them and the shared objects.
 */
#include "core/session/attempt/session_start.hpp"

#include "core/base/utf8.hpp"
#include "core/irc/names.hpp"
#include "core/profile/servers/server_details_validation.hpp"
#include "core/runtime/spawn.hpp"
#include "core/session/attempt/session_task.hpp"
#include "core/session/running/session_output.hpp"

namespace vorn {
namespace {

// These limits count bytes, not characters, so text outside ASCII reaches them sooner.
inline constexpr std::size_t kMaxUsernameBytes = 64;
inline constexpr std::size_t kMaxRealnameBytes = 200;
inline constexpr std::size_t kMaxBackupNicknameBytes = 64;

bool has_space_control_or_at(std::string_view text) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        // Decoding whole code points catches spaces outside ASCII, such as U+00A0. The loop ends
        // only because next_code_point moves offset on, even past an ill-formed byte.
        const auto cp = utf8::next_code_point(text, offset);
        if (!cp) {
            continue;  // an ill-formed byte is neither
        }
        if (is_irc_whitespace(*cp) || is_control_character(*cp) || *cp == U'@') {
            return true;
        }
    }
    return false;
}

bool names_acceptable(const ConnectionConfig& config) {
    const std::string_view username = config.username;
    if (has_space_control_or_at(username)) {
        return false;
    }
    // An empty username is allowed, and the emptiness test must come first because front() on an
    // empty view is undefined. A leading ':' would mark a trailing parameter in an IRC message.
    if (!username.empty() && (username.front() == ':' || username.size() > kMaxUsernameBytes)) {
        return false;
    }
    if (config.realname.size() > kMaxRealnameBytes ||
        config.realname.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        return false;
    }
    for (const auto& backup : config.alt_nicknames) {
        if (backup.size() > kMaxBackupNicknameBytes || !is_valid_nickname(backup)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The order decides which text the user sees: a password together with PLAIN and no TLS gives
// kPasswordNeedsTls. The returned views point to constants, so they outlive the configuration.
std::optional<std::string_view> check_session_config(const ConnectionConfig& config,
                                                     bool has_server_password,
                                                     const SaslMethod& sasl) {
    if (has_server_password && !config.tls) {
        return kPasswordNeedsTls;
    }
    if (!config.tls && std::holds_alternative<SaslExternal>(sasl)) {
        return kExternalNeedsTls;
    }
    if (!config.tls && std::holds_alternative<SaslPlain>(sasl)) {
        return kPlainNeedsTls;
    }
    if (!is_single_token(config.host) || !is_valid_nickname(config.nickname) || config.port == 0) {
        return kInvalidAddressOrNickname;
    }
    if (config.websocket_path && !validate_websocket_path(*config.websocket_path)) {
        return kInvalidWebSocketPath;
    }
    // front() is reached only after is_single_token has accepted the value, which rules out an
    // empty one.
    if (config.netid && (!is_single_token(*config.netid) || config.netid->front() == ':')) {
        return kInvalidBouncerNetwork;
    }
    if (!names_acceptable(config)) {
        return kInvalidNames;
    }
    return std::nullopt;
}

Result<StartedSession, std::string> start_session(Runtime& runtime, ConnectionConfig config,
                                                  std::optional<SecretBuffer> server_password,
                                                  SaslChoice sasl) {
    return start_session(runtime, runtime.make_strand(), std::move(config),
                         std::move(server_password), std::move(sasl));
}

Result<StartedSession, std::string> start_session(Runtime& runtime, Strand strand,
                                                  ConnectionConfig config,
                                                  std::optional<SecretBuffer> server_password,
                                                  SaslChoice sasl) {
    // Checked before anything is created, so a refusal leaves no channel or task behind.
    if (auto refused = check_session_config(config, server_password.has_value(), sasl.method)) {
        return fail(std::string(*refused));
    }
    auto [request_sender, request_receiver] = make_channel<SessionRequest>(kRequestChannelCapacity);
    auto [event_sender, event_receiver] = make_channel<SessionEvent>(kSessionEventCapacity);
    auto [cancel_sender, cancel_receiver] = make_watch<bool>(false);
    auto ignore_list = std::make_shared<SessionIgnoreList>();
    auto channel_list = new_channel_list_cache(
        config.channel_list_clock ? config.channel_list_clock : system_monotonic_clock());
    SettingsHandle settings = config.general_settings;
    Notifier wake;
    // Copied now, like the settings and the clock, because config is moved into the task's inputs
    // next.
    const bool tls = config.tls;

    // The ignore list, channel list and wake are copied here and moved into the handle below, so
    // both sides hold them. The task gets the receiving ends for requests and cancellation and the
    // sending end for events.
    SessionTaskInputs inputs{std::move(config),
                             std::move(server_password),
                             std::move(sasl),
                             std::move(cancel_receiver),
                             std::move(request_receiver),
                             std::move(event_sender),
                             ignore_list,
                             channel_list,
                             std::move(settings),
                             wake,
                             runtime.blocking_executor()};
    spawn(std::move(strand), run_session_task(std::move(inputs)));
    SessionHandle handle{std::move(ignore_list),    std::move(channel_list),
                         std::move(request_sender), std::move(cancel_sender),
                         std::move(wake),           tls};
    return StartedSession{std::move(handle), std::move(event_receiver)};
}

}  // namespace vorn
