#include "training/services/training_bot_glow_service.h"

#include <algorithm>
#include <utility>

#include "runtime/log.h"

namespace vorelix::training {
namespace {

constexpr std::array<TrainingSchemaRow, TrainingBotGlowService::kFieldCount> kGlowRows = {{
    {0, "CBaseEntity", "m_CBodyComponent", 8},
    {1, "CBodyComponentSkeletonInstance", "m_skeletonInstance", 1120},
    {2, "CSkeletonInstance", "m_modelState", 656},
    {3, "CModelState", "m_ModelName", 8},
    {4, "CBaseEntity", "m_spawnflags", 4},
    {5, "CBaseModelEntity", "m_nRenderMode", 1},
    {6, "CBaseModelEntity", "m_clrRender", 4},
    {7, "CBaseModelEntity", "m_Glow", 88},
    {8, "CGlowProperty", "m_nGlowRange", 4},
    {9, "CGlowProperty", "m_iGlowTeam", 4},
    {10, "CGlowProperty", "m_iGlowType", 4},
    {11, "CGlowProperty", "m_nGlowRangeMin", 4},
    {12, "CGlowProperty", "m_glowColorOverride", 4},
    {13, "CGlowProperty", "m_bFlashing", 1},
    {14, "CGlowProperty", "m_bEligibleForScreenHighlight", 1},
    {15, "CGlowProperty", "m_bGlowing", 1},
}};

}  // namespace

TrainingBotGlowService::TrainingBotGlowService() {
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        fields_[i].row = kGlowRows[i];
    }
}

void TrainingBotGlowService::Prepare(void* schema_system,
                                     entities::EntityLifecycleService& lifecycle,
                                     entities::EntitySystem& entity_system,
                                     entities::EntityInputService& input,
                                     players::PlayerService& players) noexcept {
    Reset();
    // Prepare's thread is the game thread until the next Reset.
    gameThread_.Bind();
    lifecycle_ = &lifecycle;
    entitySystem_ = &entity_system;
    input_ = &input;
    players_ = &players;
    if (ResolveTrainingSchemaFields(schema_system, fields_, lastError_)) {
        status_ = TrainingServiceStatus::kReady;
        return;
    }
    status_ = lastError_ == kTrainingSchemaUnavailable ? TrainingServiceStatus::kSchemaUnavailable
                                                       : TrainingServiceStatus::kSchemaUnresolved;
    runtime::Log::Printf("[VORELIX] training bot glow unavailable: %s\n",
                         lastError_.empty() ? "unknown" : lastError_.c_str());
}

void TrainingBotGlowService::Reset() noexcept {
    gameThread_.Check("TrainingBotGlowService");
    entries_.clear();
    ClearTrainingSchemaFields(fields_);
    lifecycle_ = nullptr;
    entitySystem_ = nullptr;
    input_ = nullptr;
    players_ = nullptr;
    glowsAdded_ = 0;
    glowsRemoved_ = 0;
    lastError_.clear();
    status_ = TrainingServiceStatus::kNone;
    // The release: the next Prepare may come from the thread of another Load.
    gameThread_.Unbind();
}

bool TrainingBotGlowService::AddGlow(std::string_view owner, entities::EntityHandle target,
                                     entities::EntityToken glow) noexcept {
    gameThread_.Check("TrainingBotGlowService");
    try {
        entries_.push_back(TrainingBotGlowEntry{std::string(owner), target, std::move(glow)});
    } catch (...) {
        return false;
    }
    ++glowsAdded_;
    return true;
}

std::size_t TrainingBotGlowService::RemoveOwnerGlows(std::string_view owner) noexcept {
    gameThread_.Check("TrainingBotGlowService");
    const std::size_t removed = std::erase_if(
        entries_, [&](const TrainingBotGlowEntry& entry) { return entry.owner == owner; });
    glowsRemoved_ += removed;
    return removed;
}

std::size_t TrainingBotGlowService::CountOwnerGlows(std::string_view owner) const noexcept {
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(),
                      [&](const TrainingBotGlowEntry& entry) { return entry.owner == owner; }));
}

}  // namespace vorelix::training
