// Any bytes as a message text: every scanner operation must answer within the text, and the
// scanner's string decoding must agree with the tree reader's.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/json_scanner.h"
#include "json/json_value.h"

using vorelix::json::JsonFieldState;
using vorelix::json::JsonScanner;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const std::string_view key : {"name", "payload", "id", "", "a"}) {
        std::size_t position = 0;
        if (JsonScanner::FindMember(text, key, position) != (position < text.size())) {
            std::abort();
        }
        std::string raw;
        if (position < text.size() && JsonScanner::ReadRawValue(text, position, raw) &&
            text.find(raw) == std::string_view::npos) {
            std::abort();
        }
        std::string out;
        const JsonFieldState string_state = JsonScanner::GetOptionalString(text, key, out);
        if (string_state != JsonFieldState::Valid && !out.empty()) {
            std::abort();
        }
        std::int64_t integer = 0;
        if (JsonScanner::GetOptionalInteger(text, key, integer) != JsonFieldState::Valid &&
            integer != 0) {
            std::abort();
        }
        bool flag = false;
        if (JsonScanner::GetOptionalBool(text, key, flag) != JsonFieldState::Valid && flag) {
            std::abort();
        }
    }
    // A text that starts with a quote is one string literal for both readers when the tree
    // reader takes the whole text.
    if (!text.empty() && text.front() == '"') {
        vorelix::json::JsonValue tree;
        std::string error;
        std::size_t position = 0;
        std::string scanned;
        const bool scanner_ok = JsonScanner::ReadString(text, position, scanned);
        if (vorelix::json::JsonValue::Parse(text, tree, error) &&
            (!scanner_ok || scanned != tree.text ||
             !vorelix::json::IsBlankText(text.substr(std::min(position, text.size()))))) {
            std::abort();
        }
    }
    return 0;
}
