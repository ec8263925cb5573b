#include "os/thread.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace vorelix::os {

ThreadId CurrentThreadId() noexcept {
    thread_local const ThreadId id = static_cast<ThreadId>(::syscall(SYS_gettid));
    return id;
}

}  // namespace vorelix::os
