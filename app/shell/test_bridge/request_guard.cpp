/*
 * Makes the bridge's token and decides from a request's texts whether it may pass. Host and origin
 * are compared whole against texts built from the port, and the token by content in constant time.
 * For a token in the address, split_target cuts out the query and query_parameter finds and
 * decodes the value. The functions share no state, and the views that split_target returns point
 * into the caller's text.
 */
#include "app/shell/test_bridge/request_guard.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <charconv>

#include "core/base/sha256.hpp"

namespace vorn {
namespace {

std::string with_port(std::string_view prefix, std::uint16_t port) {
    // A 16-bit port has at most five digits, so eight characters always suffice and the conversion
    // cannot fail.
    std::array<char, 8> digits{};
    auto end = std::to_chars(digits.data(), digits.data() + digits.size(), port).ptr;
    return std::string(prefix) + std::string(digits.data(), end);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

Result<std::string> make_bridge_token() {
    std::array<std::uint8_t, 32> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        return fail("The system could not supply random bytes for the test bridge token.");
    }
    std::string token = to_hex(bytes);
    // A plain fill of a dying buffer may be optimised away; this call is not.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return token;
}

bool token_matches(std::string_view given, std::string_view token) {
    // An empty token matches nothing, not even an empty text. The sizes are compared first because
    // CRYPTO_memcmp reads the same number of bytes from both.
    return !token.empty() && given.size() == token.size() &&
           CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

bool host_allowed(std::string_view host, std::uint16_t port) {
    return host == with_port("127.0.0.1:", port);
}

bool origin_allowed(std::optional<std::string_view> origin, std::uint16_t port) {
    return !origin || *origin == with_port("http://127.0.0.1:", port);
}

RequestTarget split_target(std::string_view target) {
    // The fragment goes first, so a "?" behind "#" starts no query.
    target = target.substr(0, target.find('#'));
    std::size_t question = target.find('?');
    if (question == std::string_view::npos) {
        return {target, {}};
    }
    return {target.substr(0, question), target.substr(question + 1)};
}

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must exist: in "bad%2" the sign is at 3, and 3 + 2 reaches the size of 5.
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        int high = hex_value(text[i + 1]);
        int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // For "%7c" this is 7 * 16 + 12 = 124, the character "|".
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

std::optional<std::string> query_parameter(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        std::size_t end = query.find('&');
        std::string_view pair = query.substr(0, end);
        std::size_t equals = pair.find('=');
        std::string_view key = pair.substr(0, equals);
        if (key == name) {
            // A name without "=" is present with an empty value. A malformed escape gives nothing,
            // just like a missing parameter.
            return percent_decode(equals == std::string_view::npos ? std::string_view{}
                                                                   : pair.substr(equals + 1));
        }
        query = end == std::string_view::npos ? std::string_view{} : query.substr(end + 1);
    }
    return std::nullopt;
}

}  // namespace vorn
