// The JSON value tree that vorn's strict reader builds.
//
// Unlike Boost.JSON's own value, an object here keeps every member in document
// order, a repeated key included: a stored record must refuse a field named
// twice, while a map document keeps the later value, so the choice belongs to
// whoever reads the tree, not to the parser. Integers keep their exact value;
// a number written with a fraction or an exponent stays a double, so integer
// fields can refuse it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vorn::json {

struct Member;

class Value {
public:
    using Array = std::vector<Value>;
    using Object = std::vector<Member>;
    struct Null {
        bool operator==(const Null&) const = default;
    };
    using Data =
        std::variant<Null, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object>;

    Value() = default;

    template <class T>
    requires std::is_constructible_v<Data, T&&>
    explicit Value(T&& data) : m_data(std::forward<T>(data)) {}

    bool is_null() const { return std::holds_alternative<Null>(m_data); }

    // The alternative held, or nullptr.
    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&m_data);
    }
    template <class T>
    T* get_if() {
        return std::get_if<T>(&m_data);
    }

    const Data& data() const { return m_data; }

    bool operator==(const Value&) const;

private:
    Data m_data;
};

struct Member {
    std::string key;
    Value value;

    bool operator==(const Member&) const = default;
};

}  // namespace vorn::json
