#pragma once
// The Linux form of ReadOnlyCode (unit/hookkit/read_only_code.h), which includes it.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vorelix::testing {

// Mapped shared from a file opened read-only, so the kernel refuses PROT_WRITE on it.
inline ReadOnlyCode::ReadOnlyCode(std::span<const std::uint8_t> bytes) {
    const int writable = ::memfd_create("vorelix-read-only-code", MFD_CLOEXEC);
    if (writable < 0) {
        return;
    }
    std::vector<std::uint8_t> page(kSize, 0xCC);
    std::copy(bytes.begin(), bytes.end(), page.begin());
    const bool written =
        ::write(writable, page.data(), page.size()) == static_cast<ssize_t>(page.size());
    const std::string path = "/proc/self/fd/" + std::to_string(writable);
    const int readOnly = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ::close(writable);
    if (readOnly < 0) {
        return;
    }
    void* mapped = written ? ::mmap(nullptr, kSize, PROT_READ | PROT_EXEC, MAP_SHARED, readOnly, 0)
                           : MAP_FAILED;
    ::close(readOnly);
    if (mapped != MAP_FAILED) {
        data_ = static_cast<std::uint8_t*>(mapped);
    }
}

inline ReadOnlyCode::~ReadOnlyCode() {
    if (data_ != nullptr) {
        ::munmap(data_, kSize);
    }
}

}  // namespace vorelix::testing
