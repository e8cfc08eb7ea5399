// Records: plain structs read from and written to JSON through one table of
// their fields, so the reader and the writer cannot drift apart.
//
// A stored record is read in one of two forms:
//   - an object: keys are matched exactly against the field names; a key that
//     names no field is skipped (its value was already checked to be
//     well-formed by the parser); a field named twice makes the record
//     unreadable; a field that does not occur keeps its default, or, when
//     required, makes the record unreadable;
//   - an array of the fields' values in declared order: a shorter array leaves
//     the remaining fields at their defaults (unless required), a longer one
//     is unreadable.
// Any other JSON value is unreadable. A record is written as an object with
// every field, in declared order.
//
// Command arguments follow other rules for the object form (keys in byte
// order, one value per key, failures described for the user); that mode would
// plug in beside read_object_form below, with the same field tables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"

namespace vorn::json {

enum class Presence { Defaulted, Required };

template <class R>
struct Field {
    std::string_view name;
    ReadStatus (*read)(const Value&, Reader&, R&);
    void (*write)(Writer&, const R&);
    Presence presence = Presence::Defaulted;
};

template <class>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
    using Record = R;
};

// The table entry of the data member `Member`, stored under `name`.
template <auto Member>
constexpr Field<typename MemberOf<decltype(Member)>::Record> field(
    std::string_view name, Presence presence = Presence::Defaulted) {
    using R = typename MemberOf<decltype(Member)>::Record;
    return {name,
            [](const Value& value, Reader& reader, R& record) {
                return read_json(value, reader, record.*Member);
            },
            [](Writer& writer, const R& record) { write_json(writer, record.*Member); }, presence};
}

namespace detail {

// The index of the field named `key`, or fields.size().
template <class R>
std::size_t field_index(std::span<const Field<R>> fields, std::string_view key) {
    std::size_t i = 0;
    while (i < fields.size() && fields[i].name != key) {
        ++i;
    }
    return i;
}

template <class R>
ReadStatus read_object_form(const Value::Object& object, Reader& reader, R& record,
                            std::span<const Field<R>> fields) {
    std::uint64_t seen = 0;  // one bit per field
    for (const Member& member : object) {
        const std::size_t index = field_index(fields, member.key);
        if (index == fields.size()) {
            continue;
        }
        if ((seen >> index) & 1U) {
            return read_failure("repeated field `" + member.key + "`");
        }
        seen |= 1ULL << index;
        if (auto status = fields[index].read(member.value, reader, record); !status) {
            return status;
        }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].presence == Presence::Required && !((seen >> i) & 1U)) {
            return read_failure("missing field `" + std::string(fields[i].name) + "`");
        }
    }
    return {};
}

template <class R>
ReadStatus read_array_form(const Value::Array& array, Reader& reader, R& record,
                           std::span<const Field<R>> fields) {
    if (array.size() > fields.size()) {
        return read_failure("an array with more elements than the record has fields");
    }
    for (std::size_t i = 0; i < array.size(); ++i) {
        if (auto status = fields[i].read(array[i], reader, record); !status) {
            return status;
        }
    }
    for (std::size_t i = array.size(); i < fields.size(); ++i) {
        if (fields[i].presence == Presence::Required) {
            return read_failure("missing field `" + std::string(fields[i].name) + "`");
        }
    }
    return {};
}

}  // namespace detail

// Reads `record` in the object or array form; fields not given keep the values
// `record` already holds, which are its defaults when it was made fresh. On
// failure the record may be partly filled and must be dropped.
template <class R, std::size_t N>
ReadStatus read_record(const Value& value, Reader& reader, R& record,
                       const std::array<Field<R>, N>& fields) {
    static_assert(N <= 64, "records have at most 64 fields");
    const std::span<const Field<R>> table(fields);
    if (const auto* object = value.get_if<Value::Object>()) {
        return reader.nested(
            [&] { return detail::read_object_form(*object, reader, record, table); });
    }
    if (const auto* array = value.get_if<Value::Array>()) {
        return reader.nested(
            [&] { return detail::read_array_form(*array, reader, record, table); });
    }
    return type_failure(value, "a record");
}

// Writes `record` as an object with every field, in declared order.
template <class R, std::size_t N>
void write_record(Writer& writer, const R& record, const std::array<Field<R>, N>& fields) {
    writer.begin_object();
    for (const Field<R>& field : fields) {
        writer.key(field.name);
        field.write(writer, record);
    }
    writer.end_object();
}

}  // namespace vorn::json
