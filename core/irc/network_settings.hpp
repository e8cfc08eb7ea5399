// NetworkSettings: what the user fills in to add or change a network on a
// bouncer. The bouncer-network commands check it and turn it into the
// bouncer's escaped attribute text; it is never stored as it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vorn {

struct NetworkSettings {
    std::string name;
    std::string host;
    // Absent: the bouncer picks its default port.
    std::optional<std::uint16_t> port;
    bool tls = false;
    // Empty means "not given" for the three texts below.
    std::string nickname;
    std::string username;
    std::string realname;

    friend bool operator==(const NetworkSettings&, const NetworkSettings&) = default;
};

}  // namespace vorn
