// PreAimSceneEntities: the bots' debug text labels.
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "engine/entities/entity_system.h"
#include "entities/entity_lifecycle_service.h"
#include "entities/entity_teleport_service.h"
#include "entities/pending_entity.h"
#include "runtime/assign_error.h"
#include "runtime/character_boundary.h"
#include "runtime/world_position.h"
#include "training/services/pre_aim_scene_entities.h"

namespace vorelix::training {
namespace {

// Puts a text label into the world for a bot and takes it away again, with the caller's slot
// holding the label's token. CreateBotDebugLabel empties the slot and checks the input, then
// CreateLabel creates, fills, spawns and places the entity and hands over its token last.
// RemoveBotDebugLabel ends a label and is also the first step of creating one. The two sides share
// liveLabels_, raised once a label is complete and lowered when an active slot is removed.
constexpr std::string_view kLabelsNotReady =
    "Prefire bot debug label requires ready entity and Teleport services.";
constexpr std::string_view kLabelFieldsUnavailable =
    "Prefire bot debug label Schema fields are unavailable.";
constexpr std::string_view kInvalidPlacement =
    "Prefire bot debug label contains invalid placement data.";
constexpr std::string_view kEntityUnavailable = "Prefire bot debug label entity is unavailable.";
constexpr std::string_view kStringNotWritable =
    "Prefire bot debug label string field memory is not writable.";
constexpr std::string_view kStringUnresolved =
    "Prefire bot debug label string field is unresolved.";
constexpr std::string_view kLabelsFieldUnresolved = "Prefire bot debug label field is unresolved.";
constexpr std::string_view kLabelsFieldNotWritable =
    "Prefire bot debug label field memory is not writable.";
constexpr std::string_view kSetupFailed = "Prefire bot debug label setup failed.";
constexpr std::string_view kSpawnFailed = "Prefire bot debug label spawn failed.";
constexpr std::string_view kLabelsAllocationFailed = "Prefire bot debug label allocation failed.";

constexpr std::array<std::uint8_t, 4> kLabelColor = {80, 255, 120, 255};

// The array takes its length from T, so the literal's type matters: 80.0F gives the bytes of a
// float, while 80 would give those of an int.
template <class T>
std::array<std::uint8_t, sizeof(T)> LabelBytesOf(const T& value) noexcept {
    std::array<std::uint8_t, sizeof(T)> bytes{};
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

}  // namespace

// The slot's old label is removed before any check, so a refused call leaves the slot without a
// label. Each refusal adds one to labelFailures.
bool PreAimSceneEntities::CreateBotDebugLabel(const Vec3& position, float yaw,
                                              std::string_view text, entities::EntityToken& slot,
                                              std::string& error) noexcept {
    error.clear();
    RemoveBotDebugLabel(slot);
    const auto refuse = [&](std::string_view sentence) {
        ++counters_.labelFailures;
        return Fail(error, sentence);
    };
    if (!Ready()) {
        return refuse(kLabelsNotReady);
    }
    if (!labelFieldsResolved_) {
        return refuse(kLabelFieldsUnavailable);
    }
    // An empty text is refused just like a NaN or infinite coordinate or yaw, before an entity is
    // created.
    if (!runtime::IsFiniteWorldPosition(position[0], position[1], position[2]) ||
        !std::isfinite(yaw) || text.empty()) {
        return refuse(kInvalidPlacement);
    }
    // Nothing below is expected to throw; should it, the pending label is removed on the way out.
    try {
        return CreateLabel(position, yaw, text, slot, error);
    } catch (...) {
        return refuse(kLabelsAllocationFailed);
    }
}

// Expects the caller to have checked the services, fields and placement. The slot is untouched
// until Commit, so a failure at any step leaves it as it was passed in.
bool PreAimSceneEntities::CreateLabel(const Vec3& position, float yaw, std::string_view text,
                                      entities::EntityToken& slot, std::string& error) {
    const auto refuse = [&](std::string_view sentence) {
        ++counters_.labelFailures;
        return Fail(error, sentence);
    };
    std::optional<entities::EntityToken> token =
        lifecycle_->CreateOwned(labelOwner_, "point_worldtext", error);
    if (!token) {
        return refuse(error);
    }
    // From here a failure removes the entity at once.
    entities::PendingEntity created(*lifecycle_, std::move(*token));
    void* entity = entitySystem_->Resolve(created.Handle());
    if (entity == nullptr) {
        return refuse(kEntityUnavailable);
    }
    if (!WriteLabelFields(entity, text, error)) {
        return refuse(error.empty() ? kSetupFailed : std::string_view(error));
    }
    if (!lifecycle_->DispatchSpawn(created.Token(), error)) {
        return refuse(error.empty() ? kSpawnFailed : std::string_view(error));
    }
    // Only the yaw varies: a yaw of 30 gives {0, 30, 90}, with the roll fixed at 90.
    const Vec3 angles = {0.0F, yaw, 90.0F};
    constexpr Vec3 kZero{};
    if (!teleport_->Teleport(entity, position.data(), angles.data(), kZero.data(), error)) {
        return refuse(error);
    }
    for (const LabelFieldRow& row : labelFields_) {
        if (row.binding.resolved) {
            row.binding.NotifyChanged(entity);
        }
    }
    // Commit ends the pending entity's hold on the label. The counters follow it, so they include
    // completed labels only.
    slot = created.Commit();
    ++counters_.labelsCreated;
    ++liveLabels_;
    lastError_.clear();
    return true;
}

// Row 0 holds the text and is handled apart from the others, because its size is checked against
// the buffer first. The remaining rows go through WriteExactRow.
bool PreAimSceneEntities::WriteLabelFields(void* entity, std::string_view text,
                                           std::string& error) const noexcept {
    const LabelFieldRow& textRow = labelFields_[0];
    if (!textRow.binding.resolved || textRow.binding.offset < 0) {
        runtime::AssignErrorView(error, kStringUnresolved);
        return false;
    }
    // The buffer starts zeroed and is written whole, so the bytes after a short text are zeros.
    // The copy relies on kMaxLabelTextBytes being no larger than kLabelTextBytes.
    std::array<std::uint8_t, kLabelTextBytes> buffer{};
    // A long text is shortened at a character boundary, so a multi-byte character is not split.
    const std::string_view shown = runtime::CutAtCharacterBoundary(text, kMaxLabelTextBytes);
    std::memcpy(buffer.data(), shown.data(), shown.size());
    // The row's minimum size must fit the buffer and equal the size that was resolved; otherwise
    // nothing is written.
    if (textRow.minimumSize > kLabelTextBytes || textRow.minimumSize != textRow.binding.size ||
        !textRow.binding.Write(entity, buffer, false).ok) {
        runtime::AssignErrorView(error, kStringNotWritable);
        return false;
    }
    // The key is a row index in labelFields_, and the && chain below ends at the first write that
    // fails, with error set.
    const auto write = [&](std::uint8_t key, std::span<const std::uint8_t> bytes) {
        const LabelFieldRow& row = labelFields_[key];
        return WriteExactRow(row.binding, row.size, entity, bytes, error, kLabelsFieldUnresolved,
                             kLabelsFieldNotWritable);
    };
    const std::uint8_t on[] = {1};
    const std::uint8_t off[] = {0};
    const auto zero = LabelBytesOf(0.0F);
    const auto one = LabelBytesOf(std::int32_t{1});
    // The order the game's own label code writes them in; the colour last.
    return write(1, on) && write(2, on) && write(6, off) && write(3, LabelBytesOf(0.16F)) &&
           write(4, LabelBytesOf(80.0F)) && write(5, zero) && write(7, zero) && write(8, zero) &&
           write(9, zero) && write(11, one) && write(12, one) && write(13, one) &&
           write(10, kLabelColor);
}

// Returns how many labels are still live. With 3 live, an active slot brings it to 2, while an
// inactive one leaves it at 3 and counts no removal.
std::uint64_t PreAimSceneEntities::RemoveBotDebugLabel(entities::EntityToken& slot) noexcept {
    if (!slot.IsActive()) {
        slot.Release();
        return liveLabels_;
    }
    if (lifecycle_ != nullptr && lifecycle_->IsReady()) {
        std::string error;
        if (!lifecycle_->RemoveOwned(slot, error) && !error.empty()) {
            runtime::AssignErrorView(lastError_, error);
        }
    }
    // The slot is released even if the removal failed or the service was not ready, so it can be
    // used for a new label.
    slot.Release();
    // The test keeps the count from wrapping below zero.
    if (liveLabels_ > 0) {
        --liveLabels_;
    }
    ++counters_.labelsRemoved;
    return liveLabels_;
}

}  // namespace vorelix::training
