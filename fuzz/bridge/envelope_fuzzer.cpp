// Any bytes as a received envelope: the parser answers with a result, never a crash, leak or
// overrun; an envelope it accepts survives being written and read again unchanged; and the
// console-safe form of its name, and of the raw bytes themselves, can neither break nor forge a
// console line and reads back as a prefix of what it stands for.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/envelope.h"
#include "runtime/console_safe_text.h"

namespace {

using vorelix::bridge::Envelope;
using vorelix::runtime::ConsoleSafeText;

void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// A strict UTF-8 reader of its own, so that the check does not share the code it checks:
// the code point at `i`, `i` moved past it; -1 for anything that is not strictly UTF-8.
std::int64_t NextCodePoint(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if ((lead >= 0x80 && lead < 0xC2) || lead > 0xF4 || text.size() - i < length) {
        return -1;
    }
    std::int64_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return -1;
        }
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    constexpr std::int64_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kShortest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return -1;
    }
    i += length;
    return value;
}

bool BreaksOrReorders(std::int64_t code_point) {
    return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F) ||
           code_point == 0x2028 || code_point == 0x2029 ||
           (code_point >= 0x202A && code_point <= 0x202E) ||
           (code_point >= 0x2066 && code_point <= 0x2069);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// Reads `count` upper-case hexadecimal digits at `i`; -1 when they are not there.
std::int64_t ReadHex(std::string_view text, std::size_t i, std::size_t count) {
    if (text.size() - i < count) {
        return -1;
    }
    std::int64_t value = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const int digit = HexValue(text[i + k]);
        if (digit < 0) {
            return -1;
        }
        value = value * 16 + digit;
    }
    return value;
}

// Code points up to U+FFFF: those the form escapes.
void AppendUtf8(std::int64_t code_point, std::string& out) {
    const auto cp = static_cast<std::uint32_t>(code_point);
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The console-safe form of `text` cut at `limit`: clean, within the limit, and every escape
// whole, so that undoing them gives back the start of `text`.
void CheckConsoleSafe(std::string_view text, std::size_t limit) {
    const std::string safe = ConsoleSafeText(text, limit);
    Require(safe.size() <= limit);
    std::string undone;
    std::size_t i = 0;
    while (i < safe.size()) {
        const std::size_t start = i;
        const std::int64_t code_point = NextCodePoint(safe, i);
        Require(code_point >= 0 && !BreaksOrReorders(code_point));
        if (code_point != '\\') {
            undone.append(safe, start, i - start);
            continue;
        }
        Require(i < safe.size());
        const char kind = safe[i];
        if (kind == '\\') {
            undone.push_back('\\');
            i += 1;
        } else if (kind == 'x') {
            const std::int64_t byte = ReadHex(safe, i + 1, 2);
            Require(byte >= 0 && (byte < 0x20 || byte >= 0x7F));
            undone.push_back(static_cast<char>(byte));
            i += 3;
        } else {
            Require(kind == 'u' && safe.size() - i >= 7 && safe[i + 1] == '{' &&
                    safe[i + 6] == '}');
            const std::int64_t escaped = ReadHex(safe, i + 2, 4);
            Require(escaped >= 0 && BreaksOrReorders(escaped));
            AppendUtf8(escaped, undone);
            i += 7;
        }
    }
    Require(text.substr(0, undone.size()) == undone);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckConsoleSafe(text, vorelix::runtime::kConsoleTextLimit);
    // A small limit of the input's choosing puts the cut anywhere in a character or an escape.
    if (!text.empty()) {
        CheckConsoleSafe(text.substr(1), static_cast<std::uint8_t>(text.front()) % 24);
    }

    Envelope envelope;
    envelope.name = "stale";
    std::string error;
    const bool parsed = Envelope::Parse(text, envelope, error);
    Require(parsed == error.empty());
    if (!parsed) {
        Require(envelope.name == "stale" && envelope.payload.empty() && envelope.uuid.empty());
        return 0;
    }
    Require(!envelope.name.empty() && envelope.hasPayload == !envelope.payload.empty());
    CheckConsoleSafe(envelope.name, vorelix::runtime::kConsoleTextLimit);

    const std::string written = Envelope::Serialize(envelope.name, envelope.payload, envelope.uuid);
    if (written.size() > Envelope::kMaxTextBytes) {
        return 0;
    }
    Envelope again;
    Require(Envelope::Parse(written, again, error));
    Require(again.name == envelope.name && again.payload == envelope.payload &&
            again.hasPayload == envelope.hasPayload && again.uuid == envelope.uuid);
    return 0;
}
