#include "sdk/command.h"

namespace vorelix::sdk {
namespace {

// The C library's isspace in the "C" locale, whatever the process locale is.
constexpr bool IsBlank(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

void CCommand::Reset() noexcept {
    argc_ = 0;
    argsOffset_ = 0;
    line_[0] = '\0';
}

bool CCommand::Tokenize(const char* line, const CommandBreakSet* break_set,
                        CommandWarningFn warning) {
    Reset();
    if (line == nullptr) {
        return true;
    }
    // Counted no further than the limit: the line may be longer than anything worth reading.
    std::size_t length = 0;
    while (length < kCommandMaxLineLength && line[length] != '\0') {
        ++length;
    }
    if (length >= kCommandMaxLineLength) {
        if (warning != nullptr) {
            warning(kCommandOverflowWarning);
        }
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        line_[i] = line[i];
    }
    line_[length] = '\0';
    argsOffset_ = static_cast<std::uint16_t>(length);  // "" until a second argument starts

    const auto isBreak = [break_set](char c) {
        return break_set != nullptr && break_set->Contains(c);
    };
    std::size_t position = 0;
    std::size_t out = 0;
    while (argc_ < kCommandMaxArgs) {
        while (position < length && IsBlank(line_[position])) {
            ++position;
        }
        if (position == length) {
            break;
        }
        if (argc_ == 1) {
            argsOffset_ = static_cast<std::uint16_t>(position);
        }
        argOffsets_[static_cast<std::size_t>(argc_)] = static_cast<std::uint16_t>(out);
        const char first = line_[position];
        if (first == '"') {
            ++position;
            while (position < length && line_[position] != '"') {
                args_[out++] = line_[position++];
            }
            if (position < length) {
                ++position;  // the closing quote
            }
        } else if (isBreak(first)) {
            args_[out++] = first;
            ++position;
        } else {
            while (position < length && !IsBlank(line_[position]) && !isBreak(line_[position])) {
                args_[out++] = line_[position++];
            }
        }
        args_[out++] = '\0';
        ++argc_;
    }
    return true;
}

const char* CCommand::Arg(int index) const noexcept {
    if (index < 0 || index >= argc_) {
        return "";
    }
    return args_.data() + argOffsets_[static_cast<std::size_t>(index)];
}

}  // namespace vorelix::sdk
