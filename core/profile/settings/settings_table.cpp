// The two statements of the settings table.
//
// Reading tells a value stored as text from one stored otherwise (a blob, a
// number), which the documents read as missing.
#include "core/profile/settings/settings_table.hpp"

#include <sqlite3.h>

#include "core/base/utf8.hpp"
#include "core/profile/database/sqlite_connection.hpp"

namespace vorn {
namespace {

// Both readers go through read_stored_value, which sorts a key's row into missing, text or not
// text. They differ in what they make of the last: read_setting turns it into the SQLITE_MISMATCH
// error built here, read_setting_if_text into nullopt. A failed prepare or step comes out of
// either as an error. Writing is a single upsert, so saving a key again changes its row's value
// instead of adding a row.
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
    auto statement = store.prepare("SELECT value FROM settings WHERE name=?1");
    if (!statement) {
        return fail(std::move(statement).error());
    }
    auto row = statement->bind(1, key).step();
    if (!row) {
        return fail(std::move(row).error());
    }
    // A step that succeeds without a row means the key is absent; columns can be read only once
    // there is a row.
    if (!*row) {
        return StoredValue{};
    }
    // The type has to be tested before column_text: SQLite converts on a text read, so a stored
    // number 1 would come back as "1" and pass for text.
    if (!statement->column_is_text(0)) {
        return StoredValue{StoredValue::Kind::NotText, {}};
    }
    std::string text = statement->column_text(0);
    // SQLite does not check the bytes of a TEXT value, so text type alone does not prove valid
    // UTF-8.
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
    // Missing and NotText merge here, so a caller cannot tell an unreadable value from an absent
    // one.
    if (value->kind != StoredValue::Kind::Text) {
        return std::optional<std::string>();
    }
    return std::optional<std::string>(std::move(value->text));
}

Result<void, ProfileError> write_setting(ProfileStore& store, std::string_view key,
                                         std::string_view text) {
    // The conflict clause needs a unique constraint on name; without one SQLite refuses to prepare
    // the statement.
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
