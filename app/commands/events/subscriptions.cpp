/*
 * Connects the interface's subscription ids to the event queues of running servers. Subscribing
 * takes a snapshot and files a queue under a new id, polling looks the queue up by that id and
 * waits on it, and unsubscribing or subscribing again closes it. A poll keeps its own share of the
 * queue, so an entry can be removed while the poll still waits.
 */
#include "app/commands/events/subscriptions.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vorn {

namespace {

Error connections_unavailable() {
    return Error{std::string(kConnectionsUnavailable)};
}

NextEvents reply_of(Batch batch) {
    switch (batch.kind) {
        case BatchKind::Events:
            return {NextEvents::Events{std::move(batch.events)}};
        case BatchKind::Resync:
            return {NextEvents::Resync{}};
        // Leaves the switch so that closed shares the final return, which also gives the function
        // a result on every path.
        case BatchKind::Closed:
            break;
    }
    return {NextEvents::Closed{}};
}

}  // namespace

Result<std::optional<ServerSubscription>> subscribe_server(std::int64_t server_id,
                                                           Sessions& sessions, Views& views) {
    auto running = sessions.try_lock();
    if (!running) {
        return fail(connections_unavailable());
    }
    auto entry = running.value()->find(server_id);
    if (entry == running.value()->end()) {
        return std::optional<ServerSubscription>();
    }
    // A copy of the pointer, because erasing the entry below would otherwise leave `core` dangling
    // before it is subscribed to.
    std::shared_ptr<SessionCore> core = entry->second.core;
    if (core->is_closed()) {
        // The journal has ended: the connection is over. The snapshot below
        // still shows how it ended, and the first poll answers closed.
        running.value()->erase(entry);
    }
    auto table = views.try_lock();
    if (!table) {
        return fail(connections_unavailable());
    }
    // Must run before the new view is added: it matches by server id and would close that one too.
    close_server_subscriptions(**table, server_id);
    Subscribed subscribed = core->subscribe(kSubscriptionCapacity);
    const std::uint64_t id = ++table.value()->last_id;
    table.value()->views.emplace(id, View{server_id, std::move(subscribed.subscription)});
    return std::optional<ServerSubscription>(
        ServerSubscription{id, SessionSnapshot{subscribed.revision, std::move(subscribed.state)},
                           std::move(subscribed.missed)});
}

asio::awaitable<Result<NextEvents>> next_events(std::uint64_t subscription, Views& views) {
    std::shared_ptr<Subscription> queue;
    {
        auto table = views.try_lock();
        if (!table) {
            co_return fail(connections_unavailable());
        }
        auto entry = table.value()->views.find(subscription);
        if (entry == table.value()->views.end()) {
            co_return NextEvents{NextEvents::Closed{}};
        }
        // Shares the queue so that it outlives the table lock, which ends with this block, before
        // the wait.
        queue = entry->second.queue;
    }
    Batch batch = co_await queue->next_batch(kEventsPerPoll);
    // The entry may have been removed during the wait, so it is erased by id, which does nothing
    // when the id is gone.
    if (batch.kind != BatchKind::Events) {
        if (auto table = views.try_lock()) {
            table.value()->views.erase(subscription);
        }
    }
    co_return reply_of(std::move(batch));
}

Result<void> unsubscribe(std::uint64_t subscription, Views& views) {
    std::shared_ptr<Subscription> queue;
    {
        auto table = views.try_lock();
        if (!table) {
            return {};
        }
        auto entry = table.value()->views.find(subscription);
        if (entry == table.value()->views.end()) {
            return {};
        }
        // Takes the queue out before erasing its entry, so that it can be closed after the lock is
        // released.
        queue = std::move(entry->second.queue);
        table.value()->views.erase(entry);
    }
    queue->close_subscription();
    return {};
}

void close_server_subscriptions(ViewTable& views, std::int64_t server_id) {
    for (auto entry = views.views.begin(); entry != views.views.end();) {
        if (entry->second.server_id == server_id) {
            // Erasing alone would not wake a pending poll, which holds its own share of the queue.
            entry->second.queue->close_subscription();
            entry = views.views.erase(entry);
        } else {
            ++entry;
        }
    }
}

}  // namespace vorn
