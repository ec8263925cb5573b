// WorldTextPreviewService on the simulated server: a preview is a spawned "point_worldtext"
// with its fourteen fields written (the text NUL-padded to 512 bytes), placed at (0, yaw, 90)
// and every field notified; a missing field leaves the service unready, and no failure leaves
// an entity behind.

#include "entities/world_text_preview_service.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "unit/entities/sim/entity_builders_fixture.h"

namespace vorelix::entities {
namespace {

using sim_fixture::EntityAction;
using sim_fixture::EntityActionKind;
using sim_fixture::EntityCall;
using sim_fixture::EntityCallKind;
using sim_fixture::Vector3;

// Also expected for an empty owner, an empty or overlong text, a non-finite yaw and a call from
// another thread, though the wording names just services and position.
constexpr char kTextRefused[] = "World text preview requires ready services and a finite position.";
constexpr char kOwner[] = "business.devsceneeditor.text";
// Three different coordinates, so swapped axes would show in the placement check.
constexpr Vector3 kAt{-1024.0F, 256.0F, 72.0F};

// The fourteen fields in table order.
constexpr const char* kFields[] = {
    "m_messageText",
    "m_bEnabled",
    "m_bFullbright",
    "m_bDrawBackground",
    "m_flWorldUnitsPerPx",
    "m_flFontSize",
    "m_flDepthOffset",
    "m_flBackgroundBorderWidth",
    "m_flBackgroundBorderHeight",
    "m_flBackgroundWorldToUV",
    "m_nJustifyHorizontal",
    "m_nJustifyVertical",
    "m_nReorientMode",
    "m_Color",
};

// Adds the text service to the shared simulated server. It holds pointers to the base fixture's
// services, so unsetting the map on `teleport_` or releasing `service_` after SetUp is seen
// through `texts_`.
class WorldTextPreviewSimTest : public sim_fixture::EntityBuildersSimTest {
  protected:
    void SetUp() override {
        EntityBuildersSimTest::SetUp();
        PrepareTexts();
    }

    // Separate from SetUp so that the schema test can call it again after StartWith has brought up
    // a server with edited fields. Unlike the prop service, this one takes no collision service.
    void PrepareTexts() {
        texts_.Prepare(SchemaSystem(), &service_, entitySystem_.get(), &teleport_,
                       os::CurrentThreadId());
    }

    // A missing row records a failure and yields 0, which keeps the test running without a null
    // dereference; values read afterwards mean nothing.
    std::int32_t OffsetOf(const char* field) {
        const sim::engine::SchemaFieldRow* row = table_.FindField("CPointWorldText", field);
        EXPECT_NE(row, nullptr) << field;
        return row != nullptr ? row->offset : 0;
    }
    template <class T>
    T Read(const void* entity, const char* field) {
        T value{};
        // Copying bytes avoids any alignment demand on the field's address. T must be trivially
        // copyable and as wide as the field, or the copy takes in neighbouring bytes.
        std::memcpy(&value, static_cast<const std::uint8_t*>(entity) + OffsetOf(field), sizeof(T));
        return value;
    }

    sim::engine::SchemaTable table_ = sim::engine::SchemaTable::Default();
    WorldTextPreviewService texts_;
};

TEST_F(WorldTextPreviewSimTest, APreviewIsAnUprightLabelWithEveryFieldWrittenAndNotified) {
    ASSERT_TRUE(texts_.IsReady());
    std::string error = "stale";
    std::optional<EntityToken> token = texts_.ShowPreview(kOwner, "A site", kAt, 45.0F, error);
    ASSERT_TRUE(token.has_value()) << error;
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(entitySystem_->GetDesignerName(token->Handle()), "point_worldtext");
    void* entity = engine_->Entities().Find(token->Handle());
    ASSERT_NE(entity, nullptr);

    // The array starts zeroed, so the comparison covers the whole buffer: 6 bytes of text, then
    // 506 NULs. Leftover bytes after the text would fail it.
    std::array<char, 512> expectedText{};
    std::memcpy(expectedText.data(), "A site", 6);
    EXPECT_EQ((Read<std::array<char, 512>>(entity, "m_messageText")), expectedText);
    EXPECT_EQ(Read<std::uint8_t>(entity, "m_bEnabled"), 1);
    EXPECT_EQ(Read<std::uint8_t>(entity, "m_bFullbright"), 1);
    EXPECT_EQ(Read<std::uint8_t>(entity, "m_bDrawBackground"), 0);
    // Exact float equality works because the value is expected to be stored as it is; 0.24 has no
    // exact binary form, so a result computed another way could miss by a rounding step.
    EXPECT_EQ(Read<float>(entity, "m_flWorldUnitsPerPx"), 0.24F);
    EXPECT_EQ(Read<float>(entity, "m_flFontSize"), 120.0F);
    for (const char* zero : {"m_flDepthOffset", "m_flBackgroundBorderWidth",
                             "m_flBackgroundBorderHeight", "m_flBackgroundWorldToUV"}) {
        EXPECT_EQ(Read<float>(entity, zero), 0.0F) << zero;
    }
    for (const char* one : {"m_nJustifyHorizontal", "m_nJustifyVertical", "m_nReorientMode"}) {
        EXPECT_EQ(Read<std::int32_t>(entity, one), 1) << one;
    }
    // Compared byte by byte in memory order, so a reordering of the channels fails.
    EXPECT_EQ((Read<std::array<std::uint8_t, 4>>(entity, "m_Color")),
              (std::array<std::uint8_t, 4>{255, 235, 70, 255}));

    const EntityCall* spawn = SpawnOf(token->Handle());
    ASSERT_NE(spawn, nullptr);
    // The label is described entirely through its fields, whereas the prop preview hands its model
    // over as a key value.
    EXPECT_FALSE(spawn->keyValuesGiven);
    const std::vector<EntityAction>& actions = engine_->EntityActions().Calls();
    // Placement is the only action: no change of collision rules is expected, as it is for a prop
    // preview. The assertion also protects the indexing below.
    ASSERT_EQ(actions.size(), 1U);
    EXPECT_EQ(actions[0].kind, EntityActionKind::kTeleport);
    EXPECT_EQ(actions[0].position, kAt);
    // The requested yaw of 45 lands in the middle component, while 0 and 90 are fixed by the
    // service.
    EXPECT_EQ(actions[0].angles, (Vector3{0.0F, 45.0F, 90.0F}));
    EXPECT_EQ(actions[0].velocity, (Vector3{}));

    std::vector<std::int32_t> notified;
    for (const sim::engine::NetworkStateCall& call : engine_->NetworkState().Calls()) {
        if (call.object == entity && !call.fieldOffsets.empty()) {
            notified.push_back(call.fieldOffsets[0]);
        }
    }
    std::vector<std::int32_t> expected;
    for (const char* field : kFields) {
        expected.push_back(OffsetOf(field));
    }
    // The full lists are compared, so a field that is skipped, notified twice or notified out of
    // turn fails. The order of `kFields` therefore matters, not just its contents.
    EXPECT_EQ(notified, expected);
}

TEST_F(WorldTextPreviewSimTest, A511ByteTextIsWrittenWholeAndNulTerminatedAnd512BytesAreRefused) {
    // The longest text that fits: 511 characters plus one NUL fill the 512-byte field.
    const std::string longest(511, 'w');
    std::string error;
    std::optional<EntityToken> token = texts_.ShowPreview(kOwner, longest, kAt, 0.0F, error);
    ASSERT_TRUE(token.has_value()) << error;
    const auto text =
        Read<std::array<char, 512>>(engine_->Entities().Find(token->Handle()), "m_messageText");
    EXPECT_EQ(std::string(text.data(), 511), longest);
    EXPECT_EQ(text[511], '\0');

    // The first preview's create and spawn are still in the log; without clearing it, the
    // emptiness check below could not speak for the refused call alone.
    engine_->EntityLifecycle().ClearCalls();
    // One more character makes 512, which leaves no room for the NUL. The text is refused
    // outright, not cut short.
    EXPECT_FALSE(texts_.ShowPreview(kOwner, longest + "w", kAt, 0.0F, error));
    EXPECT_EQ(error, kTextRefused);
    EXPECT_TRUE(engine_->EntityLifecycle().Calls().empty());
}

TEST_F(WorldTextPreviewSimTest,
       APreviewIsRefusedBeforeAnythingIsMadeForABadRequestOrUnreadyServices) {
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // Each row breaks a single argument. The owner is needed as much as the text, even though it
    // is not part of the label.
    const struct {
        const char* what;
        const char* owner;
        const char* text;
        Vector3 position;
        float yaw;
    } requests[] = {
        {"no owner", "", "A", kAt, 0.0F},
        {"no text", kOwner, "", kAt, 0.0F},
        {"a NaN yaw", kOwner, "A", kAt, kNan},
        {"an infinite coordinate", kOwner, "A", {0.0F, 0.0F, kInf}, 0.0F},
    };
    std::string error;
    for (const auto& c : requests) {
        SCOPED_TRACE(c.what);
        error = "stale";
        EXPECT_FALSE(texts_.ShowPreview(c.owner, c.text, c.position, c.yaw, error));
        EXPECT_EQ(error, kTextRefused);
    }
    // The same arguments reach entity creation in the last test of this file, so only the foreign
    // thread can cause the refusal. Joining first makes `error` readable again.
    std::thread([&] { EXPECT_FALSE(texts_.ShowPreview(kOwner, "A", kAt, 0.0F, error)); }).join();
    EXPECT_EQ(error, kTextRefused);
    EXPECT_TRUE(engine_->EntityLifecycle().Calls().empty());

    // The functions are stored now and run later, each after its own restart, and act on the
    // fixture's members through `this`.
    const struct {
        const char* what;
        std::function<void()> unready;
    } services[] = {
        {"teleport without a map", [this] { teleport_.SetMapGeneration(0); }},
        {"life cycle between maps", [this] { service_.ReleaseAll(); }},
        {"no Schema system",
         [this] {
             // Differs from PrepareTexts only in the null Schema system, and must cancel the
             // readiness that SetUp established.
             texts_.Prepare(nullptr, &service_, entitySystem_.get(), &teleport_,
                            os::CurrentThreadId());
         }},
        {"reset", [this] { texts_.Reset(); }},
    };
    for (const auto& c : services) {
        SCOPED_TRACE(c.what);
        // A fresh start for each row, since the row before left a service unready; it also means
        // the log checked below holds nothing from earlier rows.
        TearDown();
        SetUp();
        c.unready();
        EXPECT_FALSE(texts_.IsReady());
        EXPECT_FALSE(texts_.ShowPreview(kOwner, "A", kAt, 0.0F, error));
        EXPECT_EQ(error, kTextRefused);
        EXPECT_TRUE(engine_->EntityLifecycle().Calls().empty());
    }
}

TEST_F(WorldTextPreviewSimTest, AnyMissingOrResizedFieldLeavesTheServiceUnready) {
    // Built from `kFields`, so a field added there gets a removal case by itself. With the two
    // resized fields below that makes 14 + 2 = 16 rounds.
    std::vector<std::pair<std::string, std::int32_t>> edits;  // size 0: removed
    for (const char* field : kFields) {
        edits.emplace_back(field, 0);
    }
    // Sizes that contradict how the fields are written: the font size is a 4-byte float declared
    // here as 8, and the flag below is a single byte declared as 4.
    edits.emplace_back("m_flFontSize", 8);
    edits.emplace_back("m_bEnabled", 4);
    for (const auto& [field, size] : edits) {
        SCOPED_TRACE(field + " " + std::to_string(size));
        TearDown();
        sim::engine::SimEngineOptions options;
        // Asserted so that a failed edit stops the test here instead of starting a server whose
        // schema is still intact.
        ASSERT_TRUE(size == 0 ? options.schema.RemoveField("CPointWorldText", field)
                              : options.schema.SetFieldSize("CPointWorldText", field, size));
        StartWith(std::move(options));
        PrepareTexts();
        EXPECT_FALSE(texts_.FieldsResolved());
        std::string error;
        EXPECT_FALSE(texts_.ShowPreview(kOwner, "A", kAt, 0.0F, error));
        EXPECT_EQ(error, kTextRefused);
    }
    // The text needs 512 bytes between its offset and the class's end, whatever its declared
    // size.
    TearDown();
    sim::engine::SimEngineOptions options;
    // The declared 1024 does not equal the 512 bytes written and must still resolve, unlike the
    // resized font size and flag above.
    ASSERT_TRUE(options.schema.SetFieldSize("CPointWorldText", "m_messageText", 1024));
    StartWith(std::move(options));
    PrepareTexts();
    EXPECT_TRUE(texts_.FieldsResolved());
}

TEST_F(WorldTextPreviewSimTest, ASpawnTheGameGivesUpRemovesThePreviewAtOnce) {
    // Must be set before the preview is requested, because the removal strikes during that call's
    // spawn.
    engine_->EntityLifecycle().RemoveOnSpawn({"point_worldtext"});
    std::string error;
    EXPECT_FALSE(texts_.ShowPreview(kOwner, "A", kAt, 0.0F, error));
    EXPECT_EQ(error, "Owned entity became invalid during DispatchSpawn.");
    // The single create shows that the request passed the early checks. The handle must be dead
    // when the call returns, with no ownership or pending release left to clean up later.
    const std::vector<EntityHandle> created = CallsOf(EntityCallKind::kCreate);
    ASSERT_EQ(created.size(), 1U);
    EXPECT_FALSE(Live(created[0]));
    EXPECT_EQ(service_.OwnedCount(), 0U);
    EXPECT_EQ(service_.PendingReleases(), 0U);
    // Placement follows a successful spawn, so no teleport may have been recorded.
    EXPECT_TRUE(engine_->EntityActions().Calls().empty());
}

}  // namespace
}  // namespace vorelix::entities
