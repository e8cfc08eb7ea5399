// The requests WebKit hands the window for vorn's two schemes: the page's
// files, and the command bridge's channel (see main_window.hpp for what the
// page may send and what it gets back). Each request is answered exactly
// once; a command's answer may come from any thread and is finished on the
// main thread, which owns the view.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

#include "app/shell/command_invocation.hpp"
#include "app/shell/window/page_source.hpp"

namespace vorn {

// Answers a request for one of the page's files, under `page_policy`; an
// address off the page's own origin is not found.
void answer_page_request(WebKitURISchemeRequest* request, const PageSource& pages,
                         std::string_view page_policy);

// Answers a request of the command channel: a caller other than the page of
// `main_view` is refused, a preflight is allowed, and a command's name and
// body go to `sink` with a reply that finishes the request.
void answer_command_request(WebKitURISchemeRequest* request, WebKitWebView* main_view,
                            const std::function<void(CommandInvocation)>& sink);

// The sentence of an unknown command: "Command {} not found" with the name.
std::string command_not_found_text(std::string_view name);

}  // namespace vorn
