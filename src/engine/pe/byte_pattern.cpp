#include "engine/pe/byte_pattern.h"

namespace vorelix::engine {
namespace {

bool IsSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::optional<BytePattern> ParseTokens(std::string_view text) {
    BytePattern pattern;
    std::size_t i = 0;
    while (i < text.size()) {
        if (IsSeparator(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && !IsSeparator(text[end])) {
            ++end;
        }
        const std::string_view token = text.substr(i, end - i);
        i = end;
        if (token == "?" || token == "??") {
            pattern.bytes.push_back(PatternByte{0, true});
            continue;
        }
        if (token.size() != 2) {
            return std::nullopt;
        }
        const int high = HexValue(token[0]);
        const int low = HexValue(token[1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        pattern.bytes.push_back(PatternByte{static_cast<std::uint8_t>(high * 16 + low), false});
    }
    if (pattern.bytes.empty()) {
        return std::nullopt;
    }
    return pattern;
}

}  // namespace

std::optional<BytePattern> BytePattern::Parse(std::string_view text) {
    try {
        return ParseTokens(text);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace vorelix::engine
