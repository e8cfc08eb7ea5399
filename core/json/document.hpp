// Whole documents: a text read as one value of T, and T written as text.
//
// These are what the profile uses for every stored JSON text: parse strictly,
// then read with the Reader's rules into a fresh T, whose defaults fill what
// the document leaves out.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "core/base/result.hpp"
#include "core/json/parser.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"

namespace vorn::json {

template <class T>
Result<T, ReadError> read_document(std::string_view text) {
    auto value = parse(text);
    if (!value) {
        return fail(std::move(value).error());
    }
    Reader reader;
    T out{};
    if (auto status = read_json(*value, reader, out); !status) {
        return fail(std::move(status).error());
    }
    return out;
}

template <class T>
std::string write_document(const T& value) {
    Writer writer;
    write_json(writer, value);
    return writer.take();
}

}  // namespace vorn::json
