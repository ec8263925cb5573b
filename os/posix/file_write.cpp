#include "os/file_write.h"

#include "os/file_write_detail.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vorelix::os {
namespace {

// Owns one file descriptor; closing it is where a delayed write error can still show.
class Descriptor {
  public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const noexcept { return fd_; }
    bool Close() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

// "<what> <path>: <strerror's text>."
std::string Sentence(std::string_view what, const std::filesystem::path& path, int number) {
    std::string sentence(what);
    sentence += " ";
    sentence += path.string();
    sentence += ": ";
    sentence += std::strerror(number);
    sentence += ".";
    return sentence;
}

// errno's number, never 0: a failure is never mistaken for success.
int FailureNumber() noexcept {
    return errno != 0 ? errno : EIO;
}

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {  // no progress (0) is a failure too, not a reason to ask again forever
            if (count == 0) {
                errno = EIO;
            }
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(count));
    }
    return true;
}

// Creates or truncates `pending`, writes and flushes the bytes; 0, or errno's number (taken
// before the descriptor's close can change it).
int WriteAndFlush(const std::filesystem::path& pending, std::span<const std::uint8_t> bytes,
                  bool& created) noexcept {
    // Never through a link: a link planted at the pending name cannot redirect the write.
    Descriptor file(
        ::open(pending.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (file.get() < 0) {
        return FailureNumber();
    }
    created = true;
    if (!WriteAll(file.get(), bytes) || ::fsync(file.get()) != 0 || !file.Close()) {
        return FailureNumber();
    }
    return 0;
}

// Moves without replacing; false with errno EEXIST when `to` exists.
bool MoveMustBeNew(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // The file system lacks the flag: a hard link is refused where the name exists.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    ::unlink(from.c_str());
    return true;
}

// Flushes the folder holding `path`, so that a new or changed name in it is on the disk; 0, or
// errno's number.
int FlushFolderOf(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0 || ::fsync(dir.get()) != 0) {
        return FailureNumber();
    }
    return 0;
}

}  // namespace

namespace detail {

bool WritePendingFile(const std::filesystem::path& pending, std::span<const std::uint8_t> bytes,
                      std::string& error) {
    bool created = false;
    const int number = WriteAndFlush(pending, bytes, created);
    if (number == 0) {
        return true;
    }
    if (created) {
        ::unlink(pending.c_str());
    }
    error = Sentence("Cannot write the file", pending, number);
    return false;
}

bool MovePendingFile(const std::filesystem::path& pending, const std::filesystem::path& destination,
                     FileMove move, std::string& error) {
    const bool moved = move == FileMove::kReplace
                           ? ::rename(pending.c_str(), destination.c_str()) == 0
                           : MoveMustBeNew(pending, destination);
    if (!moved) {
        const int number = errno;
        ::unlink(pending.c_str());
        error = Sentence("Cannot move the pending file onto", destination, number);
        return false;
    }
    if (const int number = FlushFolderOf(destination); number != 0) {
        error = Sentence("Cannot flush to disk the folder of", destination, number);
        return false;
    }
    return true;
}

}  // namespace detail

}  // namespace vorelix::os
