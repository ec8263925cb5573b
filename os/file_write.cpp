#include "os/file_write.h"

namespace vorelix::os {

std::filesystem::path PendingPathFor(const std::filesystem::path& destination) {
    std::filesystem::path pending = destination;
    pending += ".pending";
    return pending;
}

}  // namespace vorelix::os
