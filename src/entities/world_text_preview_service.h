#pragma once
// WorldTextPreviewService: binds the fields of the game's CPointWorldText and builds a
// floating, upright text label ("point_worldtext") at a point: the text, enabled, full-bright,
// no background, 0.24 world units a pixel, font size 120, centred both ways, reorient mode 1,
// coloured (255, 235, 70, 255), turned by a yaw and rolled 90 degrees upright.
//
// Prepare resolves fourteen fields in order (the first failure stops it and leaves the service
// unready): m_messageText (at least 512 bytes fit from its offset to the end of the class; the
// preview writes exactly 512), m_bEnabled, m_bFullbright, m_bDrawBackground (1 byte each),
// m_flWorldUnitsPerPx, m_flFontSize, m_flDepthOffset, m_flBackgroundBorderWidth,
// m_flBackgroundBorderHeight, m_flBackgroundWorldToUV, m_nJustifyHorizontal,
// m_nJustifyVertical, m_nReorientMode and m_Color (4 bytes each). The bindings hold for the
// game build until the next Prepare.
//
// No half-built entity is left behind: every failure after the creation removes the entity at
// once. The fields are written without notification before the spawn, and every one is notified
// once the label is placed.
//
// Game thread only: the preview refuses another thread. Each operation clears the caller's
// error text first and writes one sentence on failure; nothing throws.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/schema/schema_field_binding.h"
#include "entities/entity_token.h"
#include "os/thread.h"

namespace vorelix::entities {

class EntityLifecycleService;
class EntitySystem;
class EntityTeleportService;

class WorldTextPreviewService {
  public:
    static constexpr std::size_t kFieldCount = 14;
    // The text field's bytes; a text fills at most one less, so it always ends in a NUL.
    static constexpr std::size_t kMessageBytes = 512;
    static constexpr std::string_view kDesignerName = "point_worldtext";

    // Resets, keeps the services and the thread, and resolves the fourteen fields in the server
    // type scope of `schema_system` (null: nothing resolves). Readiness is read with IsReady.
    void Prepare(void* schema_system, EntityLifecycleService* lifecycle,
                 EntitySystem* entity_system, EntityTeleportService* teleport,
                 os::ThreadId game_thread) noexcept;
    // Forgets the bindings, services and thread.
    void Reset() noexcept;

    // Every field resolved, the life cycle ready, the entity system active and the teleport
    // service ready for a map.
    bool IsReady() const noexcept;
    bool FieldsResolved() const noexcept { return fieldsResolved_; }

    // A spawned label of `text` (1 to 511 bytes) at `position`, turned by `yaw` degrees, owned
    // by `owner_id`. Refused with "World text preview requires ready services and a finite
    // position." unless ready on the game thread with an owner, such a text and finite values;
    // later failures carry the failing step's sentence.
    std::optional<EntityToken> ShowPreview(std::string_view owner_id, std::string_view text,
                                           const std::array<float, 3>& position, float yaw,
                                           std::string& error) noexcept;

  private:
    struct Row {
        std::string_view field;
        std::uint64_t size;     // the exact size; 0: any
        std::uint64_t minimum;  // the least size; 0: the exact size applies
        engine::SchemaFieldBinding binding;
    };

    std::array<Row, kFieldCount> rows_ = Rows();
    EntityLifecycleService* lifecycle_ = nullptr;
    EntitySystem* entitySystem_ = nullptr;
    EntityTeleportService* teleport_ = nullptr;
    os::ThreadId gameThread_ = 0;
    bool fieldsResolved_ = false;

    static std::array<Row, kFieldCount> Rows() noexcept;
};

}  // namespace vorelix::entities
