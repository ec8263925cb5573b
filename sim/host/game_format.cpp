/*
 * Expands a printf-style format whose arguments come in a Microsoft x64 argument list. Plain text
 * is copied through; a conversion is first parsed and checked, then its arguments are read with
 * the types that its length and letter call for, and snprintf prints the value using the
 * conversion as written. All steps advance the same argument list, so a conversion must consume
 * exactly its own arguments or later ones would be read from the wrong slots. Formatting stops at
 * the first conversion that is unsupported or fails, and the rest of the format is appended
 * unchanged.
 */
#include "sim/host/game_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace vorelix::sim::host {
namespace {

enum class Length { kNone, kChar, kShort, kLong, kLongLong, kSize, kMax, kPtrDiff };

// Width and precision digits stay inside the written text and are not stored as numbers. Only
// stars are noted, because each one takes an int from the argument list.
struct Conversion {
    std::string written;  // the conversion as written, handed to snprintf
    bool widthStar = false;
    bool precisionStar = false;
    Length length = Length::kNone;
    char type = '\0';
};

bool IsFlag(char c) {
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Parses the conversion starting after '%'; false when it is not one this formatter supports.
bool ParseConversion(const char* start, const char*& cursor, Conversion& out) {
    // Works on a copy, so the caller's cursor moves only on success. The scans cannot pass the end
    // of the string, because its NUL is neither a flag nor a digit.
    const char* p = cursor;
    while (IsFlag(*p)) {
        ++p;
    }
    if (*p == '*') {
        out.widthStar = true;
        ++p;
    } else {
        while (IsDigit(*p)) {
            ++p;
        }
    }
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            out.precisionStar = true;
            ++p;
        } else {
            while (IsDigit(*p)) {
                ++p;
            }
        }
    }
    // The doubled letters must be tested first. Otherwise %lld would be read as one l followed by
    // the type letter l, and be refused.
    if (p[0] == 'h' && p[1] == 'h') {
        out.length = Length::kChar;
        p += 2;
    } else if (p[0] == 'l' && p[1] == 'l') {
        out.length = Length::kLongLong;
        p += 2;
    } else if (*p == 'h' || *p == 'l' || *p == 'z' || *p == 'j' || *p == 't') {
        switch (*p) {
            case 'h':
                out.length = Length::kShort;
                break;
            case 'l':
                out.length = Length::kLong;
                break;
            case 'z':
                out.length = Length::kSize;
                break;
            case 'j':
                out.length = Length::kMax;
                break;
            default:
                out.length = Length::kPtrDiff;
                break;
        }
        ++p;
    }
    out.type = *p;
    if (out.type == '\0') {
        return false;
    }
    ++p;
    constexpr std::string_view kIntegers = "diuxXo";
    constexpr std::string_view kFloats = "fFeEgGa";
    // A letter in none of the lists is refused, which includes n, so a format cannot make snprintf
    // store through an argument. The length l has no effect on floating-point conversions and is
    // accepted there, but %ls and %lc, which mean wide characters, are not.
    bool supported = false;
    if (kIntegers.find(out.type) != std::string_view::npos) {
        supported = true;
    } else if (kFloats.find(out.type) != std::string_view::npos) {
        supported = out.length == Length::kNone || out.length == Length::kLong;
    } else if (out.type == 'c' || out.type == 's' || out.type == 'p') {
        supported = out.length == Length::kNone;
    }
    if (!supported) {
        return false;
    }
    out.written.assign(start, p);
    cursor = p;
    return true;
}

// Formats one value with the conversion as written; false when snprintf refuses it.
template <class T>
bool AppendOne(std::string& text, const Conversion& conversion, int width, int precision, T value) {
    const char* pattern = conversion.written.c_str();
    // Each star puts an int before the value, so there are four possible argument shapes for the
    // same pattern.
    auto format = [&](char* buffer, std::size_t size) {
        if (conversion.widthStar && conversion.precisionStar) {
            return std::snprintf(buffer, size, pattern, width, precision, value);
        }
        if (conversion.widthStar) {
            return std::snprintf(buffer, size, pattern, width, value);
        }
        if (conversion.precisionStar) {
            return std::snprintf(buffer, size, pattern, precision, value);
        }
        return std::snprintf(buffer, size, pattern, value);
    };
    // The first call only measures, and a negative result leaves the text unchanged. The extra
    // byte is room for the NUL that snprintf writes, and the last resize drops it: 42 with %5d
    // needs 5 characters, so the text grows by 6 and then shrinks by 1.
    const int needed = format(nullptr, 0);
    if (needed < 0) {
        return false;
    }
    const std::size_t old_size = text.size();
    text.resize(old_size + static_cast<std::size_t>(needed) + 1);
    format(text.data() + old_size, static_cast<std::size_t>(needed) + 1);
    text.resize(old_size + static_cast<std::size_t>(needed));
    return true;
}

// The letter decides the signedness: d and i read Signed, while u, x, X and o read Unsigned, so
// the value matches what the pattern tells snprintf to expect.
template <class Signed, class Unsigned>
bool AppendInteger(std::string& text, const Conversion& conversion, int width, int precision,
                   __builtin_ms_va_list& args) {
    const bool is_signed = conversion.type == 'd' || conversion.type == 'i';
    if (is_signed) {
        return AppendOne(text, conversion, width, precision, __builtin_va_arg(args, Signed));
    }
    return AppendOne(text, conversion, width, precision, __builtin_va_arg(args, Unsigned));
}

bool AppendConversion(std::string& text, const Conversion& conversion, __builtin_ms_va_list& args) {
    // The game convention passes every argument in its own 8-byte slot, in order: width and
    // precision stars come before the value, as in C.
    const int width = conversion.widthStar ? __builtin_va_arg(args, int) : 0;
    // Reading width and precision in separate statements fixes their order. Inside one call's
    // argument list the order of evaluation would be unspecified.
    const int precision = conversion.precisionStar ? __builtin_va_arg(args, int) : 0;
    switch (conversion.type) {
        case 'c':
            return AppendOne(text, conversion, width, precision, __builtin_va_arg(args, int));
        case 's': {
            const char* value = __builtin_va_arg(args, const char*);
            // Standard C leaves a null pointer for %s undefined, so a fixed text takes its place.
            // A precision still applies to it: %.3s prints "(nu".
            return AppendOne(text, conversion, width, precision, value ? value : "(null)");
        }
        case 'p':
            return AppendOne(text, conversion, width, precision, __builtin_va_arg(args, void*));
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
            // A float passed through variadic arguments arrives promoted to double, so one read
            // serves both.
            return AppendOne(text, conversion, width, precision, __builtin_va_arg(args, double));
        default:
            break;
    }
    switch (conversion.length) {
        case Length::kLong:
            return AppendInteger<long, unsigned long>(text, conversion, width, precision, args);
        case Length::kLongLong:
            return AppendInteger<long long, unsigned long long>(text, conversion, width, precision,
                                                                args);
        case Length::kSize:
            return AppendInteger<std::make_signed_t<std::size_t>, std::size_t>(
                text, conversion, width, precision, args);
        case Length::kMax:
            return AppendInteger<std::intmax_t, std::uintmax_t>(text, conversion, width, precision,
                                                                args);
        case Length::kPtrDiff:
            return AppendInteger<std::ptrdiff_t, std::make_unsigned_t<std::ptrdiff_t>>(
                text, conversion, width, precision, args);
        default:
            // char and short arrive promoted to int; snprintf narrows them again for hh and h.
            return AppendInteger<int, unsigned>(text, conversion, width, precision, args);
    }
}

}  // namespace

// The list is taken by reference, so on return it stands after the arguments that were read. A
// null format gives an empty string and reads nothing.
std::string FormatGameArgs(const char* format, __builtin_ms_va_list& args) {
    std::string text;
    if (format == nullptr) {
        return text;
    }
    const char* cursor = format;
    while (*cursor != '\0') {
        const char* percent = std::strchr(cursor, '%');
        if (percent == nullptr) {
            text.append(cursor);
            break;
        }
        text.append(cursor, percent);
        if (percent[1] == '%') {
            text.push_back('%');
            cursor = percent + 2;
            continue;
        }
        Conversion conversion;
        cursor = percent + 1;
        // Parsing must succeed before any argument is read. After a failure the number of
        // arguments to skip is unknown, so the rest is copied from the percent sign on: "a %d %q
        // b" with 7 gives "a 7 %q b". A lone percent sign at the end is kept the same way.
        if (!ParseConversion(percent, cursor, conversion) ||
            !AppendConversion(text, conversion, args)) {
            text.append(percent);
            break;
        }
    }
    return text;
}

}  // namespace vorelix::sim::host
