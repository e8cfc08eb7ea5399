// Reading command arguments: records in both forms, defaults, unknown keys,
// the exact failure texts, round trips, and secrets kept out of failures.
#include "app/forms/command_inputs.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <span>

#include "app/forms/secret_inputs.hpp"
#include "core/json/parser.hpp"
#include "tests/support/golden_texts.hpp"

namespace vorn {
namespace {

// Feeds literal JSON to the argument readers and compares the text that comes out. A case's input
// is parsed here, read by one parse function, and turned by outcome into either the record written
// back or `error: ` with the failure's detail, so one string comparison covers both results.
// Accepted inputs go through the golden helper, and refused ones are matched word for word. The
// later tests call the readers directly to check round trips, concealed secrets and wiping. Text
// that is not JSON fails the test at this point and yields a default value, so the case still runs
// on.
json::Value parsed(std::string_view text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value) << text;
    return value ? std::move(*value) : json::Value();
}

// What a reader made of a text: the record written back, or its failure.
template <class T>
std::string outcome(Result<T, json::ReadError> (*parse)(const json::Value&),
                    std::string_view text) {
    // The parsed value is a temporary that is gone after this statement, so the record must own
    // its strings to be written below.
    const auto read = parse(parsed(text));
    if (!read) {
        // The prefix keeps a failure apart from written JSON, so a reader that wrongly accepts or
        // refuses an input cannot match by chance.
        return "error: " + read.error().detail;
    }
    json::Writer writer;
    // The overload is chosen by the record type, so a type passed to outcome needs a write_json as
    // well as a parse function.
    write_json(writer, *read);
    return writer.take();
}

// The expected text for three inputs: port left out, port given as null, and the array form with
// null in third place. All three must end as the same record.
constexpr std::string_view kNetwork =
    R"({"name":"n","host":"h","port":null,"tls":true,"nickname":"k","username":"u","realname":"r"})";
// What details look like when nothing was given. It has ten keys, which is why the failure test
// uses eleven elements to overrun the array form.
constexpr std::string_view kNoProxyDetails =
    R"({"altNicknames":[],"username":"","realname":"","autojoin":[],"onConnect":[],"regain":false,"trustedRoots":[],"trustedCertificates":[],"proxy":null,"websocket":null})";
// The defaults of all seventeen settings, eleven on and six off. A change to a default in the
// record has to be made here and in the two settings cases that spell the whole object out.
constexpr std::string_view kDefaultSettings =
    R"({"showJoin":true,"showPart":true,"showQuit":true,"showKick":true,"showNickChange":true,"replyVersion":true,"replyTime":true,"replyPing":true,"replySource":true,"keepRunning":false,"notifyDirect":true,"notifyMentions":true,"notifyChannel":false,"notifyContent":false,"notifySound":false,"sendTyping":false,"checkUpdates":false})";
// The form of an untouched include or exclude scope, joined into the longer expected texts of the
// rules.
constexpr std::string_view kEmptyScope = R"({"channels":[],"servers":[],"criteria":[]})";

// One input text, read by one reader and written back.
struct GoldenCase {
    // Appended to `input_` to name the golden text, so `network_port` becomes
    // `input_network_port`.
    std::string name;
    // Each lambda has its own type, and std::function lets them share one array. It also fixes
    // their `auto` parameter to a string_view.
    std::function<std::string(std::string_view)> read;
    std::string input;
    // Usually longer than the input, since defaults are written out in full and unknown keys are
    // gone.
    std::string expected;
};

void expect_golden_cases(std::span<const GoldenCase> cases) {
    for (const GoldenCase& c : cases) {
        test::expect_golden("input_" + c.name, c.read(c.input), c.expected);
    }
}

// Shows that input order and unknown keys do not matter in the object form: `network_null_port`
// lists its keys backwards and adds a nested `extra`, yet is written in table order without it. In
// the array form position decides, so null has to hold the place of a port that is not given.
TEST(CommandInputs, GoldenTextOfNetworkSettingsAndNewServers) {
    const GoldenCase cases[] = {
        {"network_no_port", [](auto t) { return outcome(parse_network_settings, t); },
         R"({"name":"n","host":"h","tls":true,"nickname":"k","username":"u","realname":"r"})",
         std::string(kNetwork)},
        {"network_null_port", [](auto t) { return outcome(parse_network_settings, t); },
         R"({"realname":"r","username":"u","nickname":"k","tls":true,"port":null,"host":"h","name":"n","extra":[1,{"x":null}]})",
         std::string(kNetwork)},
        {"network_port", [](auto t) { return outcome(parse_network_settings, t); },
         R"({"name":"n","host":"h","port":6697,"tls":false,"nickname":"k","username":"u","realname":"r"})",
         R"({"name":"n","host":"h","port":6697,"tls":false,"nickname":"k","username":"u","realname":"r"})"},
        {"network_array", [](auto t) { return outcome(parse_network_settings, t); },
         R"(["n","h",null,true,"k","u","r"])", std::string(kNetwork)},
        {"new_server_port_zero", [](auto t) { return outcome(parse_new_server, t); },
         R"({"name":"s","host":"h","port":0,"nickname":"k","tls":true,"autoconnect":false})",
         R"({"name":"s","host":"h","port":0,"nickname":"k","tls":true,"autoconnect":false})"},
        {"new_server_array", [](auto t) { return outcome(parse_new_server, t); },
         R"(["s","h",6697,"k",true,true])",
         R"({"name":"s","host":"h","port":6697,"nickname":"k","tls":true,"autoconnect":true})"},
    };
    expect_golden_cases(cases);
}

// Fields of these records may be left out, in both forms. An array that stops early leaves the
// rest at their defaults: six elements for the details set everything up to `regain` and nothing
// after it.
TEST(CommandInputs, GoldenTextOfDetailsProxiesAndRoots) {
    const auto details = [](auto t) { return outcome(parse_server_details, t); };
    const auto proxy = [](auto t) { return outcome(parse_proxy_settings, t); };
    const auto root = [](auto t) { return outcome(parse_trusted_root, t); };
    // An empty proxy object is not the same as no proxy: `{}` gives a proxy of kind `none` with
    // port 0, while a missing one is written as null. List elements may mix forms, as in
    // `[{},["d","s"]]`, and a kind may be a name or an object with that name as its single key and
    // null as its value.
    const GoldenCase cases[] = {
        {"details_empty", details, "{}", std::string(kNoProxyDetails)},
        {"details_empty_array", details, "[]", std::string(kNoProxyDetails)},
        {"details_own_empty_proxy", details, R"({"proxy":{},"websocket":"/ws","zzz":1})",
         R"({"altNicknames":[],"username":"","realname":"","autojoin":[],"onConnect":[],"regain":false,"trustedRoots":[],"trustedCertificates":[],"proxy":{"kind":"none","host":"","port":0,"username":""},"websocket":"/ws"})"},
        {"details_roots", details, R"({"trustedRoots":[{},["d","s"]],"regain":true})",
         R"({"altNicknames":[],"username":"","realname":"","autojoin":[],"onConnect":[],"regain":true,"trustedRoots":[{"der":"","sha256":""},{"der":"d","sha256":"s"}],"trustedCertificates":[],"proxy":null,"websocket":null})"},
        {"details_array", details, R"([["a"],"u","r",["#c"],["/x"],true])",
         R"({"altNicknames":["a"],"username":"u","realname":"r","autojoin":["#c"],"onConnect":["/x"],"regain":true,"trustedRoots":[],"trustedCertificates":[],"proxy":null,"websocket":null})"},
        {"proxy_socks5", proxy, R"({"kind":"socks5","host":"p","port":1080})",
         R"({"kind":"socks5","host":"p","port":1080,"username":""})"},
        {"proxy_kind_object", proxy, R"({"kind":{"http":null}})",
         R"({"kind":"http","host":"","port":0,"username":""})"},
        {"proxy_array", proxy, R"(["tor","127.0.0.1",9050])",
         R"({"kind":"tor","host":"127.0.0.1","port":9050,"username":""})"},
        {"root_array", root, R"(["d"])", R"({"der":"d","sha256":""})"},
    };
    expect_golden_cases(cases);
}

// Checks that a partial input changes only what it names: `[false]` turns off showJoin, the first
// setting, and leaves the other sixteen at their defaults. It also pins two defaults that differ,
// since caseInsensitive starts as true for the nickname rule and false for a word rule.
TEST(CommandInputs, GoldenTextOfSettingsAndRules) {
    const auto settings = [](auto t) { return outcome(parse_general_settings, t); };
    const auto mention = [](auto t) { return outcome(parse_mention_rules, t); };
    const auto monitor = [](auto t) { return outcome(parse_monitor_rules, t); };
    const auto word = [](auto t) { return outcome(parse_word_rule, t); };
    const auto criterion = [](auto t) { return outcome(parse_criterion, t); };
    // A std::string because the expected texts are built with `+` from literals and this scope.
    const std::string scope(kEmptyScope);
    const GoldenCase cases[] = {
        {"settings_empty", settings, "{}", std::string(kDefaultSettings)},
        {"settings_empty_array", settings, "[]", std::string(kDefaultSettings)},
        {"settings_keep_running", settings, R"({"keepRunning":true})",
         R"({"showJoin":true,"showPart":true,"showQuit":true,"showKick":true,"showNickChange":true,"replyVersion":true,"replyTime":true,"replyPing":true,"replySource":true,"keepRunning":true,"notifyDirect":true,"notifyMentions":true,"notifyChannel":false,"notifyContent":false,"notifySound":false,"sendTyping":false,"checkUpdates":false})"},
        {"settings_first_false", settings, "[false]",
         R"({"showJoin":false,"showPart":true,"showQuit":true,"showKick":true,"showNickChange":true,"replyVersion":true,"replyTime":true,"replyPing":true,"replySource":true,"keepRunning":false,"notifyDirect":true,"notifyMentions":true,"notifyChannel":false,"notifyContent":false,"notifySound":false,"sendTyping":false,"checkUpdates":false})"},
        {"mention_empty", mention, "{}",
         R"({"nickname":{"include":)" + scope + R"(,"exclude":)" + scope +
             R"(,"caseInsensitive":true},"matches":[]})"},
        {"mention_word_defaults", mention, R"({"matches":[{}]})",
         R"({"nickname":{"include":)" + scope + R"(,"exclude":)" + scope +
             R"(,"caseInsensitive":true},"matches":[{"words":[],"caseInsensitive":false,"include":)" +
             scope + R"(,"exclude":)" + scope + "}]}"},
        {"monitor_empty", monitor, "{}", R"({"include":)" + scope + R"(,"exclude":)" + scope + "}"},
        {"word_array", word, R"([["a","b"],true])",
         R"({"words":["a","b"],"caseInsensitive":true,"include":)" + scope + R"(,"exclude":)" +
             scope + "}"},
        {"criterion_array", criterion, R"([[],[],"s"])",
         R"({"users":[],"channels":[],"server":"s"})"},
    };
    expect_golden_cases(cases);
}

// Pins the wording and also which failure is reported when an input has several. A bad value is
// reported ahead of a missing field: `{"host":5,"tls":"yes"}` fails on the host, not on the absent
// name. With both name and tls missing, the name is reported, being first in the table. For a
// proxy with port 70000 and kind `x`, the kind is reported although the port comes first in the
// text.
TEST(CommandInputs, FailureTextsAreExact) {
    const auto network = [](auto t) { return outcome(parse_network_settings, t); };
    const auto server = [](auto t) { return outcome(parse_new_server, t); };
    const auto details = [](auto t) { return outcome(parse_server_details, t); };
    const auto proxy = [](auto t) { return outcome(parse_proxy_settings, t); };
    const auto settings = [](auto t) { return outcome(parse_general_settings, t); };
    const auto mention = [](auto t) { return outcome(parse_mention_rules, t); };
    const auto monitor = [](auto t) { return outcome(parse_monitor_rules, t); };
    const auto criterion = [](auto t) { return outcome(parse_criterion, t); };
    // Gives the kind's plain name on success, so this reader can have an accepted input in a table
    // of failures.
    const auto kind = [](auto t) {
        const auto read = parse_proxy_kind(parsed(t));
        return read ? std::string(proxy_kind_name(*read)) : "error: " + read.error().detail;
    };
    // The port rows walk the edges of u16 and of the number parser. 65536 is one past the largest
    // u16 and is an invalid value, while `1e3` is an invalid type, because an exponent makes it
    // floating point even though it is whole. 18446744073709551615 still fits an unsigned 64-bit
    // integer; one more does not, so it is read as floating point and the message changes from
    // value to type.
    const struct {
        std::function<std::string(std::string_view)> read;
        std::string input;
        // Written without the `error: ` prefix, except in the two rows for the bare kind: one
        // expects the name `tor`, the other already carries the prefix.
        std::string error;
    } cases[] = {
        {network, R"({"name":"n","host":"h","nickname":"k","username":"u","realname":"r"})",
         "missing field `tls`"},
        {network, R"({"host":"h","nickname":"k","username":"u","realname":"r"})",
         "missing field `name`"},
        {network, R"(["n","h"])",
         "invalid length 2, expected struct NetworkSettings with 7 elements"},
        {network, R"(["n","h",null,true,"k","u","r",1])",
         "invalid length 8, expected fewer elements in array"},
        {network, "5", "invalid type: integer `5`, expected struct NetworkSettings"},
        {network, R"({"host":5,"tls":"yes"})", "invalid type: integer `5`, expected a string"},
        {network, R"({"name":"n","port":-1})", "invalid value: integer `-1`, expected u16"},
        {network, R"({"name":"a","name":"b"})", "duplicate field `name`"},
        {server, R"({"port":null})", "invalid type: null, expected u16"},
        {server, R"({"port":65536})", "invalid value: integer `65536`, expected u16"},
        {server, R"({"port":-1})", "invalid value: integer `-1`, expected u16"},
        {server, R"({"port":6697.5})", "invalid type: floating point `6697.5`, expected u16"},
        {server, R"({"port":1e3})", "invalid type: floating point `1000.0`, expected u16"},
        {server, R"({"port":"6697"})", "invalid type: string \"6697\", expected u16"},
        {server, R"({"port":18446744073709551616})",
         "invalid type: floating point `18446744073709551616.0`, expected u16"},
        {server, R"({"port":18446744073709551615})",
         "invalid value: integer `18446744073709551615`, expected u16"},
        {details, R"({"altNicknames":null})", "invalid type: null, expected a sequence"},
        {details, R"({"altNicknames":[1]})", "invalid type: integer `1`, expected a string"},
        {details, R"({"proxy":true})",
         "invalid type: boolean `true`, expected struct ProxySettings"},
        {details, R"({"trustedRoots":[1]})",
         "invalid type: integer `1`, expected struct TrustedRoot"},
        {details, R"({"websocket":["/"]})", "invalid type: sequence, expected a string"},
        {details, R"({"regain":{}})", "invalid type: map, expected a boolean"},
        {details, "[[],\"\",\"\",[],[],false,[],[],null,null,null]",
         "invalid length 11, expected fewer elements in array"},
        {proxy, R"({"kind":{"http":1}})", "invalid type: integer `1`, expected unit"},
        {proxy, R"({"kind":{}})", "invalid value: map, expected map with a single key"},
        {proxy, R"({"kind":"SOCKS5"})",
         "unknown variant `SOCKS5`, expected one of `none`, `tor`, `socks5`, `http`"},
        {proxy, R"({"kind":{"Tor":1}})",
         "unknown variant `Tor`, expected one of `none`, `tor`, `socks5`, `http`"},
        {proxy, R"({"kind":3})", "invalid type: integer `3`, expected string or map"},
        {proxy, R"({"port":70000,"kind":"x"})",
         "unknown variant `x`, expected one of `none`, `tor`, `socks5`, `http`"},
        {kind, R"("tor")", "tor"},
        {kind, R"("a\"b\\c\n")",
         "error: unknown variant `a\"b\\c\n`, expected one of `none`, `tor`, `socks5`, `http`"},
        {settings, "null", "invalid type: null, expected struct GeneralSettings"},
        {settings, R"({"showJoin":"true"})", "invalid type: string \"true\", expected a boolean"},
        {settings, "[1]", "invalid type: integer `1`, expected a boolean"},
        {settings,
         "[true,true,true,true,true,true,true,true,true,true,true,true,true,true,true,true,true,"
         "true]",
         "invalid length 18, expected fewer elements in array"},
        {mention, "true", "invalid type: boolean `true`, expected struct MentionRules"},
        {mention, R"({"nickname":1})", "invalid type: integer `1`, expected struct NicknameRule"},
        {mention, R"({"matches":{}})", "invalid type: map, expected a sequence"},
        {mention, R"({"matches":[1]})", "invalid type: integer `1`, expected struct WordRule"},
        {monitor, R"({"include":null})", "invalid type: null, expected struct Inclusivities"},
        {monitor, R"({"include":{"criteria":[2]}})",
         "invalid type: integer `2`, expected struct Criterion"},
        {monitor, "[{},{},{}]", "invalid length 3, expected fewer elements in array"},
        {criterion, R"({"server":1.5})", "invalid type: floating point `1.5`, expected a string"},
        {criterion, R"({"users":"x\u0001"})",
         "invalid type: string \"x\\u0001\", expected a sequence"},
    };
    for (const auto& c : cases) {
        // Adds the prefix that outcome puts before a failure. Text that already has it stays as it
        // is, and so does `tor`, the one row that expects success.
        const std::string expected =
            c.error.starts_with("error: ") || c.error == "tor" ? c.error : "error: " + c.error;
        EXPECT_EQ(c.read(c.input), expected) << c.input;
    }
}

// Writes a record, reads the text and compares with `==`. A field that neither the writer nor the
// reader handles would come back as its default, so it is noticed only if the record holds
// something else. That is why many fields here are set away from their defaults.
TEST(CommandInputs, RecordsReadBackAsWritten) {
    // The name ends in a control character, which JSON must escape, and the real name in a
    // two-byte UTF-8 letter. Both have to return unchanged.
    NetworkSettings settings{"n\x01", "h", 7000, true, "k", "", "r\xC3\xA9"};
    ServerDetails details;
    details.alt_nicknames = {"a"};
    details.trusted_roots = {TrustedRoot{"d", "s"}};
    details.proxy = ProxySettings{ProxyKind::Tor, "h", 9050, "u"};
    GeneralSettings general;
    // Off by default, so losing it on the way would show.
    general.check_updates = true;
    MentionRules rules;
    // On by default, so it is turned off here for the same reason.
    rules.nickname.case_insensitive = false;
    // Only the exclude scope is filled, so swapping it with include would fail the comparison. Its
    // criterion sets users, channels and server, which takes the check down to the deepest record.
    rules.matches = {
        WordRule{{"w"}, true, {}, Inclusivities{{"#x"}, {}, {Criterion{{"u"}, {"#c"}, "s"}}}}};
    const auto round_trip = [](const auto& record, auto parse) {
        json::Writer writer;
        write_json(writer, record);
        const auto read = parse(parsed(writer.text()));
        // A fatal assertion leaves only this lambda, so the remaining records are still checked.
        // It needs a function returning void, which the lambda is.
        ASSERT_TRUE(read) << writer.text();
        EXPECT_EQ(*read, record) << writer.text();
    };
    round_trip(settings, parse_network_settings);
    round_trip(NewServer{"s", "h", 1, "k", false, true}, parse_new_server);
    round_trip(details, parse_server_details);
    round_trip(general, parse_general_settings);
    round_trip(rules, parse_mention_rules);
    // The reverse of the word rule above: include is filled and exclude stays empty.
    round_trip(MonitorRules{Inclusivities{{"*"}, {}, {}}, {}}, parse_monitor_rules);
}

// Under a secret key a failure names the JSON type that was found but not its content: `invalid
// type: string` instead of the type followed by the quoted text. Array lengths and the names of
// expected fields are still reported, as they reveal nothing of the value.
TEST(CommandInputs, SecretsNeverAppearInFailures) {
    const std::string secret = "hunter2-s3cret";
    const struct {
        // The key alone turns concealing on. All rows read the same record type, so the difference
        // from the last check lies in the key.
        std::string key;
        std::string input;
        std::string error;
    } cases[] = {
        {"input", "\"" + secret + "\"", "invalid type: string, expected struct PasswordInput"},
        {"serverPassword", "[\"" + secret + "\",\"" + secret + "\"]",
         "invalid length 2, expected fewer elements in array"},
        {"password", R"({"password":12345678})", "invalid type: integer, expected a string"},
        {"input", "[]", "invalid length 0, expected struct PasswordInput with 1 element"},
        {"input", R"({"pass":"x"})", "missing field `password`"},
    };
    for (const auto& c : cases) {
        // Calls read_argument directly, because parse_argument passes an empty key and would not
        // conceal.
        const auto read = read_argument<PasswordInput>(parsed(c.input), c.key);
        ASSERT_FALSE(read) << c.input;
        EXPECT_EQ(read.error().detail, c.error);
        // Holds even if someone edits the expected text above to include the secret. The next
        // check does the same for the number, which is not quoted in a message and needs its own
        // search.
        EXPECT_EQ(read.error().detail.find(secret), std::string::npos);
        EXPECT_EQ(read.error().detail.find("12345678"), std::string::npos);
    }
    // The same shape under an ordinary key is described in full.
    const auto plain = read_argument<NewServer>(parsed("\"" + secret + "\""), "server");
    // The contrast proves that the silence above comes from the key and not from the reader hiding
    // strings everywhere.
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().detail,
              "invalid type: string \"" + secret + "\", expected struct NewServer");
}

// Both fields are required, so a one-element array is refused, unlike the short arrays of server
// details. The array form is username first, then password; the object form takes either order and
// skips the unknown `x`.
TEST(CommandInputs, SaslInputs) {
    const auto both = parse_sasl_input(parsed(R"(["user","pass"])"));
    ASSERT_TRUE(both);
    EXPECT_EQ(both->username.view(), "user");
    EXPECT_EQ(both->password.view(), "pass");
    const auto extra = parse_sasl_input(parsed(R"({"password":"p","username":"u","x":1})"));
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->username.view(), "u");
    const struct {
        std::string input;
        std::string error;
    } cases[] = {
        {R"(["user"])", "invalid length 1, expected struct SaslInput with 2 elements"},
        {R"({"password":"p"})", "missing field `username`"},
        {R"({"password":"p","password":"q","username":"u"})", "duplicate field `password`"},
        {R"({"username":["u"]})", "invalid type: sequence, expected a string"},
        {"null", "invalid type: null, expected struct SaslInput"},
    };
    for (const auto& c : cases) {
        const auto read = parse_sasl_input(parsed(c.input));
        ASSERT_FALSE(read) << c.input;
        EXPECT_EQ(read.error().detail, c.error);
    }
}

// Wiping covers key names as well as strings, in the outer and the nested object. The nesting and
// the number 1 remain, so the value keeps its shape.
TEST(CommandInputs, WipedValuesKeepNoText) {
    json::Value value = parsed(R"({"auth":{"username":"u","password":"secret"},"id":1})");
    wipe_value(value);
    // The expected text repeats a key within one object. The parser accepts that; repeated fields
    // are refused later, when a record is read.
    EXPECT_EQ(value, parsed(R"({"":{"":"","":""},"":1})"));
}

}  // namespace
}  // namespace vorn
