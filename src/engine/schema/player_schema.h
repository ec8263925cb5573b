#pragma once
// PlayerSchema: the one table of Schema fields of players, pawns, their services objects,
// weapons and a few other classes that most services read, resolved once per Load into offsets
// and notification data and read afterwards by one-byte field id.
//
// Game thread only (checked in debug builds). Built with the plugin object; `Reset` and
// `Resolve` at every Load; read-only until the next reset. A required field that cannot be
// resolved fails the whole resolution with its sentence; an optional one stays unresolved and
// its readers report their own failure. Nothing here throws.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/game_thread_checker.h"

namespace vorelix::engine {

struct PlayerSchemaEntry {
    std::uint8_t fieldId = 0;
    std::string_view className;
    std::string_view fieldName;
    std::uint64_t expectedSize = 0;  // also the exact size of every read
    bool required = false;
    std::int64_t offset = -1;
    bool resolved = false;
    bool hasChainEntity = false;
    bool plainLayout = false;
    std::int64_t chainOffset = -1;
    std::uint64_t nameKey = 0;  // a second accepted field name's key, 0 for none
    std::int32_t stateChangedIndex = -1;
};

class PlayerSchema {
  public:
    static constexpr std::size_t kEntryCount = 89;
    static constexpr std::size_t kFieldIdCount = 97;
    // The index value of an id that has no entry.
    static constexpr std::uint64_t kNoEntry = kEntryCount;

    static constexpr std::string_view kClassMissing = "Schema class is missing or invalid: ";
    static constexpr std::string_view kLayoutInvalid = "Schema field layout is invalid: ";
    static constexpr std::string_view kSizeChanged = "Schema field size changed: ";
    static constexpr std::string_view kFieldMissing = "Required Schema field is missing: ";

    // The constant table, every entry unresolved, the id index filled.
    static PlayerSchema Build() noexcept;

    // Every entry unresolved, the pawn component's chain offset -1, the error empty.
    void Reset() noexcept;

    // Resolves the table in order in the server type scope, then the pawn component's
    // "__m_pChainEntity". The first required failure stops it with that sentence (also kept in
    // `Error()`).
    bool Resolve(void* server_type_scope, std::string& error) noexcept;

    // The entry of `fieldId`, or null when the id has none.
    const PlayerSchemaEntry* Entry(std::uint8_t field_id) const noexcept;

    // The address of the field in `object` when the field is resolved, exactly `width` bytes
    // wide (0 never is) and `object` plus its offset plus `width` stays inside the address
    // space; else null.
    const void* FieldAddress(std::uint8_t field_id, const void* object,
                             std::uint64_t width) const noexcept;
    // Copies the field of `object` into `out`, which must be exactly the field's size; false
    // with `out` untouched otherwise or when the field is unresolved.
    bool ReadField(std::uint8_t field_id, const void* object,
                   std::span<std::uint8_t> out) const noexcept;

    // The pawn component's chain offset is known and every required entry resolved.
    bool IsComplete() const noexcept;

    const std::array<PlayerSchemaEntry, kEntryCount>& Entries() const noexcept { return entries_; }
    std::int64_t PawnComponentChainOffset() const noexcept { return pawnComponentChainOffset_; }
    const std::string& Error() const noexcept { return error_; }

  private:
    std::array<PlayerSchemaEntry, kEntryCount> entries_{};
    std::array<std::uint64_t, kFieldIdCount> index_{};
    std::int64_t pawnComponentChainOffset_ = -1;
    std::string error_;
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
};

}  // namespace vorelix::engine
