#pragma once
// Results of the WebSocket client. Every failure carries the error number that WinHTTP reports
// for the same cause on Windows, so that callers record and show the same codes on both
// platforms; the English sentence written into the caller's error text says what happened.

#include <cstdint>
#include <string_view>

#include "os/export.h"

namespace vorelix::os {

// The Windows error numbers this client reports.
namespace winhttp_error {
inline constexpr std::uint32_t kInvalidHandle = 6;           // ERROR_INVALID_HANDLE
inline constexpr std::uint32_t kNotEnoughMemory = 8;         // ERROR_NOT_ENOUGH_MEMORY
inline constexpr std::uint32_t kNotSupported = 50;           // ERROR_NOT_SUPPORTED
inline constexpr std::uint32_t kInvalidParameter = 87;       // ERROR_INVALID_PARAMETER
inline constexpr std::uint32_t kInvalidOperation = 4317;     // ERROR_INVALID_OPERATION
inline constexpr std::uint32_t kTimeout = 12002;             // ERROR_WINHTTP_TIMEOUT
inline constexpr std::uint32_t kInternalError = 12004;       // ERROR_WINHTTP_INTERNAL_ERROR
inline constexpr std::uint32_t kNameNotResolved = 12007;     // ERROR_WINHTTP_NAME_NOT_RESOLVED
inline constexpr std::uint32_t kOperationCancelled = 12017;  // ERROR_WINHTTP_OPERATION_CANCELLED
inline constexpr std::uint32_t kIncorrectHandleState =
    12019;                                                // ERROR_WINHTTP_INCORRECT_HANDLE_STATE
inline constexpr std::uint32_t kCannotConnect = 12029;    // ERROR_WINHTTP_CANNOT_CONNECT
inline constexpr std::uint32_t kConnectionError = 12030;  // ERROR_WINHTTP_CONNECTION_ERROR
inline constexpr std::uint32_t kHeaderNotFound = 12150;   // ERROR_WINHTTP_HEADER_NOT_FOUND
inline constexpr std::uint32_t kInvalidServerResponse = 12152;  // ..._INVALID_SERVER_RESPONSE
inline constexpr std::uint32_t kSecureFailure = 12175;          // ERROR_WINHTTP_SECURE_FAILURE
}  // namespace winhttp_error

// WinHTTP's meaning of `code` as one English sentence; a generic sentence for codes this client
// never reports.
VORELIX_OS_API std::string_view WinHttpErrorText(std::uint32_t code) noexcept;

// The outcome of one client call: success, or failure with its Windows error number.
struct [[nodiscard]] WebSocketResult {
    bool ok = true;
    std::uint32_t windowsError = 0;

    static constexpr WebSocketResult Success() noexcept { return {}; }
    static constexpr WebSocketResult Failure(std::uint32_t code) noexcept { return {false, code}; }
    explicit operator bool() const noexcept { return ok; }
};

}  // namespace vorelix::os
