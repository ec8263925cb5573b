#pragma once
// Test fixture: address space held for the process but given no memory, so nothing there can be
// read: mmap without access or backing on Linux, VirtualAlloc's reservation on Windows (a state
// of its own there, apart from committed pages without access). Each platform builds it its own
// way (posix/ or windows/).

#include <cstddef>

namespace vorelix::testing {

class ReservedPages {
  public:
    // `size` bytes rounded up to whole pages; Data() is null when the system refused.
    explicit ReservedPages(std::size_t size);
    ReservedPages(const ReservedPages&) = delete;
    ReservedPages& operator=(const ReservedPages&) = delete;
    ~ReservedPages();

    void* Data() const { return data_; }

  private:
    std::size_t size_;
    void* data_ = nullptr;
};

}  // namespace vorelix::testing
