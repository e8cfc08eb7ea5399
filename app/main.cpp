// vorn, the desktop program.
#include "app/shell/startup/app_context.hpp"
#include "app/shell/startup/app_main.hpp"
#include "app/shell/window/static_page_source.hpp"

namespace {

constexpr const char* kStandInPage =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><title>vorn</title></head>"
    "<body style=\"margin:0;background:#1e2233;color:#e6e8f0;font:16px sans-serif\">"
    "<div style=\"padding:24px\">vorn</div></body></html>";

}  // namespace

int main(int argc, char** argv) {
    // Until the interface's files are embedded, a plain page stands in.
    vorn::StaticPageSource pages({{"/index.html", {kStandInPage, "text/html; charset=utf-8"}}});
    return vorn::app_main(argc, argv, pages, [](vorn::ShellServices&) {
        // No named command exists yet: every name answers as unknown.
        return vorn::CommandHandler([](vorn::CommandInvocation&) { return false; });
    });
}
