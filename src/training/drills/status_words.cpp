/*
 * Builds the status line in place: text values pass through StatusTextWord first, while
 * AppendStatusWord writes its value exactly as given.
 */
#include "training/drills/status_words.h"

#include "runtime/console_safe_text.h"

namespace vorelix::training {

std::string StatusTextWord(std::string_view text) {
    if (text.empty()) {
        return "none";
    }
    std::string safe = runtime::ConsoleSafeText(text);
    // The search runs on the converted text because that is what gets printed; if it reads T side,
    // the word comes out as "T side".
    if (safe.find(' ') == std::string::npos) {
        return safe;
    }
    std::string quoted;
    quoted.reserve(safe.size() + 2);
    quoted.push_back('"');
    quoted.append(safe);
    quoted.push_back('"');
    return quoted;
}

void AppendStatusWord(std::string& line, std::string_view key, std::string_view value) {
    if (!line.empty()) {
        line.push_back(' ');
    }
    line.append(key);
    line.push_back('=');
    line.append(value);
}

void AppendStatusTextWord(std::string& line, std::string_view key, std::string_view text) {
    AppendStatusWord(line, key, StatusTextWord(text));
}

}  // namespace vorelix::training
