// Any bytes as a player's chat line: the trimmed text and the chat-command tokens stay inside
// the line, the tokens are those of a plain split of the line, the training menu's word
// matches exactly when the long way round finds "menu" after blanks and at most one prefix,
// the position command exactly when ".gp" or ".getpos" is all between the control bytes; the
// billboard authoring lines read as one action, a nudge's axis and size within their bounds, and
// letter case and surrounding blanks change nothing.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "commands/chat_command_tokens.h"
#include "commands/chat_message.h"
#include "plugin/branding/logo_debug_command.h"
#include "plugin/menu/training_menu_command.h"
#include "plugin/players/position_chat_text.h"

namespace {

constexpr std::string_view kBlanks = " \t\n\v\f\r";

bool Inside(std::string_view part, std::string_view whole) {
    return part.empty() || (part.data() >= whole.data() &&
                            part.data() + part.size() <= whole.data() + whole.size());
}

// The same split, written the long way: words between blanks, after one prefix of the first word.
std::vector<std::string_view> ReferenceTokens(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t position = 0;
    while (true) {
        const std::size_t start = line.find_first_not_of(kBlanks, position);
        if (start == std::string_view::npos) {
            break;
        }
        const std::size_t end = std::min(line.find_first_of(kBlanks, start), line.size());
        words.push_back(line.substr(start, end - start));
        position = end;
    }
    if (!words.empty() &&
        std::string_view("!./").find(words.front().front()) != std::string_view::npos) {
        words.front().remove_prefix(1);
        if (words.front().empty()) {
            words.erase(words.begin());
        }
    }
    if (words.size() > vorelix::commands::kMaxChatCommandTokens) {
        words.resize(vorelix::commands::kMaxChatCommandTokens);
    }
    return words;
}

// The menu word, written the long way: blanks, one optional prefix, then the four letters in
// any case followed by a blank or the end.
bool ReferenceMenuWord(std::string_view text) {
    std::size_t at = text.find_first_not_of(' ');
    if (at == std::string_view::npos) {
        return false;
    }
    if (text[at] == '!' || text[at] == '.' || text[at] == '/') {
        ++at;
    }
    std::string word;
    for (; at < text.size() && text[at] != ' '; ++at) {
        const char c = text[at];
        word += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return word == "menu";
}

// The position command, written the long way: the bytes from the first to the last one above
// 32, lowered, are one of the two words.
bool ReferenceGetPos(std::string_view text) {
    std::string word;
    std::size_t kept = 0;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) > 32 || !word.empty()) {
            word += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            if (static_cast<unsigned char>(c) > 32) {
                kept = word.size();
            }
        }
    }
    word.resize(kept);
    return word == ".gp" || word == ".getpos";
}

bool SameCommand(const vorelix::plugin::branding::LogoDebugCommand& a,
                 const vorelix::plugin::branding::LogoDebugCommand& b) {
    return a.action == b.action && a.axis == b.axis && a.delta == b.delta;
}

void CheckLogoLine(std::string_view line) {
    using vorelix::plugin::branding::LogoDebugAction;
    using vorelix::plugin::branding::ParseLogoDebugLine;
    const vorelix::plugin::branding::LogoDebugCommand command = ParseLogoDebugLine(line);
    switch (command.action) {
        case LogoDebugAction::kNone:
        case LogoDebugAction::kOutput:
        case LogoDebugAction::kMark:
        case LogoDebugAction::kClear:
            if (command.axis != 0 || command.delta != 0.0f) {
                std::abort();
            }
            break;
        case LogoDebugAction::kNudge:
            if (std::string_view("xyza").find(command.axis) == std::string_view::npos ||
                !std::isfinite(command.delta) || command.delta == 0.0f ||
                std::fabs(command.delta) > vorelix::plugin::branding::kMaxLogoNudge) {
                std::abort();
            }
            break;
        default:
            std::abort();
    }
    std::string upper(line);
    for (char& c : upper) {
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    if (!SameCommand(ParseLogoDebugLine(upper), command) ||
        !SameCommand(ParseLogoDebugLine(" \t" + std::string(line) + "\r\n "), command)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);

    const std::string_view text = vorelix::commands::TrimChatLine(line);
    const std::size_t first = line.find_first_not_of(kBlanks);
    const std::string_view trimmed =
        first == std::string_view::npos
            ? std::string_view()
            : line.substr(first, line.find_last_not_of(kBlanks) - first + 1);
    const bool quoted = trimmed.size() >= 2 && trimmed.front() == '"' && trimmed.back() == '"';
    if (!Inside(text, line) || text != (quoted ? trimmed.substr(1, trimmed.size() - 2) : trimmed)) {
        std::abort();
    }

    const vorelix::commands::ChatCommandTokens parsed =
        vorelix::commands::ParseChatCommandTokens(line);
    const std::vector<std::string_view> expected = ReferenceTokens(line);
    if (parsed.count != expected.size()) {
        std::abort();
    }
    for (std::size_t i = 0; i < parsed.count; ++i) {
        const std::string_view token = parsed.tokens[i];
        if (token.empty() || token != expected[i] || !Inside(token, line) ||
            (i > 0 && token.data() <= parsed.tokens[i - 1].data())) {
            std::abort();
        }
    }
    if (vorelix::plugin::menu::IsTrainingMenuCommand(line) != ReferenceMenuWord(line) ||
        vorelix::plugin::menu::IsTrainingMenuCommand(text) != ReferenceMenuWord(text)) {
        std::abort();
    }
    if (vorelix::plugin::IsGetPosCommand(line) != ReferenceGetPos(line) ||
        vorelix::plugin::IsGetPosCommand(text) != ReferenceGetPos(text)) {
        std::abort();
    }
    CheckLogoLine(line);
    return 0;
}
