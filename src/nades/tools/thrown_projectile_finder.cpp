/*
 * Finds the newest grenade projectile in flight that belongs to a given pawn and returns it as a
 * record. The weapon name selects the projectile classes to search; the entity system calls a
 * visitor for candidates of each class, and the best match so far is carried from class to class
 * in a small context struct. The liveness check the visitor uses can also be called on its own,
 * and then reports why it could not decide. Nothing here throws: a candidate that cannot be read
 * is skipped, and a failed search gives an empty result.
 */
#include "nades/tools/thrown_projectile_finder.h"

#include <array>
#include <cmath>

#include "engine/entities/entity_system.h"
#include "nades/tools/nades_text.h"
#include "nades/tools/projectile_schema_fields.h"
#include "runtime/assign_error.h"
#include "runtime/text_trim.h"

namespace vorelix::nades {
namespace {

// Named because IsProjectileLive picks its class-specific flag by these two names, so the search
// lists and that check share one spelling.
constexpr std::string_view kSmokeProjectile = "smokegrenade_projectile";
constexpr std::string_view kMolotovProjectile = "molotov_projectile";

constexpr std::array<std::string_view, 5> kAllProjectiles = {
    kSmokeProjectile,   "flashbang_projectile", "hegrenade_projectile",
    "decoy_projectile", kMolotovProjectile,
};

constexpr std::string_view kDependenciesText =
    "Nades projectile live check dependencies are unavailable.";
constexpr std::string_view kDetonationRecordedText =
    "Projectile detonation-recorded Schema field is unreadable.";
constexpr std::string_view kSmokeEffectText = "Smoke projectile effect Schema field is unreadable.";
constexpr std::string_view kMolotovDetonatedText =
    "Molotov projectile detonated Schema field is unreadable.";

// A one-byte flag of the entity, or none when the guard refuses it.
std::optional<bool> ReadFlag(const ProjectileSchemaFields& fields, const void* entity,
                             ProjectileSchemaFieldId id) noexcept {
    // Any nonzero byte counts as true. An empty result means unreadable, which callers must keep
    // apart from false.
    std::uint8_t value = 0;
    if (!fields.ReadValue(entity, id, value)) {
        return std::nullopt;
    }
    return value != 0;
}

// Reaches VisitCandidate through an untyped context pointer and borrows all it points to, so it
// must stay alive for the whole FindByDesignerName call.
struct Search {
    const entities::EntitySystem* entitySystem;
    const ProjectileSchemaFields* fields;
    entities::EntityHandle pawn;
    std::string_view designer;
    std::optional<entities::EntityHandle> best;
    float bestTime = 0.0F;
};

// Returns true on every path, whether the candidate is taken or rejected; the outcome travels
// through `best` and `bestTime` alone.
bool VisitCandidate(entities::EntityHandle handle, void* context) noexcept {
    Search& search = *static_cast<Search*>(context);
    const entities::EntitySystem& entitySystem = *search.entitySystem;
    const ProjectileSchemaFields& fields = *search.fields;
    const void* entity = entitySystem.Resolve(handle);
    if (entity == nullptr) {
        return true;
    }
    std::int32_t thrower = -1;
    std::int32_t original = -1;
    std::string error;
    // Either the current or the original thrower may match the pawn. The handles are read as
    // signed integers and cast for the comparison, which is made only after a successful read.
    if (!fields.ReadThrowers(entity, thrower, original, error) ||
        (static_cast<entities::EntityHandle>(thrower) != search.pawn &&
         static_cast<entities::EntityHandle>(original) != search.pawn)) {
        return true;
    }
    // A finished projectile and one whose state cannot be read are dropped alike; the error text
    // goes no further.
    if (!IsProjectileLive(&entitySystem, fields, handle, search.designer, error) ||
        !error.empty()) {
        return true;
    }
    float spawn = 0.0F;
    float create = 0.0F;
    if (!fields.ReadValue(entity, ProjectileSchemaFieldId::kSpawnTime, spawn) ||
        !fields.ReadValue(entity, ProjectileSchemaFieldId::kCreateTime, create)) {
        return true;
    }
    // The later of the two times ranks the candidate: spawn 0 and create 812.5 count as 812.5.
    const float time = std::fmax(spawn, create);
    // An older candidate loses outright. One that is equal or newer by less than the tolerance
    // must also have the higher handle: against a best of time 100, handle 7, a candidate at 100
    // wins with handle 9 and loses with handle 5.
    if (search.best.has_value() &&
        (time < search.bestTime || (std::fabs(time - search.bestTime) < kProjectileTimeTolerance &&
                                    handle <= *search.best))) {
        return true;
    }
    search.best = handle;
    search.bestTime = time;
    return true;
}

}  // namespace

std::span<const std::string_view> ProjectileDesignerNames(std::string_view weapon) noexcept {
    // Static storage keeps the returned spans valid after the call.
    static constexpr std::array<std::string_view, 1> kSmoke = {kSmokeProjectile};
    static constexpr std::array<std::string_view, 1> kFlash = {"flashbang_projectile"};
    static constexpr std::array<std::string_view, 1> kHe = {"hegrenade_projectile"};
    static constexpr std::array<std::string_view, 1> kDecoy = {"decoy_projectile"};
    static constexpr std::array<std::string_view, 1> kMolotov = {kMolotovProjectile};
    std::string key;
    // Building the key may allocate, and an exception leaving a noexcept function would end the
    // process. The fallback is the wider search over all classes.
    try {
        key = TrimAndLowerAscii(weapon);
    } catch (...) {
        return kAllProjectiles;
    }
    if (key == "smokegrenade") {
        return kSmoke;
    }
    if (key == "flashbang") {
        return kFlash;
    }
    if (key == "hegrenade") {
        return kHe;
    }
    if (key == "decoy") {
        return kDecoy;
    }
    // Both fire grenades share one projectile class.
    if (key == "molotov" || key == "incgrenade") {
        return kMolotov;
    }
    // An empty or unknown weapon widens the search instead of failing it.
    return kAllProjectiles;
}

// False has two meanings, told apart by `error`: empty when the projectile is finished, filled
// when its state could not be determined. The text is cleared first so that an old message cannot
// be mistaken for a new one.
bool IsProjectileLive(const entities::EntitySystem* entity_system,
                      const ProjectileSchemaFields& fields, entities::EntityHandle handle,
                      std::string_view designer_name, std::string& error) noexcept {
    error.clear();
    const void* entity = entity_system != nullptr ? entity_system->Resolve(handle) : nullptr;
    if (entity == nullptr || !fields.Ready()) {
        runtime::AssignErrorView(error, kDependenciesText);
        return false;
    }
    const std::optional<bool> recorded =
        ReadFlag(fields, entity, ProjectileSchemaFieldId::kDetonationRecorded);
    if (!recorded.has_value()) {
        runtime::AssignErrorView(error, kDetonationRecordedText);
        return false;
    }
    // A recorded detonation settles the matter for every class, before any class-specific flag is
    // read.
    if (*recorded) {
        return false;
    }
    // A smoke must also not have started its effect; an unreadable flag is an error, not a sign of
    // life.
    if (runtime::EqualsIgnoreCase(designer_name, kSmokeProjectile)) {
        const std::optional<bool> effect =
            ReadFlag(fields, entity, ProjectileSchemaFieldId::kDidSmokeEffect);
        if (!effect.has_value()) {
            runtime::AssignErrorView(error, kSmokeEffectText);
            return false;
        }
        return !*effect;
    }
    if (runtime::EqualsIgnoreCase(designer_name, kMolotovProjectile)) {
        const std::optional<bool> detonated =
            ReadFlag(fields, entity, ProjectileSchemaFieldId::kMolotovDetonated);
        if (!detonated.has_value()) {
            runtime::AssignErrorView(error, kMolotovDetonatedText);
            return false;
        }
        return !*detonated;
    }
    // Other classes are judged by the detonation record alone.
    return true;
}

std::optional<ThrownProjectileRecord> FindNewestThrownProjectile(
    const entities::EntitySystem& entity_system, const ProjectileSchemaFields& fields,
    entities::EntityHandle pawn, const players::PlayerIdentity& thrower, std::string_view weapon,
    std::int64_t now) noexcept {
    if (pawn == entities::kNoEntityHandle || entity_system.Resolve(pawn) == nullptr) {
        return std::nullopt;
    }
    std::optional<entities::EntityHandle> best;
    std::string_view bestDesigner;
    float bestTime = 0.0F;
    for (const std::string_view designer : ProjectileDesignerNames(weapon)) {
        // Seeding with the best so far makes classes compete: after a smoke at 50, a flashbang at
        // 52 replaces it and a decoy at 51 then does not.
        Search search{&entity_system, &fields, pawn, designer, best, bestTime};
        entity_system.FindByDesignerName(designer, &VisitCandidate, &search,
                                         kMaxProjectileCandidatesPerClass);
        // A changed handle means this class supplied the new best, so the designer name is updated
        // together with it.
        if (search.best != best) {
            best = search.best;
            bestTime = search.bestTime;
            bestDesigner = designer;
        }
    }
    if (!best.has_value()) {
        return std::nullopt;
    }
    // Filling the record may allocate; a failure becomes an empty result.
    try {
        ThrownProjectileRecord record;
        record.thrower = players::PlayerIdentity{thrower.slot, -1, thrower.sessionId};
        record.weapon = weapon;
        record.designerName = bestDesigner;
        record.handle = *best;
        // Holds the later of spawn and create time, so it may differ from the entity's spawn
        // field.
        record.spawnTime = bestTime;
        record.foundAt = now;
        return record;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace vorelix::nades
