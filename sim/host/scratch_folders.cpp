#include "sim/host/scratch_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace vorelix::sim::host {
namespace {

// Deeper than any tree the simulator makes; a deeper one is left rather than recursed into
// without end.
constexpr int kMaxDepth = 32;

bool ParseDecimal(std::string_view text, long long* value) {
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return false;
    }
    const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return result == std::errc() && end == text.data() + text.size();
}

// Closes the directory stream (and its descriptor) on every path out.
struct DirectoryCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using Directory = std::unique_ptr<DIR, DirectoryCloser>;

Directory OpenDirectoryAt(int parent, const char* name, int follow = O_NOFOLLOW) {
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | follow | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    Directory dir(::fdopendir(fd));
    if (dir == nullptr) {
        ::close(fd);
    }
    return dir;
}

std::vector<std::string> EntryNames(DIR* dir) {
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    return names;
}

// Removes `name` in `parent`: a directory with everything in it, anything else (a symbolic link
// included) as itself. O_NOFOLLOW makes a link fail to open as a directory, so it is unlinked.
bool RemoveTreeAt(int parent, const char* name, int depth) {
    Directory dir = OpenDirectoryAt(parent, name);
    if (dir == nullptr) {
        if (errno == ENOTDIR || errno == ELOOP) {
            return ::unlinkat(parent, name, 0) == 0 || errno == ENOENT;
        }
        return errno == ENOENT;
    }
    if (depth >= kMaxDepth) {
        return false;
    }
    bool ok = true;
    for (const std::string& entry : EntryNames(dir.get())) {
        ok = RemoveTreeAt(::dirfd(dir.get()), entry.c_str(), depth + 1) && ok;
    }
    dir.reset();
    return ok && (::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT);
}

}  // namespace

pid_t ScratchFolderOwner(std::string_view name) noexcept {
    for (const std::string_view prefix : {kInstallFolderPrefix, kEngineFolderPrefix}) {
        if (!name.starts_with(prefix)) {
            continue;
        }
        const std::string_view rest = name.substr(prefix.size());
        const std::size_t dash = rest.find('-');
        long long pid = 0;
        long long number = 0;
        if (dash != std::string_view::npos && ParseDecimal(rest.substr(0, dash), &pid) &&
            ParseDecimal(rest.substr(dash + 1), &number) && pid > 0 && pid <= INT_MAX) {
            return static_cast<pid_t>(pid);
        }
    }
    return 0;
}

bool ProcessIsGone(pid_t pid) noexcept {
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

std::size_t RemoveScratchFolders(const std::filesystem::path& parent,
                                 const std::function<bool(pid_t owner)>& remove_owner) {
    // The temporary directory itself may be a link (the user's choice); nothing below it is
    // followed.
    Directory dir = OpenDirectoryAt(AT_FDCWD, parent.c_str(), 0);
    if (dir == nullptr) {
        return 0;
    }
    const int fd = ::dirfd(dir.get());
    std::size_t removed = 0;
    for (const std::string& name : EntryNames(dir.get())) {
        const pid_t owner = ScratchFolderOwner(name);
        struct stat info {};
        if (owner == 0 || ::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || !remove_owner(owner)) {
            continue;
        }
        removed += RemoveTreeAt(fd, name.c_str(), 0) ? 1 : 0;
    }
    return removed;
}

}  // namespace vorelix::sim::host
