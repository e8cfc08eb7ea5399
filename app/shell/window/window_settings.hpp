// The one window the program opens, as the application configuration
// describes it.
#pragma once

#include <optional>
#include <string>

namespace vorn {

struct WindowSettings {
    std::string label = "main";
    std::string title = "vorn";
    std::string start_page = "index.html";
    int width = 1280;
    int height = 768;
    int min_width = 700;
    int min_height = 500;
    bool decorations = false;
    bool transparent = true;
    // The default window icon, when the installation has one.
    std::optional<std::string> icon_file;
};

}  // namespace vorn
