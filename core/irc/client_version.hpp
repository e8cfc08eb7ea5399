// The client version text: how vorn names itself in answer to CTCP VERSION.
//
// Start-up records it once for the whole process; every session reads it
// without waiting and answers with the bare product word until it is there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn {

// The operating system and processor vorn was built for ("linux", "x86_64").
extern const std::string_view kBuildOperatingSystem;
extern const std::string_view kBuildProcessor;

// "vorn v{version} [{credit}] ({operating system}/{processor})".
std::string make_client_version_text(std::string_view version, std::string_view credit);

// Stores the text unless one was stored before; the first text stays and a
// later one is dropped. True when this call stored it.
bool record_client_version_text(std::string text);

// The stored text, or none before start-up stored one.
std::optional<std::string_view> client_version_text();

// The VERSION answer: the stored text, or "vorn" while there is none.
std::string_view client_version_or_product_word();

}  // namespace vorn
