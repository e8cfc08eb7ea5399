// Notifier (see notifier.hpp).
#include "core/runtime/notifier.hpp"

namespace vorn {

// Keeps one permit and the list of waiting wakers in a state shared by all copies of the handle,
// both guarded by its mutex. wait() goes through Source, which takes the permit or registers a
// waker.
Notifier::Notifier() : m_state(std::make_shared<State>()) {}

void Notifier::notify() {
    std::lock_guard lock(m_state->mutex);
    m_state->permit = true;
    m_state->waiters.wake_all();
}

bool Notifier::try_take() {
    std::lock_guard lock(m_state->mutex);
    const bool had = m_state->permit;
    m_state->permit = false;
    return had;
}

asio::awaitable<void> Notifier::wait() {
    co_await take_one(Source{this});
}

std::optional<Notifier::Source::value_type> Notifier::Source::try_take() {
    if (notifier->try_take()) {
        return value_type{};
    }
    return std::nullopt;
}

void Notifier::Source::watch(Waker& waker) {
    auto& s = *notifier->m_state;
    std::lock_guard lock(s.mutex);
    s.waiters.add(waker);
    // A permit stored before the waker was added woke nobody here, so it must be checked under the
    // same lock.
    if (s.permit) {
        waker.wake();
    }
}

void Notifier::Source::unwatch(Waker& waker) {
    auto& s = *notifier->m_state;
    std::lock_guard lock(s.mutex);
    s.waiters.remove(waker);
}

}  // namespace vorn
