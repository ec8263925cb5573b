#include "training/services/training_boundary_service.h"

#include <algorithm>
#include <utility>

namespace vorelix::training {
namespace {

constexpr std::array<TrainingSchemaRow, TrainingBoundaryService::kBeamFieldCount> kBeamRows = {{
    {0, "CBeam", "m_flFrameRate", 4},
    {1, "CBeam", "m_flHDRColorScale", 4},
    {2, "CBeam", "m_nNumBeamEnts", 1},
    {3, "CBeam", "m_nBeamType", 4},
    {4, "CBeam", "m_fWidth", 4},
    {5, "CBeam", "m_fEndWidth", 4},
    {6, "CBeam", "m_fFadeLength", 4},
    {7, "CBeam", "m_fAmplitude", 4},
    {8, "CBeam", "m_fStartFrame", 4},
    {9, "CBeam", "m_fSpeed", 4},
    {10, "CBeam", "m_bTurnedOff", 1},
    {11, "CBeam", "m_vecEndPos", 12},
    {12, "CBaseModelEntity", "m_clrRender", 4},
    {13, "CBaseModelEntity", "m_nRenderMode", 1},
}};

constexpr std::array<TrainingSchemaRow, TrainingBoundaryService::kBlockerFieldCount> kBlockerRows =
    {{
        {0, "CBaseEntity", "m_MoveType", 1},
        {1, "CBaseEntity", "m_nActualMoveType", 1},
        {2, "CBaseModelEntity", "m_Collision", 184},
        {3, "CCollisionProperty", "m_nSolidType", 1},
        {4, "CCollisionProperty", "m_usSolidFlags", 1},
        {5, "CCollisionProperty", "m_CollisionGroup", 1},
        {6, "CCollisionProperty", "m_nEnablePhysics", 1},
        {7, "CCollisionProperty", "m_triggerBloat", 1},
        {8, "CCollisionProperty", "m_nSurroundType", 1},
        {9, "CCollisionProperty", "m_vecMins", 12},
        {10, "CCollisionProperty", "m_vecMaxs", 12},
        {11, "CCollisionProperty", "m_vecSpecifiedSurroundingMins", 12},
        {12, "CCollisionProperty", "m_vecSpecifiedSurroundingMaxs", 12},
        {13, "CCollisionProperty", "m_collisionAttribute", 48},
        {14, "VPhysicsCollisionAttribute_t", "m_nInteractsAs", 8},
        {15, "VPhysicsCollisionAttribute_t", "m_nInteractsWith", 8},
        {16, "VPhysicsCollisionAttribute_t", "m_nInteractsExclude", 8},
        {17, "VPhysicsCollisionAttribute_t", "m_nCollisionGroup", 1},
        {18, "VPhysicsCollisionAttribute_t", "m_nCollisionFunctionMask", 1},
    }};

}  // namespace

TrainingBoundaryService::TrainingBoundaryService() {
    for (std::size_t i = 0; i < kBeamFieldCount; ++i) {
        beamFields_[i].row = kBeamRows[i];
    }
    for (std::size_t i = 0; i < kBlockerFieldCount; ++i) {
        blockerFields_[i].row = kBlockerRows[i];
    }
}

void TrainingBoundaryService::Prepare(
    void* schema_system, players::PlayerService& players, engine::EngineService& engine,
    entities::EntityLifecycleService& lifecycle, entities::EntitySystem& entity_system,
    entities::CollisionRulesService& collision_rules, entities::EntityTeleportService& teleport,
    os::ThreadId game_thread, TrainingDeveloperDiagnostics& diagnostics) noexcept {
    Reset();
    // Prepare's thread is the game thread until the next Reset.
    gameThreadCheck_.Bind();
    players_ = &players;
    engine_ = &engine;
    lifecycle_ = &lifecycle;
    entitySystem_ = &entity_system;
    collisionRules_ = &collision_rules;
    teleport_ = &teleport;
    gameThread_ = game_thread;
    diagnostics_ = &diagnostics;
    prepared_ = true;
    beamFieldsReady_ = ResolveTrainingSchemaFields(schema_system, beamFields_, lastError_);
    blockerFieldsReady_ =
        beamFieldsReady_ && ResolveTrainingSchemaFields(schema_system, blockerFields_, lastError_);
}

void TrainingBoundaryService::Reset() noexcept {
    gameThreadCheck_.Check("TrainingBoundaryService");
    ReleaseAll();
    ClearTrainingSchemaFields(beamFields_);
    ClearTrainingSchemaFields(blockerFields_);
    players_ = nullptr;
    engine_ = nullptr;
    lifecycle_ = nullptr;
    entitySystem_ = nullptr;
    collisionRules_ = nullptr;
    teleport_ = nullptr;
    diagnostics_ = nullptr;
    gameThread_ = 0;
    mapGeneration_ = 0;
    prepared_ = false;
    beamFieldsReady_ = false;
    blockerFieldsReady_ = false;
    collisionRulesReady_ = false;
    lastError_.clear();
    // The release: the next Prepare may come from the thread of another Load.
    gameThreadCheck_.Unbind();
}

void TrainingBoundaryService::ReleaseAll() noexcept {
    gameThreadCheck_.Check("TrainingBoundaryService");
    entries_.clear();
}

}  // namespace vorelix::training
