// The projectile Schema fields' guard over bytes laid out by the test: which bindings and widths
// it admits, the top of the address space, and the origin and thrower readers with the sentence
// of the step that failed.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "nades/tools/projectile_schema_fields.h"

namespace vorelix::nades {
namespace {

using Id = ProjectileSchemaFieldId;

// Sets the resolved flag whatever the numbers are, so a case can pair it with offset -1 or size 0
// and show that the flag alone does not admit a read.
engine::SchemaFieldBinding Bound(std::int64_t offset, std::uint64_t size) {
    engine::SchemaFieldBinding binding;
    binding.offset = offset;
    binding.size = size;
    binding.resolved = true;
    return binding;
}

// Each case stores 2.5F in a zeroed 64-byte object and reads it back through the guard. A refusal
// has to show twice: in the returned false and in an output buffer that is still zero.
TEST(ProjectileSchemaFieldsGuardTest, OnlyAResolvedEntryOfTheRightWidthIsRead) {
    struct Case {
        const char* what;
        engine::SchemaFieldBinding binding;
        std::size_t width;
        bool nullObject;
        bool read;
    };
    engine::SchemaFieldBinding unresolved = Bound(16, 4);
    unresolved.resolved = false;
    // The binding's size and the caller's width have to agree exactly: 4 against 8 fails, and so
    // does 8 against 4, although four bytes would fit into the larger field. Offset 0 is an
    // ordinary offset, not a sign of a missing one.
    const Case cases[] = {
        {"resolved, 4 of 4 bytes", Bound(16, 4), 4, false, true},
        {"at offset 0", Bound(0, 4), 4, false, true},
        {"unresolved", unresolved, 4, false, false},
        {"negative offset", Bound(-1, 4), 4, false, false},
        {"size 0 (a failed resolution)", Bound(16, 0), 4, false, false},
        {"the reader's width is not the entry's", Bound(16, 4), 8, false, false},
        {"resized in the binding", Bound(16, 8), 4, false, false},
        {"null object", Bound(16, 4), 4, true, false},
    };
    for (const Case& c : cases) {
        ProjectileSchemaFields fields;
        fields.SetBinding(Id::kSpawnTime, c.binding);
        alignas(8) std::array<std::uint8_t, 64> object{};
        const float stored = 2.5F;
        // The clamp keeps the setup itself inside the array: the case with offset -1 stores its
        // float at 0 instead of one byte before the object.
        std::memcpy(object.data() + std::max<std::int64_t>(c.binding.offset, 0), &stored,
                    sizeof(stored));
        std::array<std::uint8_t, 8> out{};
        EXPECT_EQ(fields.Read(c.nullObject ? nullptr : object.data(), Id::kSpawnTime, out.data(),
                              c.width),
                  c.read)
            << c.what;
        float value = 0.0F;
        std::memcpy(&value, out.data(), sizeof(value));
        EXPECT_EQ(value, c.read ? stored : 0.0F) << c.what;
        // A write follows the same guard.
        const std::array<std::uint8_t, 8> bytes{1, 2, 3, 4, 5, 6, 7, 8};
        // Has to follow the read checks, since an admitted write replaces the stored 2.5F.
        EXPECT_EQ(fields.Write(c.nullObject ? nullptr : object.data(), Id::kSpawnTime, bytes.data(),
                               c.width),
                  c.read)
            << c.what;
    }
}

// An object whose field would run past the top of the address space is never dereferenced.
TEST(ProjectileSchemaFieldsGuardTest, TheTopOfTheAddressSpaceIsRefused) {
    ProjectileSchemaFields fields;
    fields.SetBinding(Id::kCreateTime, Bound(16, 4));
    constexpr std::uintptr_t kTop = std::numeric_limits<std::uintptr_t>::max();
    // Take M as the highest address, with the field at offset 16 and 4 bytes long. M-15 puts its
    // first byte at M+1, which wraps to 0; M-16 puts the first byte at M and wraps the other
    // three; M-18 starts at M-2 and wraps the last one. A check of the start alone would let the
    // middle two through.
    for (const std::uintptr_t address : {kTop - 15, kTop - 16, kTop - 18, kTop}) {
        float value = 1.0F;
        EXPECT_FALSE(
            fields.ReadValue(reinterpret_cast<const void*>(address), Id::kCreateTime, value))
            << std::hex << address;
        EXPECT_EQ(value, 1.0F);
    }
}

// The table as built: entry n carries id n, the width its reader expects, and m_bIsLive alone
// may be missing from the server.
TEST(ProjectileSchemaFieldsGuardTest, EveryEntryHasItsIdWidthAndOnlyIsLiveIsOptional) {
    ProjectileSchemaFields fields;
    // Stops the test on a shorter table, which the loop below would otherwise index past its end.
    ASSERT_EQ(fields.Entries().size(), 23u);
    constexpr std::array<std::size_t, 23> kWidths = {8,  8, 12, 12, 4, 4, 4, 1, 1, 12, 4, 1,
                                                     12, 1, 4,  1,  1, 4, 4, 1, 1, 4,  1};
    for (std::size_t i = 0; i < kWidths.size(); ++i) {
        const ProjectileSchemaField& entry = fields.Entries()[i];
        // The position in the table doubles as the id, so an entry inserted or moved without its
        // enumerator fails here.
        EXPECT_EQ(static_cast<std::size_t>(entry.id), i);
        EXPECT_EQ(entry.expectedSize, kWidths[i]) << entry.fieldName;
        EXPECT_EQ(entry.required, entry.fieldName != "m_bIsLive") << entry.fieldName;
    }
}

// Three zeroed buffers stand for a chain of objects: the entity points to the body at offset 8,
// the body to the node at offset 16, and the node holds the origin at 24. The two thrower handles
// sit in the entity itself, at 40 and 44.
class ProjectileReadersTest : public ::testing::Test {
  public:
    // Also called from inside the tests to undo a break: it rebinds the five fields and rewrites
    // the pointers, the origin and the handles. A new break should touch something that is
    // restored here.
    void SetUp() override {
        fields_.SetBinding(Id::kBodyComponent, Bound(8, 8));
        fields_.SetBinding(Id::kSceneNode, Bound(16, 8));
        fields_.SetBinding(Id::kAbsOrigin, Bound(24, 12));
        fields_.SetBinding(Id::kThrower, Bound(40, 4));
        fields_.SetBinding(Id::kOriginalThrower, Bound(44, 4));
        Point(entity_.data() + 8, body_.data());
        Point(body_.data() + 16, node_.data());
        const std::array<float, 3> origin{1.0F, -2.0F, 3.5F};
        std::memcpy(node_.data() + 24, origin.data(), sizeof(origin));
        const std::int32_t thrower = 0x10081;
        const std::int32_t original = 0x20082;
        std::memcpy(entity_.data() + 40, &thrower, sizeof(thrower));
        std::memcpy(entity_.data() + 44, &original, sizeof(original));
    }

    static void Point(std::uint8_t* at, const void* target) {
        std::memcpy(at, &target, sizeof(target));
    }

    ProjectileSchemaFields fields_;
    alignas(8) std::array<std::uint8_t, 64> entity_{};
    alignas(8) std::array<std::uint8_t, 64> body_{};
    alignas(8) std::array<std::uint8_t, 64> node_{};
};

TEST_F(ProjectileReadersTest, OriginFollowsBodyAndSceneNodeAndNamesTheStepThatFailed) {
    std::array<float, 3> origin{9.0F, 9.0F, 9.0F};
    std::string error;
    ASSERT_TRUE(fields_.ReadOrigin(entity_.data(), origin, error)) << error;
    EXPECT_EQ(origin, (std::array<float, 3>{1.0F, -2.0F, 3.5F}));

    struct Case {
        const char* what;
        // Lambdas without captures convert to this plain function pointer and reach the fixture
        // through the reference. That works because its members are public; protected ones would
        // be out of reach through a base reference.
        void (*breakIt)(ProjectileReadersTest&);
        std::string_view sentence;
    };
    const Case cases[] = {
        {"a null body component",
         [](ProjectileReadersTest& t) { Point(t.entity_.data() + 8, nullptr); },
         "Projectile body component Schema field is unreadable."},
        {"an unresolved body component",
         [](ProjectileReadersTest& t) {
             t.fields_.SetBinding(Id::kBodyComponent, engine::SchemaFieldBinding{});
         },
         "Projectile body component Schema field is unreadable."},
        {"a null scene node", [](ProjectileReadersTest& t) { Point(t.body_.data() + 16, nullptr); },
         "Projectile scene node Schema field is unreadable."},
        {"a resized origin",
         [](ProjectileReadersTest& t) { t.fields_.SetBinding(Id::kAbsOrigin, Bound(24, 16)); },
         "Projectile scene node origin Schema field is unreadable."},
    };
    for (const Case& c : cases) {
        // Without a fresh setup the null body component of the first case would stay, and later
        // cases would report that step instead of their own.
        SetUp();
        c.breakIt(*this);
        origin = {9.0F, 9.0F, 9.0F};
        EXPECT_FALSE(fields_.ReadOrigin(entity_.data(), origin, error)) << c.what;
        EXPECT_EQ(error, c.sentence) << c.what;
        // Starting from 9.0F shows that a failure clears the output instead of leaving the old
        // values.
        EXPECT_EQ(origin, (std::array<float, 3>{})) << c.what;
    }
}

TEST_F(ProjectileReadersTest, ThrowersNeedBothHandles) {
    std::int32_t thrower = 0;
    std::int32_t original = 0;
    std::string error;
    ASSERT_TRUE(fields_.ReadThrowers(entity_.data(), thrower, original, error)) << error;
    EXPECT_EQ(thrower, 0x10081);
    EXPECT_EQ(original, 0x20082);

    fields_.SetBinding(Id::kOriginalThrower, Bound(44, 0));
    EXPECT_FALSE(fields_.ReadThrowers(entity_.data(), thrower, original, error));
    EXPECT_EQ(error, "Projectile thrower Schema fields are unreadable.");
    // The first call stored 0x20082 here, so -1 proves that a failed read overwrites the old
    // handle.
    EXPECT_EQ(original, -1);
    fields_.SetBinding(Id::kThrower, engine::SchemaFieldBinding{});
    EXPECT_FALSE(fields_.ReadThrowers(entity_.data(), thrower, original, error));
    EXPECT_EQ(thrower, -1);

    // After a reset every reader fails.
    SetUp();
    // SetUp has just put both thrower bindings back, so the failures below come from Reset and not
    // from the breaks above.
    fields_.Reset();
    std::array<float, 3> origin{};
    EXPECT_FALSE(fields_.ReadThrowers(entity_.data(), thrower, original, error));
    EXPECT_FALSE(fields_.ReadOrigin(entity_.data(), origin, error));
}

}  // namespace
}  // namespace vorelix::nades
