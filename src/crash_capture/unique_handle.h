/*
 * Passes a handle from owner to owner by nulling the source of each move, so that one UniqueHandle
 * at a time closes it; the platform is held by plain pointer and must outlive every UniqueHandle
 * that still has a handle to close.
 */
#pragma once
// One platform handle with one owner: closed through its platform when reset, replaced or
// destroyed, unless it is null or kInvalidHandle. Move-only.

#include <utility>

#include "crash_capture/crash_platform.h"

namespace vorelix::crash_capture {

class UniqueHandle {
  public:
    UniqueHandle() = default;
    UniqueHandle(CrashPlatform& platform, PlatformHandle handle) noexcept
        : platform_(&platform), handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept
        : platform_(other.platform_), handle_(std::exchange(other.handle_, kNullHandle)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            // Closes the old handle while platform_ still names the platform it came from. The
            // self test above keeps a self-move from closing the handle it should keep.
            Reset();
            platform_ = other.platform_;
            handle_ = std::exchange(other.handle_, kNullHandle);
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { Reset(); }

    PlatformHandle Get() const noexcept { return handle_; }

    void Reset() noexcept {
        if (handle_ != kNullHandle && handle_ != kInvalidHandle && platform_ != nullptr) {
            platform_->CloseHandle(handle_);
        }
        // Makes a second Reset, or the destructor after a Reset, do nothing.
        handle_ = kNullHandle;
    }

  private:
    CrashPlatform* platform_ = nullptr;
    PlatformHandle handle_ = kNullHandle;
};

}  // namespace vorelix::crash_capture
