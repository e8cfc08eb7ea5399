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
// A Reader in argument mode reads a command's argument with the same tables
// but by the interface's rules, and words its failures for the user:
//   - an object: its members are taken in ascending byte order of their keys;
//     a key that names no field is skipped, a field named twice fails with
//     "duplicate field", the first failing field ends the reading, and only
//     then is the first required field that no key gave reported missing;
//   - an array: the elements are read in order first; then an array longer
//     than the field count fails, as does one too short to reach the last
//     required field;
//   - any other value fails as of the wrong type, expecting "struct <name>".
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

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

// The entry of a member of a record that is only ever written (a reply to
// the interface); such a table must never be given to read_record.
template <auto Member>
constexpr Field<typename MemberOf<decltype(Member)>::Record> written_field(std::string_view name) {
    using R = typename MemberOf<decltype(Member)>::Record;
    return {name, nullptr,
            [](Writer& writer, const R& record) { write_json(writer, record.*Member); }};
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

template <class R>
ReadStatus read_argument_object(const Value::Object& object, Reader& reader, R& record,
                                std::span<const Field<R>> fields) {
    std::vector<const Member*> members;
    members.reserve(object.size());
    for (const Member& member : object) {
        members.push_back(&member);
    }
    std::stable_sort(members.begin(), members.end(),
                     [](const Member* a, const Member* b) { return a->key < b->key; });
    std::uint64_t seen = 0;  // one bit per field
    for (const Member* member : members) {
        const std::size_t index = field_index(fields, member->key);
        if (index == fields.size()) {
            continue;
        }
        if ((seen >> index) & 1U) {
            return duplicate_field(member->key);
        }
        seen |= 1ULL << index;
        if (auto status = fields[index].read(member->value, reader, record); !status) {
            return status;
        }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].presence == Presence::Required && !((seen >> i) & 1U)) {
            return missing_field(fields[i].name);
        }
    }
    return {};
}

template <class R>
ReadStatus read_argument_array(const Value::Array& array, Reader& reader, R& record,
                               std::span<const Field<R>> fields, std::string_view name) {
    const std::size_t given = std::min(array.size(), fields.size());
    for (std::size_t i = 0; i < given; ++i) {
        if (auto status = fields[i].read(array[i], reader, record); !status) {
            return status;
        }
    }
    if (array.size() > fields.size()) {
        return invalid_length(array.size(), "fewer elements in array");
    }
    for (std::size_t i = given; i < fields.size(); ++i) {
        if (fields[i].presence == Presence::Required) {
            std::string expected = "struct ";
            expected += name;
            expected += " with " + std::to_string(fields.size());
            expected += fields.size() == 1 ? " element" : " elements";
            return invalid_length(array.size(), expected);
        }
    }
    return {};
}

}  // namespace detail

// Reads `record` in the object or array form; fields not given keep the values
// `record` already holds, which are its defaults when it was made fresh. On
// failure the record may be partly filled and must be dropped. `name` is the
// record's name in argument failures ("struct <name>").
template <class R, std::size_t N>
ReadStatus read_record(const Value& value, Reader& reader, R& record,
                       const std::array<Field<R>, N>& fields, std::string_view name = "record") {
    static_assert(N <= 64, "records have at most 64 fields");
    const std::span<const Field<R>> table(fields);
    const bool argument = reader.argument_mode();
    if (const auto* object = value.get_if<Value::Object>()) {
        return reader.nested([&] {
            return argument ? detail::read_argument_object(*object, reader, record, table)
                            : detail::read_object_form(*object, reader, record, table);
        });
    }
    if (const auto* array = value.get_if<Value::Array>()) {
        return reader.nested([&] {
            return argument ? detail::read_argument_array(*array, reader, record, table, name)
                            : detail::read_array_form(*array, reader, record, table);
        });
    }
    if (argument) {
        return invalid_type(describe_value(value, reader.conceals()),
                            "struct " + std::string(name));
    }
    return type_failure(value, "a record");
}

// Writes the members of `record`, every field in declared order, into an
// object the caller has begun (after members of its own, such as a tag).
template <class R, std::size_t N>
void write_fields(Writer& writer, const R& record, const std::array<Field<R>, N>& fields) {
    for (const Field<R>& field : fields) {
        writer.key(field.name);
        field.write(writer, record);
    }
}

// Writes `record` as an object with every field, in declared order.
template <class R, std::size_t N>
void write_record(Writer& writer, const R& record, const std::array<Field<R>, N>& fields) {
    writer.begin_object();
    write_fields(writer, record, fields);
    writer.end_object();
}

}  // namespace vorn::json
