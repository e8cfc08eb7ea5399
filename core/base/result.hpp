// Result<T, E>: the value of an operation that can fail in an expected way.
//
// g++ 12 has no std::expected, so vorn carries its own small one. Errors are
// typed per layer (ProfileError, RegistrationError, ...); callers branch on the
// kind and only show the display text. `Error` is the default error: a bare
// user sentence, for places that have nothing more to say.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace vorn {

// The default error: one complete sentence for the user.
struct Error {
    std::string message;

    friend bool operator==(const Error&, const Error&) = default;
};

// An error that is one of the system's fixed sentences.
inline Error sentence_error(std::string_view text) {
    return Error{std::string(text)};
}

// Wraps an error so that `return fail(e);` converts to any Result<T, E>.
namespace detail {

// Reading the value of a failed Result, or the error of a successful one, is
// a bug in the caller. It stops the program in every build, with a line on
// standard error, instead of reading storage that holds something else; an
// abort cannot be swallowed by a catch-all the way an exception could.
[[noreturn]] inline void result_misuse(const char* what) noexcept {
    std::fputs(what, stderr);
    std::fputc('\n', stderr);
    std::abort();
}

}  // namespace detail

template <class E>
struct Failure {
    E error;
};

template <class E>
[[nodiscard]] Failure<std::decay_t<E>> fail(E&& error) {
    return {std::forward<E>(error)};
}

[[nodiscard]] inline Failure<Error> fail(const char* sentence) {
    return {Error{sentence}};
}

template <class T, class E = Error>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    template <class U = T>
    requires std::is_constructible_v<T, U&&> Result(U&& value)
        : m_storage(std::in_place_index<0>, std::forward<U>(value)) {}

    template <class F>
    requires std::is_constructible_v<E, F&&> Result(Failure<F>&& failure)
        : m_storage(std::in_place_index<1>, std::move(failure.error)) {}

    template <class F>
    requires std::is_constructible_v<E, const F&> Result(const Failure<F>& failure)
        : m_storage(std::in_place_index<1>, failure.error) {}

    bool has_value() const noexcept { return m_storage.index() == 0; }
    explicit operator bool() const noexcept { return has_value(); }

    T& value() & { return checked_value(); }
    const T& value() const& { return const_cast<Result*>(this)->checked_value(); }
    T&& value() && { return std::move(checked_value()); }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & { return checked_error(); }
    const E& error() const& { return const_cast<Result*>(this)->checked_error(); }
    E&& error() && { return std::move(checked_error()); }

    template <class U>
    T value_or(U&& fallback) const& {
        return has_value() ? std::get<0>(m_storage) : static_cast<T>(std::forward<U>(fallback));
    }

private:
    T& checked_value() {
        if (!has_value()) {
            detail::result_misuse("Result: value() of a Result that holds an error");
        }
        return *std::get_if<0>(&m_storage);
    }
    E& checked_error() {
        if (has_value()) {
            detail::result_misuse("Result: error() of a Result that holds a value");
        }
        return *std::get_if<1>(&m_storage);
    }

    std::variant<T, E> m_storage;
};

template <class E>
class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    Result() = default;

    template <class F>
    requires std::is_constructible_v<E, F&&> Result(Failure<F>&& failure)
        : m_error(std::in_place, std::move(failure.error)) {}

    template <class F>
    requires std::is_constructible_v<E, const F&> Result(const Failure<F>& failure)
        : m_error(std::in_place, failure.error) {}

    bool has_value() const noexcept { return !m_error.has_value(); }
    explicit operator bool() const noexcept { return has_value(); }

    void value() const {
        if (!has_value()) {
            detail::result_misuse("Result: value() of a Result that holds an error");
        }
    }

    E& error() & { return checked_error(); }
    const E& error() const& { return const_cast<Result*>(this)->checked_error(); }
    E&& error() && { return std::move(checked_error()); }

private:
    E& checked_error() {
        if (has_value()) {
            detail::result_misuse("Result: error() of a Result that holds a value");
        }
        return *m_error;
    }

    std::optional<E> m_error;
};

// The success value of Result<void, E>.
template <class E = Error>
Result<void, E> ok() {
    return {};
}

}  // namespace vorn
