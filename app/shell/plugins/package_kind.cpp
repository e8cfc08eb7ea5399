/*
 * Reads the packaging code out of the program's own bytes and decides from it whether the program
 * may update itself. running_package_kind copies the marker, package_kind_of names its kind, and
 * updates_supported also asks for a known executable path.
 */
#include "app/shell/plugins/package_kind.hpp"

#include <string>

#include "app/shell/plugins/autostart.hpp"

namespace vorn {

namespace {

constexpr std::string_view kMarkerPrefix = "vorn-package-kind-marker";
static_assert(kMarkerPrefix.size() == 24);

}  // namespace

// Kept in the program's data as one searchable run of bytes; read through a
// volatile pointer so the compiler never folds the unpackaged code in.
extern "C" {
// A const object at namespace scope has internal linkage by default; this declaration makes it
// external. The 28 bytes are 24 of prefix, 3 of code and the terminating zero.
extern const char vorn_package_kind_marker[28];
const char vorn_package_kind_marker[28] = "vorn-package-kind-markerDEV";
}

PackageKind package_kind_of(std::string_view marker) {
    if (marker.size() != kMarkerPrefix.size() + 3 || marker.substr(0, 24) != kMarkerPrefix) {
        return PackageKind::Unknown;
    }
    const std::string_view code = marker.substr(24);
    if (code == "DEB") {
        return PackageKind::Deb;
    }
    if (code == "RPM") {
        return PackageKind::Rpm;
    }
    if (code == "APP") {
        return PackageKind::App;
    }
    if (code == "MSI") {
        return PackageKind::Msi;
    }
    if (code == "NSS") {
        return PackageKind::Nss;
    }
    return PackageKind::Unknown;
}

PackageKind running_package_kind() {
    const volatile char* bytes = vorn_package_kind_marker;
    std::string marker;
    // Stops at 27 to leave out the terminating zero, which would fail the size check in
    // package_kind_of.
    for (std::size_t i = 0; i < 27; ++i) {
        marker += bytes[i];
    }
    return package_kind_of(marker);
}

bool updates_supported() {
    const PackageKind kind = running_package_kind();
    return (kind == PackageKind::App || kind == PackageKind::Nss) && !running_executable().empty();
}

}  // namespace vorn
