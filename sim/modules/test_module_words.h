#pragma once
// The words of the test modules' console commands: whole numbers, plain tokens and the refusal
// every command gives for a line it cannot read.

#include <charconv>
#include <string>
#include <string_view>
#include <system_error>

namespace vorelix::sim::modules {

// The whole of `text` as a number of type T; false when it is empty, does not fit or has
// anything left over.
template <class T>
bool ParseNumber(std::string_view text, T& value) noexcept {
    const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && result == std::errc() && end == text.data() + text.size();
}

// A plain token of letters, digits, '_', '.' and '-' (not empty), as the commands take a reason
// or an owner, so that a failure line it lands in stays one line of fields.
bool IsPlainToken(std::string_view text) noexcept;

// `sentence` as the error; false.
inline bool Refuse(std::string& error, std::string_view sentence) {
    error.assign(sentence);
    return false;
}

}  // namespace vorelix::sim::modules
