// Saved servers on a real profile file: the field checks with their
// sentences, ids that are never reused, edits, details, listings with their
// fallbacks, certificate paths and connection targets.
#include "core/profile/servers/saved_servers.hpp"

#include <gtest/gtest.h>

#include "core/profile/servers/client_certificate_paths.hpp"
#include "core/profile/servers/connection_target.hpp"
#include "tests/support/test_profile.hpp"

namespace vorn {
namespace {

using test::TestProfile;

// Covers saved servers from input checks to stored rows, and then the certificate paths and
// connection targets built on them. This helper supplies a valid server, so a test spells out only
// the arguments up to the one it cares about. The fixture adds and lists through the real
// functions, while raw SQL creates rows those functions would not write, such as archived servers,
// networks and unreadable details. Most refusals are compared by their user sentence, with an
// empty string standing for success. The validation and connection target tests need no profile
// and work on plain values.
NewServer server(std::string name = "Example", std::string host = "irc.example",
                 std::uint16_t port = 6697, std::string nickname = "me", bool tls = true) {
    return NewServer{std::move(name), std::move(host), port, std::move(nickname), tls, false};
}

// Maps success to an empty string, so one comparison covers both accepted and refused cases.
std::string refusal(const Result<void, ProfileError>& result) {
    return result ? std::string() : result.error().display_text();
}

TEST(ValidateNewServerTest, ChecksInOrderWithTrimming) {
    const std::string name_sentence = "Enter a valid server name.";
    const std::string host_sentence = "Enter a valid server address.";
    const std::string nick_sentence = "Enter a valid nickname.";
    const std::string port_sentence = "Enter a port between 1 and 65535.";
    struct Case {
        std::string label;
        NewServer input;
        std::string sentence;  // "" = accepted
    };
    // Rows with a fault in one field keep the others valid, so the sentence points at that field.
    // Two rows pin the order: port 0 is reported only when the rest is right, and an empty name
    // wins over it. Some literals are split because a hex escape would otherwise take in the
    // following "b" as another digit.
    const Case cases[] = {
        {"plain", server(), ""},
        {"inner spaces in a name", server("My  Net"), ""},
        {"only spaces", server("   "), name_sentence},
        {"ideographic space only", server("\u3000"), name_sentence},
        {"control in name",
         server("a\x01"
                "b"),
         name_sentence},
        {"C1 control in name", server("a\u0085b"), name_sentence},
        {"DEL in name",
         server("a\x7F"
                "b"),
         name_sentence},
        {"space inside host", server("n", "irc example"), host_sentence},
        {"no-break space in host", server("n", "irc\u00A0example"), host_sentence},
        {"empty host", server("n", "  "), host_sentence},
        {"nickname like a channel", server("n", "h", 1, "#me"), nick_sentence},
        {"nickname with comma", server("n", "h", 1, "a,b"), nick_sentence},
        {"empty nickname", server("n", "h", 1, " "), nick_sentence},
        {"port 0 after all else passed", server("n", "h", 0, "me"), port_sentence},
        {"port 0 with a bad name", server("", "h", 0, "me"), name_sentence},
        {"port 65535", server("n", "h", 65535, "me"), ""},
    };
    for (const auto& c : cases) {
        auto checked = validate_new_server(c.input);
        // Written out because `refusal` takes a Result<void>, while this result carries the
        // cleaned server.
        EXPECT_EQ(checked ? std::string() : checked.error().display_text(), c.sentence) << c.label;
    }
    // Tab, no-break space and newline are all trimmed at the ends. Comparing the whole struct also
    // shows that port and flags come through untouched.
    auto trimmed = validate_new_server(server("  Net \t", "\u00A0irc.example ", 1, " me\n"));
    ASSERT_TRUE(trimmed);
    EXPECT_EQ(*trimmed, (NewServer{"Net", "irc.example", 1, "me", true, false}));
}

// Gives each test its own profile, since GoogleTest builds a new fixture object for every test.
class SavedServersTest : public ::testing::Test {
protected:
    // Uses EXPECT because GoogleTest's ASSERT macros cannot return from a function with a value.
    // After a failure it gives -1, an id that insert_server does not hand out, and the test goes
    // on.
    std::int64_t add(const NewServer& input = server()) {
        auto id = insert_server(m_store, input);
        EXPECT_TRUE(id) << id.error().debug_text();
        return id ? *id : -1;
    }

    // Returns an empty list after a failure, so a test should check the size before it indexes the
    // result.
    std::vector<SavedServer> live() {
        auto servers = select_live_servers(m_store);
        EXPECT_TRUE(servers) << servers.error().debug_text();
        return servers ? *servers : std::vector<SavedServer>{};
    }

    TestProfile m_profile;
    // Must stay declared after m_profile: members are initialised in declaration order, and this
    // reference is taken from that object.
    ProfileStore& m_store = m_profile.store();
};

TEST_F(SavedServersTest, IdsAreNeverReused) {
    EXPECT_EQ(add(), 1);
    EXPECT_EQ(add(server(" Second ")), 2);
    // The name was trimmed before storing. The columns that the insert does not name show the
    // table's defaults, among them rfc1459 and the empty details "{}".
    EXPECT_EQ(m_profile.one("SELECT name, host, port, nickname, tls, autoconnect, "
                            "client_cert_path, casemapping, removed, details, parent_id FROM "
                            "servers WHERE id=2"),
              "Second|irc.example|6697|me|1|0|NULL|rfc1459|0|{}|NULL");
    // A removed and purged id stays reserved through removed_servers.
    m_profile.sql("DELETE FROM servers WHERE id=2; INSERT INTO removed_servers VALUES (2, 1);");
    // `servers` now holds only id 1, so without the row in `removed_servers` the next id would be
    // 2 again.
    EXPECT_EQ(add(), 3);
    m_profile.sql("INSERT INTO removed_servers VALUES (10, 0);");
    // The highest id in either table counts, here the 10 just added, and the gap from 4 to 9 is
    // left unused.
    EXPECT_EQ(add(), 11);

    auto refused = insert_server(m_store, server("n", "h", 0));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), ProfileError::invalid("Enter a port between 1 and 65535."));
    // Rows 1, 3 and 11 remain, so the refused insert wrote nothing.
    EXPECT_EQ(m_profile.one("SELECT count(*) FROM servers"), "3");
}

TEST_F(SavedServersTest, UpdateRewritesOnlyLiveTopLevelServers) {
    add();
    // Row 5 is a live network under server 1 and row 6 an archived server; neither may be edited.
    m_profile.sql(
        "INSERT INTO servers (id, name, host, port, nickname, tls, autoconnect, removed, "
        "parent_id, netid) VALUES (5, 'net', '', 6697, 'me', 1, 1, 0, 1, 'n'), (6, 'old', 'h', 1, "
        "'me', 1, 0, 1, NULL, NULL);");
    // Turning TLS off is accepted here because the server has no certificate path yet.
    ASSERT_TRUE(update_server_row(m_store, 1, NewServer{" New ", "h2", 7000, "you", false, true}));
    EXPECT_EQ(m_profile.one("SELECT name, host, port, nickname, tls, autoconnect FROM servers "
                            "WHERE id=1"),
              "New|h2|7000|you|0|1");
    // A network, an archived server and an unknown id all get the same sentence.
    for (const std::int64_t id : {5, 6, 99}) {
        EXPECT_EQ(refusal(update_server_row(m_store, id, server())), "Server not found.") << id;
    }
    // Validation comes before the lookup.
    EXPECT_EQ(refusal(update_server_row(m_store, 99, server(""))), "Enter a valid server name.");

    // TLS cannot be turned off under a client certificate.
    ASSERT_TRUE(update_server_row(m_store, 1, server()));
    // The update just above turned TLS back on, which this call needs: it refuses a server without
    // TLS.
    ASSERT_TRUE(set_client_certificate_paths(m_store, 1, "/home/me/cert.pem", std::nullopt));
    // Takes every column of every row, so the comparison after the refusal shows that the new
    // name, host and port were not stored either.
    const auto before = m_profile.rows("SELECT * FROM servers ORDER BY id");
    EXPECT_EQ(refusal(update_server_row(m_store, 1, server("Renamed", "h", 1, "me", false))),
              "Remove the client certificate before turning off TLS.");
    EXPECT_EQ(m_profile.rows("SELECT * FROM servers ORDER BY id"), before);
    // The same edit with TLS on goes through, so TLS alone caused the refusal.
    ASSERT_TRUE(update_server_row(m_store, 1, server("Renamed", "h", 1, "me", true)));
}

TEST_F(SavedServersTest, DetailsAreValidatedNormalisedAndStored) {
    add();
    m_profile.sql(
        "INSERT INTO servers (id, name, host, port, nickname, tls, autoconnect, removed, "
        "parent_id, netid) VALUES (5, 'net', '', 6697, 'me', 1, 1, 0, 1, 'n'), (6, 'old', 'h', 1, "
        "'me', 1, 0, 1, NULL, NULL);");
    // Blank channels should be dropped and the other texts trimmed before they are stored.
    ServerDetails details;
    details.autojoin = {" #a ", ""};
    details.realname = " Me ";
    ASSERT_TRUE(save_server_details(m_store, 1, details));
    const auto servers = live();
    // Server 1 and network 5 are live, and row 6 is archived. The listing ascends by id, so index
    // 0 is server 1.
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].details.autojoin, (std::vector<std::string>{"#a"}));
    EXPECT_EQ(servers[0].details.realname, "Me");

    details.username = "a b";
    EXPECT_EQ(refusal(save_server_details(m_store, 1, details)),
              "Enter a username without spaces.");
    // Cleared so that the refusals below come from the row and not from the username.
    details.username.clear();
    for (const std::int64_t id : {5, 6, 99}) {
        // The sentence differs from the one update_server_row gives for the same three ids.
        EXPECT_EQ(refusal(save_server_details(m_store, id, details)),
                  "This server no longer exists.")
            << id;
    }
    EXPECT_EQ(m_profile.one("SELECT details FROM servers WHERE id=5"), "{}");
}

TEST_F(SavedServersTest, ListingsFallBackForDetailsAndCasemapping) {
    // Inserted out of id order to test the sorting. Row 3 has unreadable details and an unknown
    // casemapping, row 2 is archived and row 4 is a network of server 3.
    m_profile.sql(
        "INSERT INTO servers (id, name, host, port, nickname, tls, autoconnect, client_cert_path, "
        "client_key_path, casemapping, removed, details, parent_id, netid) VALUES "
        "(3, 'c', 'h', 1, 'me', 1, 1, '/c.pem', NULL, 'RFC1459', 0, 'not json', NULL, NULL), "
        "(1, 'a', 'h', 2, 'me', 0, 0, NULL, NULL, 'ascii', 0, '{\"realname\":\"R\"}', NULL, "
        "NULL), "
        "(2, 'b', 'h', 3, 'me', 1, 0, '/c.pem', '/k.pem', 'rfc1459-strict', 1, '{}', NULL, NULL), "
        "(4, 'n', '', 1, 'me', 1, 1, NULL, NULL, 'rfc1459', 0, '{}', 3, 'net');");
    const auto servers = live();
    // Rows 1, 3 and 4, in that order; the archived row 2 is left out.
    ASSERT_EQ(servers.size(), 3u);
    EXPECT_EQ(servers[0].id, 1);
    EXPECT_EQ(servers[0].casemapping, Casemapping::Ascii);
    EXPECT_EQ(servers[0].details.realname, "R");
    EXPECT_FALSE(servers[0].details_unreadable);
    EXPECT_FALSE(servers[0].tls);

    EXPECT_EQ(servers[1].id, 3);
    // "RFC1459" in capitals is not a known name, so this value is the fallback.
    EXPECT_EQ(servers[1].casemapping, Casemapping::Rfc1459);
    EXPECT_EQ(servers[1].details, ServerDetails{});
    EXPECT_TRUE(servers[1].details_unreadable);
    EXPECT_EQ(servers[1].client_cert_path, std::optional<std::string>("/c.pem"));
    EXPECT_EQ(servers[1].client_key_path, std::nullopt);
    // The listing tolerates unreadable details, but code that needs them gets this refusal instead
    // of the defaults.
    EXPECT_EQ(require_readable_details(servers[1]).error(),
              ProfileError::invalid("The saved settings of this server are unreadable. Open its "
                                    "settings and save them again."));
    EXPECT_TRUE(require_readable_details(servers[0]));

    EXPECT_EQ(servers[2].parent_id, std::optional<std::int64_t>(3));
    EXPECT_EQ(servers[2].netid, std::optional<std::string>("net"));

    auto archived = list_archived_servers_rows(m_store);
    ASSERT_TRUE(archived);
    ASSERT_EQ(archived->size(), 1u);
    EXPECT_EQ((*archived)[0].casemapping, Casemapping::Rfc1459Strict);
    EXPECT_EQ((*archived)[0].client_key_path, std::optional<std::string>("/k.pem"));

    // A row whose port cannot be a port ends the listing.
    m_profile.sql("UPDATE servers SET port=70000 WHERE id=1;");
    // Rows 3 and 4 are still good, yet the port of row 1 fails the whole call.
    auto broken = select_live_servers(m_store);
    ASSERT_FALSE(broken);
    // The fault lies in stored data, not in what the user entered, so the kind is Database and not
    // Invalid.
    EXPECT_EQ(broken.error().kind, ProfileError::Kind::Database);
}

TEST(ParseCasemappingTest, ExactNamesOnly) {
    EXPECT_EQ(parse_casemapping("ascii"), Casemapping::Ascii);
    EXPECT_EQ(parse_casemapping("rfc1459"), Casemapping::Rfc1459);
    EXPECT_EQ(parse_casemapping("rfc1459-strict"), Casemapping::Rfc1459Strict);
    // No trimming, no change of case and no reordering of the words; empty text is unknown too.
    for (const std::string_view other : {"ASCII", "rfc1459 ", "", "strict-rfc1459"}) {
        EXPECT_EQ(parse_casemapping(other), std::nullopt) << other;
    }
}

TEST_F(SavedServersTest, CertificatePaths) {
    // This server gets id 1 with TLS and the next one id 2 without; the table below refers to them
    // by these ids.
    add();
    add(server("plain", "h", 6667, "me", false));
    const std::string path_sentence =
        "Choose the full path of the client certificate and key files.";
    struct Case {
        std::string label;
        std::int64_t id;
        std::string certificate;
        std::optional<std::string> key;
        std::string sentence;
    };
    // The limit includes the slash: 1 + 4095 bytes is accepted and 1 + 4096 refused. Id 99 with a
    // relative path reports the path, so paths are checked before the server is looked up. The
    // accepted case with a key comes last because the query after the loop reads what it stored.
    const Case cases[] = {
        {"relative", 1, "cert.pem", std::nullopt, path_sentence},
        {"empty", 1, "", std::nullopt, path_sentence},
        {"drive prefix", 1, "C:\\cert.pem", std::nullopt, path_sentence},
        {"over 4096 bytes", 1, "/" + std::string(4096, 'a'), std::nullopt, path_sentence},
        {"relative key", 1, "/cert.pem", "key.pem", path_sentence},
        {"control character", 1, "/ce\x1Frt.pem", std::nullopt, path_sentence},
        {"leading space is not trimmed", 1, " /cert.pem", std::nullopt, path_sentence},
        {"bad path before the lookup", 99, "cert.pem", std::nullopt, path_sentence},
        {"unknown server", 99, "/cert.pem", std::nullopt, "Server not found."},
        {"plain server", 2, "/cert.pem", std::nullopt,
         "A client certificate requires a secure TLS connection."},
        {"4096 bytes", 1, "/" + std::string(4095, 'a'), std::nullopt, ""},
        {"with key", 1, "/c/cert.pem", "/c/key.pem", ""},
    };
    for (const auto& c : cases) {
        // A missing key is passed as no value, not as empty text. The view points into the table
        // row, which outlives the call.
        std::optional<std::string_view> key;
        if (c.key) {
            key = *c.key;
        }
        EXPECT_EQ(refusal(set_client_certificate_paths(m_store, c.id, c.certificate, key)),
                  c.sentence)
            << c.label;
    }
    // The last accepted case replaced the paths of the 4096-byte case before it.
    EXPECT_EQ(m_profile.one("SELECT client_cert_path, client_key_path FROM servers WHERE id=1"),
              "/c/cert.pem|/c/key.pem");
    // Clearing resets both columns to NULL, not to empty text.
    ASSERT_TRUE(clear_client_certificate_paths(m_store, 1));
    EXPECT_EQ(m_profile.one("SELECT client_cert_path, client_key_path FROM servers WHERE id=1"),
              "NULL|NULL");
    EXPECT_EQ(refusal(clear_client_certificate_paths(m_store, 99)), "Server not found.");
}

TEST(ConnectionTargetTest, ResolvesServersAndNetworks) {
    SavedServer bouncer;
    bouncer.id = 1;
    bouncer.details.autojoin = {"#bouncer"};
    bouncer.details.on_connect = {"/away"};
    SavedServer network;
    network.id = 4;
    network.parent_id = 1;
    network.netid = "n1";
    // Its parent, id 3, is deliberately absent from the list.
    SavedServer orphan;
    orphan.id = 7;
    orphan.parent_id = 3;
    orphan.netid = "n2";
    const std::vector<SavedServer> servers = {bouncer, network, orphan};

    auto own = resolve_connection_target(servers, 1);
    ASSERT_TRUE(own);
    // Compares addresses: the target refers to the element in the list and holds no copy, so the
    // list must outlive the target.
    EXPECT_EQ(&own->server, &servers[0]);
    EXPECT_EQ(own->server_id, 1);
    EXPECT_EQ(own->autojoin, (std::vector<std::string>{"#bouncer"}));
    EXPECT_EQ(own->on_connect, (std::vector<std::string>{"/away"}));
    EXPECT_EQ(own->netid, std::nullopt);
    EXPECT_TRUE(own->top_level);

    // A network connects through its bouncer: id 4 resolves to the row and id of server 1, and the
    // netid says which network is meant. The bouncer's own autojoin and on_connect lists do not
    // carry over.
    auto through_bouncer = resolve_connection_target(servers, 4);
    ASSERT_TRUE(through_bouncer);
    EXPECT_EQ(&through_bouncer->server, &servers[0]);
    EXPECT_EQ(through_bouncer->server_id, 1);
    EXPECT_TRUE(through_bouncer->autojoin.empty());
    EXPECT_TRUE(through_bouncer->on_connect.empty());
    EXPECT_EQ(through_bouncer->netid, std::optional<std::string>("n1"));
    EXPECT_FALSE(through_bouncer->top_level);

    // Here the id itself is not in the list; in the next check network 7 is found but its bouncer
    // is not, which has its own sentence.
    EXPECT_EQ(resolve_connection_target(servers, 99).error(),
              ProfileError::invalid("Server not found."));
    EXPECT_EQ(resolve_connection_target(servers, 7).error(),
              ProfileError::invalid("This network's bouncer no longer exists."));
}

}  // namespace
}  // namespace vorn
