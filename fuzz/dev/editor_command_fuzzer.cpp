// Any bytes as a scene editor chat line, a scene name and a place name. No crash. The split keeps
// at most six words, each a non-empty view inside the line that starts with no byte up to the
// blank; only the rest after "save", "load" or "try" holds a blank, tab, carriage return or line
// feed. The same line in upper case splits into as many words. A scene reference that succeeds,
// for the whole line or any word, names a file of 1 to 64 bytes of a-z, 0-9, "_" and "-" that is
// no device name, with a display name of at most 64 bytes. The name suggested from a place name,
// the whole line or its first 17 bytes, is always such a file name and reads back as itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "dev/kit/editor_command.h"
#include "dev/kit/editor_pose.h"
#include "fuzz/commands/chat_word_checks.h"
#include "runtime/text_trim.h"

namespace {

namespace d = vorelix::dev;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool IsEditorFuzzTrimmed(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

bool HoldsEditorFuzzBreak(std::string_view word) {
    return word.find_first_of(" \t\r\n") != std::string_view::npos;
}

bool IsEditorFuzzRestWord(std::string_view word) {
    return vorelix::runtime::EqualsIgnoreCase(word, "save") ||
           vorelix::runtime::EqualsIgnoreCase(word, "load") ||
           vorelix::runtime::EqualsIgnoreCase(word, "try");
}

bool IsEditorFuzzDeviceName(std::string_view name) {
    if (name == "con" || name == "prn" || name == "aux" || name == "nul") {
        return true;
    }
    return name.size() == 4 && (name.substr(0, 3) == "com" || name.substr(0, 3) == "lpt") &&
           name[3] >= '1' && name[3] <= '9';
}

bool IsEditorFuzzFileName(std::string_view name) {
    if (name.empty() || name.size() > d::kMaxSceneFileName || IsEditorFuzzDeviceName(name)) {
        return false;
    }
    for (const char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) {
            return false;
        }
    }
    return true;
}

void CheckSceneReference(std::string_view text) {
    std::string file;
    std::string display;
    if (d::ParseSceneReference(text, file, display)) {
        Check(IsEditorFuzzFileName(file));
        Check(!display.empty() && display.size() <= d::kMaxSceneFileName);
    }
}

void CheckSuggestedName(std::optional<std::string_view> place) {
    const std::string name = d::SuggestedNameFromPlace(place);
    Check(IsEditorFuzzFileName(name));
    std::string file;
    std::string display;
    Check(d::ParseSceneReference(name, file, display) && file == name);
}

void CheckSplit(std::string_view line) {
    const d::EditorCommandTokens tokens = d::SplitEditorCommand(line);
    Check(tokens.count <= d::EditorCommandTokens::kMaxTokens);
    for (std::size_t i = 0; i < tokens.count; ++i) {
        const std::string_view token = tokens.At(i);
        Check(!token.empty() && vorelix::fuzz::LiesIn(token, line));
        Check(!IsEditorFuzzTrimmed(token.front()));
        const bool rest = i == 1 && IsEditorFuzzRestWord(tokens.At(0));
        Check(rest || !HoldsEditorFuzzBreak(token));
        if (rest) {
            Check(tokens.count == 2 && !IsEditorFuzzTrimmed(token.back()));
        }
    }
    Check(tokens.At(tokens.count).empty());

    // The words a handler looks at: no crash, and the same answers in any letter case.
    const std::optional<std::uint8_t> kind = d::FindEditorActionKind(tokens.At(0));
    if (kind) {
        Check(vorelix::runtime::EqualsIgnoreCase(d::EditorActionWord(*kind), tokens.At(0)));
    }
    const bool active = d::IsEditorChatWord(tokens.At(0), true, false);
    static_cast<void>(d::ParsePathCommandOptions(tokens));
    static_cast<void>(d::ParsePrefireBotCount(tokens.At(2)));
    static_cast<void>(d::ParsePrefireSpawnRatio(tokens.At(2)));

    const std::string upper = vorelix::fuzz::AsciiUpper(line);
    const d::EditorCommandTokens upperTokens = d::SplitEditorCommand(upper);
    Check(upperTokens.count == tokens.count);
    Check(d::FindEditorActionKind(upperTokens.At(0)) == kind);
    Check(d::IsEditorChatWord(upperTokens.At(0), true, false) == active);

    for (std::size_t i = 0; i < tokens.count; ++i) {
        CheckSceneReference(tokens.At(i));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    CheckSplit(line);
    CheckSceneReference(line);
    CheckSuggestedName(line);
    CheckSuggestedName(line.substr(0, d::kPlaceNameFieldSize - 1));
    CheckSuggestedName(std::nullopt);
    return 0;
}
