// Profile files of every older schema version, for the migration, backup and
// crash tests.
//
// Each fixture is built the way an older program left it: the schema steps in
// order (versions 2 and 3 with `messages` still without AUTOINCREMENT, the
// rebuild of step 4 for version 4 and later), with rows added as soon as their
// table or column exists. The texts are kept here, apart from the store's.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vorn::test {

inline const std::array<std::string, 13> kFixtureSteps = {
    "",
    // 1
    "CREATE TABLE servers (id INTEGER PRIMARY KEY, name TEXT NOT NULL, host TEXT NOT NULL, port "
    "INTEGER NOT NULL, nickname TEXT NOT NULL, tls INTEGER NOT NULL, autoconnect INTEGER NOT "
    "NULL);",
    // 2
    "CREATE TABLE messages (id INTEGER PRIMARY KEY AUTOINCREMENT, server_id INTEGER NOT NULL "
    "REFERENCES servers(id), buffer TEXT NOT NULL, sender TEXT NOT NULL, text TEXT NOT NULL, "
    "created_at INTEGER NOT NULL); CREATE INDEX messages_buffer ON messages(server_id, buffer, "
    "id); CREATE TABLE drafts (server_id INTEGER NOT NULL REFERENCES servers(id), buffer TEXT NOT "
    "NULL, text TEXT NOT NULL, PRIMARY KEY (server_id, buffer));",
    // 3
    "CREATE TABLE history_settings (id INTEGER PRIMARY KEY CHECK(id=1), enabled INTEGER NOT NULL "
    "CHECK(enabled IN (0,1)), retention_days INTEGER CHECK(retention_days BETWEEN 1 AND 36500), "
    "cleanup_confirmed INTEGER NOT NULL CHECK(cleanup_confirmed IN (0,1))); INSERT INTO "
    "history_settings VALUES (1, 1, 90, 0); CREATE INDEX messages_created_at ON "
    "messages(created_at);",
    // 4
    "CREATE TABLE messages_new (id INTEGER PRIMARY KEY AUTOINCREMENT, server_id INTEGER NOT NULL "
    "REFERENCES servers(id), buffer TEXT NOT NULL, sender TEXT NOT NULL, text TEXT NOT NULL, "
    "created_at INTEGER NOT NULL); INSERT INTO messages_new SELECT "
    "id,server_id,buffer,sender,text,created_at FROM messages; DROP TABLE messages; ALTER TABLE "
    "messages_new RENAME TO messages; CREATE INDEX messages_buffer ON "
    "messages(server_id,buffer,id); CREATE INDEX messages_created_at ON messages(created_at);",
    // 5
    "ALTER TABLE servers ADD COLUMN client_cert_path TEXT; ALTER TABLE servers ADD COLUMN "
    "client_key_path TEXT;",
    // 6
    "ALTER TABLE servers ADD COLUMN casemapping TEXT NOT NULL DEFAULT 'rfc1459';",
    // 7
    "ALTER TABLE servers ADD COLUMN removed INTEGER NOT NULL DEFAULT 0 CHECK(removed IN (0,1)); "
    "CREATE TABLE removed_servers (id INTEGER PRIMARY KEY, credentials_pending INTEGER NOT NULL "
    "CHECK(credentials_pending IN (0,1)));",
    // 8
    "CREATE TABLE ignores (server_id INTEGER NOT NULL REFERENCES servers(id), nick TEXT NOT NULL, "
    "channel TEXT NOT NULL DEFAULT '', PRIMARY KEY (server_id, nick, channel));",
    // 9
    "CREATE TABLE settings (name TEXT PRIMARY KEY, value TEXT NOT NULL);",
    // 10
    "ALTER TABLE servers ADD COLUMN details TEXT NOT NULL DEFAULT '{}';",
    // 11
    "ALTER TABLE messages ADD COLUMN msgid TEXT; CREATE UNIQUE INDEX messages_msgid ON "
    "messages(server_id, buffer, msgid);",
    // 12
    "ALTER TABLE servers ADD COLUMN parent_id INTEGER; ALTER TABLE servers ADD COLUMN netid "
    "TEXT; CREATE UNIQUE INDEX servers_network ON servers(parent_id, netid) WHERE removed=0;",
};

// Before version 4, `messages` reused the ids of deleted rows.
inline const std::string kEarlyMessagesStep =
    "CREATE TABLE messages (id INTEGER PRIMARY KEY, server_id INTEGER NOT NULL REFERENCES "
    "servers(id), buffer TEXT NOT NULL, sender TEXT NOT NULL, text TEXT NOT NULL, created_at "
    "INTEGER NOT NULL); CREATE INDEX messages_buffer ON messages(server_id, buffer, id); CREATE "
    "TABLE drafts (server_id INTEGER NOT NULL REFERENCES servers(id), buffer TEXT NOT NULL, text "
    "TEXT NOT NULL, PRIMARY KEY (server_id, buffer));";

// The rows written once the step of their version has run.
inline std::string fixture_rows(int version) {
    switch (version) {
        case 1:
            return "INSERT INTO servers VALUES (1, 'Net', 'irc.example.net', 6697, 'alice', 1, 0),"
                   " (2, 'Other', 'irc.other.example', 6667, 'bob', 0, 1);";
        case 2:
            return "INSERT INTO messages VALUES (3, 1, '#vorn', 'carol', 'hello', 1700000000),"
                   " (7, 1, '#vorn', 'dave', 'hi there', 1700000100),"
                   " (42, 2, 'bob', 'bob', 'ping', 1700000200);"
                   " INSERT INTO drafts VALUES (1, '#vorn', 'half a thought');";
        case 3:
            return "UPDATE history_settings SET enabled=0, retention_days=30, "
                   "cleanup_confirmed=1;";
        case 5:
            return "UPDATE servers SET client_cert_path='/certs/a.pem' WHERE id=1;";
        case 6:
            return "UPDATE servers SET casemapping='ascii' WHERE id=2;";
        case 7:
            return "INSERT INTO removed_servers VALUES (5, 1);";
        case 8:
            return "INSERT INTO ignores VALUES (1, 'troll', '');";
        case 9:
            return "INSERT INTO settings VALUES ('general', '{}');";
        case 10:
            return "UPDATE servers SET details='{\"realname\":\"x\"}' WHERE id=1;";
        case 11:
            return "UPDATE messages SET msgid='abc' WHERE id=42;";
        default:
            return "";
    }
}

// The SQL that builds a profile of schema `version` (1 to 12) with its rows.
inline std::string fixture_sql(int version) {
    std::string sql = "BEGIN;";
    for (int step = 1; step <= version; ++step) {
        if (step == 2) {
            sql += kEarlyMessagesStep;
        } else {
            sql += kFixtureSteps[static_cast<std::size_t>(step)];
        }
        sql += fixture_rows(step);
    }
    sql += "PRAGMA user_version=" + std::to_string(version) + "; COMMIT;";
    return sql;
}

// A new file's schema, as the creation steps build it.
inline std::string fresh_schema_sql() {
    std::string sql = "BEGIN;";
    for (int step = 1; step <= 12; ++step) {
        if (step != 4) {
            sql += kFixtureSteps[static_cast<std::size_t>(step)];
        }
    }
    return sql + "PRAGMA user_version=12; COMMIT;";
}

}  // namespace vorn::test
