#include "os/file_write.h"

#include "os/file_write_detail.h"

namespace vorelix::os {

std::filesystem::path PendingPathFor(const std::filesystem::path& destination,
                                     std::string_view suffix) {
    std::filesystem::path pending = destination;
    pending += suffix;
    return pending;
}

FileWriteResult WriteFileThrough(const std::filesystem::path& destination,
                                 std::span<const std::uint8_t> bytes, FileMove move,
                                 std::string_view pending_suffix, FileAccess access,
                                 FileWriteFailure& failure, std::string& error) {
    error.clear();
    failure = FileWriteFailure::kCreate;
    FileWriteResult result = FileWriteResult::kWriteFailed;
    try {
        if (destination.empty() || !destination.has_filename()) {
            error = "Cannot write a file without a name.";
            return result;
        }
        // A separator would put the pending file in another folder than the destination's.
        if (pending_suffix.empty() ||
            pending_suffix.find_first_of("/\\") != std::string_view::npos) {
            error = "The pending file's suffix must be a plain name ending.";
            return result;
        }
        const std::filesystem::path pending = PendingPathFor(destination, pending_suffix);
        bool created = false;
        const bool written = detail::WritePendingFile(pending, bytes, access, created, error);
        if (created) {
            failure = FileWriteFailure::kWrite;
        }
        if (!written) {
            return result;
        }
        failure = FileWriteFailure::kMove;
        result = FileWriteResult::kMoveFailed;
        if (!detail::MovePendingFile(pending, destination, move, error)) {
            return result;
        }
        failure = FileWriteFailure::kNone;
        return FileWriteResult::kWritten;
    } catch (...) {
        // Only a path or a sentence failed to be built (memory); each step cleaned up first.
        error.clear();
        return result;
    }
}

bool MovePendingFile(const std::filesystem::path& pending, const std::filesystem::path& destination,
                     FileMove move, std::string& error) {
    error.clear();
    try {
        return detail::MovePendingFile(pending, destination, move, error);
    } catch (...) {
        // Only the sentence failed to be built (memory); the move cleaned up first.
        error.clear();
        return false;
    }
}

bool InspectFolderPrivacy(const std::filesystem::path& folder, FolderPrivacy& privacy,
                          std::error_code& error) noexcept {
    error.clear();
    try {
        // "link/" and "link/." name the folder a link points at: the link is what is asked about.
        std::filesystem::path named = folder;
        while (named.has_relative_path() && (!named.has_filename() || named.filename() == ".")) {
            named = named.parent_path();
        }
        if (named.empty() && !folder.empty()) {
            named = ".";  // the working folder itself, never a link
        }
        return detail::InspectNamedFolder(named, privacy, error);
    } catch (...) {
        error = std::make_error_code(std::errc::not_enough_memory);
        return false;
    }
}

}  // namespace vorelix::os
