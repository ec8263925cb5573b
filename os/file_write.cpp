#include "os/file_write.h"

#include "os/file_write_detail.h"

namespace vorelix::os {

std::filesystem::path PendingPathFor(const std::filesystem::path& destination) {
    std::filesystem::path pending = destination;
    pending += ".pending";
    return pending;
}

FileWriteResult WriteFileThrough(const std::filesystem::path& destination,
                                 std::span<const std::uint8_t> bytes, FileMove move,
                                 std::string& error) {
    error.clear();
    FileWriteResult failure = FileWriteResult::kWriteFailed;
    try {
        if (destination.empty() || !destination.has_filename()) {
            error = "Cannot write a file without a name.";
            return failure;
        }
        const std::filesystem::path pending = PendingPathFor(destination);
        if (!detail::WritePendingFile(pending, bytes, error)) {
            return failure;
        }
        failure = FileWriteResult::kMoveFailed;
        if (!detail::MovePendingFile(pending, destination, move, error)) {
            return failure;
        }
        return FileWriteResult::kWritten;
    } catch (...) {
        // Only a path or a sentence failed to be built (memory); each step cleaned up first.
        error.clear();
        return failure;
    }
}

}  // namespace vorelix::os
