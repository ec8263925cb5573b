/*
 * Reads single members straight out of JSON text without building a tree. The typed getters share
 * one path: LocateValue finds the value through FindMember and sorts out missing and null, then
 * ReadString or ReadRawValue extracts it and the getter checks its type. Nothing is kept between
 * calls, so each getter searches the text from its start. Each getter also resets its output
 * first, so any state but Valid leaves an empty string, 0 or false.
 */
#include "json/json_scanner.h"

#include <charconv>
#include <cstring>
#include <system_error>

#include "json/json_string_decoder.h"

namespace vorelix::json {
namespace {

// The range from tab to carriage return covers five characters: tab, line feed, vertical tab, form
// feed and carriage return.
constexpr bool IsSpace(char c) noexcept {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::size_t SkipSpace(std::string_view text, std::size_t position) noexcept {
    while (position < text.size() && IsSpace(text[position])) {
        ++position;
    }
    return position;
}

// Finds the member and tells a null value apart; Valid here only means "present, not null".
JsonFieldState LocateValue(std::string_view text, std::string_view key, std::size_t& position) {
    if (!JsonScanner::FindMember(text, key, position)) {
        return JsonFieldState::Missing;
    }
    // The subtraction cannot wrap, because FindMember succeeds only with a position inside the
    // text.
    if (text.size() - position >= 4 && std::memcmp(text.data() + position, "null", 4) == 0) {
        return JsonFieldState::Null;
    }
    return JsonFieldState::Valid;
}

}  // namespace

// Searches for the key with its quotes, compared as spelled in the text with no escapes decoded.
// The first occurrence decides: when no colon follows it, the answer is false and `position` stays
// kNoPosition.
bool JsonScanner::FindMember(std::string_view text, std::string_view key, std::size_t& position) {
    position = kNoPosition;
    std::string pattern;
    pattern.reserve(key.size() + 2);
    pattern.push_back('"');
    pattern.append(key);
    pattern.push_back('"');
    const std::size_t found = text.find(pattern);
    if (found == std::string_view::npos) {
        return false;
    }
    // In `{"a" : 5}` the pattern is found at 1 and is 3 long, so the cursor starts at 4, meets the
    // colon at 5 and ends on the digit at 7.
    std::size_t cursor = SkipSpace(text, found + pattern.size());
    if (cursor >= text.size() || text[cursor] != ':') {
        return false;
    }
    cursor = SkipSpace(text, cursor + 1);
    if (cursor >= text.size()) {
        return false;
    }
    position = cursor;
    return true;
}

// `position` must stand on the opening quote; otherwise the call returns false with `out` and
// `position` untouched.
bool JsonScanner::ReadString(std::string_view text, std::size_t& position, std::string& out) {
    if (position >= text.size() || text[position] != '"') {
        return false;
    }
    out.clear();
    return DecodeJsonString(text, position, out) == JsonStringError::None;
}

// Copies the value as written, quotes and escapes included, and sets `out` only on success.
// Strings go through the decoder, arrays and objects through bracket matching, and anything else
// is taken as a bare token whose spelling the caller must check.
bool JsonScanner::ReadRawValue(std::string_view text, std::size_t position, std::string& out) {
    const std::size_t start = SkipSpace(text, position);
    if (start >= text.size()) {
        return false;
    }
    const char first = text[start];
    if (first == '"') {
        // ReadString moves this copy past the closing quote, which gives the length of the slice;
        // the decoded text itself is dropped.
        std::size_t end = start;
        std::string decoded;
        if (!ReadString(text, end, decoded)) {
            return false;
        }
        out.assign(text.substr(start, end - start));
        return true;
    }
    if (first == '[' || first == '{') {
        // The expected closers live on the heap, so any depth of brackets is only a matter of
        // memory bounded by the text, never of stack.
        std::string expected;
        // Brackets inside strings must not count, so `{"a":"}"}` ends at its last brace and not at
        // the quoted one.
        bool in_string = false;
        for (std::size_t i = start; i < text.size(); ++i) {
            const char c = text[i];
            if (in_string) {
                if (c == '\\') {
                    // Skips the escaped character, so that an escaped quote does not end the
                    // string.
                    ++i;
                } else if (c == '"') {
                    in_string = false;
                }
                continue;
            }
            switch (c) {
                case '"':
                    in_string = true;
                    break;
                case '{':
                    expected.push_back('}');
                    break;
                case '[':
                    expected.push_back(']');
                    break;
                case '}':
                case ']':
                    // back() has an element here: the first character pushed a closer, and the
                    // function returns as soon as the last one is popped.
                    if (expected.back() != c) {
                        return false;
                    }
                    expected.pop_back();
                    if (expected.empty()) {
                        out.assign(text.substr(start, i + 1 - start));
                        return true;
                    }
                    break;
                default:
                    break;
            }
        }
        // The text ended with a bracket or string still open.
        return false;
    }
    std::size_t end = start;
    while (end < text.size() && text[end] != ',' && text[end] != '}' && !IsSpace(text[end])) {
        ++end;
    }
    // An empty token means the value's place holds a comma or closing brace, as in `{"a":}`.
    if (end == start) {
        return false;
    }
    out.assign(text.substr(start, end - start));
    return true;
}

bool JsonScanner::ReadStringMember(std::string_view text, std::string_view key, std::string& out) {
    return GetOptionalString(text, key, out) == JsonFieldState::Valid;
}

JsonFieldState JsonScanner::GetOptionalString(std::string_view text, std::string_view key,
                                              std::string& out) {
    out.clear();
    std::size_t position = kNoPosition;
    const JsonFieldState located = LocateValue(text, key, position);
    if (located != JsonFieldState::Valid) {
        return located;
    }
    if (!ReadString(text, position, out)) {
        // Decoding may have written part of the text before it failed.
        out.clear();
        return JsonFieldState::Invalid;
    }
    return JsonFieldState::Valid;
}

JsonFieldState JsonScanner::GetOptionalInteger(std::string_view text, std::string_view key,
                                               std::int64_t& out) {
    out = 0;
    std::size_t position = kNoPosition;
    const JsonFieldState located = LocateValue(text, key, position);
    if (located != JsonFieldState::Valid) {
        return located;
    }
    std::string raw;
    if (!ReadRawValue(text, position, raw)) {
        return JsonFieldState::Invalid;
    }
    // from_chars takes an optional "-" but never "+", and reports overflow; the whole token
    // must be consumed, which refuses fractions, exponents and quotes.
    std::int64_t value = 0;
    const char* end = raw.data() + raw.size();
    const auto [stop, status] = std::from_chars(raw.data(), end, value, 10);
    // For "12.5" from_chars stops at the dot, short of `end`, so the result is Invalid and `out`
    // stays 0 instead of becoming 12.
    if (status != std::errc() || stop != end) {
        return JsonFieldState::Invalid;
    }
    out = value;
    return JsonFieldState::Valid;
}

JsonFieldState JsonScanner::GetOptionalBool(std::string_view text, std::string_view key,
                                            bool& out) {
    out = false;
    std::size_t position = kNoPosition;
    const JsonFieldState located = LocateValue(text, key, position);
    if (located != JsonFieldState::Valid) {
        return located;
    }
    std::string raw;
    if (!ReadRawValue(text, position, raw)) {
        return JsonFieldState::Invalid;
    }
    // The raw token must match exactly; a quoted "true" keeps its quotes and is Invalid.
    if (raw == "true") {
        out = true;
        return JsonFieldState::Valid;
    }
    if (raw == "false") {
        // `out` is already false from the reset above.
        return JsonFieldState::Valid;
    }
    return JsonFieldState::Invalid;
}

}  // namespace vorelix::json
