#pragma once
// Schema field access: resolving a class's field by name in the server's type scope into an
// offset plus what its network-state-changed notification needs, writing the field, and making
// that notification.
//
// Game thread only. Resolution runs once when a service prepares and reads the game's Schema
// objects as they stand (they are the game's own, trusted once the interface is bound); a
// binding holds offsets, never pointers into the game. Resolution failures are one sentence
// built from the request's prefix, the class and the field; `Write` and the notifications fail
// silently with false results. Nothing here throws.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sdk/schema_system.h"

namespace vorelix::engine {

struct SchemaFieldRequest {
    std::string_view className;
    std::string_view fieldName;
    std::uint64_t expectedSize = 0;  // the declared type's byte size
    // Bytes the caller accesses from the field's offset; 0 for an exact-size field. When set,
    // the declared size must be at least this (an inline array of at least that many bytes)
    // instead of equal to `expectedSize`.
    std::uint64_t accessSize = 0;
    // (FNV-1a 32 of the class name << 32) | FNV-1a 32 of a field name; 0 for none. A field whose
    // name gives this key is accepted like an exact name match.
    std::uint64_t nameKey = 0;
    std::string_view classMissing;
    std::string_view layoutInvalid;
    std::string_view sizeChanged;
    std::string_view fieldMissing;
};

struct SchemaWriteResult {
    bool ok = false;
    bool written = false;
    bool changed = false;
};

struct SchemaFieldBinding {
    std::int64_t offset = -1;
    std::int32_t stateChangedIndex = -1;
    bool resolved = false;
    bool hasChainEntity = false;
    bool plainLayout = false;
    std::int64_t chainOffset = -1;
    // Bytes that `Write` copies: set by the owner (the access size when given, else the
    // expected size), and set to 0 by the owner when resolution fails.
    std::uint64_t size = 0;

    // Copies `bytes` (exactly `size` of them) into `object` + `offset`. Never notifies: the
    // caller calls NotifyChanged when `changed` is true. With `onlyIfDifferent`, equal bytes
    // give {true, false, false}.
    SchemaWriteResult Write(void* object, std::span<const std::uint8_t> bytes,
                            bool only_if_different) const noexcept;

    // The field's network-state-changed notification for `object`, the instance holding the
    // field. True when one was made, and also when none is needed (a plain-layout field without
    // chain entity and without state-changed index).
    bool NotifyChanged(void* object) const noexcept;
};

// The server module's type scope: "server.dll", then "server", then the global scope.
void* FindServerTypeScope(void* schema_system) noexcept;

// Resolves `request` in `typeScope` into `binding` (whose `size` is left alone). Clears `error`
// on entry; on failure writes the matching prefix followed by the class (and "::" and the field).
bool ResolveSchemaField(void* type_scope, const SchemaFieldRequest& request,
                        SchemaFieldBinding& binding, std::string& error) noexcept;

// Slot of the nested "NetworkVar_<field>" class's state-changed function, through the published
// native runtime; none when the runtime, the class or the index is missing.
std::optional<std::int32_t> ResolveNetworkVarStateChanged(std::string_view class_name,
                                                          std::string_view field_name) noexcept;

// Offset of "__m_pChainEntity" as the class, or else its first base class that has one (in
// order, recursively), records it; base offsets are not added. -1 and false when absent.
bool FindChainEntityOffset(const sdk::SchemaClassInfo* class_info, std::int64_t& offset) noexcept;

// The class keeps all its data in one class of its first-base chain, and every field of a
// declared-class type is itself plain.
bool IsPlainLayout(const sdk::SchemaClassInfo* class_info) noexcept;

// One network-state-changed call for the field at `fieldOffset` of `object`: through the
// NetworkVar function at `stateChangedIndex` when there is one, else through the chain entity
// when there is one, else through the object's own function when the layout is not plain.
// False when no call was made.
bool NotifyNetworkStateChanged(void* object, std::int64_t field_offset, bool has_chain_entity,
                               bool plain_layout, std::int64_t chain_offset,
                               std::int32_t state_changed_index) noexcept;

}  // namespace vorelix::engine
