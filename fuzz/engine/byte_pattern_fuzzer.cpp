// Any text as a byte pattern, any bytes as the code it is looked for in. The input up to its
// first NUL is the text, the rest (or all of it, without a NUL) the code. Parse must accept
// exactly the texts the header describes, with one entry per token; a pattern must come back
// unchanged through its canonical text and match the bytes it describes at their start; and the
// scan of the code must find what a plain byte-by-byte comparison finds, in the same order, up
// to its limit.

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/pe/byte_pattern.h"
#include "engine/pe/module_image.h"

namespace {

using vorelix::engine::BytePattern;
using vorelix::engine::ModuleImage;
using vorelix::engine::PatternByte;

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The header's grammar, read independently of the parser: tokens between runs of the four
// separators; each "?", "??" or two hexadecimal digits; at least one.
std::optional<std::vector<PatternByte>> Expected(std::string_view text) {
    std::vector<PatternByte> bytes;
    std::size_t i = 0;
    while (true) {
        i = text.find_first_not_of(" \t\r\n", i);
        if (i == std::string_view::npos) {
            break;
        }
        const std::size_t end = std::min(text.find_first_of(" \t\r\n", i), text.size());
        const std::string_view token = text.substr(i, end - i);
        i = end;
        if (token == "?" || token == "??") {
            bytes.push_back({0, true});
            continue;
        }
        unsigned value = 0;
        const auto [last, failure] =
            std::from_chars(token.data(), token.data() + token.size(), value, 16);
        if (token.size() != 2 || failure != std::errc() || last != token.data() + 2) {
            return std::nullopt;
        }
        bytes.push_back({static_cast<std::uint8_t>(value), false});
    }
    if (bytes.empty()) {
        return std::nullopt;
    }
    return bytes;
}

bool Same(const std::vector<PatternByte>& a, const std::vector<PatternByte>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].value != b[i].value || a[i].wildcard != b[i].wildcard) {
            return false;
        }
    }
    return true;
}

std::string Canonical(const BytePattern& pattern) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const PatternByte& entry : pattern.bytes) {
        if (!text.empty()) {
            text += ' ';
        }
        if (entry.wildcard) {
            text += "??";
        } else {
            text += kDigits[entry.value >> 4];
            text += kDigits[entry.value & 0x0F];
        }
    }
    return text;
}

// `code` as one executable section of an image, as a look-up describes it.
ModuleImage ImageOver(const std::vector<std::uint8_t>& code) {
    ModuleImage image;
    image.base = reinterpret_cast<std::uintptr_t>(code.data());
    image.size = code.size();
    image.sections.push_back({0, code.size(), vorelix::engine::kSectionExecute});
    return image;
}

std::vector<std::uint64_t> PlainScan(const std::vector<std::uint8_t>& code,
                                     const BytePattern& pattern, std::uint64_t limit) {
    std::vector<std::uint64_t> matches;
    for (std::size_t i = 0; i + pattern.size() <= code.size() && matches.size() < limit; ++i) {
        bool match = true;
        for (std::size_t j = 0; j < pattern.size() && match; ++j) {
            match = pattern.bytes[j].wildcard || pattern.bytes[j].value == code[i + j];
        }
        if (match) {
            matches.push_back(i);
        }
    }
    return matches;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string_view text = input.substr(0, split);
    // Exactly sized, so that a read past the section's end is a sanitizer report.
    const std::vector<std::uint8_t> code =
        split == std::string_view::npos ? std::vector<std::uint8_t>(data, data + size)
                                        : std::vector<std::uint8_t>(data + split + 1, data + size);

    const std::optional<BytePattern> pattern = BytePattern::Parse(text);
    const auto expected = Expected(text);
    Require(pattern.has_value() == expected.has_value());
    if (!pattern) {
        return 0;
    }
    Require(pattern->size() != 0 && Same(pattern->bytes, *expected));

    const std::optional<BytePattern> again = BytePattern::Parse(Canonical(*pattern));
    Require(again.has_value() && Same(again->bytes, pattern->bytes));

    // The bytes it describes, wildcards filled from the code, are matched where they start.
    std::vector<std::uint8_t> described(pattern->size());
    for (std::size_t j = 0; j < described.size(); ++j) {
        described[j] = pattern->bytes[j].wildcard && !code.empty() ? code[j % code.size()]
                                                                   : pattern->bytes[j].value;
    }
    const auto first = ModuleImage::FindPattern(ImageOver(described), *pattern, 1);
    Require(first.size() == 1 && first[0] == 0);

    if (!code.empty()) {
        for (const std::uint64_t limit : {std::uint64_t{1}, std::uint64_t{3}, UINT64_MAX}) {
            Require(ModuleImage::FindPattern(ImageOver(code), *pattern, limit) ==
                    PlainScan(code, *pattern, limit));
        }
    }
    return 0;
}
