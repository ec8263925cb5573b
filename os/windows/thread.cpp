#include "os/thread.h"

#include <windows.h>

namespace vorelix::os {

ThreadId CurrentThreadId() noexcept {
    return static_cast<ThreadId>(::GetCurrentThreadId());
}

}  // namespace vorelix::os
