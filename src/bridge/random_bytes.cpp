/*
 * Fills a buffer from getrandom, asking again for the rest until it is full or a call fails.
 */
#include "bridge/random_bytes.h"

#include <sys/random.h>

#include <cerrno>

namespace vorelix::bridge {

bool ReadRandomBytes(void* out, std::size_t size) noexcept {
    auto* bytes = static_cast<unsigned char*>(out);
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = getrandom(bytes + filled, size - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // A call may deliver fewer bytes than asked, so the next starts after them.
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace vorelix::bridge
