// The capture helpers: the effect kind of a weapon text, the plausible world point, the random
// ids (whole or empty, also when the random source fails) and the string member of an answer.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "json/json_value.h"
#include "nades/tools/capture_utilities.h"
#include "os/random_source.h"

namespace vorelix::nades {
namespace {

// A kind is found with or without the "weapon_" prefix, and the three fire grenade spellings share
// the kind "molotov". A text that names no known kind gives an empty kind, not an error.
TEST(CaptureUtilitiesTest, EffectKindOfEachWeaponText) {
    const struct {
        std::string_view weapon;
        std::string_view kind;
    } cases[] = {
        {"weapon_smokegrenade", "smoke"},
        {"smoke", "smoke"},
        {"weapon_flashbang", "flash"},
        {"flash", "flash"},
        {"weapon_hegrenade", "grenade"},
        {"grenade", "grenade"},
        {"weapon_molotov", "molotov"},
        {"incgrenade", "molotov"},
        {"weapon_incendiary", "molotov"},
        // Letter case counts; "weapon_" alone and a doubled prefix name no grenade.
        {"WEAPON_SMOKEGRENADE", ""},
        {"weapon_SmokeGrenade", ""},
        {"weapon_", ""},
        {"weapon_weapon_smoke", ""},
        {"weapon_decoy", ""},
        {"", ""},
        {" smoke", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GrenadeEffectKindFromWeapon(c.weapon), c.kind) << c.weapon;
    }
}

// The limit of 32768 is inclusive on either side of zero, and 32768.5 is exact as a float, so the
// rows sit right at the edge. The NaN row matters because comparisons with NaN are false: a test
// written only as "reject when too large" would let it through.
TEST(CaptureUtilitiesTest, PlausibleWorldPointsStayInsideTheMapBounds) {
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const struct {
        NadesFloatVector3 point;
        bool plausible;
    } cases[] = {
        {{0.0F, 0.0F, 0.0F}, true},      {{32768.0F, -32768.0F, 0.0F}, true},
        {{32768.5F, 0.0F, 0.0F}, false}, {{0.0F, -32768.5F, 0.0F}, false},
        {{0.0F, 0.0F, 1e30F}, false},    {{kNan, 0.0F, 0.0F}, false},
        {{0.0F, kInf, 0.0F}, false},     {{0.0F, 0.0F, -kInf}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsPlausibleWorldPoint(c.point), c.plausible)
            << c.point.x << " " << c.point.y << " " << c.point.z;
    }
}

// A source that hands out a fixed byte pattern, or fails after writing part of it.
class FixedRandomSource final : public os::RandomSource {
  public:
    explicit FixedRandomSource(bool fail) : fail_(fail) {}
    // The bytes are written before the result is known, so a caller that ignored a false return
    // would still hold a usable-looking pattern.
    bool Fill(std::span<std::uint8_t> bytes) noexcept override {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // The cast keeps the low eight bits: i = 14 gives 0xFD, while i = 15 gives 0x10E,
            // stored as 0x0E. The first byte, 0x0F, shows whether a leading zero digit is kept.
            bytes[i] = static_cast<std::uint8_t>(0x0F + i * 0x11);
        }
        return !fail_;
    }

  private:
    bool fail_;
};

TEST(CaptureUtilitiesTest, RandomIdsAreThirtyTwoLowerCaseDigitsOrNothing) {
    {
        FixedRandomSource fixed(false);
        // Declared after the source, so it is destroyed first and the source outlives it.
        os::ScopedRandomOverride override(fixed);
        // Bytes 0x0f, 0x20, 0x31 ... 0xfe, high nibble first.
        EXPECT_EQ(NewRandomHexId(), "0f2031425364758697a8b9cadbecfd0e");
    }
    {
        FixedRandomSource failing(true);
        os::ScopedRandomOverride override(failing);
        EXPECT_EQ(NewRandomHexId(), "");
    }
    // Both overrides have ended with their blocks, so this id comes from the ordinary source and
    // only its shape can be checked.
    const std::string id = NewRandomHexId();
    ASSERT_EQ(id.size(), 32U);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    EXPECT_NE(NewRandomHexId(), id);
}

TEST(CaptureUtilitiesTest, StringMemberOnlyFromAnObjectWithAStringValue) {
    const struct {
        std::string_view document;
        std::string_view key;
        // An empty result may mean a missing member, another type or a really empty string;
        // callers cannot tell these apart. The last row gives its length because a view built from
        // the bare literal would stop at the zero byte.
        std::string_view expected;
    } cases[] = {
        {R"({"requestId":"abc","other":1})", "requestId", "abc"},
        {R"({"requestId":"first","requestId":"second"})", "requestId", "first"},
        {R"({"requestId":""})", "requestId", ""},
        {R"({"RequestId":"abc"})", "requestId", ""},
        {R"({"requestId":7})", "requestId", ""},
        {R"({"requestId":null})", "requestId", ""},
        {R"(["requestId","abc"])", "requestId", ""},
        {R"("requestId")", "requestId", ""},
        {R"({"a":"b\u0000c"})", "a", std::string_view("b\0c", 3)},
    };
    for (const auto& c : cases) {
        json::JsonValue value;
        std::string error;
        // Each document is valid JSON, so the empty answers come from the lookup and not from a
        // failed parse.
        ASSERT_TRUE(json::JsonValue::Parse(c.document, value, error)) << c.document << error;
        EXPECT_EQ(JsonStringMemberOrEmpty(value, c.key), c.expected) << c.document;
    }
}

}  // namespace
}  // namespace vorelix::nades
