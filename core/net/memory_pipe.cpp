// The in-memory pipe (see memory_pipe.hpp): one ring buffer per direction
// behind a mutex, with the runtime's wakers for the coroutines that wait.
#include "core/net/memory_pipe.hpp"

#include <algorithm>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "core/base/fatal_error.hpp"
#include "core/runtime/select.hpp"

namespace vorn {

namespace asio = boost::asio;
using boost::system::error_code;

namespace detail {

// One direction of the pipe. The mutex guards the ring, both end flags and the wait lists.
// try_read and try_write never wait for the other side: they report that nothing could be done,
// and the caller then waits on Readable or Writable and tries again.
class PipeBuffer {
public:
    // The capacity must be positive, as ring positions are taken modulo the ring's size;
    // make_memory_pipe checks this.
    explicit PipeBuffer(std::size_t capacity) : m_ring(capacity) {}

    // Copies what is there into `out`; nothing when the caller must wait.
    std::optional<ReadOutcome> try_read(asio::mutable_buffer out) {
        std::lock_guard lock(m_mutex);
        // The reader's own close comes first, so a read that was waiting ends as aborted whatever
        // the writer has done.
        if (m_reader_closed) {
            return ReadOutcome{asio::error::operation_aborted, 0};
        }
        // Must come before the empty-ring test, or a read into an empty buffer would wait for
        // bytes it can't take.
        if (out.size() == 0) {
            return ReadOutcome{};
        }
        // The writer's end is looked at only once the ring is empty, so bytes stored before the
        // shutdown are still delivered.
        if (m_size == 0) {
            return m_writer_done ? std::optional(ReadOutcome{m_end_cause, 0}) : std::nullopt;
        }
        auto* target = static_cast<char*>(out.data());
        const std::size_t count = std::min(out.size(), m_size);
        // Takes at most two runs, as the stored bytes may wrap. With a ring of 8, head 6 and 5
        // bytes to copy, it takes 2 from the end and 3 from the start, leaving the head at 3.
        for (std::size_t copied = 0; copied < count;) {
            const std::size_t run = std::min(count - copied, m_ring.size() - m_head);
            std::copy_n(m_ring.data() + m_head, run, target + copied);
            m_head = (m_head + run) % m_ring.size();
            copied += run;
        }
        m_size -= count;
        m_write_waiters.wake_all();
        return ReadOutcome{{}, count};
    }

    // Stores as much of `in` as fits and advances it; an error when writing
    // is over.
    error_code try_write(asio::const_buffer& in) {
        std::lock_guard lock(m_mutex);
        if (m_writer_done) {
            return asio::error::operation_aborted;
        }
        if (m_reader_closed) {
            return m_close_cause;
        }
        const auto* source = static_cast<const char*>(in.data());
        // A full ring gives a count of 0: no error and `in` unmoved, which write_some reads as a
        // need to wait.
        const std::size_t count = std::min(in.size(), m_ring.size() - m_size);
        for (std::size_t copied = 0; copied < count;) {
            // Worked out anew for each run because m_size has grown. With a ring of 8, head 5 and
            // 1 byte stored, 4 new bytes go to 6 and 7, then the tail wraps to 0 for the other 2.
            const std::size_t tail = (m_head + m_size) % m_ring.size();
            const std::size_t run = std::min(count - copied, m_ring.size() - tail);
            std::copy_n(source + copied, run, m_ring.data() + tail);
            m_size += run;
            copied += run;
        }
        in += count;
        if (count > 0) {
            m_read_waiters.wake_all();
        }
        return {};
    }

    void close_reader(const error_code& cause) {
        std::lock_guard lock(m_mutex);
        if (!m_reader_closed) {
            m_close_cause = cause;
        }
        m_reader_closed = true;
        // Unread bytes are dropped. The room this frees is not written again, since try_write
        // gives the close cause first.
        m_size = 0;
        // Both lists are woken: a waiting read must see its own close, and a waiting writer must
        // learn that no room will come.
        m_read_waiters.wake_all();
        m_write_waiters.wake_all();
    }

    // Leaves m_size alone, unlike close_reader, so the reader can drain what is stored before it
    // gets `cause`.
    void shutdown_writer(const error_code& cause) {
        std::lock_guard lock(m_mutex);
        if (!m_writer_done) {
            m_end_cause = cause;
        }
        m_writer_done = true;
        m_read_waiters.wake_all();
        m_write_waiters.wake_all();
    }

    // Select sources: ready when the reader or the writer can make progress.
    struct Readable {
        using value_type = std::monostate;
        // Not owning, so the buffer must outlive the wait.
        PipeBuffer* buffer;
        // Takes no bytes. It only says that another try is worthwhile; try_read does the transfer
        // under its own lock.
        std::optional<value_type> try_take() { return buffer->ready(true); }
        void watch(Waker& waker) { buffer->watch(waker, true); }
        void unwatch(Waker& waker) { buffer->unwatch(waker, true); }
    };
    struct Writable {
        using value_type = std::monostate;
        PipeBuffer* buffer;
        std::optional<value_type> try_take() { return buffer->ready(false); }
        void watch(Waker& waker) { buffer->watch(waker, false); }
        void unwatch(Waker& waker) { buffer->unwatch(waker, false); }
    };

private:
    // The caller holds m_mutex. Either end flag makes both directions ready, so a waiting
    // operation wakes, tries again and picks up its error instead of waiting for good.
    bool ready_locked(bool reading) const {
        if (m_reader_closed || m_writer_done) {
            return true;
        }
        return reading ? m_size > 0 : m_size < m_ring.size();
    }
    std::optional<std::monostate> ready(bool reading) {
        std::lock_guard lock(m_mutex);
        return ready_locked(reading) ? std::optional<std::monostate>(std::in_place) : std::nullopt;
    }
    void watch(Waker& waker, bool reading) {
        std::lock_guard lock(m_mutex);
        (reading ? m_read_waiters : m_write_waiters).add(waker);
        // The state may have changed between the caller's failed try and this call. Checking after
        // the waker is added, under the same lock, means a byte stored in that gap still wakes the
        // reader.
        if (ready_locked(reading)) {
            waker.wake();
        }
    }
    void unwatch(Waker& waker, bool reading) {
        std::lock_guard lock(m_mutex);
        (reading ? m_read_waiters : m_write_waiters).remove(waker);
    }

    std::mutex m_mutex;
    std::vector<char> m_ring;
    // The index of the oldest stored byte; it stays below the ring's size.
    std::size_t m_head = 0;
    // Between 0 and the ring's size. An empty and a full ring both have their tail at the head, so
    // this count is what tells them apart.
    std::size_t m_size = 0;
    // Like m_writer_done, set once and never cleared.
    bool m_reader_closed = false;
    bool m_writer_done = false;
    // What writers get once the reader closed, and what the reader gets
    // after the last byte once the writer shut down: the first one given.
    error_code m_close_cause = asio::error::broken_pipe;
    error_code m_end_cause = asio::error::eof;
    WaitList m_read_waiters;
    WaitList m_write_waiters;
};

}  // namespace detail

namespace {

// A wait that was cancelled ends the operation as a socket's would.
bool is_cancellation(const boost::system::system_error& error) {
    return error.code() == asio::error::operation_aborted;
}

}  // namespace

PipeReadSide::PipeReadSide(std::shared_ptr<detail::PipeBuffer> buffer)
    : m_buffer(std::move(buffer)) {}
// Moving empties the source's pointer, so destroying the moved-from side closes nothing.
PipeReadSide::PipeReadSide(PipeReadSide&&) noexcept = default;
PipeReadSide& PipeReadSide::operator=(PipeReadSide&& other) noexcept {
    // Without this test a self-assignment would close the pipe it is meant to keep.
    if (this != &other) {
        // The old pipe is closed before its pointer is replaced; otherwise its writer could wait
        // for room that no reader will ever make.
        close();
        m_buffer = std::move(other.m_buffer);
    }
    return *this;
}
PipeReadSide::~PipeReadSide() {
    close();
}

void PipeReadSide::close(const error_code& cause) {
    if (m_buffer) {
        m_buffer->close_reader(cause);
    }
}

asio::awaitable<ReadOutcome> PipeReadSide::read_some(asio::mutable_buffer buffer) {
    if (!m_buffer) {
        co_return ReadOutcome{asio::error::bad_descriptor, 0};
    }
    // Being ready is only a hint, so the loop goes back to try_read, which alone decides whether
    // there are bytes, an end or more waiting.
    for (;;) {
        if (auto outcome = m_buffer->try_read(buffer)) {
            co_return *outcome;
        }
        try {
            co_await take_one(detail::PipeBuffer::Readable{m_buffer.get()});
        } catch (const boost::system::system_error& error) {
            if (!is_cancellation(error)) {
                throw;
            }
            co_return ReadOutcome{asio::error::operation_aborted, 0};
        }
    }
}

PipeWriteSide::PipeWriteSide(std::shared_ptr<detail::PipeBuffer> buffer)
    : m_buffer(std::move(buffer)) {}
PipeWriteSide::PipeWriteSide(PipeWriteSide&&) noexcept = default;
PipeWriteSide& PipeWriteSide::operator=(PipeWriteSide&& other) noexcept {
    if (this != &other) {
        shutdown();
        m_buffer = std::move(other.m_buffer);
    }
    return *this;
}
PipeWriteSide::~PipeWriteSide() {
    // Lets a reader at the other end finish the stored bytes and then see the end instead of
    // waiting for a writer that is gone.
    shutdown();
}

void PipeWriteSide::shutdown(const error_code& cause) {
    if (m_buffer) {
        m_buffer->shutdown_writer(cause);
    }
}

asio::awaitable<error_code> PipeWriteSide::write_all(asio::const_buffer buffer) {
    // `buffer` moves on by what each pass took: 10 bytes through a pipe of 4 need at least three
    // passes. An empty buffer still makes one pass, so a closed pipe is reported for it too.
    for (;;) {
        const WriteOutcome written = co_await write_some(buffer);
        buffer += written.size;
        if (written.error || buffer.size() == 0) {
            co_return written.error;
        }
    }
}

asio::awaitable<WriteOutcome> PipeWriteSide::write_some(asio::const_buffer buffer) {
    if (!m_buffer) {
        co_return WriteOutcome{asio::error::bad_descriptor, 0};
    }
    // try_write shortens `buffer`, so the difference from this size is the number of bytes taken.
    const std::size_t wanted = buffer.size();
    for (;;) {
        // Returns on an error, on any progress, or at once for an empty write, which could never
        // show progress and would otherwise keep looping.
        if (const error_code error = m_buffer->try_write(buffer);
            error || buffer.size() < wanted || wanted == 0) {
            co_return WriteOutcome{error, wanted - buffer.size()};
        }
        try {
            co_await take_one(detail::PipeBuffer::Writable{m_buffer.get()});
        } catch (const boost::system::system_error& error) {
            if (!is_cancellation(error)) {
                throw;
            }
            // The count is 0 because a wait is reached only when the ring took nothing.
            co_return WriteOutcome{asio::error::operation_aborted, 0};
        }
    }
}

MemoryPipeEnd::MemoryPipeEnd(asio::any_io_executor executor, PipeReadSide in, PipeWriteSide out)
    : m_executor(std::move(executor)), m_in(std::move(in)), m_out(std::move(out)) {}

asio::awaitable<ReadOutcome> MemoryPipeEnd::read_some(asio::mutable_buffer buffer) {
    return m_in.read_some(buffer);
}

asio::awaitable<error_code> MemoryPipeEnd::write_all(asio::const_buffer buffer) {
    return m_out.write_all(buffer);
}

asio::awaitable<WriteOutcome> MemoryPipeEnd::write_some(asio::const_buffer buffer) {
    return m_out.write_some(buffer);
}

// The two directions end differently: bytes not yet read here are dropped, while bytes already
// written stay for the other end to read.
void MemoryPipeEnd::close() {
    m_in.close();
    m_out.shutdown();
}

// Both halves leave with their buffers, so this end's later reads and writes give bad_descriptor,
// and closing or destroying it doesn't touch the halves.
std::pair<PipeReadSide, PipeWriteSide> MemoryPipeEnd::split() && {
    return {std::move(m_in), std::move(m_out)};
}

MemoryPipe make_memory_pipe(asio::any_io_executor executor, std::size_t capacity) {
    // A ring of size 0 could hold no byte and would make the position arithmetic divide by zero.
    if (capacity == 0) {
        throw FatalError("memory pipe capacity must be positive");
    }
    // Each end reads from one buffer and writes to the other. A buffer is shared by one read side
    // and one write side and is freed when both have let go.
    auto toward_far = std::make_shared<detail::PipeBuffer>(capacity);
    auto toward_near = std::make_shared<detail::PipeBuffer>(capacity);
    MemoryPipe pipe;
    pipe.near_end = std::make_unique<MemoryPipeEnd>(executor, PipeReadSide(toward_near),
                                                    PipeWriteSide(toward_far));
    pipe.far_end = std::make_unique<MemoryPipeEnd>(std::move(executor), PipeReadSide(toward_far),
                                                   PipeWriteSide(toward_near));
    return pipe;
}

}  // namespace vorn
