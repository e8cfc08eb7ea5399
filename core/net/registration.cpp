// The registration conversation, step by step: opening lines, the capability
// listing, SASL, the capability request, the bouncer binding and CAP END.
#include "core/net/registration.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "core/base/ascii.hpp"
#include "core/irc/bouncer_commands.hpp"
#include "core/irc/line_scan.hpp"
#include "core/net/capabilities.hpp"
#include "core/net/registration_reader.hpp"
#include "core/net/sasl_exchange.hpp"

namespace vorn {
namespace {

namespace asio = boost::asio;
using Kind = RegistrationError::Kind;

// A coroutine that ends in a value or a RegistrationFailure. Callers test each awaited result and
// pass a failure up unchanged.
template <class T>
using Step = asio::awaitable<Result<T, RegistrationFailure>>;

// How the capability listing ended.
enum class ListingEnd {
    Complete,       // the last listing line came
    NoNegotiation,  // the server does not know CAP (421)
    Welcome,        // the server welcomed us first (001)
};

bool is_numeric_at_least(const Message& message, int lowest) {
    // The length check keeps the three indexes in range, and the first character tells a numeric
    // from a word such as "CAP". "421" becomes 4 * 100 + 2 * 10 + 1 = 421.
    const std::string& c = message.command;
    if (c.size() != 3 || c[0] < '0' || c[0] > '9') {
        return false;
    }
    return (c[0] - '0') * 100 + (c[1] - '0') * 10 + (c[2] - '0') >= lowest;
}

// Every value the context puts into a line goes through the check the
// passwords get, and the netid through the bouncer's own, before anything is
// written: one that would end or cut its line sends nothing at all.
Result<void, RegistrationFailure> check_line_values(const RegistrationContext& context) {
    const std::array<std::pair<std::string_view, std::string_view>, 3> values = {{
        {context.nickname, "invalid nickname"},
        {context.username, "invalid user name"},
        {context.realname, "invalid real name"},
    }};
    for (const auto& [value, refusal] : values) {
        if (line_scan::holds_forbidden_byte(value)) {
            return fail(RegistrationFailure(invalid_input(refusal)));
        }
    }
    if (context.netid && !check_netid(*context.netid)) {
        return fail(RegistrationFailure(invalid_input("invalid bouncer network")));
    }
    return ok<RegistrationFailure>();
}

// "CAP LS 302", NICK and USER, each checked against the line limit.
Result<std::string, RegistrationFailure> opening_lines(const RegistrationContext& context) {
    if (auto checked = check_line_values(context); !checked) {
        return fail(std::move(checked).error());
    }
    // An empty user or real name falls back to the nickname, which the checks above have already
    // covered.
    const std::string& user = context.username.empty() ? context.nickname : context.username;
    const std::string& real = context.realname.empty() ? context.nickname : context.realname;
    std::string text =
        "CAP LS 302\r\nNICK " + context.nickname + "\r\nUSER " + user + " 0 * :" + real + "\r\n";
    // Measures every line without its CR LF. When the nickname fills all three places, the USER
    // line takes 11 bytes plus twice its length: 249 bytes make 509 and pass, while 250 make 511
    // and are refused.
    std::string_view rest(text);
    while (!rest.empty()) {
        const std::size_t newline = rest.find('\n');
        std::string_view piece = rest.substr(0, newline);
        rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
        if (!piece.empty() && piece.back() == '\r') {
            piece.remove_suffix(1);
        }
        if (piece.size() > kMaxClientLineBytes) {
            return fail(RegistrationFailure(invalid_input("nickname too long")));
        }
    }
    return text;
}

// Carries what the listing teaches into the later steps: read_listing() fills the requested names
// and the SASL flags, and request_capabilities() and sasl_usable() use them, so the listing must
// be read first. The streams and the context are held by reference and must outlive this object.
class Registration {
public:
    Registration(LineReceiver& lines, ByteStream& writer, RegistrationContext& context,
                 std::string_view mechanism)
        : m_lines(lines), m_writer(writer), m_context(context), m_mechanism(mechanism) {}

    Step<Message> read() {
        return read_registration_message(m_lines, m_writer, m_context.backup_nicknames);
    }
    Step<void> write(std::string_view bytes) { return write_registration_bytes(m_writer, bytes); }

    Step<ListingEnd> read_listing();
    Step<void> request_capabilities();

    bool sasl_usable() const { return m_sasl_offered && m_mechanism_available; }
    // Hands out a mutable reference so that the caller can move the parameters out. They are
    // filled only when the listing ended in Welcome.
    std::vector<std::string>& welcome() { return m_welcome; }

private:
    void take_listing(std::string_view list);
    void take_sasl_entry(std::optional<std::string_view> value);
    void take_acknowledgement(std::string_view list);

    LineReceiver& m_lines;
    ByteStream& m_writer;
    RegistrationContext& m_context;
    std::string_view m_mechanism;
    // Names in the order the server listed them, gathered over all listing lines.
    std::vector<std::string> m_requested;
    bool m_sasl_offered = false;
    bool m_mechanism_available = false;
    std::vector<std::string> m_welcome;
};

// Reads until one of the three endings or a failure. Any other message is passed over, so notices
// sent before the listing do no harm.
Step<ListingEnd> Registration::read_listing() {
    for (;;) {
        auto message = co_await read();
        if (!message) {
            co_return fail(std::move(message).error());
        }
        const auto& params = message->params;
        if (message->command == "CAP") {
            // The first parameter of a server's CAP line is the client's name, so the subcommand
            // is the second.
            if (params.size() < 2 || params[1] != "LS") {
                continue;
            }
            const CapList list = cap_list_of(*message);
            take_listing(list.list);
            // A long listing is spread over several lines. Each one has been taken in by now, and
            // only the last goes on to the checks below.
            if (list.more) {
                continue;
            }
            // This waits for the whole listing, since sts may stand on any of its lines. Returning
            // here comes before the SASL step, so no SASL login goes out over the insecure
            // connection. An sts value without a port does not stop registration.
            if (m_context.insecure && m_context.sts) {
                if (const auto port = parse_sts_value(*m_context.sts).port) {
                    co_return fail(RegistrationFailure(StsUpgrade{*port}));
                }
            }
            co_return ListingEnd::Complete;
        }
        if (message->command == "421" && params.size() >= 2 &&
            ascii::equals_ignoring_case(params[1], "CAP")) {
            co_return ListingEnd::NoNegotiation;
        }
        if (message->command == "001") {
            m_welcome = std::move(message->params);
            co_return ListingEnd::Welcome;
        }
    }
}

void Registration::take_listing(std::string_view list) {
    for (const std::string_view entry : cap_list_entries(list)) {
        // Splits at the first equals sign only: "sasl=PLAIN,EXTERNAL" gives the key "sasl" and the
        // value "PLAIN,EXTERNAL". A bare "sasl" has no value at all, while "sasl=" has an empty
        // one; take_sasl_entry() treats the two differently.
        const std::size_t equals = entry.find('=');
        const std::string_view key = entry.substr(0, equals);
        std::optional<std::string_view> value;
        if (equals != std::string_view::npos) {
            value = entry.substr(equals + 1);
        }
        if (key == "sts") {
            // The value is copied into a string because the view does not outlive the message
            // being read.
            m_context.sts = value ? std::optional<std::string>(*value) : std::nullopt;
        } else if (key == "sasl") {
            take_sasl_entry(value);
        } else if (is_requested_capability(key)) {
            m_requested.emplace_back(key);
            if (key == "draft/multiline") {
                m_context.multiline = value ? std::optional<std::string>(*value) : std::nullopt;
            }
        }
    }
}

void Registration::take_sasl_entry(std::optional<std::string_view> value) {
    m_sasl_offered = true;
    // A server that offers SASL without naming mechanisms gets the benefit of the doubt, and the
    // sign-in itself then shows whether the chosen one works.
    if (!value) {
        m_mechanism_available = true;
        return;
    }
    std::size_t start = 0;
    // For "PLAIN,EXTERNAL", 14 bytes long, the first round compares bytes 0 to 4 and continues at
    // 6. The second finds no comma, so min() puts the end at 14, and start becomes 15, which ends
    // the loop.
    while (start <= value->size()) {
        const std::size_t comma = std::min(value->find(',', start), value->size());
        if (ascii::equals_ignoring_case(value->substr(start, comma - start), m_mechanism)) {
            m_mechanism_available = true;
        }
        start = comma + 1;
    }
}

Step<void> Registration::request_capabilities() {
    // Nothing is written when no listed capability is wanted, because waiting for an answer to a
    // request never sent could hang.
    if (m_requested.empty()) {
        co_return ok<RegistrationFailure>();
    }
    std::string line = "CAP REQ :";
    for (std::size_t i = 0; i < m_requested.size(); ++i) {
        line += (i == 0 ? "" : " ") + m_requested[i];
    }
    line += "\r\n";
    if (auto written = co_await write(line); !written) {
        co_return fail(std::move(written).error());
    }
    // Waits for the server's verdict and skips unrelated lines. A refusal is not a failure:
    // registration goes on with no capabilities added to the context.
    for (;;) {
        auto message = co_await read();
        if (!message) {
            co_return fail(std::move(message).error());
        }
        if (message->command == "CAP" && message->params.size() >= 2) {
            if (message->params[1] == "ACK") {
                take_acknowledgement(cap_list_of(*message).list);
                co_return ok<RegistrationFailure>();
            }
            if (message->params[1] == "NAK") {
                co_return ok<RegistrationFailure>();
            }
        } else if (is_numeric_at_least(*message, 400)) {
            // An error numeric counts as a refusal too, so a server that answers the request with
            // something like 421 does not leave this loop waiting.
            co_return ok<RegistrationFailure>();
        }
    }
}

void Registration::take_acknowledgement(std::string_view list) {
    const auto granted = cap_list_entries(list);
    // Walking the requested names keeps the request order and leaves out anything the server
    // acknowledges without having been asked.
    for (const std::string& name : m_requested) {
        if (std::find(granted.begin(), granted.end(), name) != granted.end()) {
            m_context.capabilities.push_back(name);
        }
    }
}

Step<void> send_server_password(Registration& run, const SecretBuffer& password) {
    // Checked before the first write, so a refused password leaves no half-sent PASS line behind.
    if (line_scan::holds_forbidden_byte(password.view())) {
        co_return fail(RegistrationFailure(invalid_input("invalid server password")));
    }
    // Writing the line in three parts avoids joining the password into an ordinary string, which
    // would not be wiped.
    const std::array<std::string_view, 3> parts = {"PASS :", password.view(), "\r\n"};
    for (const std::string_view part : parts) {
        if (auto written = co_await run.write(part); !written) {
            co_return fail(std::move(written).error());
        }
    }
    co_return ok<RegistrationFailure>();
}

}  // namespace

asio::awaitable<Result<Registered, RegistrationFailure>> perform_registration(
    std::optional<SecretBuffer> server_password, SaslMethod sasl, LineReceiver& lines,
    ByteStream& writer, RegistrationContext& context) {
    const std::string_view mechanism = sasl_mechanism_name(sasl);
    Registration run(lines, writer, context, mechanism);

    // Built and checked before the password is sent, so an invalid nickname ends the call with
    // nothing written.
    auto opening = opening_lines(context);
    if (!opening) {
        co_return fail(std::move(opening).error());
    }
    if (server_password) {
        auto sent = co_await send_server_password(run, *server_password);
        // Released as soon as the write is over and before its result is examined, so the password
        // is gone on failure too and is not kept through the rest of the conversation.
        server_password.reset();
        if (!sent) {
            co_return fail(std::move(sent).error());
        }
    }
    // NICK and USER follow PASS because IRC expects the password before them.
    if (auto written = co_await run.write(*opening); !written) {
        co_return fail(std::move(written).error());
    }

    auto listing = co_await run.read_listing();
    if (!listing) {
        co_return fail(std::move(listing).error());
    }
    if (*listing == ListingEnd::Welcome) {
        // A welcome at this point means no sign-in took place. A user who chose SASL gets a
        // failure here instead of a connection that is silently not signed in.
        if (!mechanism.empty()) {
            co_return fail(RegistrationFailure(RegistrationError::unavailable(mechanism)));
        }
        co_return Registered{std::move(run.welcome())};
    }

    if (!mechanism.empty()) {
        // If the server does not know CAP and sent no listing, both flags are still false, so a
        // chosen mechanism ends here as unavailable.
        if (!run.sasl_usable()) {
            co_return fail(RegistrationFailure(RegistrationError::unavailable(mechanism)));
        }
        auto signed_in = co_await sign_in_with_sasl(lines, writer, context.backup_nicknames, sasl);
        if (!signed_in) {
            co_return fail(std::move(signed_in).error());
        }
    }

    // Without a listing there are no names to request, and this returns at once without writing.
    if (auto requested = co_await run.request_capabilities(); !requested) {
        co_return fail(std::move(requested).error());
    }

    if (context.netid) {
        // Looks at the acknowledged capabilities, so it has to follow the request above. Being
        // listed is not enough: the server must also have granted it.
        if (!has_bouncer_networks_cap(context.capabilities)) {
            co_return fail(RegistrationFailure(RegistrationError::of(Kind::NotABouncer)));
        }
        // The bind goes out while negotiation is still open, ahead of CAP END. No reply is awaited
        // here.
        if (auto written = co_await run.write("BOUNCER BIND " + *context.netid + "\r\n");
            !written) {
            co_return fail(std::move(written).error());
        }
    }

    // After NoNegotiation there is nothing to end, and the server would only reject another CAP
    // command.
    if (*listing == ListingEnd::Complete) {
        if (auto written = co_await run.write("CAP END\r\n"); !written) {
            co_return fail(std::move(written).error());
        }
    }
    // The welcome stays unset, which tells the session loop that 001 is still to come.
    co_return Registered{};
}

}  // namespace vorn
