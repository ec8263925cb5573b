#pragma once
// The one way every service writes its failure sentence into the caller's error text. A failed
// assignment (out of memory) leaves the text empty; neither form ever throws.

#include <string>
#include <string_view>

namespace vorelix::runtime {

inline void AssignErrorView(std::string& error, std::string_view text) noexcept {
    try {
        error.assign(text);
    } catch (...) {
        error.clear();
    }
}

// The fallback sentence, only when the step before left none.
inline void AssignErrorIfEmpty(std::string& error, std::string_view text) noexcept {
    if (error.empty()) {
        AssignErrorView(error, text);
    }
}

// Assigns the concatenation of `parts` (anything a std::string_view is made from).
template <class... Parts>
void AssignErrorJoined(std::string& error, const Parts&... parts) noexcept {
    try {
        error.clear();
        (error.append(std::string_view(parts)), ...);
    } catch (...) {
        error.clear();
    }
}

// Puts `context` before the error: "context: old error", or `context` alone when the error was
// empty. On allocation failure the error keeps its old text.
inline void PrependErrorContext(std::string_view context, std::string& error) noexcept {
    try {
        std::string joined;
        joined.reserve(context.size() + (error.empty() ? 0 : 2 + error.size()));
        joined.append(context);
        if (!error.empty()) {
            joined.append(": ").append(error);
        }
        error.swap(joined);
    } catch (...) {
    }
}

// `text` is NUL-terminated; null assigns the empty text.
inline void AssignError(std::string& error, const char* text) noexcept {
    AssignErrorView(error, text != nullptr ? std::string_view(text) : std::string_view());
}

}  // namespace vorelix::runtime
