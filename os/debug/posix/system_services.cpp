// The stateless calls: the errno table, free disk space, the process id, a path's UTF-8 text.

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "os/debug/debug_api.h"

namespace vorelix::os::debug {

// Maps errno values to Windows error codes, and answers the disk space, process id and path text
// calls in the same terms. Several errno values can share one code, and a value outside the table
// becomes kErrorGenFailure. GetDiskFreeSpaceExW passes a statvfs failure through this table, while
// PathToUtf8 signals failure with an empty string.
WinError WindowsErrorFromErrno(int errno_value) noexcept {
    switch (errno_value) {
        case 0:
            return kErrorSuccess;
        case ENOENT:
            return kErrorFileNotFound;
        case ENOTDIR:
            return kErrorPathNotFound;
        case EMFILE:
        case ENFILE:
            return kErrorTooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EISDIR:
            return kErrorAccessDenied;
        case EROFS:
            return kErrorWriteProtect;
        case EBADF:
            return kErrorInvalidHandle;
        case ENOMEM:
            return kErrorNotEnoughMemory;
        case EIO:
            return kErrorWriteFault;
        case EFAULT:
            return kErrorPartialCopy;
        case ENOSYS:
        case EOPNOTSUPP:
            return kErrorNotSupported;
        case EEXIST:
            // A file created anew whose name is taken, as CreateFileW's CREATE_NEW reports it.
            return kErrorFileExists;
        case ESRCH:
        case EINVAL:
        case ECHILD:
            return kErrorInvalidParameter;
        case ENOSPC:
        case EDQUOT:
            return kErrorDiskFull;
        case ETIMEDOUT:
            return kErrorSemTimeout;
        case ERANGE:
            return kErrorInsufficientBuffer;
        case ENAMETOOLONG:
            return kErrorFilenameExcedRange;
        case ENOTEMPTY:
            return kErrorDirNotEmpty;
        case ELOOP:
            return kErrorCantResolveFilename;
        case EFBIG:
            return kErrorFileTooLarge;
        default:
            return kErrorGenFailure;
    }
}

WinError GetDiskFreeSpaceExW(const std::filesystem::path& directory,
                             std::uint64_t& freeBytesAvailable) {
    // Cleared first so that a failed call leaves 0 in the output.
    freeBytesAvailable = 0;
    struct statvfs volume {};
    if (::statvfs(directory.c_str(), &volume) != 0) {
        return WindowsErrorFromErrno(errno);
    }
    // f_bavail counts blocks open to unprivileged users, in units of f_frsize: 1000 blocks of 4096
    // bytes give 4096000. The cast comes before the product so that it is computed in 64 bits.
    freeBytesAvailable = static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
    return kErrorSuccess;
}

std::uint32_t GetCurrentProcessId() noexcept {
    return static_cast<std::uint32_t>(::getpid());
}

// Checks the path's native bytes and returns them unchanged if they are well-formed UTF-8; one bad
// sequence makes the whole result empty. An empty path gives an empty string too.
std::string PathToUtf8(const std::filesystem::path& path) {
    const std::string& text = path.native();
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        std::size_t length = 0;
        char32_t value = 0;
        if (lead < 0x80) {
            ++at;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            // 0xC0 and 0xC1 could only begin overlong forms, so they are refused here and the
            // range check below needs no two-byte case.
            length = 2;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            value = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            value = lead & 0x07;
        } else {
            return {};
        }
        // Keeps the loop below from indexing past the end when the text stops inside a sequence.
        if (text.size() - at < length) {
            return {};
        }
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0) != 0x80) {
                return {};
            }
            // Each continuation byte adds six bits: E2 82 AC starts at 0x2, becomes 0x82, then
            // 0x20AC.
            value = (value << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) ||
            (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
            return {};
        }
        at += length;
    }
    return text;
}

}  // namespace vorelix::os::debug
