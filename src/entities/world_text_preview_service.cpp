/*
 * Resolves fourteen fields of one class and writes a fixed label style, plus the caller's text,
 * into a new entity. Rows gives the unbound table, Prepare fills in its bindings, and ShowPreview
 * refuses to work until all of them are bound. ShowPreview writes every field before the spawn,
 * then teleports the label, notifies the fields and commits. The values it writes are matched to
 * the table by position alone.
 */
#include "entities/world_text_preview_service.h"

#include <cmath>
#include <cstring>
#include <span>
#include <utility>

#include "engine/entities/entity_system.h"
#include "entities/entity_lifecycle_service.h"
#include "entities/entity_teleport_service.h"
#include "entities/pending_entity.h"
#include "runtime/assign_error.h"
#include "runtime/world_position.h"

namespace vorelix::entities {
namespace {

constexpr std::string_view kClassName = "CPointWorldText";
constexpr const char* kWriteFailed = "World text preview Schema write failed.";

// One preview value as the field's bytes.
template <class T>
std::array<std::uint8_t, sizeof(T)> BytesOf(T value) noexcept {
    // Copying through memcpy gives the value's in-memory bytes without breaking the aliasing
    // rules, so 4-byte floats and integers can share one span type with the text.
    std::array<std::uint8_t, sizeof(T)> bytes{};
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

}  // namespace

// The order is a contract with the `values` array in ShowPreview; moving a row here without moving
// its value there would write the wrong field, often unnoticed because ten rows share the size 4.
std::array<WorldTextPreviewService::Row, WorldTextPreviewService::kFieldCount>
WorldTextPreviewService::Rows() noexcept {
    return {{
        {"m_messageText", 0, kMessageBytes, {}},
        {"m_bEnabled", 1, 0, {}},
        {"m_bFullbright", 1, 0, {}},
        {"m_bDrawBackground", 1, 0, {}},
        {"m_flWorldUnitsPerPx", 4, 0, {}},
        {"m_flFontSize", 4, 0, {}},
        {"m_flDepthOffset", 4, 0, {}},
        {"m_flBackgroundBorderWidth", 4, 0, {}},
        {"m_flBackgroundBorderHeight", 4, 0, {}},
        {"m_flBackgroundWorldToUV", 4, 0, {}},
        {"m_nJustifyHorizontal", 4, 0, {}},
        {"m_nJustifyVertical", 4, 0, {}},
        {"m_nReorientMode", 4, 0, {}},
        {"m_Color", 4, 0, {}},
    }};
}

void WorldTextPreviewService::Prepare(void* schema_system, EntityLifecycleService* lifecycle,
                                      EntitySystem* entity_system, EntityTeleportService* teleport,
                                      os::ThreadId game_thread) noexcept {
    // Also rebuilds the table, so bindings from an earlier call are gone before the new lookups
    // start.
    Reset();
    lifecycle_ = lifecycle;
    entitySystem_ = entity_system;
    teleport_ = teleport;
    gameThread_ = game_thread;
    void* scope = schema_system != nullptr ? engine::FindServerTypeScope(schema_system) : nullptr;
    if (scope == nullptr) {
        return;
    }
    std::string failure;
    for (Row& row : rows_) {
        engine::SchemaFieldRequest request;
        request.className = kClassName;
        request.fieldName = row.field;
        request.expectedSize = row.size;
        // Nonzero only for the text row, which asks for room of at least 512 bytes where the other
        // rows ask for an exact size.
        request.accessSize = row.minimum;
        request.classMissing = "Schema class is missing or invalid: ";
        request.layoutInvalid = "Schema field layout is invalid: ";
        request.sizeChanged = "Schema field size changed: ";
        request.fieldMissing = "Required Schema field is missing: ";
        if (!engine::ResolveSchemaField(scope, request, row.binding, failure)) {
            // The loop ends at the first failure and fieldsResolved_ stays false, so rows bound
            // earlier are not used by ShowPreview.
            row.binding = {};
            return;
        }
        // Holds the number of bytes ShowPreview will write: 512 for the text row, whose size is 0,
        // and 1 or 4 for the others.
        row.binding.size = row.minimum != 0 ? row.minimum : row.size;
    }
    fieldsResolved_ = true;
}

void WorldTextPreviewService::Reset() noexcept {
    rows_ = Rows();
    lifecycle_ = nullptr;
    entitySystem_ = nullptr;
    teleport_ = nullptr;
    gameThread_ = 0;
    fieldsResolved_ = false;
}

bool WorldTextPreviewService::IsReady() const noexcept {
    return fieldsResolved_ && lifecycle_ != nullptr && lifecycle_->IsReady() &&
           entitySystem_ != nullptr && entitySystem_->IsReady() && teleport_ != nullptr &&
           teleport_->IsReady();
}

std::optional<EntityToken> WorldTextPreviewService::ShowPreview(
    std::string_view owner_id, std::string_view text, const std::array<float, 3>& position,
    float yaw, std::string& error) noexcept {
    error.clear();
    // The length test also protects the copy below: 511 bytes fit with one zero byte left, while
    // 512 are refused. Everything is checked before an entity exists.
    if (!IsReady() || os::CurrentThreadId() != gameThread_ || owner_id.empty() || text.empty() ||
        text.size() >= kMessageBytes ||
        !runtime::IsFiniteVec3(position[0], position[1], position[2]) || !std::isfinite(yaw)) {
        runtime::AssignError(error,
                             "World text preview requires ready services and a finite position.");
        return std::nullopt;
    }
    std::optional<EntityToken> token = lifecycle_->CreateOwned(owner_id, kDesignerName, error);
    if (!token) {
        return std::nullopt;
    }
    // Steps past the creation: any failure removes the entity before returning.
    PendingEntity created(*lifecycle_, std::move(*token));
    // Sets the sentence only; the entity is removed when `created` is destroyed on the way out.
    const auto fail = [&](const char* sentence) {
        runtime::AssignError(error, sentence);
        return std::nullopt;
    };
    void* entity = entitySystem_->Resolve(created.Handle());
    if (entity == nullptr) {
        return fail("World text preview entity is unavailable.");
    }

    // The whole zero-filled buffer is written, not just the text, so no older bytes remain in the
    // field after a short text.
    std::array<std::uint8_t, kMessageBytes> message{};
    std::memcpy(message.data(), text.data(), text.size());
    const auto yes = BytesOf<std::uint8_t>(1);
    const auto no = BytesOf<std::uint8_t>(0);
    const auto zero = BytesOf(0.0F);
    const auto centred = BytesOf<std::int32_t>(1);
    const std::array<std::uint8_t, 4> colour = {255, 235, 70, 255};
    const auto unitsPerPixel = BytesOf(0.24F);
    const auto fontSize = BytesOf(120.0F);
    // Same order as Rows. `zero` covers depth offset, both borders and the background scale;
    // `centred` serves both justifications and also the reorient mode, which happens to be 1 too.
    // The spans point at the locals above, which must outlive the write loop.
    const std::span<const std::uint8_t> values[kFieldCount] = {
        message, yes,  yes,  no,      unitsPerPixel, fontSize, zero,
        zero,    zero, zero, centred, centred,       centred,  colour,
    };
    // The size comparison catches a value whose width differs from its row before any of it is
    // written. A failure midway leaves earlier fields written, which does not matter because the
    // entity is then removed.
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        const engine::SchemaFieldBinding& binding = rows_[i].binding;
        if (!binding.resolved || binding.offset < 0 || binding.size != values[i].size() ||
            !binding.Write(entity, values[i], false).ok) {
            return fail(kWriteFailed);
        }
    }
    if (!lifecycle_->DispatchSpawn(created.Token(), error)) {
        return std::nullopt;
    }
    // The order is pitch, yaw, roll; the constant roll of 90 stands the text up, and the caller
    // chooses only the yaw.
    const float angles[3] = {0.0F, yaw, 90.0F};
    constexpr float kZeroVelocity[3] = {0.0F, 0.0F, 0.0F};
    if (!teleport_->Teleport(entity, position.data(), angles, kZeroVelocity, error)) {
        return std::nullopt;
    }
    // Each row's offset counts from the entity itself, so one object serves all fourteen
    // notifications.
    for (const Row& row : rows_) {
        row.binding.NotifyChanged(entity);
    }
    // Ends the removal on exit and hands the token to the caller, so no step that can fail may
    // follow.
    return created.Commit();
}

}  // namespace vorelix::entities
