#pragma once

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace quorvane {

// Owns one POSIX file descriptor and closes it on the way out.
class UniqueFd {
  public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }

    [[nodiscard]] int get() const { return fd_; }

    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
    }

    // Closes now and says whether that worked, where a failing close means lost data.
    [[nodiscard]] std::error_code close() {
        const int fd = std::exchange(fd_, -1);
        if (fd >= 0 && ::close(fd) != 0) {
            return {errno, std::generic_category()};
        }
        return {};
    }

  private:
    int fd_;
};

}  // namespace quorvane
