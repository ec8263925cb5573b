#include "json/json_value.h"

#include <cmath>
#include <utility>

#include "json/json_shared_arena.h"
#include "json/json_tree_parser_detail.h"
#include "runtime/text_trim.h"

namespace vorelix::json {

bool JsonValue::Parse(std::string_view text, JsonValue& out, std::string& error) {
    try {
        out = JsonValue();
        error.clear();
        const JsonSharedArena::Holder arena = JsonSharedArena::Create();
        // Built apart and handed over once the arena is sealed, so that the move gives `out`
        // the arena's references; on a refusal it goes, arena-held storage and all, before the
        // arena does.
        JsonValue parsed;
        if (const char* refusal = ParseJsonTree(text, parsed, arena->Arena(), arena.get())) {
            error = refusal;
            return false;
        }
        arena->Seal();
        out = std::move(parsed);
        return true;
    } catch (...) {
        // Only allocation can throw here; whatever was built is dropped.
        out = JsonValue();
        try {
            error = kJsonAllocationFailed;
        } catch (...) {
            error.clear();
        }
        return false;
    }
}

std::optional<std::int64_t> JsonValue::AsInteger() const noexcept {
    if (type != JsonType::Number || !std::isfinite(number) || std::trunc(number) != number) {
        return std::nullopt;
    }
    // Both bounds are exact doubles: -2^63 is accepted, 2^63 is not.
    if (number < -9223372036854775808.0 || number >= 9223372036854775808.0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(number);
}

std::optional<std::string_view> JsonValue::AsString() const noexcept {
    if (type != JsonType::String) {
        return std::nullopt;
    }
    return std::string_view(text);
}

const JsonValue* JsonValue::FindMember(std::string_view key) const noexcept {
    if (type != JsonType::Object) {
        return nullptr;
    }
    for (const JsonMember& member : members) {
        if (member.key == key) {
            return &member.value;
        }
    }
    return nullptr;
}

const JsonValue* JsonValue::FindMemberAnyCase(std::string_view key) const noexcept {
    if (const JsonValue* exact = FindMember(key)) {
        return exact;
    }
    if (type != JsonType::Object) {
        return nullptr;
    }
    for (const JsonMember& member : members) {
        if (runtime::EqualsIgnoreCase(member.key, key)) {
            return &member.value;
        }
    }
    return nullptr;
}

bool IsBlankText(std::string_view text) noexcept {
    for (const char c : text) {
        if (c != ' ' && (c < '\t' || c > '\r')) {
            return false;
        }
    }
    return true;
}

}  // namespace vorelix::json
