// select: waits on several sources at once and takes exactly one item.
//
// Each call draws a random starting branch and tries the enabled branches in
// turn from there, so that no source starves another. A try takes an item only
// when one is there; when no branch has one, the select registers one Waker
// with every enabled branch (a registration that finds its source ready wakes
// it at once), sleeps until a wake-up or the earliest branch deadline, and
// starts over with a new random start. Waiting never consumes anything, so the
// branches that lose keep their items, permits and ticks for the next wait.
// Cancelling a select (operation_aborted) likewise leaves every source as it
// was.
//
// A source is a small value with
//   using value_type = ...;
//   std::optional<value_type> try_take();   // non-blocking; takes one item
//   void watch(Waker&);                      // register; wake at once if ready
//   void unwatch(Waker&);
// and optionally `std::optional<SteadyClock::time_point> deadline() const`
// (the source becomes ready by itself at that instant) and
// `bool enabled() const`. Sources refer to primitives that must outlive the
// wait. The result is a variant whose index is the winning branch.
#pragma once

#include <array>
#include <boost/asio/this_coro.hpp>
#include <cstddef>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>

#include "core/base/fatal_error.hpp"
#include "core/runtime/waker.hpp"

namespace vorn {

template <class S>
concept SelectSource = requires(S& source, Waker& waker) {
    typename S::value_type;
    { source.try_take() } -> std::same_as<std::optional<typename S::value_type>>;
    source.watch(waker);
    source.unwatch(waker);
};

// A branch that takes part only while `enabled` holds.
template <SelectSource S>
struct When {
    using value_type = typename S::value_type;

    bool is_on;
    S source;

    bool enabled() const { return is_on; }
    std::optional<value_type> try_take() { return source.try_take(); }
    void watch(Waker& waker) { source.watch(waker); }
    void unwatch(Waker& waker) { source.unwatch(waker); }
    std::optional<SteadyClock::time_point> deadline() const {
        if constexpr (requires { source.deadline(); }) {
            return source.deadline();
        } else {
            return std::nullopt;
        }
    }
};

template <SelectSource S>
When<S> when(bool enabled, S source) {
    return When<S>{enabled, std::move(source)};
}

// Ready once the steady clock reaches `at`; yields nothing but the fact.
struct Reached {
    using value_type = std::monostate;

    SteadyClock::time_point at;

    std::optional<value_type> try_take() const {
        if (SteadyClock::now() >= at) {
            return value_type{};
        }
        return std::nullopt;
    }
    void watch(Waker&) const {}
    void unwatch(Waker&) const {}
    std::optional<SteadyClock::time_point> deadline() const { return at; }
};

inline Reached reached(SteadyClock::time_point at) {
    return Reached{at};
}

namespace detail {

// A uniformly drawn number below `bound` from a per-thread generator.
std::size_t random_below(std::size_t bound);

template <class S>
bool is_enabled(const S& source) {
    if constexpr (requires { source.enabled(); }) {
        return source.enabled();
    } else {
        return true;
    }
}

template <class S>
std::optional<SteadyClock::time_point> deadline_of(const S& source) {
    if constexpr (requires { source.deadline(); }) {
        return source.deadline();
    } else {
        return std::nullopt;
    }
}

template <std::size_t I, class Tuple, class Variant>
bool try_branch(Tuple& sources, std::optional<Variant>& out) {
    auto& source = std::get<I>(sources);
    if (!is_enabled(source)) {
        return false;
    }
    if (auto item = source.try_take()) {
        out.emplace(std::in_place_index<I>, std::move(*item));
        return true;
    }
    return false;
}

// Registers one Waker with every enabled source for the length of one wait.
template <class Tuple>
class Watching {
public:
    Watching(Tuple& sources, Waker& waker) : m_sources(sources), m_waker(waker) {
        std::apply([this](auto&... s) { (watch_one(s), ...); }, m_sources);
    }
    ~Watching() {
        std::apply([this](auto&... s) { (unwatch_one(s), ...); }, m_sources);
    }
    Watching(const Watching&) = delete;
    Watching& operator=(const Watching&) = delete;

private:
    template <class S>
    void watch_one(S& source) {
        if (is_enabled(source)) {
            source.watch(m_waker);
        }
    }
    template <class S>
    void unwatch_one(S& source) {
        if (is_enabled(source)) {
            source.unwatch(m_waker);
        }
    }

    Tuple& m_sources;
    Waker& m_waker;
};

template <class Tuple>
std::optional<SteadyClock::time_point> earliest_deadline(const Tuple& sources) {
    std::optional<SteadyClock::time_point> earliest;
    std::apply(
        [&earliest](const auto&... s) {
            auto consider = [&earliest](const auto& source) {
                if (!is_enabled(source)) {
                    return;
                }
                if (const auto at = deadline_of(source); at && (!earliest || *at < *earliest)) {
                    earliest = at;
                }
            };
            (consider(s), ...);
        },
        sources);
    return earliest;
}

template <class Tuple>
bool any_enabled(const Tuple& sources) {
    return std::apply([](const auto&... s) { return (is_enabled(s) || ...); }, sources);
}

}  // namespace detail

template <SelectSource... Sources>
asio::awaitable<std::variant<typename Sources::value_type...>> select(Sources... sources) {
    static_assert(sizeof...(Sources) > 0, "select needs at least one source");
    using Variant = std::variant<typename Sources::value_type...>;
    using Tuple = std::tuple<Sources...>;
    constexpr std::size_t count = sizeof...(Sources);

    Tuple all(std::move(sources)...);
    if (!detail::any_enabled(all)) {
        throw FatalError("select has no enabled source");
    }
    constexpr auto tries = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array{&detail::try_branch<I, Tuple, Variant>...};
    }
    (std::index_sequence_for<Sources...>{});

    std::optional<Waker> waker;
    for (;;) {
        co_await throw_if_cancelled();
        std::optional<Variant> taken;
        const std::size_t start = detail::random_below(count);
        for (std::size_t k = 0; k < count && !taken; ++k) {
            tries[(start + k) % count](all, taken);
        }
        if (taken) {
            co_return std::move(*taken);
        }
        if (!waker) {
            waker.emplace(co_await asio::this_coro::executor);
        }
        detail::Watching<Tuple> watching(all, *waker);
        co_await waker->wait(detail::earliest_deadline(all));
    }
}

// Waits on one source alone and returns its item.
template <SelectSource S>
asio::awaitable<typename S::value_type> take_one(S source) {
    auto taken = co_await select(std::move(source));
    co_return std::move(std::get<0>(taken));
}

}  // namespace vorn
