// The on-connect task: what a user expects right after each registration.
// In this order it reports the notes the connect flow could not show
// earlier (after the first registration only), identifies to NickServ
// (regaining the nickname first when asked), joins the rejoin list, and runs
// the server's saved on-connect commands, which may pause with /delay.
//
// Everything goes through the session's request channel, one request at a
// time, so the traffic reaches the server in that order; what the user must
// be told goes into the journal as "On connect: ..." system lines. The task
// never holds up the session or the supervisor, and stops on its own once
// its session has ended.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/channel.hpp"
#include "core/session/session_handle.hpp"
#include "core/session/supervision/channel_keys.hpp"
#include "core/session/supervision/connection_params.hpp"

namespace vorn {

inline constexpr std::string_view kInvalidNickServAccount = "Enter a valid NickServ account.";
inline constexpr std::string_view kNickServPasswordTooLong = "The NickServ password is too long.";
// A saved password holding NUL, CR or LF would smuggle a second command.
inline constexpr std::string_view kNickServPasswordUnsendable =
    "The saved NickServ password cannot be sent. Save it again.";
inline constexpr std::string_view kInvalidUserModes = "Enter the modes to set, such as +i.";

struct OnConnectInputs {
    std::vector<std::string> warnings;  // empty after the first registration
    std::vector<RejoinChannel> rejoin;
    std::vector<std::string> on_connect;
    std::optional<NickServLogin> nickserv;
    bool regain = false;
    SessionHandle session;
    Sender<SessionEvent> journal;
};

asio::awaitable<void> run_on_connect(OnConnectInputs inputs);

// "On connect: {text}" as a system line of the server buffer; false when
// the journal channel is closed.
asio::awaitable<bool> report_on_connect_error(std::string_view text, Sender<SessionEvent>& journal);

// The request that identifies to NickServ, with the regain line first when
// `regain` is on (the session skips it when it already holds the account's
// nickname), or the sentence why it cannot be sent.
Result<SessionRequest, std::string> nickserv_identify_request(const NickServLogin& login,
                                                              bool regain);

}  // namespace vorn
