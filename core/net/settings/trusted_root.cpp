// The trusted root's field table, shared by its reader and writer.
#include "core/net/settings/trusted_root.hpp"

#include "core/json/record.hpp"

namespace vorn {
namespace {

constexpr std::array kTrustedRootFields{
    json::field<&TrustedRoot::der>("der"),
    json::field<&TrustedRoot::sha256>("sha256"),
};

}  // namespace

json::ReadStatus read_trusted_root(const json::Value& value, json::Reader& reader,
                                   TrustedRoot& out) {
    return json::read_record(value, reader, out, kTrustedRootFields, "TrustedRoot");
}

void write_trusted_root(json::Writer& writer, const TrustedRoot& root) {
    json::write_record(writer, root, kTrustedRootFields);
}

}  // namespace vorn
