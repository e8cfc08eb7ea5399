// Small helpers for the store's fixed SQL texts: bind the values in order as
// ?1, ?2, ... and run the statement, or read the one value a query answers.
//
// The servers, networks and conversations operations are mostly one short
// statement each; these keep their bodies about what they decide rather than
// about preparing and stepping. Values always travel as bound parameters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/result.hpp"
#include "core/profile/database/profile_error.hpp"
#include "core/profile/database/profile_store.hpp"
#include "core/profile/database/sqlite_connection.hpp"

namespace vorn::sql {

inline void bind_value(Statement& statement, int index, std::int64_t value) {
    statement.bind(index, value);
}
inline void bind_value(Statement& statement, int index, std::string_view text) {
    statement.bind(index, text);
}
inline void bind_value(Statement& statement, int index, const std::optional<std::int64_t>& value) {
    statement.bind(index, value);
}
inline void bind_value(Statement& statement, int index, const std::optional<std::string>& text) {
    if (text) {
        statement.bind(index, std::string_view(*text));
    } else {
        statement.bind_null(index);
    }
}

// Prepares `sql` and binds `values` as ?1, ?2, ...
template <class... Values>
Result<Statement, ProfileError> prepare_bound(ProfileStore& store, std::string_view sql,
                                              const Values&... values) {
    auto statement = store.prepare(sql);
    if (!statement) {
        return fail(std::move(statement).error());
    }
    int index = 0;
    (bind_value(*statement, ++index, values), ...);
    return statement;
}

// Runs a statement that answers no rows.
template <class... Values>
Result<void, ProfileError> execute_bound(ProfileStore& store, std::string_view sql,
                                         const Values&... values) {
    auto statement = prepare_bound(store, sql, values...);
    if (!statement) {
        return fail(std::move(statement).error());
    }
    return statement->run();
}

// The first column of the first row as an integer, or nullopt without a row.
template <class... Values>
Result<std::optional<std::int64_t>, ProfileError> query_integer(ProfileStore& store,
                                                                std::string_view sql,
                                                                const Values&... values) {
    auto statement = prepare_bound(store, sql, values...);
    if (!statement) {
        return fail(std::move(statement).error());
    }
    auto row = statement->step();
    if (!row) {
        return fail(std::move(row).error());
    }
    if (!*row) {
        return std::optional<std::int64_t>();
    }
    return std::optional<std::int64_t>(statement->column_int64(0));
}

// Every row, each turned into a value by `read_row(const Statement&)`, in
// row order.
template <class ReadRow, class... Values>
auto query_rows(ProfileStore& store, std::string_view sql, ReadRow read_row,
                const Values&... values)
    -> Result<std::vector<std::invoke_result_t<ReadRow&, const Statement&>>, ProfileError> {
    using Row = std::invoke_result_t<ReadRow&, const Statement&>;
    auto statement = prepare_bound(store, sql, values...);
    if (!statement) {
        return fail(std::move(statement).error());
    }
    std::vector<Row> rows;
    for (;;) {
        auto row = statement->step();
        if (!row) {
            return fail(std::move(row).error());
        }
        if (!*row) {
            return rows;
        }
        rows.push_back(read_row(std::as_const(*statement)));
    }
}

// The first column of every row, as integers in row order.
template <class... Values>
Result<std::vector<std::int64_t>, ProfileError> query_integers(ProfileStore& store,
                                                               std::string_view sql,
                                                               const Values&... values) {
    return query_rows(
        store, sql, [](const Statement& row) { return row.column_int64(0); }, values...);
}

// The first column of every row, as texts in row order.
template <class... Values>
Result<std::vector<std::string>, ProfileError> query_texts(ProfileStore& store,
                                                           std::string_view sql,
                                                           const Values&... values) {
    return query_rows(
        store, sql, [](const Statement& row) { return row.column_text(0); }, values...);
}

// The answer of a "SELECT EXISTS(...)" query.
template <class... Values>
Result<bool, ProfileError> query_exists(ProfileStore& store, std::string_view sql,
                                        const Values&... values) {
    auto answer = query_integer(store, sql, values...);
    if (!answer) {
        return fail(std::move(answer).error());
    }
    return answer->value_or(0) != 0;
}

// Runs `work` (answering a Result) inside one transaction begun with `kind`
// and commits what it wrote; a failure of the work, or of the commit, rolls
// everything back and is the answer. Inside a transaction already open it is
// a savepoint of that one.
template <class Work>
auto in_transaction(ProfileStore& store, TransactionKind kind, Work&& work)
    -> std::invoke_result_t<Work&> {
    auto transaction = store.begin(kind);
    if (!transaction) {
        return fail(std::move(transaction).error());
    }
    auto answer = work();
    if (!answer) {
        return answer;
    }
    if (auto committed = transaction->commit(); !committed) {
        return fail(std::move(committed).error());
    }
    return answer;
}

}  // namespace vorn::sql
