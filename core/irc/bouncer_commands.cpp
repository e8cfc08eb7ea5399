// Checks and builds the BOUNCER ADDNETWORK, CHANGENETWORK and DELNETWORK
// requests. The checks run in a fixed order so the user always sees the
// sentence of the first field that is wrong.
#include "core/irc/bouncer_commands.hpp"

#include <cstddef>
#include <string>
#include <utility>

#include "core/base/utf8.hpp"
#include "core/irc/bouncer_attributes.hpp"
#include "core/irc/line_scan.hpp"
#include "core/irc/names.hpp"

namespace vorn {
namespace {

// These limits count bytes, not characters, and apply before escaping. They do not guarantee a
// fitting request: a 200-byte name with a 255-byte host passes here but exceeds
// kMaxAttributeBytes.
constexpr std::size_t kMaxNameBytes = 200;
constexpr std::size_t kMaxHostBytes = 255;
constexpr std::size_t kMaxRealnameBytes = 200;
// "BOUNCER CHANGENETWORK " (22 bytes), a netid of up to 64, one space and
// 422 bytes of attributes still fit the 510 bytes of an IRC line.
constexpr std::size_t kMaxAttributeBytes = 422;

constexpr std::string_view kUnknownNetwork = "Unknown bouncer network.";

// Returns the first refusal, or an empty success. The tests rely on this order, so a new check
// belongs where its field should rank.
Result<void> check_settings(const NetworkSettings& settings,
                            std::optional<std::string_view> password, BouncerTransport transport) {
    // Trimming only decides whether the name is blank. The forbidden bytes and the length are
    // judged on the untrimmed name, so 199 letters between two spaces are refused as 201 bytes.
    if (utf8::trim(settings.name).empty() || line_scan::holds_forbidden_byte(settings.name) ||
        settings.name.size() > kMaxNameBytes) {
        return fail("Enter a network name on one line.");
    }
    if (!is_single_token(settings.host) || settings.host.size() > kMaxHostBytes) {
        return fail("Enter the network's host name.");
    }
    // A missing port is accepted and later left out of the request; only an explicit 0 is refused.
    if (settings.port && *settings.port == 0) {
        return fail("Enter a port from 1 to 65535.");
    }
    if (!settings.nickname.empty() && !is_valid_nickname(settings.nickname)) {
        return fail("Enter one valid nickname.");
    }
    // Usernames go through the nickname rule, which is stricter than the sentence suggests: "&u"
    // has no space and is still refused.
    if (!settings.username.empty() && !is_valid_nickname(settings.username)) {
        return fail("Enter a username without spaces.");
    }
    if (line_scan::holds_forbidden_byte(settings.realname) ||
        settings.realname.size() > kMaxRealnameBytes) {
        return fail("Enter the real name on one line.");
    }
    // An empty password counts as given here, because the test is on the optional and not on its
    // text. Coming last, this refusal shows only when all fields are in order.
    if (password && transport != BouncerTransport::Tls) {
        return fail("A network password requires a secure TLS connection to the bouncer.");
    }
    return {};
}

// Escapes straight into the wiping buffer, so the password never sits in an
// ordinary string: only the escapes themselves go through one.
void append_escaped(SecretBuffer& out, std::string_view value) {
    // `run` is the start of the text not yet copied. For "p w" the loop appends "p" and then "\s"
    // and sets run to 2, and the final append adds "w".
    std::size_t run = 0;
    for (std::size_t i = value.find_first_of(" ;\\"); i != std::string_view::npos;
         i = value.find_first_of(" ;\\", i + 1)) {
        out.append(value.substr(run, i - run));
        out.append(escaped_attribute_value(value.substr(i, 1)));
        run = i + 1;
    }
    // Copies what follows the last escape, or the whole value if nothing needed escaping. When the
    // value ends in an escaped character, run equals its size and substr gives an empty view.
    out.append(value.substr(run));
}

// Writes the separator in front, so it can only follow an earlier pair; that is why
// network_attributes writes "name=" itself. The key is written unescaped and must be a plain word.
void append_pair(SecretBuffer& out, std::string_view key, std::string_view value) {
    out.append(";");
    out.append(key);
    out.append("=");
    append_escaped(out, value);
}

}  // namespace

Result<SecretBuffer> network_attributes(const NetworkSettings& settings,
                                        std::optional<std::string_view> password,
                                        BouncerTransport transport, EmptyValues empty_values) {
    // Everything below relies on these checks, so no text is built from refused settings.
    if (auto checked = check_settings(settings, password, transport); !checked) {
        return fail(std::move(checked).error());
    }
    SecretBuffer text;
    text.append("name=");
    append_escaped(text, utf8::trim(settings.name));
    append_pair(text, "host", settings.host);
    if (settings.port) {
        append_pair(text, "port", std::to_string(*settings.port));
    }
    append_pair(text, "tls", settings.tls ? "1" : "0");
    // The pairs only view the strings in `settings`, which outlives them. Their order here is the
    // order in the request.
    const std::pair<std::string_view, std::string_view> optional_values[] = {
        {"nickname", settings.nickname},
        {"username", settings.username},
        {"realname", settings.realname},
    };
    for (const auto& [key, value] : optional_values) {
        if (!value.empty() || empty_values == EmptyValues::Include) {
            append_pair(text, key, value);
        }
    }
    if (password) {
        append_pair(text, "pass", *password);
    }
    // Measured after escaping, because each space, ";" or backslash takes two bytes in the
    // request. This also catches a long password, which has no limit of its own.
    if (text.size() > kMaxAttributeBytes) {
        return fail(
            "These network settings are too long for one request. Shorten the name, host, real "
            "name or password.");
    }
    return text;
}

Result<std::string> check_netid(std::string_view netid) {
    // is_single_token must run first: it refuses an empty netid, on which front() would be
    // undefined. A leading ":" is refused because IRC reads it as the start of a trailing
    // parameter and would drop it from the id.
    if (!is_single_token(netid) || netid.size() > kMaxNetidBytes || netid.front() == ':') {
        return fail(Error{std::string(kUnknownNetwork)});
    }
    return std::string(netid);
}

Result<SecretBuffer> add_network_line(const NetworkSettings& settings,
                                      std::optional<std::string_view> password,
                                      BouncerTransport transport) {
    auto attributes = network_attributes(settings, password, transport, EmptyValues::Omit);
    if (!attributes) {
        return fail(std::move(attributes).error());
    }
    // The attributes need no ":" in front: they begin with "name=" and escaping has removed their
    // spaces, so they remain one parameter.
    SecretBuffer line("BOUNCER ADDNETWORK ");
    line.append(attributes->view());
    return line;
}

Result<SecretBuffer> change_network_line(std::string_view netid, const NetworkSettings& settings,
                                         std::optional<std::string_view> password,
                                         BouncerTransport transport) {
    auto checked = check_netid(netid);
    if (!checked) {
        return fail(std::move(checked).error());
    }
    // With Omit, a field the user has cleared would be missing from the request, and the bouncer
    // could not tell that from a field left alone.
    auto attributes = network_attributes(settings, password, transport, EmptyValues::Include);
    if (!attributes) {
        return fail(std::move(attributes).error());
    }
    SecretBuffer line("BOUNCER CHANGENETWORK ");
    line.append(*checked);
    line.append(" ");
    line.append(attributes->view());
    return line;
}

Result<SecretBuffer> delete_network_line(std::string_view netid) {
    auto checked = check_netid(netid);
    if (!checked) {
        return fail(std::move(checked).error());
    }
    SecretBuffer line("BOUNCER DELNETWORK ");
    line.append(*checked);
    return line;
}

}  // namespace vorn
