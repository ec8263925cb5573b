// SpawnMarkerSet on the simulated server in the test process: every row of its three tables
// resolved where the served Schema puts it (and each one missing), the guards of its writes,
// what a batch places and writes, each creation step failing with what it leaves (the owned-entity
// capacity reached midway among them), the label cut on a character boundary, and recolouring
// with and without a marker that cannot be redrawn.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nades/tools/spawn_marker_set.h"
#include "unit/runtime/log_capture.h"
#include "unit/training/services/sim/pre_aim_scene_fixture.h"

namespace vorelix::nades {
namespace {

using sim::server::EntityCallKind;
using training::sim_fixture::SimEngineOptions;
using Color = std::array<std::uint8_t, 4>;
using Vec3 = std::array<float, 3>;

// Four colour bytes, compared as a whole with what the tests read back from m_clrRender and
// m_Color. A fresh marker is expected to carry this one on all its beams and on its label; the
// recolouring tests accept no colour but this and kHighlight.
constexpr Color kIdle = {25, 255, 45, 255};
constexpr Color kHighlight = {255, 35, 30, 255};

// Puts origin 10 below the visual origin, so a marker placed from the wrong one of the two shows
// up in the position checks: {100, 200, 30} gets the origin {100, 200, 20}. The side is "ct"
// whatever the id says, also for "t:4".
NadesSpawnPoint SpawnPoint(std::string id, std::string label, Vec3 visual_origin,
                           float visual_yaw = 0.0F) {
    NadesSpawnPoint point;
    point.id = std::move(id);
    point.label = std::move(label);
    point.side = "ct";
    point.visualOrigin = visual_origin;
    point.origin = {visual_origin[0], visual_origin[1], visual_origin[2] - 10.0F};
    point.visualYaw = visual_yaw;
    return point;
}

// The vector order is the marker order the tests rely on: MarkerAt(0) is "ct:0" and MarkerAt(2) is
// "ct:2".
std::vector<NadesSpawnPoint> ThreePoints() {
    return {SpawnPoint("ct:0", "1", {0, 0, 0}), SpawnPoint("ct:1", "2", {200, 0, 0}),
            SpawnPoint("ct:2", "3", {400, 0, 0})};
}

// Owns the SpawnMarkerSet under test and ties its life to the simulated engine of the base
// fixture: every start of an engine is followed by a new set resolved against it, and the set goes
// before the engine does.
class SpawnMarkerSetSimTest : public training::sim_fixture::PreAimSceneSimTest {
  public:
    // A fatal assertion inside the base SetUp() only leaves that function, so its outcome is asked
    // for here; otherwise Resolve() would run on an engine that did not start.
    void SetUp() override {
        PreAimSceneSimTest::SetUp();
        if (!HasFatalFailure()) {
            Resolve();
        }
    }
    // The set was handed pointers to the lifecycle, the entity system and the teleport service, so
    // it is destroyed while the base fixture still has them.
    void TearDown() override {
        set_.reset();
        PreAimSceneSimTest::TearDown();
    }
    // Restarts the engine with other options, such as a Schema that lacks a field. The old set is
    // dropped first because it holds pointers into the running engine, and Resolve() then makes
    // one for the new engine; without it set_ would stay null.
    void StartWith(SimEngineOptions options) {
        set_.reset();
        Start(std::move(options));
        Resolve();
    }
    // Asserts nothing about the outcome, since several tests start with a Schema that must fail to
    // resolve. Each test asks MarkerSchemaReady(), TriggerSchemaReady() or LastError() itself.
    void Resolve() {
        set_ = std::make_unique<SpawnMarkerSet>();
        set_->ResolveSchema(interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem), &lifecycle_,
                            entitySystem_.get(), &teleport_);
    }
    // The map name and the session number 7 are fixed here and come back in the expected warning
    // lines as "map=de_dust2 session=7".
    bool Build(const std::vector<NadesSpawnPoint>& points, std::string& error) {
        return set_->CreateMarkers(points, "de_dust2", 7, error);
    }
    void* Entity(entities::EntityHandle handle) { return engine_->Entities().Find(handle); }
    // The pointer is dereferenced without a check, so pass only handles the simulated lifecycle
    // has a state for.
    const sim::server::SimEntityState& State(entities::EntityHandle handle) {
        return *engine_->EntityLifecycle().State(handle);
    }
    // Counts engine entities by class name, independent of what the set believes it owns. One
    // complete marker counts 6: four beams, one label and one trigger.
    std::size_t LiveMarkerEntities() {
        return LiveOf("beam").size() + LiveOf("point_worldtext").size() +
               LiveOf("trigger_multiple").size();
    }
    // m_Collision lies inline in the entity, so its address is the entity's plus the field offset
    // and no pointer is followed. CCollisionProperty fields are then read relative to the result.
    const void* Collision(const void* trigger) {
        return static_cast<const std::uint8_t*>(trigger) +
               table_.FindField("CBaseModelEntity", "m_Collision")->offset;
    }

    std::unique_ptr<SpawnMarkerSet> set_;
};

// ---- Resolution ----

// Each row lands on the served Schema's offset with its write size; every row missing in turn
// stops its pass there with the resolver's sentence: a beam or label row leaves no marker table
// (and no trigger pass), a trigger row leaves markers without triggers.
TEST_F(SpawnMarkerSetSimTest, EveryRowResolvesAndEachMissingOneStopsItsPass) {
    // The complete Schema comes first: the row checks below mean something only if both passes
    // went through. Beam and label rows share one readiness, trigger rows have their own.
    ASSERT_TRUE(set_->MarkerSchemaReady()) << set_->LastError();
    ASSERT_TRUE(set_->TriggerSchemaReady()) << set_->LastError();
    EXPECT_EQ(set_->LastError(), "");
    struct Table {
        const char* name;
        std::span<const SpawnMarkerField> rows;
        // Tells which pass the row belongs to, and with it the error prefix and whether a batch
        // can still be built without the row.
        bool marker;
    };
    // The rows as constructed name the fields; the live set is rebuilt for each missing one.
    const SpawnMarkerSet constructed;
    // These spans point into `constructed`, which outlives both loops. Spans into *set_ would
    // dangle as soon as StartWith() replaces the set.
    const Table tables[] = {{"beam", constructed.BeamFields(), true},
                            {"label", constructed.LabelFields(), true},
                            {"trigger", constructed.TriggerFields(), false}};
    // Fetches the span from the current set at every call, because each StartWith() destroys the
    // set that an earlier span pointed into.
    const auto live = [this](std::string_view name) {
        return name == "beam"    ? std::span<const SpawnMarkerField>(set_->BeamFields())
               : name == "label" ? std::span<const SpawnMarkerField>(set_->LabelFields())
                                 : std::span<const SpawnMarkerField>(set_->TriggerFields());
    };
    std::vector<std::pair<std::string, std::string>> every;
    for (const Table& t : tables) {
        for (const SpawnMarkerField& row : live(t.name)) {
            SCOPED_TRACE(std::string(row.className) + "::" + std::string(row.fieldName));
            const sim::engine::SchemaFieldRow* served =
                table_.FindField(row.className, row.fieldName);
            // Checked fatally because the offset is read through this pointer two lines further
            // on.
            ASSERT_NE(served, nullptr);
            EXPECT_TRUE(row.binding.resolved);
            EXPECT_EQ(row.binding.offset, served->offset);
            // A row with a capacity, like the label text, is written up to that capacity, so the
            // capacity is its write size; a row with capacity 0 is written with exactly its
            // expected size.
            EXPECT_EQ(row.binding.size, row.capacity != 0 ? row.capacity : row.expectedSize);
            every.emplace_back(row.className, row.fieldName);
        }
    }
    // Pins the total over the three tables, so this number has to follow when a row is added or
    // dropped. It also keeps the loop above from passing on empty spans.
    ASSERT_EQ(every.size(), 44U);

    // One engine start per row: the Schema is complete except for row k of table t.
    for (const Table& t : tables) {
        for (std::size_t k = 0; k < t.rows.size(); ++k) {
            const std::string class_name(t.rows[k].className);
            const std::string field_name(t.rows[k].fieldName);
            SCOPED_TRACE(std::string(t.name) + " " + class_name + "::" + field_name);
            SimEngineOptions options;
            // If the name were not in the served Schema, nothing would be removed and the case
            // would run against a complete one.
            ASSERT_TRUE(options.schema.RemoveField(class_name, field_name));
            StartWith(std::move(options));
            const std::string prefix = t.marker ? "Nades spawn marker Schema field is missing: "
                                                : "Nades spawn trigger Schema field is missing: ";
            EXPECT_EQ(set_->LastError(), prefix + class_name + "::" + field_name);
            // A missing trigger row leaves the marker pass ready, while a missing beam or label
            // row takes both down, which is why the trigger readiness below is false in every
            // case.
            EXPECT_EQ(set_->MarkerSchemaReady(), !t.marker);
            EXPECT_FALSE(set_->TriggerSchemaReady());
            const std::span<const SpawnMarkerField> after = live(t.name);
            // Rows are resolved in table order up to the first missing one. With k = 2, rows 0 and
            // 1 are resolved while row 2 and all rows behind it are not.
            for (std::size_t i = 0; i < after.size(); ++i) {
                EXPECT_EQ(after[i].binding.resolved, i < k) << i;
            }
            // The missing row also keeps a write size of 0, which the write guards refuse by
            // itself.
            EXPECT_EQ(after[k].binding.size, 0U);
            std::string error;
            // Whether a batch can be built depends on the beam and label rows alone; with a
            // trigger row missing the call still succeeds.
            EXPECT_EQ(Build({SpawnPoint("ct:0", "1", {0, 0, 0})}, error), !t.marker) << error;
            EXPECT_EQ(LiveOf("trigger_multiple").size(), 0U);
            if (!t.marker) {
                // Markers without triggers; the trigger pass's sentence stays.
                EXPECT_EQ(set_->MarkerCount(), 1U);
                EXPECT_EQ(set_->LiveTriggerCount(), 0U);
                EXPECT_EQ(set_->LastError(), prefix + class_name + "::" + field_name);
            } else {
                EXPECT_EQ(error, "Nades spawn markers require ready Schema and entity services.");
            }
        }
    }
}

TEST_F(SpawnMarkerSetSimTest, AChangedLayoutAndAMissingSchemaSystemAreRefused) {
    SimEngineOptions options;
    // The field is still served but with 8 bytes where the row expects the 4 of a float, so the
    // refusal says that the layout changed instead of calling the field missing.
    ASSERT_TRUE(options.schema.SetFieldSize("CBeam", "m_fWidth", 8));
    StartWith(std::move(options));
    EXPECT_FALSE(set_->MarkerSchemaReady());
    EXPECT_EQ(set_->LastError(), "Nades spawn marker Schema field layout changed: CBeam::m_fWidth");

    // Resolves the same set a second time, now without a SchemaSystem; the sentence of the first
    // failure has to give way to the new one.
    set_->ResolveSchema(nullptr, &lifecycle_, entitySystem_.get(), &teleport_);
    // Prepared() tells that ResolveSchema() has run, not that it succeeded, so it has to be read
    // together with the readiness flags. Reset() is what turns it back to false.
    EXPECT_TRUE(set_->Prepared());
    EXPECT_FALSE(set_->MarkerSchemaReady());
    EXPECT_EQ(set_->LastError(), "Nades spawn marker SchemaSystem is unavailable.");
}

// ---- Write guards ----

// Each table's writes over rows set by hand: a row that is not usable is "unresolved", sizes or
// an address that do not hold are "not writable"; nothing is written then.
TEST_F(SpawnMarkerSetSimTest, EveryWriteGuardRefusesWithItsTablesSentence) {
    // One way of spoiling a sound write. `spoil` changes a copy of the row, while nullBase and
    // topOfMemory change the address that is passed; each case breaks one thing, so the refusal
    // can be put down to it.
    struct Guard {
        const char* what;
        void (*spoil)(SpawnMarkerField&);
        bool nullBase;
        bool topOfMemory;
        bool unresolved;  // else not writable
    };
    // The id 9 in the first case differs from all three row ids used below (4, 10 and 0), so it is
    // a mismatch in every table. A capacity of 4 is refused because WriteMarkerField takes rows
    // without a capacity; rows with one go through WriteMarkerString.
    const Guard guards[] = {
        {"another id", [](SpawnMarkerField& f) { f.id = 9; }, false, false, true},
        {"not resolved", [](SpawnMarkerField& f) { f.binding.resolved = false; }, false, false,
         true},
        {"a negative offset", [](SpawnMarkerField& f) { f.binding.offset = -1; }, false, false,
         true},
        {"no write size", [](SpawnMarkerField& f) { f.binding.size = 0; }, false, false, true},
        {"another expected size", [](SpawnMarkerField& f) { f.expectedSize = 2; }, false, false,
         true},
        {"a capacity", [](SpawnMarkerField& f) { f.capacity = 4; }, false, false, true},
        {"another write size", [](SpawnMarkerField& f) { f.binding.size = 8; }, false, false,
         false},
        {"a null base", [](SpawnMarkerField&) {}, true, false, false},
        {"an address past the top", [](SpawnMarkerField&) {}, false, true, false},
    };
    struct Table {
        std::span<const SpawnMarkerField> rows;
        // Serves both as the index into the rows and as the id that the row found there must
        // carry.
        std::uint8_t id;  // a 4-byte row
        NadesMarkerAccessTexts texts;
    };
    const Table tables[] = {
        {set_->BeamFields(), 4, SpawnMarkerSet::kBeamWriteTexts},
        {set_->LabelFields(), 10, SpawnMarkerSet::kLabelWriteTexts},
        {set_->TriggerFields(), 0, SpawnMarkerSet::kTriggerWriteTexts},
    };
    // Plain memory stands in for an entity. With the offset set to 16, a 4-byte write lands on
    // bytes 16 to 19, far from either end.
    std::array<std::uint8_t, 1024> memory{};
    const std::array<std::uint8_t, 4> value = {1, 2, 3, 4};
    for (const Table& t : tables) {
        std::vector<SpawnMarkerField> rows(t.rows.begin(), t.rows.end());
        for (const Guard& g : guards) {
            SCOPED_TRACE(std::string(t.texts.unresolved) + " " + g.what);
            std::vector<SpawnMarkerField> spoiled = rows;
            // Set before the spoiling, so that the offset -1 of one case survives, and so that a
            // guard that lets a write through still writes inside `memory`.
            spoiled[t.id].binding.offset = 16;
            g.spoil(spoiled[t.id]);
            // The top-of-memory base is 8 below the highest address. Adding the offset 16 wraps
            // round to address 7, which a check of the base alone would not notice.
            void* base = g.nullBase      ? nullptr
                         : g.topOfMemory ? reinterpret_cast<void*>(~std::uintptr_t{0} - 8)
                                         : memory.data();
            std::string error;
            EXPECT_FALSE(WriteMarkerField(spoiled, t.id, base, value, t.texts, error));
            EXPECT_EQ(error, g.unresolved ? t.texts.unresolved : t.texts.notWritable);
        }
        std::string error;
        // The counterpart of the refusals: the same row, value and buffer without any spoiling
        // must be written, so the refusals above come from the spoiled part and not from the
        // setup.
        std::vector<SpawnMarkerField> sound = rows;
        sound[t.id].binding.offset = 16;
        EXPECT_TRUE(WriteMarkerField(sound, t.id, memory.data(), value, t.texts, error));
        EXPECT_EQ(std::memcmp(memory.data() + 16, value.data(), 4), 0);
        memory.fill(0);
    }
    EXPECT_EQ(std::count(memory.begin(), memory.end(), 0), 1024);

    // The label text's own write, and the trigger's inline objects.
    std::vector<SpawnMarkerField> label(set_->LabelFields().begin(), set_->LabelFields().end());
    // At offset 0 even the 1024-byte case below stays within the 1024 bytes of `memory`, so that
    // refusal is about the sizes and not about the end of the buffer.
    label[0].binding.offset = 0;
    // Takes the rows by value and returns the sentence, so one call per spoiled copy is enough.
    const auto text = [&](std::vector<SpawnMarkerField> rows, void* base) {
        std::string error;
        EXPECT_FALSE(
            WriteMarkerString(rows, 0, base, "1", SpawnMarkerSet::kLabelStringTexts, error));
        return error;
    };
    const std::string unresolved(SpawnMarkerSet::kLabelStringTexts.unresolved);
    const std::string not_writable(SpawnMarkerSet::kLabelStringTexts.notWritable);
    auto spoiled = label;
    // The reverse of WriteMarkerField: a text row needs a capacity, and without one it counts as
    // unresolved.
    spoiled[0].capacity = 0;
    EXPECT_EQ(text(spoiled, memory.data()), unresolved);
    spoiled = label;
    spoiled[0].binding.resolved = false;
    EXPECT_EQ(text(spoiled, memory.data()), unresolved);
    spoiled = label;
    // Capacity and write size agree here and the row is refused all the same, so agreement between
    // the two is not enough.
    spoiled[0].capacity = 1024;
    spoiled[0].binding.size = 1024;
    EXPECT_EQ(text(spoiled, memory.data()), not_writable);
    spoiled = label;
    // Here only the write size is changed, so it no longer matches the capacity of the row.
    spoiled[0].binding.size = 256;
    EXPECT_EQ(text(spoiled, memory.data()), not_writable);
    EXPECT_EQ(text(label, nullptr), not_writable);

    std::vector<SpawnMarkerField> trigger(set_->TriggerFields().begin(),
                                          set_->TriggerFields().end());
    const auto object = [&](std::vector<SpawnMarkerField> rows, std::uint8_t id, void* base) {
        std::string error;
        // Starts as a valid address, so the null check below proves that a refusal clears the
        // output and no caller goes on with an old address.
        void* address = memory.data();
        EXPECT_FALSE(MarkerInlineFieldAddress(rows, id, base, address,
                                              SpawnMarkerSet::kTriggerObjectTexts, error));
        EXPECT_EQ(address, nullptr);
        return error;
    };
    // The collision property and its attribute are objects inside the entity. The set needs their
    // address, not a write, and this lookup has three sentences of its own: unresolved row, empty
    // base and unreadable memory.
    auto broken = trigger;
    broken[kSpawnTriggerAttribute].binding.resolved = false;
    EXPECT_EQ(object(broken, kSpawnTriggerAttribute, memory.data()),
              "Nades spawn trigger object field is unresolved.");
    EXPECT_EQ(object(trigger, kSpawnTriggerCollision, nullptr),
              "Nades spawn trigger object base address is empty.");
    // A base that is not null but 8 below the highest address gets the third sentence, where the
    // field writes above answer a null base and such an address with the same one.
    EXPECT_EQ(
        object(trigger, kSpawnTriggerCollision, reinterpret_cast<void*>(~std::uintptr_t{0} - 8)),
        "Nades spawn trigger object memory is not readable.");
}

// ---- What a batch places ----

TEST_F(SpawnMarkerSetSimTest, EachPointGetsASquareOfBeamsALabelAndATriggerBox) {
    // Captures from before the build, so the check for no lines covers the whole batch: a batch
    // without a failure logs no warning.
    runtime::testing::LogCapture log;
    // A text left from before shows that success empties the error.
    std::string error = "stale";
    // One point is turned by 90 degrees and one not at all, so an orientation that is ignored, or
    // applied where it should not be, shows on one of them.
    const std::vector<NadesSpawnPoint> points = {SpawnPoint("ct:0", "1", {100, 200, 30}, 90.0F),
                                                 SpawnPoint("t:4", "5", {-50, 0, 10})};
    ASSERT_TRUE(Build(points, error)) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(set_->LastError(), "");
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(set_->MarkerCount(), 2U);
    EXPECT_EQ(set_->BeamCount(), 8U);
    EXPECT_EQ(set_->LiveLabelCount(), 2U);
    EXPECT_EQ(set_->LiveTriggerCount(), 2U);
    EXPECT_EQ(set_->BatchCount(), 1U);
    EXPECT_EQ(set_->MarkersCreated(), 2U);
    EXPECT_EQ(set_->TriggersCreated(), 2U);
    EXPECT_EQ(LiveOf("beam").size(), 8U);

    for (std::size_t m = 0; m < points.size(); ++m) {
        SCOPED_TRACE(points[m].id);
        const SpawnMarker& marker = *set_->MarkerAt(m);
        EXPECT_EQ(marker.point.id, points[m].id);
        ASSERT_EQ(marker.beams.size(), 4U);
        // Corner i to corner i + 1, turned by the visual yaw, 6 above the visual origin.
        const float s = 24.300001F;
        // The corners run round the square in order, which makes neighbours in the array
        // neighbours on the ground; the side is twice s, about 48.6. Positions are compared for
        // exact equality, and 24.3F and 24.300001F are two different floats, one step apart, so s
        // must keep its digits.
        const std::array<std::array<float, 2>, 4> local = {{{-s, -s}, {s, -s}, {s, s}, {-s, s}}};
        for (std::size_t i = 0; i < 4; ++i) {
            const auto h = marker.beams[i].Handle();
            // The expected position comes from the same RotateSpawnOffset the tool header offers,
            // so this pins which corners and height are used, not the rotation arithmetic.
            const Vec3 start = RotateSpawnOffset(points[m], local[i][0], local[i][1], 6.0F);
            // The remainder closes the square: for i = 3 the beam runs from {-s, s} back to corner
            // 0 at {-s, -s}.
            const Vec3 end =
                RotateSpawnOffset(points[m], local[(i + 1) % 4][0], local[(i + 1) % 4][1], 6.0F);
            EXPECT_TRUE(State(h).spawned);
            EXPECT_EQ(State(h).origin, start);
            // Also zero for the point with yaw 90: a beam is turned by its two end points, not by
            // the angles of its entity.
            EXPECT_EQ(State(h).angles, (Vec3{0, 0, 0}));
            const void* beam = Entity(h);
            EXPECT_EQ((Read<Vec3>(beam, "CBeam", "m_vecEndPos")), end);
            EXPECT_EQ((Read<Color>(beam, "CBaseModelEntity", "m_clrRender")), kIdle);
            EXPECT_EQ((Read<std::uint8_t>(beam, "CBaseModelEntity", "m_nRenderMode")), 1);
            EXPECT_EQ((Read<float>(beam, "CBeam", "m_flHDRColorScale")), 2.2F);
            EXPECT_EQ((Read<std::uint8_t>(beam, "CBeam", "m_nNumBeamEnts")), 2);
            EXPECT_EQ((Read<std::int32_t>(beam, "CBeam", "m_nBeamType")), 1);
            EXPECT_EQ((Read<float>(beam, "CBeam", "m_fWidth")), 1.25F);
            EXPECT_EQ((Read<float>(beam, "CBeam", "m_fEndWidth")), 1.25F);
        }
        // The offset depends on the label text, so points with different labels can have their
        // text at different places in the square.
        const std::array<float, 2> offset = SpawnLabelOffset(points[m].label);
        const auto label = marker.label.Handle();
        EXPECT_EQ(State(label).origin, RotateSpawnOffset(points[m], offset[0], offset[1], 6.0F));
        // Unlike the beams, the label carries the yaw in its own angles.
        EXPECT_EQ(State(label).angles, (Vec3{0, points[m].visualYaw, 0}));
        const void* text = Entity(label);
        // The text is a character array inside the entity, read in place up to its terminating
        // zero.
        EXPECT_EQ(std::string(static_cast<const char*>(text) +
                              table_.FindField("CPointWorldText", "m_messageText")->offset),
                  points[m].label);
        EXPECT_EQ((Read<Color>(text, "CPointWorldText", "m_Color")), kIdle);
        EXPECT_EQ((Read<float>(text, "CPointWorldText", "m_flFontSize")), 170.0F);
        EXPECT_EQ((Read<float>(text, "CPointWorldText", "m_flWorldUnitsPerPx")), 0.32F);
        EXPECT_EQ((Read<std::uint8_t>(text, "CPointWorldText", "m_bEnabled")), 1);
        EXPECT_EQ((Read<std::int32_t>(text, "CPointWorldText", "m_nJustifyHorizontal")), 1);

        const auto trigger = marker.trigger.Handle();
        // The trigger stands on the visual origin itself, without the lift of 6, and is not turned
        // with the yaw, so its box stays aligned with the axes.
        EXPECT_EQ(State(trigger).origin, points[m].visualOrigin);
        EXPECT_EQ(State(trigger).angles, (Vec3{0, 0, 0}));
        const void* box = Entity(trigger);
        const void* collision = Collision(box);
        EXPECT_EQ((Read<std::uint32_t>(box, "CBaseEntity", "m_spawnflags")), 1U);
        EXPECT_EQ((Read<std::uint8_t>(collision, "CCollisionProperty", "m_nSolidType")), 2);
        EXPECT_EQ((Read<std::uint8_t>(collision, "CCollisionProperty", "m_nSurroundType")), 3);
        // The box reaches 32.4 to each side, beyond the 24.3 of the drawn square, and from the
        // visual origin up to 64 above it.
        EXPECT_EQ((Read<Vec3>(collision, "CCollisionProperty", "m_vecMins")),
                  (Vec3{-32.4F, -32.4F, 0.0F}));
        EXPECT_EQ((Read<Vec3>(collision, "CCollisionProperty", "m_vecSpecifiedSurroundingMaxs")),
                  (Vec3{32.4F, 32.4F, 64.0F}));
        // The attribute is an object inside the collision property, which itself lies inside the
        // entity: the two offsets add up before the mask is read.
        const void* attribute =
            static_cast<const std::uint8_t*>(collision) +
            table_.FindField("CCollisionProperty", "m_collisionAttribute")->offset;
        EXPECT_EQ((Read<std::uint8_t>(attribute, "VPhysicsCollisionAttribute_t",
                                      "m_nCollisionFunctionMask")),
                  39);
    }

    // A new batch replaces the markers; an empty one only removes them.
    ASSERT_TRUE(Build({points[1]}, error)) << error;
    // The old markers are gone and the new one stands when the call returns; no frame has to run
    // in between. One marker is 6 entities.
    EXPECT_EQ(LiveMarkerEntities(), 6U);
    EXPECT_EQ(set_->MarkersDestroyed(), 2U);
    ASSERT_TRUE(Build({}, error));
    EXPECT_EQ(LiveMarkerEntities(), 0U);
    // Three calls were made and two are counted: the empty batch removes markers but is not a
    // batch of its own.
    EXPECT_EQ(set_->BatchCount(), 2U);

    // Reset() also undoes the resolving and sets the counters back, where an empty batch keeps
    // both. Markers can be built again only after another ResolveSchema().
    set_->Reset();
    EXPECT_FALSE(set_->Prepared());
    EXPECT_EQ(set_->MarkersCreated(), 0U);
    EXPECT_EQ(set_->MarkersDestroyed(), 0U);
    EXPECT_EQ(set_->LastError(), "");
}

// The label field holds at most 511 bytes and a zero; a character that would straddle the cut
// goes whole.
TEST_F(SpawnMarkerSetSimTest, ALongLabelIsCutOnACharacterBoundary) {
    struct Case {
        std::string label;
        std::string shown;
    };
    // With 510 bytes in front, a two-byte character needs bytes 511 and 512, one more than fits.
    // It is dropped whole, and the "z" behind it does not move up into the free byte.
    const std::string a510(510, 'a');
    const Case cases[] = {
        {std::string(600, 'x'), std::string(511, 'x')},
        {a510 + "\xC3\xA9" + "z", a510},   // the two-byte é would end at byte 512
        {a510 + "b\xC3\xA9", a510 + "b"},  // 511 bytes then é
        {std::string(509, 'a') + "\xC3\xA9", std::string(509, 'a') + "\xC3\xA9"},  // fits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.size());
        std::string error;
        ASSERT_TRUE(Build({SpawnPoint("ct:0", c.label, {0, 0, 0})}, error)) << error;
        const auto* text = static_cast<const char*>(Entity(set_->MarkerAt(0)->label.Handle())) +
                           table_.FindField("CPointWorldText", "m_messageText")->offset;
        EXPECT_EQ(std::string(text), c.shown);
        // Index 511 is the last byte of the field. For the labels cut to 511 bytes it is the only
        // terminator, and without it the read above would run on into the next field.
        EXPECT_EQ(text[511], '\0');
    }
}

// ---- Creation failures ----

// The first failing entity ends its marker with its sentence; nothing of that marker stays once
// the released tokens are drained. A failing trigger leaves the marker without one.
TEST_F(SpawnMarkerSetSimTest, EachCreationStepFailingLeavesNothingOfItsMarker) {
    struct Case {
        const char* what;
        EntityCallKind kind;
        std::uint32_t nth;  // of the marker's calls: beams 1-4, label 5, trigger 6
        bool markerMade;
    };
    // In the beam spawn case two beams exist already when the third fails, and in the label cases
    // all four do, so these check that earlier entities are taken back. The trigger comes last,
    // when the marker is already usable.
    const Case cases[] = {
        {"first beam create", EntityCallKind::kCreate, 1, false},
        {"third beam spawn", EntityCallKind::kSpawn, 3, false},
        {"label create", EntityCallKind::kCreate, 5, false},
        {"label spawn", EntityCallKind::kSpawn, 5, false},
        {"trigger create", EntityCallKind::kCreate, 6, true},
        {"trigger spawn", EntityCallKind::kSpawn, 6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new engine and a new set for each case: FailureCount() and TriggerFailures() are
        // expected to be exactly 1 and would otherwise carry over.
        StartWith({});
        engine_->EntityLifecycle().FailCall(c.kind, c.nth);
        runtime::testing::LogCapture log;
        std::string error;
        const bool made = Build({SpawnPoint("ct:0", "1", {0, 0, 0})}, error);
        // The entities of released tokens go when the frame runs; counted before it, the beams of
        // a failed marker could still be there.
        Frame();
        EXPECT_EQ(made, c.markerMade) << error;
        if (c.markerMade) {
            // A trigger failure is kept apart from marker failures: the caller's error stays empty
            // and nothing is logged, and only TriggerFailures() and LastError() tell of it.
            EXPECT_EQ(error, "");
            EXPECT_EQ(LiveOf("beam").size(), 4U);
            EXPECT_EQ(LiveOf("point_worldtext").size(), 1U);
            EXPECT_EQ(LiveOf("trigger_multiple").size(), 0U);
            EXPECT_EQ(set_->LiveTriggerCount(), 0U);
            EXPECT_EQ(set_->TriggerFailures(), 1U);
            EXPECT_NE(set_->LastError(), "") << "the trigger's sentence stays";
            EXPECT_TRUE(log.lines().empty());
        } else {
            // The only requested marker failed, so the call returns false. With at least one
            // marker made it returns true, as the capacity test below shows.
            EXPECT_NE(error, "");
            EXPECT_EQ(set_->LastError(), error);
            EXPECT_EQ(LiveMarkerEntities(), 0U);
            EXPECT_EQ(set_->MarkerCount(), 0U);
            EXPECT_EQ(set_->FailureCount(), 1U);
            EXPECT_EQ(log.lines(),
                      std::vector<std::string>{
                          "[VORELIX] nades spawn marker batch warning map=de_dust2 session=7 "
                          "requested=1 created=0 failed=1 lastError=" +
                          error + "\n"});
        }
    }
}

// The owned-entity capacity runs out inside the second marker: the first stays whole, the
// second's beams go, the batch succeeds with the capacity's sentence and its warning.
TEST_F(SpawnMarkerSetSimTest, TheOwnedEntityCapacityReachedMidwayDropsOnlyThatMarker) {
    // Filled to 8 below the limit. The first marker takes 6 (four beams, label, trigger), two
    // beams of the second fit, and its third beam is the one refused.
    std::vector<entities::EntityToken> fillers;
    std::string error;
    // Room for 6 + 2 more entities.
    while (fillers.size() + 8 < entities::EntityLifecycleService::kMaxOwnedEntities) {
        std::optional<entities::EntityToken> token =
            lifecycle_.CreateOwned("test.filler", "basemodelentity", error);
        ASSERT_TRUE(token.has_value()) << error;
        fillers.push_back(std::move(*token));
    }
    runtime::testing::LogCapture log;
    const std::vector<NadesSpawnPoint> points = {SpawnPoint("ct:0", "1", {0, 0, 0}),
                                                 SpawnPoint("ct:1", "2", {200, 0, 0})};
    // A partly made batch returns true and still fills the error, so a caller cannot take a text
    // in `error` as a sign of a false result.
    ASSERT_TRUE(Build(points, error)) << error;
    EXPECT_EQ(error, "Owned entity capacity is exhausted.");
    EXPECT_EQ(set_->LastError(), error);
    // Needed before counting: it drains the two beams that the second marker had already got.
    Frame();
    EXPECT_EQ(set_->MarkerCount(), 1U);
    EXPECT_EQ(set_->MarkerAt(0)->point.id, "ct:0");
    EXPECT_EQ(LiveOf("beam").size(), 4U);
    EXPECT_EQ(LiveOf("point_worldtext").size(), 1U);
    EXPECT_EQ(LiveOf("trigger_multiple").size(), 1U);
    EXPECT_EQ(set_->FailureCount(), 1U);
    // created and failed count markers, not entities: the second marker is one failure although
    // two of its beams had been made.
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"[VORELIX] nades spawn marker batch warning map=de_dust2 "
                                       "session=7 requested=2 created=1 failed=1 lastError=" +
                                       error + "\n"});
    // Hands the fillers back while the lifecycle service is still there; `error` is only a place
    // for the call to write to.
    for (entities::EntityToken& token : fillers) {
        lifecycle_.RemoveOwned(token, error);
    }
}

// ---- Recolouring ----

TEST_F(SpawnMarkerSetSimTest, RecolouringHighlightsOneMarkerAndWritesOnlyWhatChanges) {
    std::string error;
    ASSERT_TRUE(Build(ThreePoints(), error)) << error;
    // Returns one flag per marker in marker order, taken from the colours in the entities and not
    // from the set. It checks `highlighted` against them on the way, so a flag that moves without
    // its colour fails here.
    const auto colours = [this]() {
        std::vector<bool> lit;
        for (const SpawnMarker& marker : set_->Markers()) {
            const Color label =
                Read<Color>(Entity(marker.label.Handle()), "CPointWorldText", "m_Color");
            // Compares all four beams with the label, so a marker that was only partly recoloured
            // does not pass as lit or idle.
            bool beams_like_label = true;
            for (const entities::EntityToken& beam : marker.beams) {
                beams_like_label =
                    beams_like_label &&
                    Read<Color>(Entity(beam.Handle()), "CBaseModelEntity", "m_clrRender") == label;
            }
            EXPECT_TRUE(beams_like_label);
            EXPECT_TRUE(label == kIdle || label == kHighlight);
            lit.push_back(label == kHighlight);
            EXPECT_EQ(marker.highlighted, label == kHighlight);
        }
        return lit;
    };
    EXPECT_TRUE(set_->UpdateActiveColors("ct:1"));
    EXPECT_EQ(colours(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(set_->ActiveKey(), "ct:1");
    EXPECT_EQ(set_->FindActiveMarker(), set_->MarkerAt(1));

    // Forgets the announcements of the build and of the first recolouring, so the counts below
    // belong to the calls that follow.
    engine_->NetworkState().Clear();
    EXPECT_TRUE(set_->UpdateActiveColors("ct:1"));
    EXPECT_TRUE(engine_->NetworkState().Calls().empty()) << "the same key writes nothing";

    EXPECT_TRUE(set_->UpdateActiveColors("ct:2"));
    EXPECT_EQ(colours(), (std::vector<bool>{false, false, true}));
    // Two markers changed: five colour fields each announced once.
    EXPECT_EQ(engine_->NetworkState().Calls().size(), 10U);

    // A key without a marker is no failure: the lit marker goes idle and the key is stored as
    // given. A non-empty ActiveKey() therefore does not mean that FindActiveMarker() finds
    // something.
    EXPECT_TRUE(set_->UpdateActiveColors("t:9"));
    EXPECT_EQ(colours(), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(set_->ActiveKey(), "t:9");
    EXPECT_EQ(set_->FindActiveMarker(), nullptr);
    // Nothing changes: the key stays.
    EXPECT_TRUE(set_->UpdateActiveColors("t:8"));
    // "t:8" neither lights a marker nor puts one out, so the stored key does not move. The empty
    // key is treated differently, as the next test shows.
    EXPECT_EQ(set_->ActiveKey(), "t:9");
    // Three markers have the indices 0 to 2; the index just past them gives null.
    EXPECT_EQ(set_->MarkerAt(3), nullptr);
    EXPECT_EQ(set_->FailureCount(), 0U);
}

// A marker whose beam is gone keeps its old state and fails the call; the other markers are
// drawn. An empty key then clears the active key although that marker never lit: E must not
// send the player to a spawn that is not highlighted.
TEST_F(SpawnMarkerSetSimTest, AFailedRecolourKeepsTheMarkerAndAnEmptyKeyStillClearsTheActiveKey) {
    std::string error;
    ASSERT_TRUE(Build(ThreePoints(), error)) << error;
    ASSERT_TRUE(set_->UpdateActiveColors("ct:0"));
    // Removes the entity in the engine behind the set's back: the set still holds the token, but
    // its handle finds nothing any more.
    ASSERT_TRUE(engine_->EntityLifecycle().Remove(set_->MarkerAt(1)->beams[2].Handle()));

    // One marker that cannot be drawn fails the call but does not end it: "ct:0" still goes idle,
    // as the checks below show.
    EXPECT_FALSE(set_->UpdateActiveColors("ct:1"));
    EXPECT_EQ(set_->FailureCount(), 1U);
    EXPECT_EQ(set_->LastError(), "Nades spawn marker active color update failed.");
    EXPECT_FALSE(set_->MarkerAt(0)->highlighted) << "the marker that could be drawn went idle";
    // The flag turns only when all parts took the colour. As it stays false while "ct:1" is
    // wanted, the marker still counts as one to change at the next call.
    EXPECT_FALSE(set_->MarkerAt(1)->highlighted);
    EXPECT_EQ(set_->ActiveKey(), "ct:1");
    // Its label and other beams did take the colour; the next call retries it.
    EXPECT_EQ(
        (Read<Color>(Entity(set_->MarkerAt(1)->label.Handle()), "CPointWorldText", "m_Color")),
        kHighlight);

    // No marker changes state for the empty key, yet the active key goes.
    EXPECT_TRUE(set_->UpdateActiveColors(""));
    // The call before succeeds in spite of the missing beam: "ct:1" was never recorded as lit, so
    // for the empty key it has nothing to change and its beams are not touched.
    EXPECT_EQ(set_->ActiveKey(), "");
    EXPECT_EQ(set_->FindActiveMarker(), nullptr);

    // A highlighted marker that cannot go idle stays lit for the next call to retry, and the
    // active key is cleared all the same.
    ASSERT_TRUE(set_->UpdateActiveColors("ct:0"));
    // This time the label is missing on a marker that is recorded as lit, so the way back to idle
    // is what fails.
    ASSERT_TRUE(engine_->EntityLifecycle().Remove(set_->MarkerAt(0)->label.Handle()));
    EXPECT_FALSE(set_->UpdateActiveColors(""));
    EXPECT_TRUE(set_->MarkerAt(0)->highlighted);
    EXPECT_EQ(set_->ActiveKey(), "");
    EXPECT_EQ(set_->FindActiveMarker(), nullptr);
    // One failure for lighting "ct:1" and one for putting out "ct:0"; the two successful calls
    // between them added none.
    EXPECT_EQ(set_->FailureCount(), 2U);
}

}  // namespace
}  // namespace vorelix::nades
