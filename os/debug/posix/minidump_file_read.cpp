// ReadMinidump on this system's files: opened without following a link, read whole.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "os/debug/minidump_reader.h"

namespace vorelix::os::debug {

// Reads a dump into memory and hands the bytes to ParseMinidump, whose result it returns. Failures
// in the read phase collect in a local string, so the descriptor is closed on one path before
// error is set or parsing starts. Only a regular file gets past fstat, because its st_size fixes
// how many bytes the loop must collect.
bool ReadMinidump(const std::filesystem::path& path, MinidumpFile& out, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = path.string() + " could not be opened: " + std::strerror(errno) + ".";
        return false;
    }
    std::vector<std::uint8_t> bytes;
    struct stat status {};
    std::string failure;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        failure = path.string() + " is not a regular file.";
    } else {
        bytes.resize(static_cast<std::size_t>(status.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            // A return of 0 means the file ended before the size fstat gave, so errno is left out
            // of the message.
            if (got <= 0) {
                failure = path.string() + " could not be read" +
                          (got < 0 ? std::string(": ") + std::strerror(errno) : std::string()) +
                          ".";
                break;
            }
            done += static_cast<std::size_t>(got);
        }
    }
    ::close(fd);
    if (!failure.empty()) {
        error = std::move(failure);
        return false;
    }
    return ParseMinidump(bytes, out, error);
}

}  // namespace vorelix::os::debug
