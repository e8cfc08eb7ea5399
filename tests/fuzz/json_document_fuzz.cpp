// The strict JSON reader over arbitrary bytes: parsing and reading records
// must never crash, however deep or broken the input, and every record that
// reads must write back to a text that reads as the same record.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/document.hpp"
#include "core/net/settings/proxy_settings.hpp"
#include "core/net/settings/trusted_root.hpp"

namespace {

template <class T>
void read_and_round_trip(const vorn::json::Value& value) {
    vorn::json::Reader reader;
    T read{};
    if (!read_json(value, reader, read)) {
        return;
    }
    const std::string written = vorn::json::write_document(read);
    const auto again = vorn::json::read_document<T>(written);
    if (!again || !(*again == read)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = vorn::json::parse(text);
    if (!value) {
        return 0;
    }
    read_and_round_trip<vorn::ProxySettings>(*value);
    read_and_round_trip<std::optional<vorn::ProxySettings>>(*value);
    read_and_round_trip<std::vector<vorn::TrustedRoot>>(*value);
    read_and_round_trip<std::map<std::string, std::vector<std::string>>>(*value);
    read_and_round_trip<std::map<std::int64_t, std::set<std::string>>>(*value);
    return 0;
}
