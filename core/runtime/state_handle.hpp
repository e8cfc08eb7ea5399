// The shared state behind one side of a channel, watch or one-shot: a handle
// that joins its side when copied and leaves it when reassigned or destroyed.
//
// `Side` keeps the side's own bookkeeping in `static void leave(State&)` and,
// for sides that may be copied, `static void join(State&)`; without `join` the
// handle is move-only. A moved-from handle holds no state and leaves nothing.
#pragma once

#include <memory>
#include <utility>

namespace vorn::detail {

template <class Side, class State>
concept JoinableSide = requires(State& state) {
    Side::join(state);
};

template <class State, class Side>
class StateHandle {
public:
    explicit StateHandle(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    StateHandle(const StateHandle& other) requires JoinableSide<Side, State>
        : m_state(other.m_state) {
        join();
    }
    StateHandle(StateHandle&& other) noexcept = default;
    StateHandle& operator=(const StateHandle& other) requires JoinableSide<Side, State> {
        if (this != &other) {
            leave();
            m_state = other.m_state;
            join();
        }
        return *this;
    }
    StateHandle& operator=(StateHandle&& other) noexcept {
        if (this != &other) {
            leave();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    ~StateHandle() { leave(); }

    State* get() const { return m_state.get(); }
    State* operator->() const { return m_state.get(); }
    State& operator*() const { return *m_state; }
    explicit operator bool() const { return m_state != nullptr; }

    // Gives the state up without leaving, for a side that has already done
    // its own leaving (a one-shot sender that sent).
    std::shared_ptr<State> release() { return std::move(m_state); }

private:
    void join() {
        if (m_state) {
            Side::join(*m_state);
        }
    }
    void leave() {
        if (!m_state) {
            return;
        }
        Side::leave(*m_state);
        m_state.reset();
    }

    std::shared_ptr<State> m_state;
};

}  // namespace vorn::detail
