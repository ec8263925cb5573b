/*
 * Each helper here stands alone and shares only the constants and the effect table above them.
 * None reports why it failed: unknown weapons, a failed random source, a wrong JSON type and a
 * failed allocation all come back as empty text, so callers test for emptiness. The point check
 * answers with a bool.
 */
#include "nades/tools/capture_utilities.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <new>

#include "os/random_source.h"

namespace vorelix::nades {
namespace {

struct EffectKindRow {
    std::string_view weapon;
    std::string_view kind;
};

// The keys carry no "weapon_", because the lookup strips it first. Kinds are literals, so the
// returned view stays valid after the caller's text is gone.
constexpr std::array<EffectKindRow, 9> kEffectKinds = {{
    {"smokegrenade", "smoke"},
    {"smoke", "smoke"},
    {"flashbang", "flash"},
    {"flash", "flash"},
    {"hegrenade", "grenade"},
    {"grenade", "grenade"},
    {"molotov", "molotov"},
    {"incgrenade", "molotov"},
    {"incendiary", "molotov"},
}};

constexpr std::string_view kWeaponPrefix = "weapon_";
constexpr float kWorldLimit = 32768.0F;
constexpr std::size_t kRandomIdBytes = 16;

bool IsPlausibleCoordinate(float value) noexcept {
    return std::isfinite(value) && std::fabs(value) <= kWorldLimit;
}

}  // namespace

std::string_view GrenadeEffectKindFromWeapon(std::string_view weapon) noexcept {
    // Strictly longer, so a bare "weapon_" is not cut down to nothing; it simply matches no row.
    if (weapon.size() > kWeaponPrefix.size() && weapon.starts_with(kWeaponPrefix)) {
        weapon.remove_prefix(kWeaponPrefix.size());
    }
    for (const EffectKindRow& row : kEffectKinds) {
        if (row.weapon == weapon) {
            return row.kind;
        }
    }
    return {};
}

bool IsPlausibleWorldPoint(const NadesFloatVector3& point) noexcept {
    return IsPlausibleCoordinate(point.x) && IsPlausibleCoordinate(point.y) &&
           IsPlausibleCoordinate(point.z);
}

std::string NewRandomHexId() noexcept {
    std::array<std::uint8_t, kRandomIdBytes> bytes{};
    if (!os::FillRandomBytes(bytes)) {
        return {};
    }
    constexpr std::string_view kDigits = "0123456789abcdef";
    std::array<char, kRandomIdBytes * 2> text{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Byte 0x3A gives '3' from its high nibble, then 'a' from its low one.
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    try {
        return std::string(text.data(), text.size());
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::string JsonStringMemberOrEmpty(const json::JsonValue& value, std::string_view key) noexcept {
    if (value.type != json::JsonType::Object) {
        return {};
    }
    const json::JsonValue* member = value.FindMember(key);
    if (member == nullptr || member->type != json::JsonType::String) {
        return {};
    }
    try {
        const std::optional<std::string_view> text = member->AsString();
        return text.has_value() ? std::string(*text) : std::string();
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace vorelix::nades
