// The marker field tables resolved against the simulated server's Schema in the test process:
// the default build resolves all three; each table fails alone on its own sentence, naming the
// class and field; the set's preparation keeps the flags and the last outcome; the resolved
// tables write into an object laid out by the Schema.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nades/tools/nades_marker_fields.h"
#include "nades/tools/nades_marker_set.h"
#include "sim/engine/sim_engine.h"
#include "sim/engine/sim_network_state.h"

namespace vorelix::nades {
namespace {

using sim::engine::SchemaTable;
using sim::engine::SimEngineOptions;

// Checks how three tables of field descriptions are bound to the offsets and sizes of a Schema,
// and how the bound tables are then used. A test edits the Schema in the engine options, starts a
// simulated engine from them and resolves the tables against it. The fixture keeps its own copy of
// that Schema, from which the expected offsets are read. Resolution has to succeed before a table
// can write, give addresses or announce changes. This enum names a table, so that one loop can run
// the same checks on all three.
enum class MarkerTableKind { kText, kGrenade, kTrigger };

// Sends each kind to its own resolve method and passes the result and sentence through unchanged,
// so a test sees exactly what that method reported.
bool ResolveMarkerTableOf(NadesMarkerFields& fields, MarkerTableKind kind, void* schema_system,
                          std::string& error) {
    switch (kind) {
        case MarkerTableKind::kText:
            return fields.ResolveTextFields(schema_system, error);
        case MarkerTableKind::kGrenade:
            return fields.ResolveGrenadeFields(schema_system, error);
        case MarkerTableKind::kTrigger:
            return fields.ResolveTriggerFields(schema_system, error);
    }
    // Reached only by a value outside the three enumerators; it counts as a failed resolution.
    return false;
}

// The span refers to rows held by the fields object and owns nothing, so that object has to
// outlive it. Callers ask for it after resolving, when the bindings are filled in.
std::span<const NadesMarkerFieldSpec> MarkerTableOf(const NadesMarkerFields& fields,
                                                    MarkerTableKind kind) {
    switch (kind) {
        case MarkerTableKind::kText:
            return fields.TextTable();
        case MarkerTableKind::kGrenade:
            return fields.GrenadeTable();
        case MarkerTableKind::kTrigger:
            return fields.TriggerTable();
    }
    return {};
}

// Starts no engine by itself. Each test calls Start with its options before it uses SchemaSystem,
// which dereferences the engine pointer.
class NadesMarkerFieldsSimTest : public ::testing::Test {
  protected:
    void Start(SimEngineOptions options) {
        // The old engine is destroyed before the new one is built, so two never exist together
        // when a test starts one per case.
        engine_.reset();
        // Copied before the options are moved into the engine, since the moved-from Schema could
        // no longer be relied on. The copy includes any edits the test made.
        table_ = options.schema;
        engine_ = std::make_unique<sim::engine::SimEngine>(std::move(options));
    }

    // The pointer belongs to the current engine and must be fetched again after each Start.
    void* SchemaSystem() { return engine_->Interface("SchemaSystem_001"); }

    // Source of the expected offsets and class sizes, looked up by name so that no offset is
    // written into the tests.
    SchemaTable table_;
    std::unique_ptr<sim::engine::SimEngine> engine_;
};

TEST_F(NadesMarkerFieldsSimTest, TheDefaultBuildResolvesEveryRowAtItsSchemaOffset) {
    Start({});
    NadesMarkerFields fields;
    for (const MarkerTableKind kind :
         {MarkerTableKind::kText, MarkerTableKind::kGrenade, MarkerTableKind::kTrigger}) {
        // Starts with text in it to show that a successful resolve empties the sentence and does
        // not just leave it alone.
        std::string error = "stale";
        EXPECT_TRUE(ResolveMarkerTableOf(fields, kind, SchemaSystem(), error)) << error;
        EXPECT_EQ(error, "");
        for (const NadesMarkerFieldSpec& spec : MarkerTableOf(fields, kind)) {
            SCOPED_TRACE(std::string(spec.className) + "::" + std::string(spec.fieldName));
            // Looks the row up by its own class and field names, so the binding is compared with
            // the Schema and not with itself.
            const sim::engine::SchemaFieldRow* row =
                table_.FindField(spec.className, spec.fieldName);
            // Fatal, because the offset is read through this pointer two lines on.
            ASSERT_NE(row, nullptr);
            EXPECT_TRUE(spec.binding.resolved);
            EXPECT_EQ(spec.binding.offset, row->offset);
            // A row with a nonzero capacity is bound with that capacity as its size; the others
            // are bound with their expected size.
            EXPECT_EQ(spec.binding.size, spec.capacity != 0 ? spec.capacity : spec.expectedSize);
        }
    }
}

// Each edit fails its own table with the failing row's sentence; the failing row and every row
// after it are left unusable, the rows before it stay resolved.
TEST_F(NadesMarkerFieldsSimTest, EachTableFailsOnItsFirstBadRowWithItsOwnSentence) {
    struct Case {
        // A plain function pointer is enough because the lambdas capture nothing. A fatal
        // assertion inside one leaves just that lambda, but it still marks the test as failed if
        // the edit finds nothing to change.
        const char* name;
        void (*edit)(SchemaTable& table);
        MarkerTableKind kind;
        // Compared with the rows' ids, which makes the ids part of the rule: they have to follow
        // the order in which the table is resolved.
        std::uint8_t failingRow;
        const char* error;
    };
    // The cases cover a missing class, a missing field and a changed size in each table's own
    // wording. Rows in the middle or near the end also show what happens to those before them:
    // with the font size, row 5, rows 0 to 4 stay usable.
    const Case cases[] = {
        {"world text class missing",
         [](SchemaTable& t) { ASSERT_TRUE(t.RemoveClass("CPointWorldText")); },
         MarkerTableKind::kText, 0, "Nades marker Schema class is missing: CPointWorldText"},
        {"message text missing",
         [](SchemaTable& t) { ASSERT_TRUE(t.RemoveField("CPointWorldText", "m_messageText")); },
         MarkerTableKind::kText, 0,
         "Nades marker Schema field is missing: CPointWorldText::m_messageText"},
        {"font size resized",
         [](SchemaTable& t) { ASSERT_TRUE(t.SetFieldSize("CPointWorldText", "m_flFontSize", 8)); },
         MarkerTableKind::kText, 5,
         "Nades marker Schema field layout changed: CPointWorldText::m_flFontSize"},
        {"message text of 256 bytes at the end of its class",
         [](SchemaTable& t) {
             // The field is shortened and then moved so that its offset plus 256 equals the class
             // size. It still lies inside its class, but anything longer written there would run
             // past the end of the object.
             ASSERT_TRUE(t.SetFieldSize("CPointWorldText", "m_messageText", 256));
             ASSERT_TRUE(t.SetFieldOffset("CPointWorldText", "m_messageText",
                                          t.FindClass("CPointWorldText")->size - 256));
         },
         MarkerTableKind::kText, 0,
         "Nades marker Schema field layout changed: CPointWorldText::m_messageText"},
        {"glow range of 2 bytes",
         [](SchemaTable& t) { ASSERT_TRUE(t.SetFieldSize("CGlowProperty", "m_nGlowRange", 2)); },
         MarkerTableKind::kGrenade, 16,
         "Nades grenade marker Schema field layout changed: CGlowProperty::m_nGlowRange"},
        {"dynamic prop class missing",
         [](SchemaTable& t) { ASSERT_TRUE(t.RemoveClass("CDynamicProp")); },
         MarkerTableKind::kGrenade, 4,
         "Nades grenade marker Schema class is missing: CDynamicProp"},
        {"scale missing",
         [](SchemaTable& t) { ASSERT_TRUE(t.RemoveField("CGameSceneNode", "m_flScale")); },
         MarkerTableKind::kGrenade, 22,
         "Nades grenade marker Schema field is missing: CGameSceneNode::m_flScale"},
        {"trigger class missing",
         [](SchemaTable& t) { ASSERT_TRUE(t.RemoveClass("CBaseTrigger")); },
         MarkerTableKind::kTrigger, 1,
         "Nades trigger marker Schema class is missing: CBaseTrigger"},
        {"capsule radius missing",
         [](SchemaTable& t) {
             // Row 11 fails, so rows 0 to 10 stay usable, including the capsule centre that the
             // next case resizes.
             ASSERT_TRUE(t.RemoveField("CCollisionProperty", "m_flCapsuleRadius"));
         },
         MarkerTableKind::kTrigger, 11,
         "Nades trigger marker Schema field is missing: CCollisionProperty::m_flCapsuleRadius"},
        {"capsule centre resized",
         [](SchemaTable& t) {
             // Fails one row earlier than the missing radius, so the radius becomes unusable as
             // well although its own Schema entry is intact.
             ASSERT_TRUE(t.SetFieldSize("CCollisionProperty", "m_vCapsuleCenter2", 16));
         },
         MarkerTableKind::kTrigger, 10,
         "Nades trigger marker Schema field layout changed: CCollisionProperty::m_vCapsuleCenter2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimEngineOptions options;
        // The edit has to come before Start, which copies the Schema for the fixture and hands the
        // options to the engine.
        c.edit(options.schema);
        Start(std::move(options));
        // A new object for each case, so no binding from an earlier Schema can make a row look
        // resolved.
        NadesMarkerFields fields;
        std::string error;
        EXPECT_FALSE(ResolveMarkerTableOf(fields, c.kind, SchemaSystem(), error));
        EXPECT_EQ(error, c.error);
        const std::span<const NadesMarkerFieldSpec> table = MarkerTableOf(fields, c.kind);
        for (const NadesMarkerFieldSpec& spec : table) {
            // A row counts as good by its place alone: for the glow range, row 16, ids 0 to 15
            // must be usable and 16 and above must not.
            const bool before = spec.id < c.failingRow;
            EXPECT_EQ(UsableMarkerRow(table, spec.id) != nullptr, before) << int{spec.id};
            if (!before) {
                // An unusable row carries size 0 and offset -1, a pair no resolved field has, so a
                // leftover offset cannot pass for a real one.
                EXPECT_EQ(spec.binding.size, 0U) << int{spec.id};
                EXPECT_EQ(spec.binding.offset, -1) << int{spec.id};
            }
        }
    }
}

TEST_F(NadesMarkerFieldsSimTest, NoServerTypeScopeFailsEachTableWithItsSentence) {
    SimEngineOptions options;
    // The Schema system itself exists here but offers no scope for the server's types, so each
    // table fails before it gets to a class.
    options.serverTypeScope = false;
    Start(std::move(options));
    NadesMarkerFields fields;
    const std::pair<MarkerTableKind, std::string_view> cases[] = {
        {MarkerTableKind::kText, "Nades marker SchemaSystem has no Server type scope."},
        {MarkerTableKind::kGrenade, "Nades grenade marker SchemaSystem has no Server type scope."},
        {MarkerTableKind::kTrigger, "Nades trigger marker SchemaSystem has no Server type scope."},
    };
    for (const auto& [kind, text] : cases) {
        std::string error;
        EXPECT_FALSE(ResolveMarkerTableOf(fields, kind, SchemaSystem(), error));
        EXPECT_EQ(error, text);
        // A null Schema system gives the same sentence as a missing scope when a table is resolved
        // directly. Preparing the whole set with null has a sentence of its own, checked in the
        // next test.
        EXPECT_FALSE(ResolveMarkerTableOf(fields, kind, nullptr, error));
        EXPECT_EQ(error, text);
    }
}

// The tables are independent: one failing does not stop the others, and each keeps its own flag.
// The single error text is shared, so it tells the outcome of the table resolved last.
TEST_F(NadesMarkerFieldsSimTest, PrepareKeepsEachTablesFlagAndTheLastOutcome) {
    struct Case {
        const char* name;
        void (*edit)(SchemaTable& table);
        bool text;
        bool grenade;
        bool trigger;
        const char* lastError;
    };
    const Case cases[] = {
        {"default build", [](SchemaTable&) {}, true, true, true, ""},
        // A later table's success empties the world-text failure's sentence.
        {"message text missing",
         [](SchemaTable& t) { ASSERT_TRUE(t.RemoveField("CPointWorldText", "m_messageText")); },
         false, true, true, ""},
        {"glow range of 2 bytes",
         [](SchemaTable& t) { ASSERT_TRUE(t.SetFieldSize("CGlowProperty", "m_nGlowRange", 2)); },
         true, false, true, ""},
        {"trigger disabled flag missing",
         [](SchemaTable& t) { ASSERT_TRUE(t.RemoveField("CBaseTrigger", "m_bDisabled")); }, true,
         true, false, "Nades trigger marker Schema field is missing: CBaseTrigger::m_bDisabled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimEngineOptions options;
        c.edit(options.schema);
        Start(std::move(options));
        NadesMarkerSet set;
        // The other three arguments are null because resolving the fields does not need them.
        set.Prepare(SchemaSystem(), nullptr, nullptr, nullptr);
        // Prepared means that preparation has run, not that it succeeded; it is true in the
        // failing cases too. Callers learn from the three flags which tables they can use.
        EXPECT_TRUE(set.Prepared());
        EXPECT_EQ(set.TextFieldsResolved(), c.text);
        EXPECT_EQ(set.GrenadeFieldsResolved(), c.grenade);
        EXPECT_EQ(set.TriggerFieldsResolved(), c.trigger);
        EXPECT_EQ(set.LastError(), c.lastError);
    }

    NadesMarkerSet set;
    // Without a Schema system the set reports that directly, in place of the scope sentence the
    // tables would give.
    set.Prepare(nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(set.Prepared());
    EXPECT_FALSE(set.TextFieldsResolved() || set.GrenadeFieldsResolved() ||
                 set.TriggerFieldsResolved());
    EXPECT_EQ(set.LastError(), "Nades marker SchemaSystem is unavailable.");
    // The first row stands for a table that was never bound: looking it up gives null, not a row
    // with a made-up offset.
    EXPECT_EQ(UsableMarkerRow(set.Fields().TextTable(), 0), nullptr);
}

// Writes through the resolved tables land at the Schema's offsets inside an object of the class,
// with each table's sentences for a refused write.
TEST_F(NadesMarkerFieldsSimTest, ResolvedTablesWriteAtTheSchemaOffsets) {
    Start({});
    NadesMarkerFields fields;
    std::string error;
    ASSERT_TRUE(fields.ResolveTextFields(SchemaSystem(), error)) << error;
    ASSERT_TRUE(fields.ResolveGrenadeFields(SchemaSystem(), error)) << error;
    ASSERT_TRUE(fields.ResolveTriggerFields(SchemaSystem(), error)) << error;

    // A zero-filled buffer of the class's size takes the place of an entity. Writes need only a
    // base address and the resolved offsets, so no real object has to be created.
    std::vector<std::uint8_t> text(
        static_cast<std::size_t>(table_.FindClass("CPointWorldText")->size));
    ASSERT_TRUE(fields.WriteTextStringField(NadesTextMarkerField::kMessageText, text.data(),
                                            "Mid smoke", error));
    // The offset comes from the Schema copy, so a write that landed anywhere else would not be
    // found here.
    const std::int32_t messageAt = table_.FindField("CPointWorldText", "m_messageText")->offset;
    EXPECT_STREQ(reinterpret_cast<const char*>(text.data() + messageAt), "Mid smoke");
    ASSERT_TRUE(fields.WriteText(NadesTextMarkerField::kFontSize, text.data(), 48.0F, error));
    float fontSize = 0.0F;
    // Copied out bytewise, because reading a float through a cast pointer into a byte buffer would
    // break the aliasing rules.
    std::memcpy(&fontSize,
                text.data() + table_.FindField("CPointWorldText", "m_flFontSize")->offset,
                sizeof(fontSize));
    EXPECT_EQ(fontSize, 48.0F);

    std::vector<std::uint8_t> trigger(
        static_cast<std::size_t>(table_.FindClass("CBaseTrigger")->size));
    // The collision data is embedded in the entity, so reaching it takes an address computation
    // and not a pointer read.
    void* collision = nullptr;
    ASSERT_TRUE(fields.TriggerInlineFieldAddress(NadesTriggerMarkerField::kCollision,
                                                 trigger.data(), collision, error));
    // The field is declared by CBaseModelEntity, yet its offset is applied from the start of the
    // trigger object.
    EXPECT_EQ(static_cast<std::uint8_t*>(collision),
              trigger.data() + table_.FindField("CBaseModelEntity", "m_Collision")->offset);
    // The radius row belongs to CCollisionProperty, so its offset counts from the embedded object.
    // The base passed here must be the collision address; the trigger's own address would put the
    // value in an unrelated field.
    ASSERT_TRUE(
        fields.WriteTrigger(NadesTriggerMarkerField::kCapsuleRadius, collision, 24.0F, error));
    float radius = 0.0F;
    std::memcpy(&radius,
                static_cast<const std::uint8_t*>(collision) +
                    table_.FindField("CCollisionProperty", "m_flCapsuleRadius")->offset,
                sizeof(radius));
    EXPECT_EQ(radius, 24.0F);

    // A null object is refused with each access kind's own sentence.
    struct Refusal {
        // Gives every kind of access one signature. Out-parameters such as addresses are local to
        // the lambdas, as the test looks at the result and the sentence alone.
        bool (*access)(const NadesMarkerFields& fields, std::string& error);
        const char* error;
    };
    // All three tables were resolved above, so the null object is the one reason left for
    // refusing. The sentences differ between tables and between plain writes, strings, embedded
    // addresses and pointer reads, which tells a caller which access failed.
    const Refusal refusals[] = {
        {[](const NadesMarkerFields& f, std::string& e) {
             return f.WriteGrenade(NadesGrenadeMarkerField::kMoveType, nullptr, std::uint8_t{0}, e);
         },
         "Nades grenade marker field memory is not writable."},
        {[](const NadesMarkerFields& f, std::string& e) {
             return f.WriteTrigger(NadesTriggerMarkerField::kDisabled, nullptr, std::uint8_t{1}, e);
         },
         "Nades trigger marker memory is not writable."},
        {[](const NadesMarkerFields& f, std::string& e) {
             return f.WriteText(NadesTextMarkerField::kEnabled, nullptr, std::uint8_t{1}, e);
         },
         "Nades marker field memory is not writable."},
        {[](const NadesMarkerFields& f, std::string& e) {
             return f.WriteTextStringField(NadesTextMarkerField::kBackgroundMaterialName, nullptr,
                                           "x", e);
         },
         "Nades marker string field memory is not writable."},
        {[](const NadesMarkerFields& f, std::string& e) {
             void* address = nullptr;
             return f.GrenadeInlineFieldAddress(NadesGrenadeMarkerField::kGlow, nullptr, address,
                                                e);
         },
         "Nades grenade marker inline field address is invalid."},
        {[](const NadesMarkerFields& f, std::string& e) {
             void* address = nullptr;
             return f.TriggerInlineFieldAddress(NadesTriggerMarkerField::kCollisionAttribute,
                                                nullptr, address, e);
         },
         "Nades trigger marker object base address is empty."},
        {[](const NadesMarkerFields& f, std::string& e) {
             void* value = nullptr;
             return f.ReadGrenadePointerField(NadesGrenadeMarkerField::kBodyComponent, nullptr,
                                              value, e);
         },
         "Nades grenade marker pointer field is unreadable."},
    };
    for (const Refusal& refusal : refusals) {
        // Cleared so that the sentence compared below was written by this access and not by the
        // one before.
        error.clear();
        EXPECT_FALSE(refusal.access(fields, error));
        EXPECT_EQ(error, refusal.error);
    }
}

// Notifications go out only when asked: once per resolved world-text field of the entity, and
// once for a single trigger field, each at its Schema offset.
TEST_F(NadesMarkerFieldsSimTest, NotificationsAnnounceEachResolvedFieldOnce) {
    Start({});
    NadesMarkerFields fields;
    std::string error;
    ASSERT_TRUE(fields.ResolveTextFields(SchemaSystem(), error)) << error;
    ASSERT_TRUE(fields.ResolveTriggerFields(SchemaSystem(), error)) << error;
    // Creates an entity the engine knows, with the class's Schema size and its own table, in place
    // of the plain buffers of the previous test. The handle is turned into the object's address,
    // since the notify methods take a pointer.
    const auto entityOf = [this](std::string_view class_name, std::string_view designer) {
        const std::uint32_t handle = engine_->Entities().Create(
            designer, table_.FindClass(class_name)->size, {}, 0, engine_->EntityTable(class_name));
        return engine_->Entities().Find(handle);
    };
    void* text = entityOf("CPointWorldText", "point_worldtext");
    void* trigger = entityOf("CBaseTrigger", "trigger_multiple");
    // Checked here because a null object announces nothing, which would make the comparisons below
    // fail for the wrong reason.
    ASSERT_NE(text, nullptr);
    ASSERT_NE(trigger, nullptr);
    sim::engine::SimNetworkStateRecorder& recorder = engine_->NetworkState();

    // Drops anything recorded while the entities were created, so the calls below come from the
    // notification.
    recorder.Clear();
    fields.NotifyTextFieldsChanged(text);
    std::vector<std::int32_t> announced;
    // Offsets from all calls are gathered into one list, so the test does not depend on whether
    // the fields go out in one call or several.
    for (const sim::engine::NetworkStateCall& call : recorder.Calls()) {
        EXPECT_EQ(call.object, text);
        announced.insert(announced.end(), call.fieldOffsets.begin(), call.fieldOffsets.end());
    }
    std::vector<std::int32_t> expected;
    for (const NadesMarkerFieldSpec& spec : fields.TextTable()) {
        expected.push_back(table_.FindField(spec.className, spec.fieldName)->offset);
    }
    // Both lists are sorted because the order of announcement does not matter. Duplicates are
    // kept, so a field announced twice would still make the lists differ.
    std::sort(announced.begin(), announced.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(announced, expected);

    recorder.Clear();
    // A null entity is ignored without any call reaching the engine.
    fields.NotifyTextFieldsChanged(nullptr);
    EXPECT_TRUE(recorder.Calls().empty());

    // A single field is announced in one call with one offset, and the return value says that it
    // went out.
    EXPECT_TRUE(fields.NotifyTriggerField(NadesTriggerMarkerField::kDisabled, trigger));
    ASSERT_EQ(recorder.Calls().size(), 1U);
    EXPECT_EQ(recorder.Calls()[0].fieldOffsets,
              std::vector<std::int32_t>{table_.FindField("CBaseTrigger", "m_bDisabled")->offset});
    // The grenade table was never resolved: nothing to announce.
    recorder.Clear();
    // The object is a live entity, so the false comes from the unresolved row. Nothing is
    // recorded, as there is no offset to announce.
    EXPECT_FALSE(fields.NotifyGrenadeField(NadesGrenadeMarkerField::kRenderMode, trigger));
    EXPECT_TRUE(recorder.Calls().empty());
}

}  // namespace
}  // namespace vorelix::nades
