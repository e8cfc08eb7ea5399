// Registration conversations with the scripted test server, byte for byte:
// the server's script checks every line vorn sends, and each case checks what
// registration returned and what it wrote into the context.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/net/asio_byte_stream.hpp"
#include "core/net/line_reader.hpp"
#include "core/net/registration.hpp"
#include "core/runtime/runtime.hpp"
#include "core/runtime/timeout.hpp"
#include "tests/support/runtime_test_support.hpp"
#include "tests/support/scripted_server.hpp"

namespace vorn::test {
namespace {

using asio::ip::tcp;
using Kind = RegistrationError::Kind;

// A plain tag keeps Attempt a copyable value that many table rows can share; make_sasl builds the
// real method anew for each conversation.
enum class Sasl { None, Plain, External };

// The input of one registration. The defaults describe the simplest case, a plain connection with
// no password, SASL or bouncer network, so a test sets only the fields it is about.
struct Attempt {
    std::string nickname = "vorn";
    // Left empty, this and the real name are replaced by the nickname on the wire: the default
    // attempt sends "USER vorn 0 * :vorn".
    std::string username;
    std::string realname;
    std::deque<std::string> backups;
    std::optional<std::string> netid;
    // Only a flag copied into the context. The socket to the scripted server is plain TCP either
    // way, so false lets a case take the TLS branch without a handshake.
    bool insecure = true;
    std::optional<std::string> password;
    Sasl sasl = Sasl::None;
    // Used with Sasl::Plain alone. With the default password the payload is NUL vorn NUL hunter2,
    // 13 bytes, which gives the AHZvcm4AaHVudGVyMg== seen in the scripts.
    std::string sasl_username = "vorn";
    std::string sasl_password = "hunter2";
};

using Expected = std::variant<Registered, RegistrationFailure>;

struct Conversation {
    // Optional because the struct exists before registration has an outcome to put in it. The
    // outer layer says whether there is a result, the inner one whether it is a success.
    std::optional<Result<Registered, RegistrationFailure>> result;
    RegistrationContext context;
    std::string next_line;  // the first line left for the session, or "end: <text>"
};

// Sasl::None leaves the switch by break and shares the final return, so a value outside the enum
// would also yield NoSasl.
SaslMethod make_sasl(const Attempt& attempt) {
    switch (attempt.sasl) {
        case Sasl::Plain:
            return SaslPlain{attempt.sasl_username, SecretBuffer(attempt.sasl_password)};
        case Sasl::External:
            return SaslExternal{};
        case Sasl::None:
            break;
    }
    return NoSasl{};
}

// The attempt is held by reference across suspensions, so the caller must keep it alive until the
// coroutine ends. register_against does so by blocking in run_to_end.
asio::awaitable<Conversation> converse(std::shared_ptr<ByteStream> stream, const Attempt& attempt,
                                       bool read_after) {
    Conversation run;
    run.context.nickname = attempt.nickname;
    run.context.username = attempt.username;
    run.context.realname = attempt.realname;
    run.context.backup_nicknames = attempt.backups;
    run.context.netid = attempt.netid;
    run.context.insecure = attempt.insecure;
    std::optional<SecretBuffer> password;
    if (attempt.password) {
        password.emplace(*attempt.password);
    }
    LineReceiver lines = start_line_reader(stream);
    // The context is passed by reference and lives in run, so what registration wrote there before
    // a failure comes back to the test along with the error.
    run.result = co_await perform_registration(std::move(password), make_sasl(attempt), lines,
                                               *stream, run.context);
    // Done on request only. A script that ends in expect-close sends nothing more, so reading with
    // no line left would have client and server waiting for each other.
    if (read_after) {
        LineItem next = co_await next_server_line(lines);
        run.next_line = next ? next->text : "end: " + std::string(stream_error_text(next.error()));
    }
    // The expect-close step at the end of the scripts waits for this, after failures as well as
    // successes.
    stream->close();
    co_return run;
}

// Registers against a scripted server playing `script` and checks that the
// server saw exactly the script.
Conversation register_against(const std::string& script, const Attempt& attempt,
                              bool read_after = false) {
    // Comes first because the socket below needs the port of a server that is already listening.
    ScriptedServer server(script);
    Runtime runtime(RuntimeOptions{.worker_threads = 2, .blocking_threads = 1});
    Strand strand = runtime.make_strand();
    tcp::socket socket(strand);
    // A blocking connect on the test's own thread, before the coroutine starts. This overload
    // throws on failure, so the test stops here rather than registering on a dead socket.
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port()));
    std::shared_ptr<ByteStream> stream = make_byte_stream(std::move(socket));
    Conversation run = test::run_to_end(strand, converse(stream, attempt, read_after));
    const ScriptOutcome outcome = server.finish();
    // EXPECT rather than ASSERT, since GoogleTest's ASSERT macros can only be used in functions
    // that return void. The conversation is handed back even when the script did not complete.
    EXPECT_TRUE(outcome.completed) << outcome.stderr_text;
    return run;
}

// An ASSERT in here leaves this function, not the test that called it, so the remaining cases of a
// table still run.
void expect_result(const Conversation& run, const Expected& expected, const std::string& name) {
    ASSERT_TRUE(run.result) << name;
    if (const auto* registered = std::get_if<Registered>(&expected)) {
        ASSERT_TRUE(*run.result) << name << ": " << run.result->error();
        // Two layers to unwrap: the optional, then the Result inside it. The comparison includes
        // the welcome, so Registered{} also demands that none was consumed.
        EXPECT_EQ(**run.result, *registered) << name;
        return;
    }
    const auto& failure = std::get<RegistrationFailure>(expected);
    ASSERT_FALSE(*run.result) << name;
    EXPECT_EQ(run.result->error(), failure) << name << ": " << run.result->error();
    // Compares the wording made from the error as well as the error itself.
    EXPECT_EQ(registration_failure_text(run.result->error()), registration_failure_text(failure))
        << name;
}

// What a default attempt sends first. A test that changes the nickname, user name, real name or
// server password has to spell out its own opening instead.
const std::string kOpening = "< CAP LS 302\n< NICK vorn\n< USER vorn 0 * :vorn\n";

RegistrationFailure refused(Kind kind) {
    return RegistrationError::of(kind);
}

struct Case {
    std::string name;
    Attempt attempt;
    std::string script;  // after the opening lines
    Expected expected;
    // A row that leaves this out is still checked: the context must then hold no capabilities at
    // all.
    std::vector<std::string> capabilities = {};
};

// Every case gets its own server, runtime and connection, so no state passes from one to the next.
// The lines after registration are not read here; a test that needs them calls register_against
// itself.
void run_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        const Conversation run = register_against(kOpening + c.script, c.attempt);
        expect_result(run, c.expected, c.name);
        EXPECT_EQ(run.context.capabilities, c.capabilities) << c.name;
    }
}

TEST(RegistrationScripted, NegotiatesAListingOverTwoLinesInTheServersOrder) {
    // The "*" before the first list marks it as unfinished, so the request may go out only after
    // the second line. It leaves out sts and the unknown name and drops the values, turning
    // "draft/multiline=max-bytes=..." into "draft/multiline".
    const std::string script = kOpening +
                               "> :srv CAP * LS * :multi-prefix sts=duration=300 "
                               "draft/multiline=max-bytes=4096,max-lines=24 unknown/cap\n"
                               "> :srv CAP * LS :away-notify batch server-time\n"
                               "< CAP REQ :multi-prefix draft/multiline away-notify batch "
                               "server-time\n"
                               "> :srv CAP vorn ACK :multi-prefix -away-notify batch server-time "
                               "draft/multiline\n"
                               "< CAP END\n"
                               "> :srv 001 vorn :Welcome\n"
                               "expect-close\n";
    const Conversation run = register_against(script, Attempt{}, true);
    expect_result(run, Registered{}, "two-line listing");
    // The order is that of the request, not of the ACK, which names draft/multiline last.
    // away-notify is gone because the server acknowledged it with a minus sign, which means it is
    // off.
    EXPECT_EQ(run.context.capabilities, (std::vector<std::string>{"multi-prefix", "draft/multiline",
                                                                  "batch", "server-time"}));
    // This sts value carries no port, so registration goes on although the connection is marked
    // insecure. The value is kept for the caller all the same.
    EXPECT_EQ(run.context.sts, "duration=300");
    EXPECT_EQ(run.context.multiline, "max-bytes=4096,max-lines=24");
    // The welcome that follows stays for the session.
    EXPECT_EQ(run.next_line, ":srv 001 vorn :Welcome");
}

TEST(RegistrationScripted, OpeningLinesPasswordAndPings) {
    Attempt named;
    named.username = "user";
    named.realname = "Real Name";
    named.password = "s3cret pass";
    // PASS has to come before everything else. A PING is answered while the listing is still
    // awaited, with an empty token if it had none. sasl is not requested since the attempt uses no
    // SASL, and with nothing to request CAP END follows at once.
    const std::string script =
        "< PASS :s3cret pass\n< CAP LS 302\n< NICK vorn\n< USER user 0 * :Real Name\n"
        "> PING :abc\n< PONG :abc\n"
        "> PING\n< PONG :\n"
        "> :srv CAP * LS :sasl unknown\n"
        "< CAP END\n"
        "expect-close\n";
    const Conversation run = register_against(script, named);
    expect_result(run, Registered{}, "password and pings");
    EXPECT_TRUE(run.context.capabilities.empty());
    EXPECT_EQ(run.context.sts, std::nullopt);
}

TEST(RegistrationScripted, StrictTransportAndBouncerBranches) {
    Attempt secure;
    // Marks the connection as already secure, which is all that separates the first two cases
    // below: they receive the same listing.
    secure.insecure = false;
    Attempt bouncer;
    bouncer.netid = "42";
    // Carries a port, so on an insecure connection registration ends with StsUpgrade{6697} before
    // requesting anything, and server-time is left alone.
    const std::string sts_listing = "> :srv CAP * LS :sts=port=6697,duration=300 server-time\n";
    // Port 0 causes no upgrade. With a netid, BOUNCER BIND must go out between the ACK and CAP
    // END. The capability name has to match in full: "soju.im/bouncer-networks-notify" does not
    // make the server a bouncer. The batch acknowledged in that case stays in the context although
    // registration fails.
    run_cases({
        {"sts on plain tcp", Attempt{}, sts_listing + "expect-close\n", StsUpgrade{6697}},
        {"sts over tls",
         secure,
         sts_listing +
             "< CAP REQ :server-time\n> :srv CAP vorn ACK :server-time\n< CAP END\nexpect-close\n",
         Registered{},
         {"server-time"}},
        {"sts with port 0", Attempt{},
         "> :srv CAP * LS :sts=port=0,duration=300\n< CAP END\nexpect-close\n", Registered{}},
        {"bouncer binds",
         bouncer,
         "> :srv CAP * LS :batch soju.im/bouncer-networks\n"
         "< CAP REQ :batch soju.im/bouncer-networks\n"
         "> :srv CAP vorn ACK :batch soju.im/bouncer-networks\n"
         "< BOUNCER BIND 42\n< CAP END\nexpect-close\n",
         Registered{},
         {"batch", "soju.im/bouncer-networks"}},
        {"not a bouncer",
         bouncer,
         "> :srv CAP * LS :batch soju.im/bouncer-networks-notify\n"
         "< CAP REQ :batch soju.im/bouncer-networks-notify\n"
         "> :srv CAP vorn ACK :batch\n"
         "expect-close\n",
         refused(Kind::NotABouncer),
         {"batch"}},
        {"bouncer refused the request", bouncer,
         "> :srv CAP * LS :soju.im/bouncer-networks\n< CAP REQ :soju.im/bouncer-networks\n"
         "> :srv CAP vorn NAK :soju.im/bouncer-networks\nexpect-close\n",
         refused(Kind::NotABouncer)},
        {"no known capability, bouncer", bouncer, "> :srv CAP * LS :sasl foo\nexpect-close\n",
         refused(Kind::NotABouncer)},
    });
}

TEST(RegistrationScripted, ServersWithoutNegotiationOrThatWelcomeFirst) {
    Attempt bouncer;
    bouncer.netid = "42";
    Attempt plain;
    plain.sasl = Sasl::Plain;
    Attempt external;
    external.sasl = Sasl::External;
    // A 421 naming CAP means there is no negotiation to finish, so registration returns without
    // sending CAP END and leaves the welcome to the caller.
    const std::string no_cap = "> :old 421 vorn CAP :Unknown command\nexpect-close\n";
    // The listing arrives after the welcome and must stay unanswered: a CAP REQ for server-time
    // would break the script.
    const std::string welcome_first =
        "> :old 001 vorn :Welcome to the old network\n"
        "> :srv CAP * LS :server-time\nexpect-close\n";
    // A welcome consumed during registration is returned with the parameters of the 001, the
    // nickname and the text, since the caller can no longer read it from the stream.
    const Registered welcomed{std::vector<std::string>{"vorn", "Welcome to the old network"}};
    // The command named in the 421 is compared without regard to case, and a 421 for FOO does not
    // end the wait for the listing. Requested SASL fails on both kinds of server, with the
    // mechanism in the error. A bouncer network fails on the 421, while a welcome that comes first
    // counts as registered.
    run_cases({
        {"421 to CAP", Attempt{}, no_cap, Registered{}},
        {"421 to lower-case cap", Attempt{}, "> :old 421 vorn cap :Unknown command\nexpect-close\n",
         Registered{}},
        {"421 to something else is ignored", Attempt{},
         "> :old 421 vorn FOO :Unknown command\n> :srv CAP * LS :x\n< CAP END\nexpect-close\n",
         Registered{}},
        {"421 to CAP with a bouncer network", bouncer, no_cap, refused(Kind::NotABouncer)},
        {"421 to CAP with SASL", plain, no_cap, RegistrationError::unavailable("PLAIN")},
        {"welcome first", Attempt{}, welcome_first, welcomed},
        {"welcome first with a bouncer network", bouncer, welcome_first, welcomed},
        {"welcome first with SASL PLAIN", plain, welcome_first,
         RegistrationError::unavailable("PLAIN")},
        {"welcome first with SASL EXTERNAL", external, welcome_first,
         RegistrationError::unavailable("EXTERNAL")},
    });
}

TEST(RegistrationScripted, CapabilityRequestAnswers) {
    // Each case below differs only in what follows this request, apart from the last, which brings
    // its own listing.
    const std::string listing =
        "> :srv CAP * LS :server-time echo-message\n"
        "< CAP REQ :server-time echo-message\n";
    // A NAK or an error numeric, even an unknown one such as 999, settles the request with nothing
    // enabled, and registration still succeeds. A 001, a NOTICE or a CAP NEW is no answer, so the
    // wait goes on. A name listed twice is requested and recorded twice, and a single ACK covers
    // both.
    run_cases({
        {"nak", Attempt{},
         listing + "> :srv CAP vorn NAK :server-time echo-message\n< CAP END\n"
                   "expect-close\n",
         Registered{}},
        {"error numeric", Attempt{},
         listing + "> :srv 410 vorn REQ :Invalid CAP command\n"
                   "< CAP END\nexpect-close\n",
         Registered{}},
        {"unknown high numeric", Attempt{},
         listing + "> :srv 999 vorn :odd\n< CAP END\n"
                   "expect-close\n",
         Registered{}},
        {"welcome and notices are dropped while waiting",
         Attempt{},
         listing + "> :srv 001 vorn :Welcome\n> :srv NOTICE * :hi\n> :srv CAP vorn NEW :batch\n"
                   "> :srv CAP vorn ACK :echo-message server-time\n< CAP END\nexpect-close\n",
         Registered{},
         {"server-time", "echo-message"}},
        {"listed twice, requested twice",
         Attempt{},
         "> :srv CAP * LS * :batch\n> :srv CAP * LS :batch\n< CAP REQ :batch batch\n"
         "> :srv CAP vorn ACK :batch\n< CAP END\nexpect-close\n",
         Registered{},
         {"batch", "batch"}},
    });
}

TEST(RegistrationScripted, SaslPlainSignsInAndCutsThePayload) {
    Attempt plain;
    plain.sasl = Sasl::Plain;
    Attempt exact;  // Base64 of exactly 400 characters
    exact.sasl = Sasl::Plain;
    // NUL vorn NUL is 6 bytes; with 294 more the payload has 300, and 300 / 3 * 4 = 400
    // characters, which fills one AUTHENTICATE line exactly.
    exact.sasl_password = std::string(294, 'p');
    Attempt over;  // 404 characters: 400 and 4
    over.sasl = Sasl::Plain;
    // One byte more gives 301, and Base64 rounds up to 101 groups of 4 characters, 404 in all.
    over.sasl_password = std::string(295, 'p');
    // sasl is requested alone and first. The other capabilities wait until signing in has
    // succeeded, which is why server-time appears only in the next part of the script.
    const std::string offer =
        "> :srv CAP * LS :sasl=PLAIN,EXTERNAL server-time\n"
        "< CAP REQ :sasl\n> :srv CAP vorn ACK :sasl\n"
        "< AUTHENTICATE PLAIN\n> AUTHENTICATE +\n";
    // 900 reports the login but does not end the exchange; the second CAP REQ must not come before
    // the 903.
    const std::string done =
        "> :srv 900 vorn vorn!u@h vorn :You are now logged in\n"
        "> :srv 903 vorn :SASL authentication successful\n"
        "< CAP REQ :server-time\n> :srv CAP vorn ACK :server-time\n"
        "< CAP END\nexpect-close\n";
    // AHZvcm4A encodes the first 6 bytes in 8 characters, and cHBw encodes "ppp". Repeated 98
    // times, that is 8 + 98 * 4 = 400 characters for 98 * 3 = 294 letters.
    const std::string p400 = "AHZvcm4A\\[98*cHBw]";      // NUL vorn NUL and 294 p
    // The 98 groups use up 294 of the 295 letters; the last one becomes cA== with padding.
    const std::string p404 = "AHZvcm4A\\[98*cHBw]cA==";  // ... and 295 p
    // A line of 400 characters tells the server that more follows, so a payload of exactly 400
    // needs a closing "+" line, whereas for 404 the short second line ends it. substr takes the
    // final "cA==" off the pattern to get the first line. In the last case sasl was the only
    // capability listed, so no second request precedes CAP END.
    run_cases({
        {"plain",
         plain,
         offer + "< AUTHENTICATE AHZvcm4AaHVudGVyMg==\n" + done,
         Registered{},
         {"server-time"}},
        {"exactly 400",
         exact,
         offer + "<raw AUTHENTICATE " + p400 + "\n< AUTHENTICATE +\n" + done,
         Registered{},
         {"server-time"}},
        {"404 is 400 and 4",
         over,
         offer + "<raw AUTHENTICATE " + p404.substr(0, p404.size() - 4) +
             "\n< AUTHENTICATE cA==\n" + done,
         Registered{},
         {"server-time"}},
        {"lower-case mechanisms", plain,
         "> :srv CAP * LS :sasl=scram-sha-256,plain\n< CAP REQ :sasl\n> :srv CAP vorn ACK sasl\n"
         "< AUTHENTICATE PLAIN\n> AUTHENTICATE +\n< AUTHENTICATE AHZvcm4AaHVudGVyMg==\n"
         "> :srv 903 vorn :ok\n< CAP END\nexpect-close\n",
         Registered{}},
    });
}

TEST(RegistrationScripted, SaslRefusals) {
    Attempt plain;
    plain.sasl = Sasl::Plain;
    Attempt external;
    external.sasl = Sasl::External;
    // A bare "sasl" names no mechanisms, so registration cannot rule one out and has to try. With
    // a list, a missing mechanism is refused before any request is sent.
    const std::string offer =
        "> :srv CAP * LS :sasl server-time\n"
        "< CAP REQ :sasl\n> :srv CAP vorn ACK :sasl\n";
    // The script up to the point where the credentials have been sent and the server's verdict is
    // due.
    const std::string plain_go = offer +
                                 "< AUTHENTICATE PLAIN\n> AUTHENTICATE +\n"
                                 "< AUTHENTICATE AHZvcm4AaHVudGVyMg==\n";
    // EXTERNAL has nothing to send in the message itself, so the answer to the go-ahead is "+",
    // the form of an empty response.
    const std::string external_go = offer +
                                    "< AUTHENTICATE EXTERNAL\n> AUTHENTICATE +\n"
                                    "< AUTHENTICATE +\n";
    const std::string fail_904 = "> :srv 904 vorn :SASL authentication failed\nexpect-close\n";
    // No case here sends CAP END: a failed login ends registration instead of continuing without
    // an account. An ACK for sasl2 does not count as one for sasl. ExternalRejected appears only
    // once AUTHENTICATE EXTERNAL has gone out; a NAK before that is a plain Rejected. A 907 still
    // fails the login after a 900. An AUTHENTICATE line at the wrong moment, or one other than
    // "+", is Unexpected.
    run_cases({
        {"only another mechanism", plain, "> :srv CAP * LS :sasl=SCRAM-SHA-256\nexpect-close\n",
         RegistrationError::unavailable("PLAIN")},
        {"no sasl listed", external, "> :srv CAP * LS :server-time\nexpect-close\n",
         RegistrationError::unavailable("EXTERNAL")},
        {"nak", external,
         "> :srv CAP * LS :sasl=plain,external\n< CAP REQ :sasl\n"
         "> :srv CAP vorn NAK :sasl\nexpect-close\n",
         refused(Kind::Rejected)},
        {"ack without sasl", plain,
         "> :srv CAP * LS :sasl\n< CAP REQ :sasl\n"
         "> :srv CAP vorn ACK :sasl2 server-time\nexpect-close\n",
         refused(Kind::Rejected)},
        {"plain 904", plain, plain_go + fail_904, refused(Kind::Rejected)},
        {"external 904", external, external_go + fail_904, refused(Kind::ExternalRejected)},
        {"external 906 before the go-ahead", external,
         offer + "< AUTHENTICATE EXTERNAL\n> :srv 906 vorn :aborted\nexpect-close\n",
         refused(Kind::ExternalRejected)},
        {"plain 907 after 900", plain,
         plain_go + "> :srv 900 vorn x y :in\n> :srv 907 vorn :already\nexpect-close\n",
         refused(Kind::Rejected)},
        {"challenge instead of go-ahead", plain,
         offer + "< AUTHENTICATE PLAIN\n> AUTHENTICATE abc\nexpect-close\n",
         refused(Kind::Unexpected)},
        {"authenticate after the credentials", external,
         external_go + "> AUTHENTICATE +\nexpect-close\n", refused(Kind::Unexpected)},
    });
}

TEST(RegistrationScripted, NicknamesInUseTakeTheBackups) {
    Attempt backups;
    // Taken from the front, one for each refusal: vorn, then alt1, then alt2.
    backups.backups = {"alt1", "alt2"};
    // 433 (in use) and 436 (collision) both move on to the next backup. 432 (erroneous) ends
    // registration at once, although two backups are still unused. After a switch of nickname the
    // negotiation carries on where it was, with no second CAP LS or USER.
    run_cases({
        {"two backups then none left", backups,
         "> :srv 433 * vorn :in use\n< NICK alt1\n> :srv 436 * alt1 :collision\n< NICK alt2\n"
         "> :srv 433 * alt2 :in use\nexpect-close\n",
         refused(Kind::NicknameRejected)},
        {"a backup taken, then registered", backups,
         "> :srv 433 * vorn :in use\n< NICK alt1\n> :srv CAP * LS :x\n< CAP END\nexpect-close\n",
         Registered{}},
        {"erroneous nickname", backups, "> :srv 432 * vorn :Erroneous nickname\nexpect-close\n",
         refused(Kind::NicknameRejected)},
        {"no backups", Attempt{}, "> :srv 433 * vorn :in use\nexpect-close\n",
         refused(Kind::NicknameRejected)},
    });
}

TEST(RegistrationScripted, BrokenStreamsAndSkippedLines) {
    // Two kinds of bad input are kept apart. A NUL, or a CR that does not belong to the line
    // ending, ends registration, while over-long, empty, unparsable or non-UTF-8 lines are passed
    // over and the next line is read. The token limit follows from the reply: "PONG :" is 6 bytes,
    // and 6 + 504 + CR LF makes 512, the longest IRC line, so 505 is one too many.
    run_cases({
        {"end of stream", Attempt{}, "> :srv NOTICE * :bye\nclose\n", ConnectionEnded{}},
        {"nul inside a line", Attempt{}, ">raw :srv NOTICE * :a\\0b\\r\\n\nexpect-close\n",
         invalid_data("invalid IRC frame contents")},
        {"cr cr lf", Attempt{}, ">raw :srv NOTICE * :a\\r\\r\\n\nexpect-close\n",
         invalid_data("invalid IRC frame contents")},
        {"ping token too long", Attempt{}, "> PING :" + std::string(505, 't') + "\nexpect-close\n",
         invalid_data("invalid PING token")},
        {"longest ping token", Attempt{},
         "> PING :" + std::string(504, 't') + "\n< PONG :" + std::string(504, 't') +
             "\n> :srv CAP * LS :x\n< CAP END\nexpect-close\n",
         Registered{}},
        {"over-long, empty, unparsable and bad utf-8 lines are skipped",
         Attempt{},
         ">raw :srv NOTICE * :\\[9000*x]\\r\\n\\r\\n:srv\\r\\n:srv NOTICE * :\\xff\\r\\n\n"
         "> :srv CAP * LS :server-time\n< CAP REQ :server-time\n"
         "> :srv CAP vorn ACK :server-time\n< CAP END\nexpect-close\n",
         Registered{},
         {"server-time"}},
    });
}

// The session bounds registration with a time limit and drops the call when
// it ends; the server then sees the connection close and nothing more.
TEST(RegistrationScripted, IsDroppedWhenTheTimeLimitEnds) {
    // The PING and its answer show that registration was under way. After that the server stays
    // silent, so nothing but the time limit can end the wait.
    ScriptedServer server(kOpening + "> PING :x\n< PONG :x\nexpect-close\n");
    Runtime runtime(RuntimeOptions{.worker_threads = 2, .blocking_threads = 1});
    Strand strand = runtime.make_strand();
    tcp::socket socket(strand);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port()));
    std::shared_ptr<ByteStream> stream = make_byte_stream(std::move(socket));
    // The stream is a parameter, not a capture: parameters are kept in the coroutine's own frame,
    // while captures would live in the lambda object and depend on its lifetime.
    auto limited = [](std::shared_ptr<ByteStream> stream) -> asio::awaitable<bool> {
        LineReceiver lines = start_line_reader(stream);
        // The context and the line receiver belong to this outer coroutine, so they outlive the
        // registration that refers to them and is dropped halfway.
        RegistrationContext context;
        context.nickname = "vorn";
        context.insecure = true;
        auto outcome =
            co_await timeout(std::chrono::seconds(2),
                             perform_registration(std::nullopt, NoSasl{}, lines, *stream, context));
        // Dropping the call does not by itself end the connection here, since this coroutine still
        // holds the stream. The close is what the script's last step waits for.
        stream->close();
        // Both halves matter: a registration that finished in time would make outcome a success,
        // and the error has to be the elapsed limit.
        co_return !outcome && outcome.error() == Elapsed{};
    };
    EXPECT_TRUE(test::run_to_end(strand, limited(stream)));
    const ScriptOutcome outcome = server.finish();
    EXPECT_TRUE(outcome.completed) << outcome.stderr_text;
}

// Lines that cannot be sent as they are: nothing of them goes out.
TEST(RegistrationScripted, RefusesToSendWhatWouldBreakALine) {
    Attempt long_nick;
    long_nick.nickname = std::string(506, 'n');  // "NICK " and 506 bytes: 511
    Attempt longest_nick;
    // 5 + 505 = 510 bytes, and CR LF brings the line to exactly 512.
    longest_nick.nickname = std::string(505, 'n');
    // Set here because an empty user name or real name takes the nickname's value, and a USER line
    // with 505 bytes twice over would exceed the limit by itself.
    longest_nick.username = "u";
    longest_nick.realname = "r";
    Attempt bad_password;
    // Sent as it is, this would end the PASS line early and make the rest a JOIN command of its
    // own.
    bad_password.password = "pass\r\nJOIN #x";
    Attempt nul_password;
    // The length is given because a string built from the literal alone would stop at the NUL and
    // hold just "pa".
    nul_password.password = std::string("pa\0ss", 5);
    Attempt bad_sasl;
    bad_sasl.sasl = Sasl::Plain;
    bad_sasl.sasl_password = "hunter2\nQUIT";
    Attempt bad_sasl_user;
    bad_sasl_user.sasl = Sasl::Plain;
    bad_sasl_user.sasl_username = std::string("vo\0rn", 5);
    // Takes a pointer to a member, so one helper covers the nickname, user name and real name,
    // each set on an otherwise default attempt.
    const auto with = [](auto field, std::string value) {
        Attempt attempt;
        attempt.*field = std::move(value);
        return attempt;
    };
    Attempt bad_netid;
    // No line break, but the space would split the value into two parameters of BOUNCER BIND.
    bad_netid.netid = "7 8";
    Attempt netid_line_break;
    netid_line_break.netid = "7\r\nQUIT";
    // SASL credentials are checked only when they are about to be sent. The opening, the request
    // and AUTHENTICATE PLAIN therefore still go out, and the script then expects a close where the
    // payload would have been.
    const std::string sasl_offer = kOpening +
                                   "> :srv CAP * LS :sasl\n< CAP REQ :sasl\n"
                                   "> :srv CAP vorn ACK :sasl\n< AUTHENTICATE PLAIN\n"
                                   "> AUTHENTICATE +\nexpect-close\n";
    // Unlike Case, the script here is the complete conversation with no opening added, because a
    // refusal up front means that not even CAP LS is sent.
    struct Refusal {
        const char* name;
        Attempt attempt;
        std::string script;
        Expected expected;
    };
    // A bare "expect-close" asserts that not one line arrived. That holds for the netid too,
    // although it would be used only after the capabilities are acknowledged. The longest nickname
    // is the counterpart that must pass; its 421 ends negotiation at once and keeps the script
    // short.
    const std::vector<Refusal> cases = {
        {"nickname too long", long_nick, "expect-close\n", invalid_input("nickname too long")},
        {"longest nickname", longest_nick,
         "< CAP LS 302\n< NICK " + std::string(505, 'n') +
             "\n< USER u 0 * :r\n"
             "> :srv 421 x CAP :no\nexpect-close\n",
         Registered{}},
        {"server password with a line break", bad_password, "expect-close\n",
         invalid_input("invalid server password")},
        {"server password with NUL", nul_password, "expect-close\n",
         invalid_input("invalid server password")},
        {"nickname with a line break", with(&Attempt::nickname, "vorn\r\nQUIT"), "expect-close\n",
         invalid_input("invalid nickname")},
        {"user name with NUL", with(&Attempt::username, std::string("u\0x", 3)), "expect-close\n",
         invalid_input("invalid user name")},
        {"real name with LF", with(&Attempt::realname, "real\nJOIN #x"), "expect-close\n",
         invalid_input("invalid real name")},
        {"netid of two tokens", bad_netid, "expect-close\n",
         invalid_input("invalid bouncer network")},
        {"netid with a line break", netid_line_break, "expect-close\n",
         invalid_input("invalid bouncer network")},
        {"SASL password with a line break", bad_sasl, sasl_offer,
         invalid_input("invalid SASL credentials")},
        {"SASL username with NUL", bad_sasl_user, sasl_offer,
         invalid_input("invalid SASL credentials")},
    };
    // Checks the result alone; the context's capabilities are not compared here as they are in
    // run_cases.
    for (const auto& c : cases) {
        expect_result(register_against(c.script, c.attempt), c.expected, c.name);
    }
    // The checks come before the password, which then is not sent either.
    Attempt password_then_bad_nickname = with(&Attempt::nickname, "vo\nrn");
    password_then_bad_nickname.password = "secret";
    expect_result(register_against("expect-close\n", password_then_bad_nickname),
                  invalid_input("invalid nickname"), "password then a bad nickname");
}

}  // namespace
}  // namespace vorn::test
