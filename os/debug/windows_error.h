#pragma once
// Windows error numbers, as the debugging services and the minidump writer report every failure,
// and the one table that turns a system call's errno into one of them.

#include <cstdint>

namespace vorelix::os::debug {

// Windows error numbers.
using WinError = std::uint32_t;
inline constexpr WinError kErrorSuccess = 0;
inline constexpr WinError kErrorFileNotFound = 2;
inline constexpr WinError kErrorPathNotFound = 3;
inline constexpr WinError kErrorTooManyOpenFiles = 4;
inline constexpr WinError kErrorAccessDenied = 5;
inline constexpr WinError kErrorInvalidHandle = 6;
inline constexpr WinError kErrorNotEnoughMemory = 8;
inline constexpr WinError kErrorWriteProtect = 19;
inline constexpr WinError kErrorWriteFault = 29;
inline constexpr WinError kErrorReadFault = 30;
inline constexpr WinError kErrorNotSupported = 50;
inline constexpr WinError kErrorFileExists = 80;
inline constexpr WinError kErrorInvalidParameter = 87;
inline constexpr WinError kErrorDiskFull = 112;
inline constexpr WinError kErrorSemTimeout = 121;
inline constexpr WinError kErrorInsufficientBuffer = 122;
inline constexpr WinError kErrorInvalidName = 123;
inline constexpr WinError kErrorDirNotEmpty = 145;
inline constexpr WinError kErrorFilenameExcedRange = 206;
inline constexpr WinError kErrorFileTooLarge = 223;
inline constexpr WinError kErrorPartialCopy = 299;
inline constexpr WinError kErrorCantResolveFilename = 1921;
inline constexpr WinError kErrorGenFailure = 31;

// The one errno table: every failure of a system call reaches callers through it. An errno it
// does not name gives ERROR_GEN_FAILURE (31).
WinError WindowsErrorFromErrno(int errno_value) noexcept;

}  // namespace vorelix::os::debug
