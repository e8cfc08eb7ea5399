// The sentences with which the saved-server and bouncer-network operations
// refuse, shared by the files that use the same one.
//
// They reach the user unchanged through ProfileError::invalid, so each is a
// complete sentence and must stay byte for byte as it is.
#pragma once

#include <string_view>

namespace vorn {

inline constexpr std::string_view kServerNotFound = "Server not found.";
inline constexpr std::string_view kNetworkNotFound = "Network not found.";
inline constexpr std::string_view kBouncerGone = "This network's bouncer no longer exists.";
inline constexpr std::string_view kServerGone = "This server no longer exists.";
inline constexpr std::string_view kInvalidServerName = "Enter a valid server name.";
inline constexpr std::string_view kInvalidServerAddress = "Enter a valid server address.";
inline constexpr std::string_view kInvalidNickname = "Enter a valid nickname.";
inline constexpr std::string_view kInvalidPort = "Enter a port between 1 and 65535.";
inline constexpr std::string_view kCertificateBlocksPlainConnection =
    "Remove the client certificate before turning off TLS.";
inline constexpr std::string_view kCertificateNeedsTls =
    "A client certificate requires a secure TLS connection.";
inline constexpr std::string_view kInvalidCertificatePaths =
    "Choose the full path of the client certificate and key files.";
inline constexpr std::string_view kConfirmServerRemoval = "Confirm before removing this server.";
inline constexpr std::string_view kConfirmHistoryDeletion =
    "Confirm before deleting this server's history.";
// A saved server whose details document does not read: connecting it with the
// defaults would silently drop settings such as its own proxy.
inline constexpr std::string_view kServerSettingsUnreadable =
    "The saved settings of this server are unreadable. Open its settings and save them again.";

}  // namespace vorn
