#pragma once
// PosixDescriptor: owns one POSIX file descriptor (Linux builds only). Close() is where a delayed
// write error can still show, so writers close explicitly and check it; the destructor closes
// whatever is still open.

#include <unistd.h>

namespace vorelix::os {

class PosixDescriptor {
  public:
    explicit PosixDescriptor(int fd) noexcept : fd_(fd) {}
    ~PosixDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    PosixDescriptor(const PosixDescriptor&) = delete;
    PosixDescriptor& operator=(const PosixDescriptor&) = delete;

    int get() const noexcept { return fd_; }
    bool Close() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

}  // namespace vorelix::os
