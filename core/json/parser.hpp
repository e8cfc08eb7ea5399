// The strict JSON parser: text in, value tree out.
//
// Strict means RFC 8259 and nothing more: one value, optionally surrounded by
// spaces, tabs, line feeds or carriage returns; no comments, no trailing
// commas, no text after the value, strings in valid UTF-8 with no lone
// surrogate escapes. An empty or blank text is not a document.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/base/result.hpp"
#include "core/json/read_error.hpp"
#include "core/json/value.hpp"

namespace vorn::json {

// How many arrays and objects may be open at once anywhere in a document,
// skipped values included. The parser recurses once per level, so this bounds
// its stack; deeper input is refused, never a crash. Read values have the
// tighter limit of the record reader (kMaxReadDepth).
inline constexpr std::size_t kMaxParseDepth = 1000;

Result<Value, ReadError> parse(std::string_view text);

}  // namespace vorn::json
