// The two statements of the settings table.
//
// Reading asks SQLite for the value's storage class, which the store's
// statement wrapper does not offer, so this one read uses the connection's
// handle directly; the SQL text and its bound key are the same as everywhere.
#include "core/profile/settings/settings_table.hpp"

#include <sqlite3.h>

#include <memory>

#include "core/base/utf8.hpp"
#include "core/profile/database/sqlite_connection.hpp"

namespace vorn {
namespace {

struct Finalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using StatementHandle = std::unique_ptr<sqlite3_stmt, Finalizer>;

ProfileError not_a_text_value() {
    return ProfileError::database(SQLITE_MISMATCH, "settings value is not UTF-8 text");
}

// What the row of a key holds: no row, UTF-8 text, or something else.
struct StoredValue {
    enum class Kind { Missing, Text, NotText };
    Kind kind = Kind::Missing;
    std::string text;
};

Result<StoredValue, ProfileError> read_stored_value(ProfileStore& store, std::string_view key) {
    sqlite3* db = store.connection().handle();
    sqlite3_stmt* raw = nullptr;
    int code =
        sqlite3_prepare_v2(db, "SELECT value FROM settings WHERE name=?1", -1, &raw, nullptr);
    StatementHandle statement(raw);
    if (code != SQLITE_OK) {
        return fail(database_error(db, code));
    }
    code = sqlite3_bind_text(statement.get(), 1, key.data(), static_cast<int>(key.size()),
                             SQLITE_TRANSIENT);
    if (code != SQLITE_OK) {
        return fail(database_error(db, code));
    }
    code = sqlite3_step(statement.get());
    if (code == SQLITE_DONE) {
        return StoredValue{};
    }
    if (code != SQLITE_ROW) {
        return fail(database_error(db, code));
    }
    if (sqlite3_column_type(statement.get(), 0) != SQLITE_TEXT) {
        return StoredValue{StoredValue::Kind::NotText, {}};
    }
    const auto* bytes = sqlite3_column_text(statement.get(), 0);
    const int size = sqlite3_column_bytes(statement.get(), 0);
    if (bytes == nullptr) {
        return fail(database_error(db, sqlite3_errcode(db)));
    }
    std::string text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
    if (!utf8::is_valid(text)) {
        return StoredValue{StoredValue::Kind::NotText, {}};
    }
    return StoredValue{StoredValue::Kind::Text, std::move(text)};
}

}  // namespace

Result<std::optional<std::string>, ProfileError> read_setting(ProfileStore& store,
                                                              std::string_view key) {
    auto value = read_stored_value(store, key);
    if (!value) {
        return fail(std::move(value).error());
    }
    switch (value->kind) {
        case StoredValue::Kind::Missing:
            return std::optional<std::string>();
        case StoredValue::Kind::NotText:
            return fail(not_a_text_value());
        case StoredValue::Kind::Text:
            break;
    }
    return std::optional<std::string>(std::move(value->text));
}

Result<std::optional<std::string>, ProfileError> read_setting_if_text(ProfileStore& store,
                                                                      std::string_view key) {
    auto value = read_stored_value(store, key);
    if (!value) {
        return fail(std::move(value).error());
    }
    if (value->kind != StoredValue::Kind::Text) {
        return std::optional<std::string>();
    }
    return std::optional<std::string>(std::move(value->text));
}

Result<void, ProfileError> write_setting(ProfileStore& store, std::string_view key,
                                         std::string_view text) {
    auto statement = store.prepare(
        "INSERT INTO settings (name, value) VALUES (?1, ?2) ON CONFLICT(name) DO UPDATE SET "
        "value=excluded.value");
    if (!statement) {
        return fail(std::move(statement).error());
    }
    statement->bind(1, key).bind(2, text);
    return statement->run();
}

}  // namespace vorn
