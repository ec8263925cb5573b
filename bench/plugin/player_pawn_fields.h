#pragma once
// What the benchmarks over a human's pawn on the simulated engine read and hold of it: the pawn
// of a player slot, its movement services (whose slot 25 the plug-in's detour holds) and its move
// type, each through the engine's Schema table, and a move type a rig holds on the pawn between
// sessions, so that the game's own RunCommand behind the detour does the same work with and
// without a session.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "sim/engine/schema_table.h"
#include "sim/engine/sim_engine.h"

namespace vorelix::bench {

// The offset of `class_name`'s `field_name` in the engine's Schema table; none without it.
inline std::optional<std::int32_t> SchemaFieldOffset(sim::engine::SimEngine& engine,
                                                     std::string_view class_name,
                                                     std::string_view field_name) {
    for (const sim::engine::SchemaFieldRow& row : engine.SchemaRows().fields) {
        if (row.className == class_name && row.fieldName == field_name) {
            return row.offset;
        }
    }
    return std::nullopt;
}

// The player pawn of `slot`; null when the slot has none.
inline void* SlotPawn(sim::engine::SimEngine& engine, std::int32_t slot) {
    return engine.Entities().Find(engine.Server().Players().Entities(slot).pawn);
}

// The movement services of `slot`'s pawn; null without the pawn or the field.
inline void* SlotMovementServices(sim::engine::SimEngine& engine, std::int32_t slot) {
    void* pawn = SlotPawn(engine, slot);
    const std::optional<std::int32_t> offset =
        SchemaFieldOffset(engine, "CBasePlayerPawn", "m_pMovementServices");
    if (pawn == nullptr || !offset) {
        return nullptr;
    }
    void* services = nullptr;
    std::memcpy(&services, static_cast<std::byte*>(pawn) + *offset, sizeof(services));
    return services;
}

// The byte of `slot`'s pawn that holds its move type; null without the pawn or the field.
inline std::byte* SlotMoveTypeByte(sim::engine::SimEngine& engine, std::int32_t slot) {
    void* pawn = SlotPawn(engine, slot);
    const std::optional<std::int32_t> offset =
        SchemaFieldOffset(engine, "CBaseEntity", "m_MoveType");
    return pawn == nullptr || !offset ? nullptr : static_cast<std::byte*>(pawn) + *offset;
}

// The move type of `slot`'s pawn as the game holds it; none without the pawn or the field.
inline std::optional<std::uint8_t> SlotMoveType(sim::engine::SimEngine& engine, std::int32_t slot) {
    const std::byte* moveType = SlotMoveTypeByte(engine, slot);
    if (moveType == nullptr) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(*moveType);
}

// A move type held on a slot's pawn by the rig: Hold sets it, keeping what the pawn had; Release
// puts that back (on the slot's pawn of the moment) and forgets it.
class HeldPawnMoveType {
  public:
    void Hold(sim::engine::SimEngine& engine, std::int32_t slot, std::uint8_t move_type) {
        std::byte* moveType = SlotMoveTypeByte(engine, slot);
        if (moveType != nullptr) {
            held_ = *moveType;
            *moveType = static_cast<std::byte>(move_type);
        }
    }
    void Release(sim::engine::SimEngine& engine, std::int32_t slot) {
        std::byte* moveType = SlotMoveTypeByte(engine, slot);
        if (moveType != nullptr && held_) {
            *moveType = *held_;
        }
        held_.reset();
    }

  private:
    // The move type the pawn had before the rig held it, while it holds it.
    std::optional<std::byte> held_;
};

}  // namespace vorelix::bench
