#pragma once
// Test fixture: code mapped readable and executable from a file opened read-only, so the
// kernel refuses every attempt to make it writable, as with a protected game page.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vorelix::testing {

class ReadOnlyCode {
  public:
    explicit ReadOnlyCode(std::span<const std::uint8_t> bytes) {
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
        void* mapped = written
                           ? ::mmap(nullptr, kSize, PROT_READ | PROT_EXEC, MAP_SHARED, readOnly, 0)
                           : MAP_FAILED;
        ::close(readOnly);
        if (mapped != MAP_FAILED) {
            data_ = static_cast<std::uint8_t*>(mapped);
        }
    }
    ReadOnlyCode(const ReadOnlyCode&) = delete;
    ReadOnlyCode& operator=(const ReadOnlyCode&) = delete;
    ~ReadOnlyCode() {
        if (data_ != nullptr) {
            ::munmap(data_, kSize);
        }
    }

    std::uint8_t* Data() const { return data_; }

  private:
    static constexpr std::size_t kSize = 4096;
    std::uint8_t* data_ = nullptr;
};

}  // namespace vorelix::testing
