/*
 * Runs the request-sending operations on a real runtime while the test plays the session at the
 * other end of the request channel. The fixture's run() starts one operation on the worker thread,
 * takes whatever it queues, answers with a chosen reply and keeps the request in `seen`. A test
 * then compares two things: what the caller got back, and what reached the channel. An empty
 * `seen` therefore shows that a refusal was made before anything was queued, while a refusal
 * passed as the reply shows how a session's answer travels back to the caller.
 */
#include "core/session/requests/request_senders.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "core/runtime/runtime.hpp"
#include "core/session/requests/multiline_request.hpp"
#include "core/session/requests/request_handling.hpp"
#include "core/session/requests/typing_request.hpp"

namespace vorn {
namespace {

using namespace std::chrono_literals;

// Futures need a value that can be made empty.
template <class T>
asio::awaitable<std::optional<T>> optional_result(asio::awaitable<T> call) {
    // The call is owned by this coroutine's frame, so it stays alive until its result has been
    // moved into the optional.
    co_return co_await std::move(call);
}

// A handle whose requests the test takes and answers itself, in place of a
// session.
class Requests : public ::testing::Test {
protected:
    Requests() {
        // The test keeps the receiving end, so nothing but run() or the test body itself can take
        // a request.
        auto [sender, receiver] = make_channel<SessionRequest>(kRequestChannelCapacity);
        auto [cancel, cancel_receiver] = make_watch<bool>(false);
        handle.emplace(SessionHandle{nullptr, nullptr, std::move(sender), std::move(cancel),
                                     Notifier{}, false});
        requests.emplace(std::move(receiver));
    }

    // Runs `call` to its end, answering every request it makes with `reply`.
    template <class T>
    T run(asio::awaitable<T> call, RequestAnswer reply = SentLine{"vorn", false}) {
        // The operation runs on the runtime's thread while this one blocks until it ends. Callers
        // may therefore pass string views of temporaries: those live until the full expression
        // holding the run() call is over.
        auto future = asio::co_spawn(m_runtime.executor(), optional_result(std::move(call)),
                                     asio::use_future);
        // The 1 ms wait is also the polling pause. An operation that refuses early queues nothing,
        // and the loop then ends through the future alone.
        while (future.wait_for(1ms) != std::future_status::ready) {
            // Without a receiver there is nothing to answer, but the future must still be waited
            // for.
            if (!requests) {
                continue;  // the session has ended
            }
            // This must not block: whether a request comes at all depends on the operation under
            // test.
            if (auto request = requests->try_receive()) {
                if (request->reply) {
                    (void)request->reply->send(reply);
                    // The reply is spent once sent, so it is dropped before the request is stored
                    // for the checks.
                    request->reply.reset();
                }
                // Stored after the answer went out, yet before the future is looked at again, so
                // `seen` is complete when run() returns.
                seen.push_back(std::move(*request));
            }
        }
        // get() rethrows what the operation threw; otherwise the optional holds its result.
        return *future.get();
    }

    // Declared first and so destroyed last: the handle and the receiver are gone before the
    // runtime is.
    Runtime m_runtime{RuntimeOptions{.worker_threads = 1, .blocking_threads = 1}};
    std::optional<SessionHandle> handle;
    std::optional<Receiver<SessionRequest>> requests;
    // Grows over all run() calls of a test, so a later size check also counts the earlier
    // requests.
    std::vector<SessionRequest> seen;
};

// Needs at least the 12 bytes of the head, as the unsigned subtraction would wrap below that. For
// 510 it adds 498 times 'x'.
std::string privmsg_of_length(std::size_t bytes) {
    const std::string head = "PRIVMSG #c :";
    return head + std::string(bytes - head.size(), 'x');
}

// The limit leaves out the CR LF; with those two bytes a line of 510 fills the 512 bytes of a
// classic IRC message.
TEST_F(Requests, ALineOf510BytesIsQueuedAnd511IsRefusedUntouched) {
    auto sent = run(send_line(*handle, privmsg_of_length(510), std::nullopt, std::nullopt, false));
    ASSERT_TRUE(sent);
    EXPECT_EQ(*sent, (SentLine{"vorn", false}));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].line.view(), privmsg_of_length(510));

    auto refused =
        run(send_line(*handle, privmsg_of_length(511), std::nullopt, std::nullopt, false));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kMessageTooLong);
    // Still one request, the accepted one: the longer line was stopped before the channel.
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(Requests, SendLineCarriesItsPartsAndTheAnswer) {
    auto sent =
        run(send_line(*handle, "NOTICE #c :hi", std::string("#c"), LocalEcho{"#c", "hi"}, true),
            SentLine{"me", true});
    ASSERT_TRUE(sent);
    EXPECT_EQ(*sent, (SentLine{"me", true}));
    ASSERT_EQ(seen.size(), 1u);
    const SessionRequest& request = seen[0];
    EXPECT_EQ(request.joined_channel, "#c");
    ASSERT_TRUE(request.local_echo);
    EXPECT_EQ(request.local_echo->target, "#c");
    EXPECT_EQ(request.local_echo->text, "hi");
    EXPECT_TRUE(request.echo_wanted);
    // Parts that belong to other kinds of request must stay unset, or the session would be handed
    // conditions the caller never asked for.
    EXPECT_FALSE(request.own_mode || request.first_line || request.typing_update ||
                 request.capability || request.multiline_size);

    // Here the refusal is the session's, and its text must reach the caller unchanged.
    auto refused = run(send_line(*handle, "PRIVMSG #c :x", std::string("#c"), std::nullopt, true),
                       fail(std::string(kJoinBeforeSending)));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kJoinBeforeSending);
}

// CR and LF end an IRC line, so a text holding one could carry a second command such as the QUIT
// below. Three ways of sending are tried with each text.
TEST_F(Requests, NoLineWithACarriageReturnLineFeedOrNulIsQueued) {
    // The last text gives its length, 15, because a plain literal would be cut at the NUL and lose
    // the very byte being tested.
    for (const std::string& line :
         std::vector<std::string>{"PRIVMSG #c :a\r\nQUIT", "PRIVMSG #c :a\nQUIT",
                                  "PRIVMSG #c :a\rb", std::string("PRIVMSG #c :a\0b", 15)}) {
        auto by_line = run(send_line(*handle, line, std::nullopt, std::nullopt, false));
        ASSERT_FALSE(by_line);
        EXPECT_EQ(by_line.error(), kEnterOneLine);
        auto by_capability = run(request_connection(*handle, line, "setname", "no"));
        ASSERT_FALSE(by_capability);
        EXPECT_EQ(by_capability.error(), kEnterOneLine);
        auto raw = run(send_raw_line(*handle, line));
        ASSERT_FALSE(raw);
        EXPECT_EQ(raw.error(), kEnterOneLine);
    }
    EXPECT_TRUE(seen.empty());
}

TEST_F(Requests, CapabilityRequestsHaveNoLengthLimit) {
    // 9 bytes of head and 591 of text make 600, well over the 510 that send_line accepts.
    const std::string long_line = "SETNAME :" + std::string(591, 'r');
    ASSERT_TRUE(run(request_connection(*handle, long_line, kSetnameCapability, kSetnameRefusal)));
    ASSERT_TRUE(run(send_bouncer_line(*handle, "BOUNCER LISTNETWORKS")));
    // Unlike the length and line checks, this refusal comes as the session's answer, so the
    // request is queued and counts as the third in `seen`.
    auto refused =
        run(send_bouncer_line(*handle, "BOUNCER LISTNETWORKS"), fail(std::string(kBouncerRefusal)));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kBouncerRefusal);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].line.view(), long_line);
    ASSERT_TRUE(seen[0].capability);
    EXPECT_EQ(seen[0].capability->name, "setname");
    EXPECT_EQ(seen[0].capability->refusal, kSetnameRefusal);
    ASSERT_TRUE(seen[1].capability);
    EXPECT_EQ(seen[1].capability->name, "soju.im/bouncer-networks");
    EXPECT_EQ(seen[1].capability->refusal, "This server does not manage networks.");
    EXPECT_FALSE(seen[1].echo_wanted);
}

TEST_F(Requests, RawLinesMustBeOneLineNotStartingWithWhiteSpace) {
    // The no-break space shows that the check for leading white space goes beyond ASCII.
    for (const std::string line : {"", "   ", " WHOIS a", "\tWHOIS a", "\u00a0WHOIS a"}) {
        auto refused = run(send_raw_line(*handle, line));
        ASSERT_FALSE(refused) << line;
        EXPECT_EQ(refused.error(), kEnterOneLine) << line;
    }
    EXPECT_TRUE(seen.empty());
    // Spaces inside the line are fine; just the start is restricted.
    EXPECT_TRUE(run(send_raw_line(*handle, "WHOIS someone someone")));
    // Raw lines do have the 510 byte limit, in contrast to the capability requests.
    auto too_long = run(send_raw_line(*handle, privmsg_of_length(511)));
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error(), kMessageTooLong);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].line.view(), "WHOIS someone someone");
    // A raw line brings no echo and no membership condition, whatever command it holds.
    EXPECT_FALSE(seen[0].echo_wanted || seen[0].local_echo || seen[0].joined_channel);
}

TEST_F(Requests, JoinChecksTheChannelAndTheKey) {
    struct Case {
        std::string channel;
        std::string key;
        std::optional<std::string> line;  // none: refused
        std::string_view refusal = {};
    };
    // Each refused text would change the meaning of the JOIN: a comma separates list entries, a
    // space starts another parameter, and a leading colon marks the last one. An empty key must
    // leave no trailing space.
    const std::vector<Case> cases = {
        {"#vorn", "", "JOIN #vorn"},
        {"&local", "", "JOIN &local"},
        {"#vorn", "s3cret", "JOIN #vorn s3cret"},
        {"vorn", "", std::nullopt, kEnterChannelName},
        {"#a,#b", "", std::nullopt, kEnterChannelName},
        {"#a b", "", std::nullopt, kEnterChannelName},
        {"#vorn", ":key", std::nullopt, kEnterChannelKey},
        {"#vorn", "a,b", std::nullopt, kEnterChannelKey},
        {"#vorn", "a b", std::nullopt, kEnterChannelKey},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that the sizes checked below belong to this case alone.
        seen.clear();
        auto joined = run(send_join(*handle, c.channel, c.key));
        if (c.line) {
            ASSERT_TRUE(joined) << c.channel << " " << c.key;
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].line.view(), *c.line);
        } else {
            ASSERT_FALSE(joined) << c.channel << " " << c.key;
            EXPECT_EQ(joined.error(), c.refusal);
            EXPECT_TRUE(seen.empty());
        }
    }
}

// The first call is started by hand, since run() would answer the request that has to stay
// unanswered here.
TEST_F(Requests, AGoneSessionAnswersDisconnected) {
    // The session took the request and ended without answering.
    auto future = asio::co_spawn(
        m_runtime.executor(),
        optional_result(send_line(*handle, "PRIVMSG #c :x", std::nullopt, std::nullopt, false)),
        asio::use_future);
    for (;;) {
        // Polled until the worker thread has queued the request.
        auto request = requests->try_receive();
        if (request) {
            break;  // dropped here with its reply
        }
        std::this_thread::sleep_for(1ms);
    }
    // Destroying the reply unanswered is what wakes the waiting operation; without that, get()
    // would block forever.
    auto dropped = *future.get();
    ASSERT_FALSE(dropped);
    EXPECT_EQ(dropped.error(), kServerDisconnected);

    // The session has ended: its request channel is closed.
    requests.reset();
    // With the receiver gone, run() answers nothing and the operation has to fail by itself.
    auto closed = run(send_join(*handle, "#c", ""));
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error(), kServerDisconnected);
    // Typing normally hides what the session decided, but a lost session is still reported.
    auto typing = run(send_typing(*handle, "#c", Typing::Active));
    ASSERT_FALSE(typing);
    EXPECT_EQ(typing.error(), kServerDisconnected);
}

TEST_F(Requests, TypingNotificationsNameOneTarget) {
    // A space, a leading colon or a comma would not leave a single target, and neither does the
    // empty string.
    for (const std::string target : {"a b", ":a", "a,b", ""}) {
        auto refused = run(send_typing(*handle, target, Typing::Active));
        ASSERT_FALSE(refused) << target;
        EXPECT_EQ(refused.error(), kEnterOneTarget);
    }
    EXPECT_TRUE(seen.empty());
    ASSERT_TRUE(run(send_typing(*handle, "#c", Typing::Paused)));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].line.view(), "@+typing=paused TAGMSG #c");
    ASSERT_TRUE(seen[0].typing_update);
    EXPECT_EQ(seen[0].typing_update->target, "#c");
    EXPECT_EQ(seen[0].typing_update->state, Typing::Paused);
}

TEST(MultilineBatch, IsBuiltLineByLineWithItsSize) {
    auto batch = build_multiline_batch("#c", {"a", "bb", "ccc"}, 7);
    ASSERT_TRUE(batch);
    // The last line has no CR LF, while the inner ones carry theirs.
    EXPECT_EQ(batch->text,
              "BATCH +ml7 draft/multiline #c\r\n"
              "@batch=ml7 PRIVMSG #c :a\r\n"
              "@batch=ml7 PRIVMSG #c :bb\r\n"
              "@batch=ml7 PRIVMSG #c :ccc\r\n"
              "BATCH -ml7");
    // The text has 1 + 2 + 3 bytes, and the two breaks between the lines count one each, giving 8.
    EXPECT_EQ(batch->size.bytes, 8u);
    EXPECT_EQ(batch->size.lines, 3u);
    // "PRIVMSG {target} :{line}" of 510 bytes fits; 511 does not.
    const std::string target(510 - 8 - 2 - 10, 't');
    // The target takes 490 bytes: 8 are for "PRIVMSG ", 2 for " :" and 10 for the text.
    EXPECT_TRUE(build_multiline_batch(target, {std::string(10, 'x')}, 1));
    // One line of 511 bytes refuses the whole batch, although the line before it fits.
    EXPECT_FALSE(build_multiline_batch(target, {"a", std::string(11, 'x')}, 1));
}

TEST_F(Requests, MultilineMessages) {
    // Refused are an empty list, an empty line after a good one, and any line holding CR, LF or
    // NUL.
    for (const auto& lines : std::vector<std::vector<std::string>>{
             {}, {"a", ""}, {"a\rb"}, {"a\nb"}, {std::string("a\0b", 3)}}) {
        auto refused = run(send_multiline_message(*handle, "#c", lines));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), kEnterTargetAndMessage);
    }
    for (const std::string target : {"a b", ":a", "a,b"}) {
        auto refused = run(send_multiline_message(*handle, target, {"a"}));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), kEnterTargetAndMessage);
    }
    // A line too long for a plain message: nothing is asked of the session.
    auto too_long =
        run(send_multiline_message(*handle, std::string(400, 't'), {std::string(500, 'x')}));
    // Success with an empty optional differs from a failure: nothing was sent as a batch, yet the
    // caller gets no error. The plain line would take 8 + 400 + 2 + 500 = 910 bytes.
    ASSERT_TRUE(too_long);
    EXPECT_FALSE(*too_long);
    EXPECT_TRUE(seen.empty());

    auto sent = run(send_multiline_message(*handle, "#c", {"a", "bb"}), SentLine{"vorn", true});
    ASSERT_TRUE(sent);
    EXPECT_EQ(*sent, (std::optional<SentLine>(SentLine{"vorn", true})));
    // The session's refusal of multiline becomes the same empty success, whereas a missing join
    // below stays an error.
    auto to_nick =
        run(send_multiline_message(*handle, "nick", {"a"}), fail(std::string(kMultilineRefused)));
    ASSERT_TRUE(to_nick);
    EXPECT_FALSE(*to_nick);
    auto not_joined =
        run(send_multiline_message(*handle, "#c", {"a"}), fail(std::string(kJoinBeforeSending)));
    ASSERT_FALSE(not_joined);
    EXPECT_EQ(not_joined.error(), kJoinBeforeSending);

    // Just the last three calls got as far as the channel.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].joined_channel, "#c");
    EXPECT_TRUE(seen[0].echo_wanted);
    ASSERT_TRUE(seen[0].multiline_size);
    // "a" and "bb" are 3 bytes, plus one for the break between them.
    EXPECT_EQ(seen[0].multiline_size->bytes, 4u);
    EXPECT_EQ(seen[0].multiline_size->lines, 2u);
    // A nickname cannot be joined, so no membership condition is set for it.
    EXPECT_FALSE(seen[1].joined_channel);
    // Each batch has a reference of its own.
    EXPECT_NE(seen[0].line.view().substr(0, seen[0].line.view().find(' ', 7)),
              seen[1].line.view().substr(0, seen[1].line.view().find(' ', 7)));
}

}  // namespace
}  // namespace vorn
