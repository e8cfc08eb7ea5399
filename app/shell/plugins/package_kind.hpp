// How this copy of the program was packaged. The packaging step overwrites
// the three-letter code at the end of a fixed marker in the program's data;
// an unpackaged build carries a code that is no known kind.
#pragma once

#include <string_view>

namespace vorn {

enum class PackageKind { Deb, Rpm, App, Msi, Nss, Unknown };

// The kind a whole 27-byte marker names; anything else is Unknown.
PackageKind package_kind_of(std::string_view marker);

// The kind recorded in the running program.
PackageKind running_package_kind();

// Whether the program updates itself: only a bundle ("APP") or an installer
// copy ("NSS") does, and only when it can find its own file. Distribution
// packages ("DEB", "RPM") are updated by the system instead.
bool updates_supported();

}  // namespace vorn
