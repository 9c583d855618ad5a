#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace quorvane {

// The bounded queue between one helper's line reader (the producer) and the client. The reader
// closes it when the output ends; the client abandons it when it forgets the helper, which
// releases a reader that waits for room.
class LineQueue {
  public:
    explicit LineQueue(std::size_t capacity);

    // Waits while the queue is full. False once the client has abandoned the queue.
    bool push(std::string line);

    // No more lines will come. Lines already queued can still be taken.
    void close();

    // Nobody will take lines any more.
    void abandon();

    enum class Status { line, closed, timedOut };
    struct Taken {
        Status status;
        std::string line;
    };

    // Waits at most `timeout` for a line; queued lines come before the closed state.
    [[nodiscard]] Taken pop(std::chrono::nanoseconds timeout);

    // A queued line without waiting; none when the queue is empty or closed and drained.
    [[nodiscard]] std::optional<std::string> tryPop();

    [[nodiscard]] bool closed() const;

  private:
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> lines_;
    bool closed_ = false;
    bool abandoned_ = false;
};

}  // namespace quorvane
