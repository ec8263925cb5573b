/*
 * Binds a fixed table of engine class fields to byte offsets found at run time, then copies values
 * between game objects and callers through those offsets. The constructor fills in names and
 * widths, Prepare or Resolve fills in the bindings, and Read and Write fetch a binding through
 * UsableBinding before they touch memory. ReadOrigin and ReadThrowers are built on the same
 * guarded reads. Access depends on the single entry and not on the ready flag, so entries bound
 * before a failed resolution stopped stay bound.
 */
#include "nades/tools/projectile_schema_fields.h"

#include <cstring>
#include <limits>

#include "runtime/assign_error.h"

namespace vorelix::nades {
namespace {

// The fixed part of an entry. The size is the exact byte width a caller's type must have, such as
// 12 for an array of three floats or 8 for a pointer.
struct FieldRow {
    std::string_view className;
    std::string_view fieldName;
    std::size_t size;
};

// In ProjectileSchemaFieldId order.
constexpr std::array<FieldRow, ProjectileSchemaFields::kFieldCount> kFieldRows = {{
    {"CBaseEntity", "m_CBodyComponent", 8},
    {"CBodyComponent", "m_pSceneNode", 8},
    {"CGameSceneNode", "m_vecAbsOrigin", 12},
    {"CBaseEntity", "m_vecAbsVelocity", 12},
    {"CBaseEntity", "m_flCreateTime", 4},
    {"CBaseGrenade", "m_hThrower", 4},
    {"CBaseGrenade", "m_hOriginalThrower", 4},
    {"CBaseGrenade", "m_bIsLive", 1},
    {"CBaseCSGrenadeProjectile", "m_bDetonationRecorded", 1},
    {"CBaseCSGrenadeProjectile", "m_vecExplodeEffectOrigin", 12},
    {"CBaseCSGrenadeProjectile", "m_flSpawnTime", 4},
    {"CSmokeGrenadeProjectile", "m_bDidSmokeEffect", 1},
    {"CSmokeGrenadeProjectile", "m_vSmokeDetonationPos", 12},
    {"CMolotovProjectile", "m_bDetonated", 1},
    {"CPointCamera", "m_FOV", 4},
    {"CPointCamera", "m_bActive", 1},
    {"CPointCamera", "m_bUseScreenAspectRatio", 1},
    {"CPointCamera", "m_flZFar", 4},
    {"CPointCamera", "m_flZNear", 4},
    {"CPointCamera", "m_bAlignWithParent", 1},
    {"CPointCamera", "m_bDofEnabled", 1},
    {"CPointCamera", "m_TargetFOV", 4},
    {"CPointCamera", "m_bIsOn", 1},
}};

constexpr std::string_view kNoInterfaceText = "Nades projectile SchemaSystem is unavailable.";
constexpr std::string_view kNoScopeText = "Nades projectile SchemaSystem has no Server type scope.";
// Resolve passes the prefixes to the lookup and later compares the start of the returned sentence
// with them to tell an absent name from a changed layout. The missing and changed wordings must
// therefore stay distinct.
constexpr std::string_view kClassMissingPrefix = "Nades projectile Schema class is missing: ";
constexpr std::string_view kLayoutChangedPrefix = "Nades projectile Schema field layout changed: ";
constexpr std::string_view kFieldMissingPrefix = "Nades projectile Schema field is missing: ";
constexpr std::string_view kResolutionFailedText = "Nades projectile Schema resolution failed.";
constexpr std::string_view kUnavailableText = "Nades projectile Schema fields are unavailable.";
constexpr std::string_view kBodyUnreadableText =
    "Projectile body component Schema field is unreadable.";
constexpr std::string_view kSceneNodeUnreadableText =
    "Projectile scene node Schema field is unreadable.";
constexpr std::string_view kOriginUnreadableText =
    "Projectile scene node origin Schema field is unreadable.";
constexpr std::string_view kThrowersUnreadableText =
    "Projectile thrower Schema fields are unreadable.";

}  // namespace

ProjectileSchemaFields::ProjectileSchemaFields() noexcept {
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        ProjectileSchemaField& entry = entries_[i];
        // The row index becomes the id, so the rows must follow the enum. A swapped pair of equal
        // width, such as the 4-byte kCreateTime and kThrower, would pass the width checks and read
        // the wrong field.
        entry.id = static_cast<ProjectileSchemaFieldId>(i);
        entry.className = kFieldRows[i].className;
        entry.fieldName = kFieldRows[i].fieldName;
        entry.expectedSize = kFieldRows[i].size;
        // Nothing reads m_bIsLive: a server without it keeps the projectile tools.
        entry.required = entry.id != ProjectileSchemaFieldId::kIsLive;
    }
}

// Names, widths and required flags survive a reset, since only the constructor writes them; the
// table can be resolved again straight away.
void ProjectileSchemaFields::Reset() noexcept {
    for (ProjectileSchemaField& entry : entries_) {
        entry.binding = engine::SchemaFieldBinding{};
    }
    ready_ = false;
    errorText_.clear();
}

bool ProjectileSchemaFields::Prepare(void* schema_system) noexcept {
    // Clearing first means a failed preparation cannot keep the ready flag or the bindings of an
    // earlier one.
    Reset();
    if (schema_system == nullptr) {
        runtime::AssignErrorView(errorText_, kNoInterfaceText);
        return false;
    }
    std::string error;
    if (Resolve(schema_system, error)) {
        ready_ = true;
        return true;
    }
    // An empty error comes from the last check in Resolve, which fails without a sentence of its
    // own.
    if (error.empty()) {
        runtime::AssignErrorView(errorText_, kUnavailableText);
    } else {
        // Swapping takes over the sentence without allocating, which suits a noexcept function.
        errorText_.swap(error);
    }
    return false;
}

bool ProjectileSchemaFields::Resolve(void* schema_system, std::string& error) noexcept {
    error.clear();
    try {
        void* scope = engine::FindServerTypeScope(schema_system);
        if (scope == nullptr) {
            runtime::AssignErrorView(error, kNoScopeText);
            return false;
        }
        for (ProjectileSchemaField& entry : entries_) {
            entry.binding = engine::SchemaFieldBinding{};
            // The expected width is set before the lookup and put back to 0 when the lookup fails,
            // so UsableBinding refuses a failed entry by its size as well.
            entry.binding.size = entry.expectedSize;
            engine::SchemaFieldRequest request;
            request.className = entry.className;
            request.fieldName = entry.fieldName;
            request.expectedSize = entry.expectedSize;
            request.classMissing = kClassMissingPrefix;
            request.layoutInvalid = kLayoutChangedPrefix;
            request.sizeChanged = kLayoutChangedPrefix;
            request.fieldMissing = kFieldMissingPrefix;
            std::string sentence;
            if (engine::ResolveSchemaField(scope, request, entry.binding, sentence)) {
                continue;
            }
            entry.binding.size = 0;
            // Only absence excuses the optional entry. If kIsLive has no class or field it is
            // skipped, but if it is found with a changed layout the resolution still ends.
            const bool absent = std::string_view(sentence).starts_with(kClassMissingPrefix) ||
                                std::string_view(sentence).starts_with(kFieldMissingPrefix);
            if (!entry.required && absent) {
                continue;
            }
            error.swap(sentence);
            return false;
        }
    } catch (...) {
        // The function is noexcept, so an exception from inside the loop, such as a failed string
        // allocation, has to stop here or it would end the process.
        runtime::AssignErrorView(error, kResolutionFailedText);
        return false;
    }
    // Success needs more than the lookup's word: each required entry must also meet the conditions
    // UsableBinding will ask for. The error stays empty on this path.
    for (const ProjectileSchemaField& entry : entries_) {
        if (entry.required &&
            (!entry.binding.resolved || entry.binding.offset < 0 || entry.binding.size == 0)) {
            return false;
        }
    }
    return true;
}

const engine::SchemaFieldBinding* ProjectileSchemaFields::UsableBinding(
    ProjectileSchemaFieldId id) const noexcept {
    const auto index = static_cast<std::size_t>(id);
    // An id cast from a number outside the enum is turned away before it can index the table.
    if (index >= kFieldCount) {
        return nullptr;
    }
    const ProjectileSchemaField& entry = entries_[index];
    if (entry.id != id || !entry.binding.resolved || entry.binding.offset < 0 ||
        entry.binding.size == 0) {
        return nullptr;
    }
    return &entry.binding;
}

namespace {

// The address of `size` bytes at `offset` past `object`, when none of them passes the top of
// the address space; 0 otherwise.
std::uintptr_t GuardedAddress(const void* object, std::int64_t offset, std::size_t size) noexcept {
    constexpr std::uintptr_t kTop = std::numeric_limits<std::uintptr_t>::max();
    const auto base = reinterpret_cast<std::uintptr_t>(object);
    // UsableBinding has already refused negative offsets; one converted here would become a huge
    // unsigned value.
    const auto delta = static_cast<std::uintptr_t>(offset);
    if (base == 0 || base > kTop - delta) {
        return 0;
    }
    const std::uintptr_t address = base + delta;
    // The last byte may sit exactly at the top. For 4 bytes the highest accepted start is kTop -
    // 3; kTop - 2 would run one byte past. Callers have already refused a size of 0.
    if (size > kTop || address > kTop - size + 1) {
        return 0;
    }
    return address;
}

}  // namespace

bool ProjectileSchemaFields::Read(const void* object, ProjectileSchemaFieldId id, void* out,
                                  std::size_t size) const noexcept {
    const engine::SchemaFieldBinding* binding = UsableBinding(id);
    // Three widths must agree: the caller's, the table's and the resolved one. Reading kThrower
    // into an 8-byte type is refused because its entry is 4 bytes wide. The caller must still pass
    // a live object of the entry's class, since only the address arithmetic is checked.
    if (binding == nullptr || object == nullptr || out == nullptr || size == 0 ||
        entries_[static_cast<std::size_t>(id)].expectedSize != size || binding->size != size) {
        return false;
    }
    const std::uintptr_t address = GuardedAddress(object, binding->offset, size);
    if (address == 0) {
        return false;
    }
    // Copying bytes asks nothing of the alignment or declared type at the source address.
    std::memcpy(out, reinterpret_cast<const void*>(address), size);
    return true;
}

bool ProjectileSchemaFields::Write(void* object, ProjectileSchemaFieldId id, const void* bytes,
                                   std::size_t size) const noexcept {
    const engine::SchemaFieldBinding* binding = UsableBinding(id);
    if (binding == nullptr || object == nullptr || bytes == nullptr || size == 0 ||
        entries_[static_cast<std::size_t>(id)].expectedSize != size || binding->size != size) {
        return false;
    }
    const std::uintptr_t address = GuardedAddress(object, binding->offset, size);
    if (address == 0) {
        return false;
    }
    // Only the field's bytes change; nothing is signalled to the engine from here.
    std::memcpy(reinterpret_cast<void*>(address), bytes, size);
    return true;
}

void ProjectileSchemaFields::SetBinding(ProjectileSchemaFieldId id,
                                        const engine::SchemaFieldBinding& binding) noexcept {
    const auto index = static_cast<std::size_t>(id);
    if (index < kFieldCount) {
        // The binding is stored unchecked, because each access tests it anyway. The ready flag
        // does not change, and an id outside the table is ignored.
        entries_[index].binding = binding;
    }
}

bool ProjectileSchemaFields::ReadOrigin(const void* entity, std::array<float, 3>& position,
                                        std::string& error) const noexcept {
    // Zeroed first, so each failure below leaves the zero position and not the caller's old one.
    position = {};
    const void* body = nullptr;
    // First of two pointer hops, from entity to body to scene node. Each pointer must be read and
    // be non-null before the next hop uses it as its object. The entry is 8 bytes wide, so the
    // read works only where pointers are 8 bytes.
    if (!ReadValue(entity, ProjectileSchemaFieldId::kBodyComponent, body) || body == nullptr) {
        runtime::AssignErrorView(error, kBodyUnreadableText);
        return false;
    }
    const void* node = nullptr;
    if (!ReadValue(body, ProjectileSchemaFieldId::kSceneNode, node) || node == nullptr) {
        runtime::AssignErrorView(error, kSceneNodeUnreadableText);
        return false;
    }
    std::array<float, 3> origin{};
    if (!ReadValue(node, ProjectileSchemaFieldId::kAbsOrigin, origin)) {
        runtime::AssignErrorView(error, kOriginUnreadableText);
        return false;
    }
    position = origin;
    return true;
}

bool ProjectileSchemaFields::ReadThrowers(const void* entity, std::int32_t& thrower,
                                          std::int32_t& original_thrower,
                                          std::string& error) const noexcept {
    thrower = -1;
    original_thrower = -1;
    // The second read runs only if the first succeeds. When just the second fails, thrower already
    // holds its value while the result is false, so callers must go by the result and not by -1.
    const bool read =
        ReadValue(entity, ProjectileSchemaFieldId::kThrower, thrower) &&
        ReadValue(entity, ProjectileSchemaFieldId::kOriginalThrower, original_thrower);
    if (!read) {
        runtime::AssignErrorView(error, kThrowersUnreadableText);
    }
    return read;
}

}  // namespace vorelix::nades
