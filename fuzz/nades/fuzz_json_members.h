#pragma once
// What the fuzzers of the desktop's answers share: a check that aborts the run when a property
// fails, and the first member of a key in a parsed object, found without the readers' own lookup.

#include <cstdlib>
#include <string_view>

#include "json/json_value.h"

namespace vorelix::fuzz {

inline void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The first member named `key` of `root`; null when there is none or `root` is no object.
inline const json::JsonValue* FirstMember(const json::JsonValue& root, std::string_view key) {
    if (root.type != json::JsonType::Object) {
        return nullptr;
    }
    for (const auto& member : root.members) {
        if (std::string_view(member.key) == key) {
            return &member.value;
        }
    }
    return nullptr;
}

}  // namespace vorelix::fuzz
