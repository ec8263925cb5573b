#pragma once
// What the shared write flow (file_write.cpp) asks of each backend inside os/; not exported.
// Each step cleans up after itself before it reports a failure, so that a failure leaves no
// pending file whatever happens next; only building the error sentence may throw.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#include "os/file_write.h"

namespace vorelix::os::detail {

// Removes a stale regular file at `pending`, creates it exclusively without following a link,
// writes `bytes` and flushes them to the disk. On failure false, a sentence in `error`, `created`
// saying whether the create succeeded, and no file at `pending` that this call created.
bool WritePendingFile(const std::filesystem::path& pending, std::span<const std::uint8_t> bytes,
                      FileAccess access, bool& created, std::string& error);

// Moves `pending` onto `destination` with write-through, as `move` says. On failure false, a
// sentence in `error`, and `pending` removed.
bool MovePendingFile(const std::filesystem::path& pending, const std::filesystem::path& destination,
                     FileMove move, std::string& error);

// The privacy of the folder whose name is the last element of `named` (no trailing separator or
// ".", which would make the system follow a link at that name), the element not followed.
bool InspectNamedFolder(const std::filesystem::path& named, FolderPrivacy& privacy,
                        std::error_code& error) noexcept;

}  // namespace vorelix::os::detail
