#include "app/shell/startup/serve_main.hpp"

#include <cstdio>
#include <memory>

#include "app/shell/test_bridge/test_bridge.hpp"

namespace vorn {

int serve_main(const PageSource& pages, const DispatcherFactory& dispatcher) {
    int failure_code = 0;
    auto context = prepare_program(pages, failure_code);
    if (!context) {
        return failure_code;
    }
    // No tray exists here; its calls succeed so settings behave as with one.
    TraySync sync_tray = [](bool) -> Result<void, std::string> { return {}; };
    auto states = setup_app(context->package.identifier, sync_tray);
    if (!states) {
        std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                     states.error().c_str());
        return 1;
    }
    // The general settings commands follow the tray through the states, and
    // quit_app ends the bridge through them.
    (*states)->sync_tray = sync_tray;
    auto exit = std::make_shared<TestBridgeExit>();
    (*states)->exit_application = [exit](int code) { exit->request(code); };
    ShellServices services{**states, *context};
    TestBridgeOptions options;
    options.exit = exit;
    return run_test_bridge(options, dispatcher(services));
}

}  // namespace vorn
