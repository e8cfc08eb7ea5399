// vorn, the desktop program; `vorn --serve` runs it for browser tests.
#include <string_view>

#include "app/shell/startup/app_main.hpp"
#include "app/shell/startup/serve_main.hpp"
#include "app/shell/window/embedded_page_source.hpp"

int main(int argc, char** argv) {
    const vorn::EmbeddedPageSource pages;
    const vorn::DispatcherFactory dispatcher = [](vorn::ShellServices&) {
        // No named command exists yet: every name answers as unknown.
        return vorn::CommandHandler([](vorn::CommandInvocation&) { return false; });
    };
    if (argc == 2 && std::string_view(argv[1]) == "--serve") {
        return vorn::serve_main(pages, dispatcher);
    }
    return vorn::app_main(argc, argv, pages, dispatcher);
}
