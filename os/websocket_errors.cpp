#include "os/websocket_errors.h"

#include <array>
#include <utility>

namespace vorelix::os {
namespace {

struct ErrorRow {
    std::uint32_t code;
    std::string_view text;
};

// Worded after WinHTTP's own descriptions of these errors.
constexpr std::array<ErrorRow, 15> kErrorTable = {{
    {winhttp_error::kInvalidHandle, "The handle is invalid."},
    {winhttp_error::kNotEnoughMemory, "Not enough memory is available to complete the operation."},
    {winhttp_error::kNotSupported, "The request is not supported."},
    {winhttp_error::kInvalidParameter, "A parameter is invalid."},
    {winhttp_error::kInvalidOperation,
     "The operation is not allowed while another operation of its kind is pending or after the "
     "channel was closed."},
    {winhttp_error::kTimeout, "The operation timed out."},
    {winhttp_error::kInternalError, "An internal error has occurred."},
    {winhttp_error::kNameNotResolved, "The server name cannot be resolved."},
    {winhttp_error::kOperationCancelled,
     "The operation was canceled because the handle was closed."},
    {winhttp_error::kIncorrectHandleState,
     "The operation cannot be carried out because the handle is not in the correct state."},
    {winhttp_error::kCannotConnect, "The attempt to connect to the server failed."},
    {winhttp_error::kConnectionError,
     "The connection with the server has been reset or terminated."},
    {winhttp_error::kHeaderNotFound, "The requested header cannot be found."},
    {winhttp_error::kInvalidServerResponse, "The server response cannot be parsed."},
    {winhttp_error::kSecureFailure,
     "One or more errors were found in the server's certificate or the secure channel."},
}};

}  // namespace

std::string_view WinHttpErrorText(std::uint32_t code) noexcept {
    for (const auto& row : kErrorTable) {
        if (row.code == code) {
            return row.text;
        }
    }
    return "An unknown error has occurred.";
}

}  // namespace vorelix::os
