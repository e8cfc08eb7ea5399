// One row of the command table: a command's name, whether it runs on the
// calling thread or as a task, the keys of its JSON arguments in reading
// order, and the body it calls.
//
// A row is written as one line, `command<&body>("name", "key", ...)`. The
// body is a plain function: its first parameters take the JSON arguments, one
// per key and in the keys' order, its remaining parameters take the shared
// states by type (`Profile`, `Sessions`, `Views`, `Runtime`, or the whole
// `AppStates` for `launched` and `tray`). A body that returns
// `asio::awaitable<Result<T>>` is asynchronous; one that returns `Result<T>`
// runs on the calling thread. The reply is T written as JSON (`null` for
// void), or the error's sentence. The body text is wiped once read, since
// some arguments carry passwords.
#pragma once

#include <array>
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "app/commands/dispatch/argument_source.hpp"
#include "app/forms/command_replies_json.hpp"
#include "app/forms/session_event_json.hpp"
#include "app/forms/session_state_json.hpp"
#include "app/shell/command_invocation.hpp"
#include "app/shell/shared_states.hpp"
#include "core/base/result.hpp"
#include "core/base/secret_buffer.hpp"
#include "core/runtime/runtime.hpp"

namespace vorn {

// What every command may draw on besides its arguments.
struct CommandContext {
    AppStates* states = nullptr;
    Runtime* runtime = nullptr;
};

// The most JSON arguments any command reads.
inline constexpr std::size_t kMaxCommandArguments = 6;

struct CommandRoute;
using SyncRun = void (*)(const CommandRoute&, CommandInvocation&, const CommandContext&);
using AsyncRun = asio::awaitable<void> (*)(CommandRoute, CommandInvocation, CommandContext);

struct CommandRoute {
    std::string_view name;
    std::array<std::string_view, kMaxCommandArguments> keys{};
    std::size_t key_count = 0;
    SyncRun run_sync = nullptr;    // set for commands that run on the calling thread
    AsyncRun run_async = nullptr;  // set for commands that run as tasks
};

namespace route_detail {

template <class F>
struct Signature;
template <class R, class... P>
struct Signature<R (*)(P...)> {
    using Return = R;
    using Params = std::tuple<P...>;
};

template <class T>
struct Awaited {
    static constexpr bool value = false;
    using Type = T;
};
template <class T>
struct Awaited<asio::awaitable<T>> {
    static constexpr bool value = true;
    using Type = T;
};

template <class State>
decltype(auto) state_of(const CommandContext& context) {
    using S = std::remove_cvref_t<State>;
    if constexpr (std::is_same_v<S, Profile>) {
        return (context.states->profile);
    } else if constexpr (std::is_same_v<S, Sessions>) {
        return (context.states->sessions);
    } else if constexpr (std::is_same_v<S, Views>) {
        return (context.states->views);
    } else if constexpr (std::is_same_v<S, Runtime>) {
        return (*context.runtime);
    } else if constexpr (std::is_same_v<S, AppStates>) {
        return (*context.states);
    } else {
        static_assert(sizeof(S) == 0, "a command body's state parameter has no state of its type");
    }
}

template <class T>
CommandOutcome outcome_of(Result<T> result) {
    if (!result) {
        return fail(std::move(result).error().message);
    }
    if constexpr (std::is_void_v<T>) {
        return std::string("null");
    } else {
        return serialize_reply(*result);
    }
}

template <auto Body, std::size_t KeyCount>
struct Binding {
    using Sig = Signature<decltype(Body)>;
    using Params = typename Sig::Params;
    static constexpr std::size_t kParams = std::tuple_size_v<Params>;
    static_assert(KeyCount <= kParams, "more argument keys than body parameters");

    template <std::size_t I>
    using Param = std::remove_cvref_t<std::tuple_element_t<I, Params>>;

    template <std::size_t... I>
    static auto arguments_type(std::index_sequence<I...>) -> std::tuple<Param<I>...>;
    using Arguments = decltype(arguments_type(std::make_index_sequence<KeyCount>()));

    // Reads every argument in key order, stopping at the first failure.
    static Result<void, std::string> read(const CommandRoute& route, std::string_view body,
                                          Arguments& arguments) {
        if constexpr (KeyCount == 0) {
            return {};
        } else {
            ArgumentSource source(route.name, body);
            Result<void, std::string> status;
            read_each(source, route, arguments, status, std::make_index_sequence<KeyCount>());
            return status;
        }
    }

    template <std::size_t... I>
    static void read_each(ArgumentSource& source, const CommandRoute& route, Arguments& arguments,
                          Result<void, std::string>& status, std::index_sequence<I...>) {
        (void)((status = source.read(route.keys[I], std::get<I>(arguments)), bool(status)) && ...);
    }

    static decltype(auto) call(Arguments& arguments, const CommandContext& context) {
        return call_with(arguments, context, std::make_index_sequence<KeyCount>(),
                         std::make_index_sequence<kParams - KeyCount>());
    }

    template <std::size_t... A, std::size_t... S>
    static decltype(auto) call_with(Arguments& arguments, const CommandContext& context,
                                    std::index_sequence<A...>, std::index_sequence<S...>) {
        return Body(std::move(std::get<A>(arguments))...,
                    state_of<std::tuple_element_t<KeyCount + S, Params>>(context)...);
    }

    static void run_sync(const CommandRoute& route, CommandInvocation& invocation,
                         const CommandContext& context) {
        Arguments arguments;
        auto read_status = read(route, invocation.body, arguments);
        wipe_string(invocation.body);
        if (!read_status) {
            invocation.reply.send(fail(std::move(read_status).error()));
            return;
        }
        invocation.reply.send(outcome_of(call(arguments, context)));
    }

    static asio::awaitable<void> run_async(CommandRoute route, CommandInvocation invocation,
                                           CommandContext context) {
        Arguments arguments;
        auto read_status = read(route, invocation.body, arguments);
        wipe_string(invocation.body);
        if (!read_status) {
            invocation.reply.send(fail(std::move(read_status).error()));
            co_return;
        }
        auto result = co_await call(arguments, context);
        invocation.reply.send(outcome_of(std::move(result)));
    }
};

}  // namespace route_detail

// The row of the command `name`, reading the JSON arguments `keys` in order.
template <auto Body, class... Keys>
CommandRoute command(std::string_view name, Keys... keys) {
    static_assert(sizeof...(Keys) <= kMaxCommandArguments);
    using Binding = route_detail::Binding<Body, sizeof...(Keys)>;
    CommandRoute route{name, {std::string_view(keys)...}, sizeof...(Keys)};
    if constexpr (route_detail::Awaited<typename Binding::Sig::Return>::value) {
        route.run_async = &Binding::run_async;
    } else {
        route.run_sync = &Binding::run_sync;
    }
    return route;
}

}  // namespace vorn
