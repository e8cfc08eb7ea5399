/*
 * Checks the mapping from marker text to package kind, and what a test binary that still carries
 * the built-in DEV code reports about itself.
 */
#include "app/shell/plugins/package_kind.hpp"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(PackageKind, ReadsTheWholeMarker) {
    struct Case {
        const char* marker;
        PackageKind kind;
    };
    // After the five known codes come the near misses: an unlisted code, lower case, one character
    // too many, another prefix and an empty text.
    const Case cases[] = {
        {"vorn-package-kind-markerDEB", PackageKind::Deb},
        {"vorn-package-kind-markerRPM", PackageKind::Rpm},
        {"vorn-package-kind-markerAPP", PackageKind::App},
        {"vorn-package-kind-markerMSI", PackageKind::Msi},
        {"vorn-package-kind-markerNSS", PackageKind::Nss},
        {"vorn-package-kind-markerDEV", PackageKind::Unknown},
        {"vorn-package-kind-markerdeb", PackageKind::Unknown},
        {"vorn-package-kind-markerDEBX", PackageKind::Unknown},
        {"other-package-kind-markerDEB", PackageKind::Unknown},
        {"", PackageKind::Unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(package_kind_of(c.marker), c.kind) << c.marker;
    }
}

TEST(PackageKind, AnUnpackagedBuildDoesNotUpdateItself) {
    EXPECT_EQ(running_package_kind(), PackageKind::Unknown);
    // The DEV code alone makes this false; the executable's path is not even looked up.
    EXPECT_FALSE(updates_supported());
}

}  // namespace
}  // namespace vorn
