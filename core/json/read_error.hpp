// The failure of reading a JSON document or one of its values.
//
// The detail names what went wrong for tests and developers; users never see
// it: each caller reports its own fixed sentence for an unreadable document,
// never the parser's words.
#pragma once

#include <string>

#include "core/base/result.hpp"

namespace vorn::json {

struct ReadError {
    std::string detail;

    bool operator==(const ReadError&) const = default;
};

// The outcome of reading one value into a place the caller owns.
using ReadStatus = Result<void, ReadError>;

[[nodiscard]] inline Failure<ReadError> read_failure(std::string detail) {
    return fail(ReadError{std::move(detail)});
}

}  // namespace vorn::json
