/*
 * Checks the icon lookup against real files in a temporary folder, one table row per layout,
 * comparing whole paths so that the winning candidate is known and not just that one was found.
 */
#include "app/shell/startup/app_context.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_folder.hpp"

namespace vorn {
namespace {

// The content is no real image; the lookup only asks whether a regular file is there.
void touch(const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "png";
}

// Where a program finds its icon: the copy beside it wins, the installed
// icon theme of its prefix comes next, and without either there is none.
TEST(DefaultIcon, IsFoundBesideTheProgramOrInItsInstallationPrefix) {
    struct Case {
        const char* program;
        std::vector<const char*> files;
        std::optional<const char*> found;
    };
    // The last row holds only a 32-pixel file, which is not a candidate, so nothing is found.
    const Case cases[] = {
        {"build/app/vorn", {"build/app/icons/128x128.png"}, "build/app/icons/128x128.png"},
        {"prefix/bin/vorn",
         {"prefix/share/icons/hicolor/128x128/apps/app.vorn.desktop.png"},
         "prefix/share/icons/hicolor/128x128/apps/app.vorn.desktop.png"},
        {"both/bin/vorn",
         {"both/bin/icons/128x128.png",
          "both/share/icons/hicolor/128x128/apps/app.vorn.desktop.png"},
         "both/bin/icons/128x128.png"},
        {"bare/bin/vorn", {"bare/bin/icons/32x32.png"}, std::nullopt},
    };
    // All rows share this root, so each uses its own top folder; a file left by one row cannot
    // satisfy another.
    test::TempFolder root;
    for (const Case& c : cases) {
        for (const char* file : c.files) {
            touch(root / file);
        }
        const auto icon = find_default_icon(root / c.program);
        if (c.found) {
            ASSERT_TRUE(icon.has_value()) << c.program;
            EXPECT_EQ(std::filesystem::path(*icon), root / *c.found) << c.program;
        } else {
            EXPECT_FALSE(icon.has_value()) << c.program << ": " << icon.value_or("");
        }
    }
    EXPECT_FALSE(find_default_icon({}).has_value());
}

}  // namespace
}  // namespace vorn
