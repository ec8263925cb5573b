// Any bytes as a click id of the editor's HUD layout. No crash. A numbered slot names a slot below
// its prefix's count, the id is that prefix followed by digits only, and the prefix with the
// number written plainly reads back as the same slot. An id that is no slot and no bad slot
// begins with no slot prefix (the geometry tools' control aside).

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dev/kit/editor_click_id.h"

namespace {

namespace d = vorelix::dev;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

struct EditorClickFuzzPrefix {
    std::string_view prefix;
    d::EditorClickKind kind;
    std::size_t count;
};

// The longer row prefixes first, as the reader takes them.
constexpr std::array<EditorClickFuzzPrefix, 7> kEditorClickFuzzPrefixes = {{
    {"editor_action_", d::EditorClickKind::kAction, 16},
    {"editor_geometry_", d::EditorClickKind::kGeometry, 4},
    {"editor_row_delete_", d::EditorClickKind::kRowDelete, 5},
    {"editor_row_insert_", d::EditorClickKind::kRowInsert, 5},
    {"editor_row_up_", d::EditorClickKind::kRowUp, 5},
    {"editor_row_down_", d::EditorClickKind::kRowDown, 5},
    {"editor_row_", d::EditorClickKind::kRow, 5},
}};

const EditorClickFuzzPrefix* EditorClickFuzzPrefixOf(std::string_view id) {
    for (const EditorClickFuzzPrefix& prefix : kEditorClickFuzzPrefixes) {
        if (id.starts_with(prefix.prefix)) {
            return &prefix;
        }
    }
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view id(reinterpret_cast<const char*>(data), size);
    const d::EditorClickId parsed = d::ParseEditorClickId(id);
    const EditorClickFuzzPrefix* prefix = EditorClickFuzzPrefixOf(id);
    switch (parsed.kind) {
        case d::EditorClickKind::kFixed:
            Check(parsed.index == 0);
            Check(prefix == nullptr || id == d::kEditorClickGeometryTools);
            break;
        case d::EditorClickKind::kBadSlot:
            Check(parsed.index == 0 && prefix != nullptr);
            break;
        default: {
            Check(prefix != nullptr && prefix->kind == parsed.kind);
            Check(parsed.index < prefix->count);
            const std::string_view digits = id.substr(prefix->prefix.size());
            Check(!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos);
            const std::string plain = std::string(prefix->prefix) + std::to_string(parsed.index);
            Check(d::ParseEditorClickId(plain) == parsed);
            break;
        }
    }
    return 0;
}
