#pragma once
// Test fixture: a page of code the process can read and run but never make writable, as with
// a protected game page: the system refuses every attempt to give it write access. Each
// platform builds it its own way, in its own header (posix/ or windows/) included at the end.

#include <cstdint>
#include <span>

namespace vorelix::testing {

class ReadOnlyCode {
  public:
    // One page holding `bytes`, the rest int3; Data() is null when the system refused a step.
    explicit ReadOnlyCode(std::span<const std::uint8_t> bytes);
    ReadOnlyCode(const ReadOnlyCode&) = delete;
    ReadOnlyCode& operator=(const ReadOnlyCode&) = delete;
    ~ReadOnlyCode();

    std::uint8_t* Data() const { return data_; }

  private:
    static constexpr std::size_t kSize = 4096;
    std::uint8_t* data_ = nullptr;
};

}  // namespace vorelix::testing

#if defined(_WIN32)
#include "unit/hookkit/windows/read_only_code.h"
#else
#include "unit/hookkit/posix/read_only_code.h"
#endif
