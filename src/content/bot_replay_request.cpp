#include "content/bot_replay_request.h"

#include "runtime/text_trim.h"

namespace vorelix::training {
namespace {

constexpr std::string_view kForbiddenBytes = "\"*/:<>?\\|";
constexpr std::string_view kGzipEnding = ".json.gz";
constexpr std::string_view kJsonEnding = ".json";

bool HasInvalidPathCharacters(std::string_view text) noexcept {
    if (text.size() >= 2 && text.find("..") != std::string_view::npos) {
        return true;
    }
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 ||
            kForbiddenBytes.find(c) != kForbiddenBytes.npos) {
            return true;
        }
    }
    return false;
}

bool EndsWithIgnoreCase(std::string_view text, std::string_view ending) noexcept {
    return text.size() >= ending.size() &&
           runtime::EqualsIgnoreCase(text.substr(text.size() - ending.size()), ending);
}

}  // namespace

bool ValidateReplayNameComponent(std::string_view text, std::string_view label,
                                 std::string_view component, std::string& trimmed,
                                 std::string& error) {
    const std::string_view cut = runtime::TrimWhitespace(text);
    if (cut.empty()) {
        error.assign(label).append(" replay ").append(component).append(" cannot be empty.");
        return false;
    }
    // The uncut text: the refusal shows what the caller gave.
    if (HasInvalidPathCharacters(cut)) {
        error.assign(label)
            .append(" replay ")
            .append(component)
            .append(" contains invalid path characters: ")
            .append(text);
        return false;
    }
    trimmed.assign(cut);
    return true;
}

std::string_view StripReplayFileExtension(std::string_view text) noexcept {
    if (EndsWithIgnoreCase(text, kGzipEnding)) {
        return text.substr(0, text.size() - kGzipEnding.size());
    }
    if (EndsWithIgnoreCase(text, kJsonEnding)) {
        return text.substr(0, text.size() - kJsonEnding.size());
    }
    return text;
}

void AppendLowercase(std::string& out, std::string_view text) {
    out.reserve(out.size() + text.size());
    for (const char c : text) {
        out.push_back(runtime::AsciiLower(c));
    }
}

}  // namespace vorelix::training
