/*
 * Ties a parsed tree to the arena that holds it. Parse drops the old tree, places the root node
 * and all its children in the arena, and publishes `root_` only after success.
 */
#include "json/json_document.h"

#include <new>
#include <utility>

#include "json/json_tree_parser_detail.h"

namespace vorelix::json {

JsonDocument::JsonDocument(JsonDocument&& other) noexcept
    : arena_(std::move(other.arena_)), root_(std::exchange(other.root_, nullptr)) {}

JsonDocument& JsonDocument::operator=(JsonDocument&& other) noexcept {
    if (this != &other) {
        // Both members must move together, since the root pointer refers into the arena; the
        // arena's assignment frees this document's former chunks.
        root_ = std::exchange(other.root_, nullptr);
        arena_ = std::move(other.arena_);
    }
    return *this;
}

void JsonDocument::Reset() noexcept {
    root_ = nullptr;
    arena_.Clear();
}

bool JsonDocument::Parse(std::string_view text, std::string& error) {
    // The old tree is freed before `text` is read, so `text` must not view into it.
    Reset();
    try {
        error.clear();
        JsonValue* root = ::new (arena_.Allocate(sizeof(JsonValue))) JsonValue();
        if (const char* refusal = ParseJsonTree(text, *root, arena_)) {
            Reset();
            error = refusal;
            return false;
        }
        root_ = root;
        return true;
    } catch (...) {
        // Only allocation can throw here; the arena takes whatever was built with it.
        Reset();
        try {
            error = kJsonAllocationFailed;
        } catch (...) {
            error.clear();
        }
        return false;
    }
}

}  // namespace vorelix::json
