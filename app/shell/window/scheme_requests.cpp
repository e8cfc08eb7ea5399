/*
 * Answers the requests the web view makes on the page scheme and the command scheme. A page
 * request is answered at once from the page source. A command request is checked for caller,
 * method, name and body, then handed to the sink with a reply that may be used later and from
 * another thread. Such an answer travels back to the main context before it touches the request,
 * and a reply that is dropped ends the request with status 500.
 */
#include "app/shell/window/scheme_requests.hpp"

#include <libsoup/soup.h>

#include <memory>
#include <utility>

#include "app/shell/plugins/glib_handles.hpp"
#include "app/shell/window/page_origin.hpp"
#include "core/json/writer.hpp"

namespace vorn {

namespace {

// Every command body the page sends is one small JSON object; anything this
// large is not one.
constexpr gsize kMaxCommandBody = 64u * 1024u * 1024u;

// The headers every answer of the command channel carries, so the page's
// fetch may read it.
SoupMessageHeaders* command_headers() {
    // A new set for each answer, because the response it is given to takes it over.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    const std::string origin(kPageOrigin);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
    soup_message_headers_append(headers, "Vary", "Origin");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    return headers;
}

void finish(WebKitURISchemeRequest* request, int status, const char* reason, std::string_view body,
            const char* content_type, SoupMessageHeaders* headers) {
    // The bytes are copied, so `body` need not outlive this call. The stream holds its own
    // reference to them, which is why ours can go straight away.
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason);
    if (content_type) {
        webkit_uri_scheme_response_set_content_type(response.get(), content_type);
    }
    if (headers) {
        webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    }
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_command(WebKitURISchemeRequest* request, const CommandOutcome& outcome) {
    // A good outcome is already JSON text and goes out unchanged. An error is a plain sentence and
    // is first made a JSON string, so the page can parse both.
    if (outcome) {
        finish(request, 200, "OK", *outcome, "application/json", command_headers());
        return;
    }
    std::string sentence;
    json::append_string_literal(sentence, outcome.error());
    finish(request, 400, "Bad Request", sentence, "application/json", command_headers());
}

// The answer of one command request on its way to the main thread, which
// owns the view: the outcome, or nothing for a reply that was dropped.
struct PendingAnswer {
    // Owns a reference, so the request lives until the answer has been delivered.
    GObjectPtr<WebKitURISchemeRequest> request;
    std::optional<CommandOutcome> outcome;
};

gboolean deliver_answer(gpointer data) {
    auto* answer = static_cast<PendingAnswer*>(data);
    if (answer->outcome) {
        finish_command(answer->request.get(), *answer->outcome);
    } else {
        finish(answer->request.get(), 500, "Internal Server Error", "", "text/plain",
               command_headers());
    }
    // Delivered once; the source must not run again.
    return G_SOURCE_REMOVE;
}

void drop_answer(gpointer data) {
    // Takes the pointer back only to free it, which also releases the request. GLib calls this
    // once the source is done with.
    std::unique_ptr<PendingAnswer> owned(static_cast<PendingAnswer*>(data));
}

// One command request until it is answered. A reply may be sent from any
// thread; one that is dropped unsent still ends the page's call, so no fetch
// waits for ever.
class PendingCommand {
public:
    // Takes its own reference, because the request has to outlast the call that brought it in.
    explicit PendingCommand(WebKitURISchemeRequest* request)
        : m_request(static_cast<WebKitURISchemeRequest*>(g_object_ref(request))) {}
    PendingCommand(const PendingCommand&) = delete;
    PendingCommand& operator=(const PendingCommand&) = delete;
    ~PendingCommand() {
        // Answering moves the request out, so one that is still here was never answered.
        if (m_request) {
            post(std::nullopt);
        }
    }

    void answer(CommandOutcome outcome) { post(std::move(outcome)); }

private:
    void post(std::optional<CommandOutcome> outcome) {
        auto answer = std::make_unique<PendingAnswer>(
            PendingAnswer{std::move(m_request), std::move(outcome)});
        // The null context is the default one, which the main thread runs. While that thread owns
        // it, a call from there is delivered at once and one from another thread is queued.
        // Ownership of the answer passes to GLib here, and drop_answer ends it.
        g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, deliver_answer, answer.release(),
                                   drop_answer);
    }

    GObjectPtr<WebKitURISchemeRequest> m_request;
};

CommandReply reply_for(WebKitURISchemeRequest* request) {
    // Shared, because the pending command cannot be copied but the function holding it can. Its
    // destructor, and with it the answer for a dropped reply, waits for the last copy to go.
    auto pending = std::make_shared<PendingCommand>(request);
    return CommandReply([pending](CommandOutcome outcome) { pending->answer(std::move(outcome)); });
}

// The whole request body, or nothing when it cannot be read or is too large.
std::optional<std::string> read_body(WebKitURISchemeRequest* request) {
    GObjectPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
    std::string body;
    // A request without a body counts as an empty one, not as a failure.
    if (!stream) {
        return body;
    }
    char chunk[16384];
    while (true) {
        gsize got = 0;
        GErrorHolder error;
        // read_all fills the chunk unless the stream ends or fails, so a short chunk marks the
        // end. A body of exactly 16384 bytes takes a second round that reads nothing.
        if (!g_input_stream_read_all(stream.get(), chunk, sizeof chunk, &got, nullptr,
                                     error.out())) {
            return std::nullopt;
        }
        body.append(chunk, got);
        // Tested after each chunk, so an oversized body is given up at most one chunk past the
        // limit; a body of exactly the limit passes.
        if (body.size() > kMaxCommandBody) {
            return std::nullopt;
        }
        if (got < sizeof chunk) {
            return body;
        }
    }
}

}  // namespace

std::string command_not_found_text(std::string_view name) {
    std::string text(kCommandNotFound);
    // The text must contain "{}", or replace would throw. For the name "drop" the result reads
    // "Command drop not found".
    const std::size_t at = text.find("{}");
    text.replace(at, 2, std::string(name));
    return text;
}

void answer_page_request(WebKitURISchemeRequest* request, const PageSource& pages,
                         std::string_view page_policy) {
    // Checked before the source is asked, so no other address ever reaches it.
    if (!page_address_allowed(webkit_uri_scheme_request_get_uri(request))) {
        finish(request, 404, "Not Found", "", "text/plain", nullptr);
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto answer = pages.answer(path ? path : "/", page_policy);
    if (!answer) {
        finish(request, 500, "Internal Server Error", answer.error(), "text/plain", nullptr);
        return;
    }
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Without a policy from the source the header is left out.
    if (answer->content_security_policy) {
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    answer->content_security_policy->c_str());
    }
    finish(request, 200, "OK", answer->body, answer->content_type.c_str(), headers);
}

void answer_command_request(WebKitURISchemeRequest* request, WebKitWebView* main_view,
                            const std::function<void(CommandInvocation)>& sink) {
    SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin =
        request_headers ? soup_message_headers_get_one(request_headers, "Origin") : nullptr;
    // The null test matters: a request without a view would otherwise equal a missing main view.
    const bool from_main_view =
        main_view != nullptr && webkit_uri_scheme_request_get_web_view(request) == main_view;
    const char* view_address = main_view ? webkit_web_view_get_uri(main_view) : nullptr;
    // The caller is checked before anything else, so a foreign one learns nothing about methods or
    // names.
    if (!command_caller_allowed(origin ? std::optional<std::string_view>(origin) : std::nullopt,
                                from_main_view, view_address ? view_address : "")) {
        // No CORS header either: a foreign caller cannot even read the refusal.
        finish(request, 403, "Forbidden", "", "text/plain", nullptr);
        return;
    }
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const std::string_view verb = method ? method : "";
    // The page and the commands have different origins, so a browser may ask with OPTIONS before
    // it posts JSON. This answer permits that and starts no command.
    if (verb == "OPTIONS") {
        SoupMessageHeaders* headers = command_headers();
        soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST");
        soup_message_headers_append(headers, "Access-Control-Allow-Headers", "Content-Type");
        finish(request, 204, "No Content", "", nullptr, headers);
        return;
    }
    if (verb != "POST") {
        finish(request, 405, "Method Not Allowed", "", "text/plain", command_headers());
        return;
    }
    auto name = command_name_from_address(webkit_uri_scheme_request_get_uri(request));
    if (!name) {
        // An address that names no command gets the same kind of refusal as an unknown command,
        // with an empty name.
        finish_command(request, fail(command_not_found_text("")));
        return;
    }
    auto body = read_body(request);
    if (!body) {
        finish(request, 413, "Payload Too Large", "", "text/plain", command_headers());
        return;
    }
    // The reply is made only here. Each return above has to finish the request itself; from here
    // on the reply sees to it.
    sink(CommandInvocation{std::move(*name), std::move(*body), reply_for(request)});
}

}  // namespace vorn
