// Command arguments over arbitrary bytes: the text is parsed once and read as
// every input record by the interface's rules. Reading must never crash, and
// every record that reads must write to a text that parses and reads back as
// the same record. The secret inputs are read too, and their failures must
// never quote a string of the input.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/forms/command_inputs.hpp"
#include "app/forms/secret_inputs.hpp"
#include "core/json/parser.hpp"

namespace {

template <class T>
void read_and_round_trip(const vorn::json::Value& value) {
    auto read = vorn::read_argument<T>(value, "value");
    if (!read) {
        return;
    }
    vorn::json::Writer writer;
    write_json(writer, *read);
    const auto reparsed = vorn::json::parse(writer.text());
    if (!reparsed) {
        std::abort();
    }
    const auto again = vorn::read_argument<T>(*reparsed, "value");
    if (!again || !(*again == *read)) {
        std::abort();
    }
}

template <class T>
void read_secret(const vorn::json::Value& value) {
    const auto read = vorn::read_argument<T>(value, "input");
    if (!read && read.error().detail.find('"') != std::string::npos) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = vorn::json::parse(text);
    if (!value) {
        return 0;
    }
    read_and_round_trip<vorn::NetworkSettings>(*value);
    read_and_round_trip<vorn::NewServer>(*value);
    read_and_round_trip<vorn::ServerDetails>(*value);
    read_and_round_trip<vorn::ProxySettings>(*value);
    read_and_round_trip<vorn::TrustedRoot>(*value);
    read_and_round_trip<vorn::GeneralSettings>(*value);
    read_and_round_trip<vorn::MentionRules>(*value);
    read_and_round_trip<vorn::MonitorRules>(*value);
    read_secret<vorn::SaslInput>(*value);
    read_secret<vorn::PasswordInput>(*value);
    vorn::wipe_value(*value);
    return 0;
}
