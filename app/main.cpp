// vorn, the desktop program; `vorn --serve` runs it for browser tests.
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "app/commands/dispatch/command_dispatcher.hpp"
#include "app/commands/table/command_table.hpp"
#include "app/shell/startup/app_main.hpp"
#include "app/shell/startup/serve_main.hpp"
#include "app/shell/window/embedded_page_source.hpp"
#include "core/runtime/runtime.hpp"

int main(int argc, char** argv) {
    const vorn::EmbeddedPageSource pages;
    // The asynchronous commands, the sessions and the journals run here for the
    // life of the process; nothing stops it before the process ends.
    vorn::Runtime runtime;
    const vorn::DispatcherFactory dispatcher = [&runtime](vorn::ShellServices& services) {
        return vorn::make_command_handler(services.states, runtime, vorn::command_routes());
    };
    if (argc == 2 && std::string_view(argv[1]) == "--serve") {
        // As in the window: nothing is torn down, connections end with the process.
        const int code = vorn::serve_main(pages, dispatcher);
        std::fflush(nullptr);
        ::_exit(code);
    }
    return vorn::app_main(argc, argv, pages, dispatcher);
}
