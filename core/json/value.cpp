// Equality of value trees, defined where Member is complete.
#include "core/json/value.hpp"

namespace vorn::json {

bool Value::operator==(const Value& other) const {
    return m_data == other.m_data;
}

}  // namespace vorn::json
