#include "runtime/status.h"

#include <charconv>
#include <utility>

namespace vorelix::runtime {
namespace {

// `front` + `separator` + `text`, `front` alone when `text` is empty; `text` unchanged when the
// joined text cannot be stored.
void Prepend(std::string& text, std::string_view front, std::string_view separator) noexcept {
    try {
        std::string joined;
        joined.reserve(front.size() + separator.size() + text.size());
        joined.append(front);
        if (!text.empty()) {
            joined.append(separator);
            joined.append(text);
        }
        text = std::move(joined);
    } catch (...) {
    }
}

template <class Number>
void AppendNumber(std::string& out, Number value, int base = 10) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value, base).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
}

}  // namespace

std::string_view StatusKindName(StatusKind kind) noexcept {
    switch (kind) {
        case StatusKind::kOk:
            return "ok";
        case StatusKind::kInvalidArgument:
            return "invalid-argument";
        case StatusKind::kUnavailable:
            return "unavailable";
        case StatusKind::kUnreadable:
            return "unreadable";
        case StatusKind::kMalformed:
            return "malformed";
        case StatusKind::kRefused:
            return "refused";
        case StatusKind::kInternal:
            return "internal";
    }
    return "unknown";
}

Status::Status(StatusKind kind, std::string_view message) noexcept
    : kind_(kind == StatusKind::kOk ? StatusKind::kInternal : kind) {
    try {
        message_.assign(message);
    } catch (...) {
    }
}

Status& Status::InFile(std::string_view file) noexcept {
    if (!IsOk()) {
        try {
            file_.assign(file);
        } catch (...) {
        }
    }
    return *this;
}

Status& Status::AtLine(std::uint32_t line) noexcept {
    if (!IsOk()) {
        line_ = line;
    }
    return *this;
}

Status& Status::InField(std::string_view field) noexcept {
    if (!IsOk() && !field.empty()) {
        Prepend(field_, field, !field_.empty() && field_.front() == '[' ? "" : ".");
    }
    return *this;
}

Status& Status::AtAddress(const void* address) noexcept {
    return AtAddress(reinterpret_cast<std::uintptr_t>(address));
}

Status& Status::AtAddress(std::uintptr_t address) noexcept {
    if (!IsOk()) {
        address_ = address;
    }
    return *this;
}

Status& Status::WithCode(std::int64_t code) noexcept {
    if (!IsOk()) {
        code_ = code;
    }
    return *this;
}

Status& Status::AddContext(std::string_view context) noexcept {
    if (!IsOk() && !context.empty()) {
        Prepend(context_, context, ": ");
    }
    return *this;
}

std::string Status::Describe() const noexcept {
    if (IsOk()) {
        return {};
    }
    try {
        std::string where;
        const auto part = [&where](std::string_view text) {
            if (!where.empty()) {
                where.append(", ");
            }
            where.append(text);
        };
        if (!file_.empty()) {
            part(file_);
        }
        if (line_) {
            part("line ");
            AppendNumber(where, *line_);
        }
        if (!field_.empty()) {
            part("field ");
            where.append(field_);
        }
        if (address_) {
            part("address 0x");
            AppendNumber(where, *address_, 16);
        }
        if (code_) {
            part("code ");
            AppendNumber(where, *code_);
        }
        std::string out = context_;
        for (const std::string_view piece : {std::string_view(where), std::string_view(message_)}) {
            if (piece.empty()) {
                continue;
            }
            if (!out.empty()) {
                out.append(": ");
            }
            out.append(piece);
        }
        return out;
    } catch (...) {
        return {};
    }
}

}  // namespace vorelix::runtime
