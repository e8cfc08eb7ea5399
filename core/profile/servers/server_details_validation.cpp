// Normalisation and the checks of a server's details, in the order in which
// their refusals are reported, and the secret rules.
//
// Texts are walked by code point: white space means every Unicode
// White_Space character, and ill-formed bytes never pass a check, since they
// would be repaired into something else before they reached a server.
#include "core/profile/servers/server_details_validation.hpp"

#include <algorithm>
#include <vector>

#include "core/base/utf8.hpp"
#include "core/irc/line_scan.hpp"
#include "core/irc/names.hpp"
#include "core/net/settings/proxy_validation.hpp"
#include "core/net/settings/trusted_root_decoding.hpp"

namespace vorn {
namespace {

// Puts a server's details into their stored form and then checks them, answering a refusal with
// one sentence for the user. `validate_server_details` trims and folds first, validates the proxy
// next and leaves the remaining members to `check_fields`, which stops at the first fault. The
// order matters, since the line and path checks expect trimmed text. The two secret checks stand
// apart: they take the secret over and either hand it back unchanged or refuse it.
constexpr std::string_view kInvalidFingerprint =
    "A trusted certificate's fingerprint is not valid.";
constexpr std::string_view kInvalidBackupNicknames = "Enter valid backup nicknames.";
constexpr std::string_view kInvalidUsername = "Enter a username without spaces.";
constexpr std::string_view kInvalidWebSocketPath =
    "Enter a WebSocket path starting with /, without spaces.";
constexpr std::string_view kInvalidRealname = "Enter the real name on one line.";
constexpr std::string_view kInvalidAutojoin = "Enter channels such as #channel, one per line.";
constexpr std::string_view kInvalidOnConnect = "Start each command with /, one per line.";
constexpr std::string_view kInvalidServerPassword =
    "Enter a valid server password of at most 504 bytes.";
constexpr std::string_view kInvalidSaslCredentials = "Enter a valid SASL username and password.";

// Blank lines vanish here, so a list of nothing but white space becomes empty and passes its
// check: {" #a ", "", "&b"} gives {"#a", "&b"}. Order and repeats are kept.
std::vector<std::string> trimmed_lines(const std::vector<std::string>& lines) {
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        const std::string_view trimmed = utf8::trim(line);
        if (!trimmed.empty()) {
            kept.emplace_back(trimmed);
        }
    }
    return kept;
}

// Trimmed, ASCII letters upper-cased, later repeats dropped.
std::vector<std::string> normalised_fingerprints(const std::vector<std::string>& entries) {
    std::vector<std::string> kept;
    for (const std::string& entry : entries) {
        // Unlike in `trimmed_lines`, a blank entry is kept as an empty text, which the shape check
        // later refuses.
        std::string fingerprint(utf8::trim(entry));
        std::transform(fingerprint.begin(), fingerprint.end(), fingerprint.begin(), [](char c) {
            return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        });
        // Compared after folding, so two spellings that differ just in letter case or outer blanks
        // count as one, and the first keeps its place.
        if (std::find(kept.begin(), kept.end(), fingerprint) == kept.end()) {
            kept.push_back(std::move(fingerprint));
        }
    }
    return kept;
}

// Every code point satisfies `allowed`; ill-formed text never does.
template <class Allowed>
bool every_code_point(std::string_view text, Allowed&& allowed) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        const auto cp = utf8::next_code_point(text, offset);
        if (!cp || !allowed(*cp)) {
            return false;
        }
    }
    return true;
}

bool is_valid_username(std::string_view username) {
    if (username.empty()) {
        return true;
    }
    // The limit counts bytes, not characters: 64 ASCII letters fit, but just 21 ideographs of
    // three bytes each. The empty name was let through above, so `front()` has a byte to read.
    return username.size() <= kMaxUsernameBytes && username.front() != ':' &&
           every_code_point(username, [](char32_t cp) {
               return cp != '@' && !is_control_character(cp) && !is_irc_whitespace(cp);
           });
}

bool is_valid_realname(std::string_view realname) {
    return realname.size() <= kMaxRealnameBytes && !line_scan::holds_forbidden_byte(realname);
}

bool is_valid_backup_nickname(std::string_view nickname) {
    return nickname.size() <= kMaxBackupNicknameBytes && is_valid_nickname(nickname);
}

template <class Rule>
bool all_lines(const std::vector<std::string>& lines, Rule&& rule) {
    return std::all_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return rule(line); });
}

ServerDetails normalised(ServerDetails details) {
    details.alt_nicknames = trimmed_lines(details.alt_nicknames);
    details.autojoin = trimmed_lines(details.autojoin);
    details.on_connect = trimmed_lines(details.on_connect);
    details.username = std::string(utf8::trim(details.username));
    details.realname = std::string(utf8::trim(details.realname));
    if (details.websocket) {
        const std::string_view path = utf8::trim(*details.websocket);
        // `path` views the member being replaced, so the new string is built in full before the
        // assignment. A path left blank becomes "/", while an unset one stays unset and still
        // means plain IRC.
        details.websocket = path.empty() ? std::string("/") : std::string(path);
    }
    details.trusted_certificates = normalised_fingerprints(details.trusted_certificates);
    return details;
}

// The checks after the proxy, in the order their refusals are reported.
Result<void, ProfileError> check_fields(const ServerDetails& details) {
    if (!all_lines(details.trusted_certificates, is_sha256_fingerprint)) {
        return refuse_input(kInvalidFingerprint);
    }
    // The decoded roots are dropped; the call is made for its verdict, and `details` keeps the
    // stored text form.
    if (auto roots = decode_trusted_roots(details.trusted_roots); !roots) {
        return refuse_input(describe(roots.error()));
    }
    if (!all_lines(details.alt_nicknames, is_valid_backup_nickname)) {
        return refuse_input(kInvalidBackupNicknames);
    }
    if (!is_valid_username(details.username)) {
        return refuse_input(kInvalidUsername);
    }
    if (details.websocket && !validate_websocket_path(*details.websocket)) {
        return refuse_input(kInvalidWebSocketPath);
    }
    if (!is_valid_realname(details.realname)) {
        return refuse_input(kInvalidRealname);
    }
    if (!all_lines(details.autojoin, is_channel_list_line)) {
        return refuse_input(kInvalidAutojoin);
    }
    if (!all_lines(details.on_connect, is_on_connect_line)) {
        return refuse_input(kInvalidOnConnect);
    }
    return {};
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The bytes RFC 3986 leaves out of a path or a query, as far as a WebSocket
// request line is concerned.
bool is_refused_uri_byte(unsigned char byte, bool in_query) {
    // Taking the byte as unsigned matters: parts of characters beyond ASCII are 0x80 or more, so
    // they pass the control range test instead of being negative and falling below 0x20.
    if (byte < 0x20 || byte == ' ' || byte == 0x7F || byte == '<' || byte == '>') {
        return true;
    }
    // The double quote and the backquote swap roles at the "?": `/a"b` and `/a?`b` pass, while
    // `/a`b` and `/a?"b` are refused.
    return in_query ? byte == '"' : byte == '`';
}

}  // namespace

Result<ServerDetails, ProfileError> validate_server_details(ServerDetails details) {
    ServerDetails clean = normalised(std::move(details));
    if (clean.proxy) {
        auto proxy = validate_proxy_settings(*clean.proxy);
        if (!proxy) {
            return refuse_input(describe(proxy.error()));
        }
        clean.proxy = std::move(proxy).value();
    }
    if (auto checked = check_fields(clean); !checked) {
        return fail(std::move(checked).error());
    }
    return clean;
}

Result<SecretBuffer, ProfileError> validate_server_password(SecretBuffer password) {
    const std::string_view bytes = password.view();
    if (bytes.empty() || bytes.size() > kMaxServerPasswordBytes ||
        line_scan::holds_forbidden_byte(bytes)) {
        // `password` wipes itself as it goes out of scope.
        return refuse_input(kInvalidServerPassword);
    }
    return password;
}

Result<SaslCredentials, ProfileError> validate_sasl_credentials(std::string username,
                                                                SecretBuffer password) {
    const auto has_nul = [](std::string_view text) {
        return text.find('\0') != std::string_view::npos;
    };
    // The limit is on the sum: 4000 and 96 bytes make 4096 and pass, one more byte is refused. NUL
    // is the one byte barred within the texts; line breaks are let through here, unlike in the
    // server password.
    if (username.empty() || password.empty() || has_nul(username) || has_nul(password.view()) ||
        username.size() + password.size() > kMaxSaslCredentialBytes) {
        return refuse_input(kInvalidSaslCredentials);
    }
    return SaslCredentials{std::move(username), std::move(password)};
}

bool is_sha256_fingerprint(std::string_view text) {
    // 32 groups of two digits and the 31 colons between them make 64 + 31 = 95.
    if (text.size() != 95) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The pattern repeats after three bytes: indexes 0 and 1 are digits, 2 is a colon, and so
        // on up to the colon at 92. The last index gives 94 % 3 = 1, so the text ends in a digit.
        const bool separator_place = i % 3 == 2;
        if (separator_place ? text[i] != ':' : !is_hex_digit(text[i])) {
            return false;
        }
    }
    return true;
}

bool validate_websocket_path(std::string_view path) {
    if (path.empty() || path.size() > kMaxWebSocketPathBytes || path.front() != '/' ||
        path.find('#') != std::string_view::npos) {
        return false;
    }
    bool in_query = false;
    for (const char c : path) {
        // A later "?" takes this branch as well and changes nothing: `/a?b?c` stays in the query
        // from its first mark on.
        if (c == '?') {
            in_query = true;
            continue;
        }
        if (is_refused_uri_byte(static_cast<unsigned char>(c), in_query)) {
            return false;
        }
    }
    return true;
}

bool is_channel_list_line(std::string_view line) {
    return is_channel_name(line);
}

bool is_on_connect_line(std::string_view line) {
    return !line.empty() && line.front() == '/' && !line_scan::holds_forbidden_byte(line);
}

}  // namespace vorn
