#include <sys/random.h>

#include <cerrno>

#include "os/random_source.h"

namespace vorelix::os {

bool SystemRandomSource::Fill(std::span<std::uint8_t> bytes) noexcept {
    // getrandom may return fewer bytes than asked (past 256 bytes, or on a signal); ask again
    // for the rest.
    while (!bytes.empty()) {
        const ssize_t count = ::getrandom(bytes.data(), bytes.size(), 0);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(count));
    }
    return true;
}

}  // namespace vorelix::os
