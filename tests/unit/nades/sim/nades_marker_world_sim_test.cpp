// The Nades marker set's world objects on the simulated server in process: world text labels
// (every write landing, the background material only with a background, the text cut on a
// character boundary), world panels (the transform checks, the model with no fallback, the
// prop's writes), the debug marker, single removals and the debug trigger's touch test.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "nades/tools/nades_marker_set.h"
#include "unit/training/services/sim/pre_aim_scene_fixture.h"

namespace vorelix::nades {
namespace {

using sim::server::EntityActionKind;
using sim::server::EntityCallKind;
using training::sim_fixture::SimEngineOptions;

constexpr std::string_view kWorldLabelOwner = "business.nades.command_wall";
constexpr std::string_view kWorldPanelOwner = "business.nades.command_wall_panel";
constexpr std::string_view kWorldPanelModel = "models/vorelix/command_panel.vmdl";
// The literal path that a debug marker of type \"molotov\" must show, which pins the exchange of
// that type for the incendiary model.
constexpr std::string_view kWorldIncendiaryModel =
    "weapons/models/grenade/incendiary/weapon_incendiarygrenade.vmdl";

// The label, the panel and the debug marker each have their own sentence for services that are not
// ready. They are compared whole, so a caller's message cannot be swapped for another's unnoticed.
constexpr char kWorldLabelNotReady[] =
    "Nades world text label requires ready entity and Teleport services.";
constexpr char kWorldPanelNotReady[] =
    "Nades world panel requires ready entity and Teleport services.";
constexpr char kWorldPanelInvalidTransform[] = "Nades world panel contains an invalid transform.";
constexpr char kWorldDebugNotReady[] =
    "Nades debug marker requires ready model/trigger services and a grenade type.";

// Infinity and not-a-number are tried separately because a range test can catch one and miss the
// other: infinity passes `scale > 0`, while every ordered comparison with a NaN is false, so a
// test written as `scale <= 0` lets it through.
constexpr float kWorldInfinity = std::numeric_limits<float>::infinity();
constexpr float kWorldNaN = std::numeric_limits<float>::quiet_NaN();

// Prepares one set on the fixture's simulated server and supplies filled requests. Labels, panels
// and debug markers come back as tokens held by the test, so checks go from the token's handle to
// the entity object and its raw fields.
class NadesMarkerWorldSimTest : public training::sim_fixture::PreAimSceneSimTest {
  protected:
    void SetUp() override {
        PreAimSceneSimTest::SetUp();
        // A fatal failure in the base SetUp does not stop this function, so the set is prepared
        // only if the services were really set up.
        if (!HasFatalFailure()) {
            PrepareSet();
        }
    }

    void TearDown() override {
        // The set is a member and outlives TearDown, so it is reset here, before the base takes
        // down the services it was given pointers to.
        set_.Reset();
        PreAimSceneSimTest::TearDown();
    }

    // A fresh engine with `options`, the set prepared on it.
    void StartWith(SimEngineOptions options) {
        Start(std::move(options));
        PrepareSet();
    }

    // The same set object is prepared again in the readiness test, which expects the counters of
    // each case to start from zero, so Prepare must begin them anew. Passing false hands over a
    // null teleport service.
    void PrepareSet(bool with_teleport = true) {
        set_.Prepare(interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem), &lifecycle_,
                     entitySystem_.get(), with_teleport ? &teleport_ : nullptr);
    }

    // Neighbouring settings get different values, such as border width 2 and height 3, or 1, 2 and
    // 3 for the two justifications and the reorient mode, so that two swapped writes show up. No
    // background is asked for here; tests that want one add it.
    static NadesWorldTextLabelRequest Label(std::string_view text) {
        NadesWorldTextLabelRequest request;
        request.text = text;
        request.position = {100.0F, -200.0F, 64.0F};
        request.angles = {0.0F, 90.0F, 90.0F};
        request.worldUnitsPerPixel = 0.25F;
        request.fontSize = 48.0F;
        request.depthOffset = 0.5F;
        request.borderWidth = 2.0F;
        request.borderHeight = 3.0F;
        request.worldToUv = 0.05F;
        request.color = {10, 20, 30, 200};
        request.justifyHorizontal = 1;
        request.justifyVertical = 2;
        request.reorientMode = 3;
        return request;
    }

    // The scale is the one varying value because the transform checks turn on it. The position,
    // angles and alpha are usable, so a refusal comes from what the test itself changes.
    static NadesWorldPanelRequest Panel(float scale) {
        NadesWorldPanelRequest request;
        request.model = kWorldPanelModel;
        request.position = {-50.0F, 25.0F, 128.0F};
        request.angles = {0.0F, 180.0F, 0.0F};
        request.scale = scale;
        request.alpha = 96;
        return request;
    }

    const void* Entity(const entities::EntityToken& token) {
        return engine_->Entities().Find(token.Handle());
    }

    // Reads the whole field, not just the text, and checks that its last byte is zero, because the
    // string is then built by scanning from the start for a closing zero.
    std::string MessageText(const entities::EntityToken& token) {
        const auto bytes =
            Read<std::array<char, 512>>(Entity(token), "CPointWorldText", "m_messageText");
        EXPECT_EQ(bytes.back(), '\0');
        return std::string(bytes.data());
    }

    // The last teleport the game ran on `entity`.
    const sim::server::EntityAction* LastTeleport(const void* entity) {
        // Overwritten at each match, so the latest placement wins if an entity was moved more than
        // once. It stays null when the entity was never teleported, which callers must check
        // before using it.
        const sim::server::EntityAction* found = nullptr;
        for (const auto& call : engine_->EntityActions().Calls()) {
            if (call.kind == EntityActionKind::kTeleport && call.entity == entity) {
                found = &call;
            }
        }
        return found;
    }

    NadesMarkerSet set_;
};

// ---- World text labels ----

TEST_F(NadesMarkerWorldSimTest, ALabelCarriesEveryValueOfItsRequestAndStandsWhereAsked) {
    NadesWorldTextLabelRequest request = Label("Jump throw");
    // The background is switched on here because the material name is written only together with
    // one, and this test wants every value of the request to arrive.
    request.drawBackground = true;
    request.backgroundMaterial = "materials/vorelix/panel_back.vmat";
    std::string error = "stale";
    std::optional<entities::EntityToken> label =
        set_.CreateWorldTextLabel(kWorldLabelOwner, request, error);
    ASSERT_TRUE(label.has_value()) << error;
    EXPECT_EQ(error, "");
    const void* entity = Entity(*label);
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(engine_->EntityLifecycle().State(label->Handle())->designer, "point_worldtext");
    EXPECT_TRUE(engine_->EntityLifecycle().State(label->Handle())->spawned);

    EXPECT_EQ(MessageText(*label), "Jump throw");
    const auto material =
        Read<std::array<char, 64>>(entity, "CPointWorldText", "m_BackgroundMaterialName");
    EXPECT_STREQ(material.data(), "materials/vorelix/panel_back.vmat");
    // The request built here says nothing of m_bEnabled and m_bFullbright; the set is expected to
    // switch them on itself. Only m_bDrawBackground mirrors a value of the request.
    for (const char* flag : {"m_bEnabled", "m_bFullbright", "m_bDrawBackground"}) {
        EXPECT_EQ(Read<std::uint8_t>(entity, "CPointWorldText", flag), 1) << flag;
    }
    EXPECT_EQ(Read<float>(entity, "CPointWorldText", "m_flWorldUnitsPerPx"), 0.25F);
    EXPECT_EQ(Read<float>(entity, "CPointWorldText", "m_flFontSize"), 48.0F);
    EXPECT_EQ(Read<float>(entity, "CPointWorldText", "m_flDepthOffset"), 0.5F);
    EXPECT_EQ(Read<float>(entity, "CPointWorldText", "m_flBackgroundBorderWidth"), 2.0F);
    EXPECT_EQ(Read<float>(entity, "CPointWorldText", "m_flBackgroundBorderHeight"), 3.0F);
    EXPECT_EQ(Read<float>(entity, "CPointWorldText", "m_flBackgroundWorldToUV"), 0.05F);
    EXPECT_EQ((Read<std::array<std::uint8_t, 4>>(entity, "CPointWorldText", "m_Color")),
              request.color);
    EXPECT_EQ(Read<std::int32_t>(entity, "CPointWorldText", "m_nJustifyHorizontal"), 1);
    EXPECT_EQ(Read<std::int32_t>(entity, "CPointWorldText", "m_nJustifyVertical"), 2);
    EXPECT_EQ(Read<std::int32_t>(entity, "CPointWorldText", "m_nReorientMode"), 3);

    // The placement is checked on the recorded teleport and not on a field, so it also shows that
    // the label was given zero velocity and did not drift from its place.
    const sim::server::EntityAction* teleport = LastTeleport(entity);
    ASSERT_NE(teleport, nullptr);
    EXPECT_EQ(teleport->position, request.position);
    EXPECT_EQ(teleport->angles, request.angles);
    EXPECT_EQ(teleport->velocity, (std::array<float, 3>{0, 0, 0}));
    // It is enough here that the label announced something; the panel test compares the exact set
    // of announced fields.
    bool notified = false;
    for (const auto& call : engine_->NetworkState().Calls()) {
        notified = notified || call.object == entity;
    }
    EXPECT_TRUE(notified);

    // A label counts both in the total and in the text counter, whereas a panel raises only the
    // total.
    EXPECT_EQ(set_.Stats().entitiesCreated, 1U);
    EXPECT_EQ(set_.Stats().textEntitiesCreated, 1U);
    EXPECT_EQ(set_.Stats().failures, 0U);
    EXPECT_EQ(set_.Stats().entitiesHeld, 0U);  // the caller holds it
    EXPECT_EQ(set_.LastError(), "");
}

TEST_F(NadesMarkerWorldSimTest, TheBackgroundMaterialIsWrittenOnlyWithABackgroundAndAMaterial) {
    struct Case {
        const char* name;
        bool drawBackground;
        std::string_view material;
        const char* shown;
    };
    // Both conditions are needed for the write. A background without a material keeps its flag but
    // leaves the name empty, and a material without a background is ignored.
    const Case cases[] = {
        {"background and material", true, "materials/a.vmat", "materials/a.vmat"},
        {"background, empty material", true, "", ""},
        {"material without background", false, "materials/a.vmat", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NadesWorldTextLabelRequest request = Label("A");
        request.drawBackground = c.drawBackground;
        request.backgroundMaterial = c.material;
        std::string error;
        std::optional<entities::EntityToken> label =
            set_.CreateWorldTextLabel(kWorldLabelOwner, request, error);
        ASSERT_TRUE(label.has_value()) << error;
        const void* entity = Entity(*label);
        const auto material =
            Read<std::array<char, 64>>(entity, "CPointWorldText", "m_BackgroundMaterialName");
        EXPECT_STREQ(material.data(), c.shown);
        EXPECT_EQ(Read<std::uint8_t>(entity, "CPointWorldText", "m_bDrawBackground"),
                  c.drawBackground ? 1 : 0);
        EXPECT_EQ(set_.LastError(), "");
    }
    // Leaving the material out is a normal outcome, so none of the three cases may count as a
    // failure.
    EXPECT_EQ(set_.Stats().failures, 0U);
}

// The field keeps 511 bytes and its closing zero; a longer text never ends inside a character.
TEST_F(NadesMarkerWorldSimTest, ALongTextIsCutAt511BytesOnACharacterBoundary) {
    const auto repeated = [](std::string_view unit, std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            text += unit;
        }
        return text;
    };
    struct Case {
        const char* name;
        std::string text;
        std::size_t shownBytes;
    };
    // The cut falls at the last whole character within 511 bytes: 255 two-byte characters make
    // 510, 170 three-byte ones 510 and 127 four-byte ones 508. In the last case 510 letters fit,
    // but the next character would end at byte 513 and is dropped whole. Exactly 511 bytes pass
    // uncut.
    const Case cases[] = {
        {"600 ASCII bytes", repeated("a", 600), 511},
        {"511 ASCII bytes", repeated("b", 511), 511},
        {"two-byte characters", repeated("\xC3\xA9", 300), 510},
        {"three-byte characters", repeated("\xE6\x97\xA5", 200), 510},
        {"four-byte characters", repeated("\xF0\x9F\x92\xA3", 150), 508},
        {"ASCII then a three-byte character across the limit",
         repeated("c", 510) + "\xE6\x97\xA5" + repeated("d", 87), 510},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        std::optional<entities::EntityToken> label =
            set_.CreateWorldTextLabel(kWorldLabelOwner, Label(c.text), error);
        ASSERT_TRUE(label.has_value()) << error;
        // Comparing with a prefix of the original shows that the text is only shortened at its end
        // and no byte is replaced.
        EXPECT_EQ(MessageText(*label), c.text.substr(0, c.shownBytes));
    }
}

// ---- World panels ----

TEST_F(NadesMarkerWorldSimTest, APanelIsANonSolidPropOfTheCallersModelScaledAndPlaced) {
    const NadesWorldPanelRequest request = Panel(2.5F);
    std::string error = "stale";
    std::optional<entities::EntityToken> panel =
        set_.CreateWorldPanel(kWorldPanelOwner, request, error);
    ASSERT_TRUE(panel.has_value()) << error;
    EXPECT_EQ(error, "");
    const sim::server::SimEntityState* state = engine_->EntityLifecycle().State(panel->Handle());
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->designer, "prop_dynamic");
    EXPECT_TRUE(state->spawned);
    EXPECT_EQ(state->model, kWorldPanelModel);

    const void* entity = Entity(*panel);
    EXPECT_EQ(Read<std::uint8_t>(entity, "CBaseEntity", "m_MoveType"), 0);
    EXPECT_EQ(Read<float>(entity, "CBaseEntity", "m_flGravityScale"), 0.0F);
    EXPECT_EQ(Read<std::uint8_t>(entity, "CDynamicProp", "m_bCreateNonSolid"), 1);
    EXPECT_EQ(Read<std::uint8_t>(entity, "CBaseModelEntity", "m_nRenderMode"), 1);
    // Only the alpha comes from the request; the colour itself is expected to be black.
    EXPECT_EQ((Read<std::array<std::uint8_t, 4>>(entity, "CBaseModelEntity", "m_clrRender")),
              (std::array<std::uint8_t, 4>{0, 0, 0, 96}));
    // The collision property is embedded in the entity, so its address is the entity's plus an
    // offset. The scene node below is instead reached through two pointers, each tested before it
    // is read through.
    const auto* collision = static_cast<const std::uint8_t*>(entity) +
                            table_.FindField("CBaseModelEntity", "m_Collision")->offset;
    EXPECT_EQ(Read<std::uint8_t>(collision, "CCollisionProperty", "m_nSolidType"), 0);
    EXPECT_EQ(Read<std::uint8_t>(collision, "CCollisionProperty", "m_nEnablePhysics"), 0);
    EXPECT_EQ(Read<std::uint8_t>(collision, "CCollisionProperty", "m_CollisionGroup"), 2);
    const void* body = Read<const void*>(entity, "CBaseEntity", "m_CBodyComponent");
    ASSERT_NE(body, nullptr);
    const void* sceneNode = Read<const void*>(body, "CBodyComponent", "m_pSceneNode");
    ASSERT_NE(sceneNode, nullptr);
    EXPECT_EQ(Read<float>(sceneNode, "CGameSceneNode", "m_flScale"), 2.5F);
    // The entity hears of each field written on it, and of its body component once the scale is
    // written (the simulated game records no notification inside the collision property or the
    // scene node).
    std::multiset<std::int32_t> notified;
    // The record is not cleared beforehand, so the filter on this entity keeps out calls for other
    // objects. The multiset keeps repeats, so a field announced twice would fail the comparison.
    for (const auto& call : engine_->NetworkState().Calls()) {
        if (call.object == entity) {
            notified.insert(call.fieldOffsets.begin(), call.fieldOffsets.end());
        }
    }
    // Holds m_bCreateNonSolid and m_bStartDisabled, which the large models of the cluster markers
    // are expected not to announce, so the two lists must not be merged into one.
    const std::pair<const char*, const char*> entityFields[] = {
        {"CBaseEntity", "m_MoveType"},         {"CBaseEntity", "m_flGravityScale"},
        {"CDynamicProp", "m_bCreateNonSolid"}, {"CDynamicProp", "m_bUseHitboxesForRenderBox"},
        {"CDynamicProp", "m_bStartDisabled"},  {"CBaseModelEntity", "m_nRenderMode"},
        {"CBaseModelEntity", "m_nRenderFX"},   {"CBaseModelEntity", "m_clrRender"},
        {"CBaseModelEntity", "m_fadeMinDist"}, {"CBaseEntity", "m_CBodyComponent"},
    };
    std::multiset<std::int32_t> expected;
    for (const auto& [className, fieldName] : entityFields) {
        expected.insert(table_.FindField(className, fieldName)->offset);
    }
    EXPECT_EQ(notified, expected);

    // The panel stands exactly at the requested position, without the height offsets that cluster
    // and debug models get.
    const sim::server::EntityAction* teleport = LastTeleport(entity);
    ASSERT_NE(teleport, nullptr);
    EXPECT_EQ(teleport->position, request.position);
    EXPECT_EQ(teleport->angles, request.angles);
    EXPECT_EQ(set_.Stats().entitiesCreated, 1U);
    EXPECT_EQ(set_.Stats().textEntitiesCreated, 0U);
    EXPECT_EQ(set_.LastError(), "");
}

TEST_F(NadesMarkerWorldSimTest, APanelWithAnUnusableTransformIsRefusedBeforeAnyEntityExists) {
    struct Case {
        const char* name;
        float scale;
        float x;
    };
    // Each case has a single unusable value: the first four keep x at 0, and the last has a good
    // scale of 1. No refusal can therefore lean on a second fault.
    const Case cases[] = {
        {"scale 0", 0.0F, 0.0F},
        {"negative scale", -1.0F, 0.0F},
        {"infinite scale", kWorldInfinity, 0.0F},
        {"scale not a number", kWorldNaN, 0.0F},
        {"position not a number", 1.0F, kWorldNaN},
    };
    // The cases share one set that is not prepared again, so its failure counter must rise by
    // exactly one with each refusal.
    std::uint64_t failures = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NadesWorldPanelRequest request = Panel(c.scale);
        request.position[0] = c.x;
        std::string error;
        EXPECT_FALSE(set_.CreateWorldPanel(kWorldPanelOwner, request, error).has_value());
        EXPECT_EQ(error, kWorldPanelInvalidTransform);
        EXPECT_EQ(set_.LastError(), kWorldPanelInvalidTransform);
        EXPECT_EQ(set_.Stats().failures, ++failures);
        // The transform is checked before the life cycle is called, so a refusal leaves no entity
        // to remove.
        EXPECT_EQ(lifecycle_.Counters().createCalls, 0U);
    }
}

// A panel shows its own model or nothing: unlike the grenade models there is no fallback.
TEST_F(NadesMarkerWorldSimTest, APanelWhoseModelCannotBeSetIsRemovedAtOnce) {
    NadesWorldPanelRequest request = Panel(1.0F);
    // SetModel refuses this path, which happens only after the entity has been created, so this
    // test covers the clean-up and not an early check.
    request.model = "models/bad path.vmdl";
    std::string error;
    EXPECT_FALSE(set_.CreateWorldPanel(kWorldPanelOwner, request, error).has_value());
    EXPECT_EQ(error, "SetModel requires a bounded model path.");
    EXPECT_EQ(set_.LastError(), error);
    EXPECT_EQ(set_.Stats().failures, 1U);
    // The set counts only finished panels, so its own total stays 0, while the life cycle's
    // counters below show that one entity had its model tried and was then removed.
    EXPECT_EQ(set_.Stats().entitiesCreated, 0U);
    EXPECT_EQ(lifecycle_.Counters().setModelCalls, 1U);
    EXPECT_EQ(lifecycle_.Counters().entitiesRemoved, 1U);
    EXPECT_TRUE(LiveOf("prop_dynamic").empty());  // no frame ran
}

// ---- Readiness ----

TEST_F(NadesMarkerWorldSimTest, LabelsAndPanelsNeedReadyServicesAndTheirFields) {
    // A null error marks a call that must succeed. The first two cases refuse both calls, the last
    // two only one each, because the text fields and the model fields are resolved independently.
    struct Case {
        const char* name;
        void (*edit)(SimEngineOptions& options);
        bool withTeleport;
        bool endMap;
        const char* labelError;
        const char* panelError;
    };
    const Case cases[] = {
        {"no teleport service", [](SimEngineOptions&) {}, false, false, kWorldLabelNotReady,
         kWorldPanelNotReady},
        {"no map", [](SimEngineOptions&) {}, true, true, kWorldLabelNotReady, kWorldPanelNotReady},
        {"world text fields unresolved",
         [](SimEngineOptions& o) {
             ASSERT_TRUE(o.schema.RemoveField("CPointWorldText", "m_messageText"));
         },
         true, false, "Nades world text label Schema fields are unavailable.", nullptr},
        {"grenade-model fields unresolved",
         [](SimEngineOptions& o) {
             ASSERT_TRUE(o.schema.RemoveField("CGameSceneNode", "m_flScale"));
         },
         true, false, nullptr, "Nades world panel Schema fields are unavailable."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimEngineOptions options;
        c.edit(options);
        // The schema is edited in the options before the engine starts, so Prepare already finds
        // the field gone.
        Start(std::move(options));
        PrepareSet(c.withTeleport);
        if (c.endMap) {
            // The map ends after a successful Prepare, so the refusal shows that readiness is
            // judged at each call and not once at preparation.
            EndMap();
        }
        std::string error;
        const bool label =
            set_.CreateWorldTextLabel(kWorldLabelOwner, Label("A"), error).has_value();
        EXPECT_EQ(label, c.labelError == nullptr);
        EXPECT_EQ(error, c.labelError != nullptr ? c.labelError : "");
        const bool panel = set_.CreateWorldPanel(kWorldPanelOwner, Panel(1.0F), error).has_value();
        EXPECT_EQ(panel, c.panelError == nullptr);
        // The same string went through the label call. When the text fields are missing it still
        // holds the label's error here, and the panel's success has to empty it.
        EXPECT_EQ(error, c.panelError != nullptr ? c.panelError : "");
        // Each true comparison adds 1, giving 2 for the first two cases and 1 for the others.
        // Label and panel make one entity each, so 2 less the refusals is both the number created
        // and the number of create calls: a refused call never gets as far as creating.
        const std::uint64_t refused = (c.labelError != nullptr) + (c.panelError != nullptr);
        EXPECT_EQ(set_.Stats().failures, refused);
        EXPECT_EQ(set_.Stats().entitiesCreated, 2U - refused);
        EXPECT_EQ(lifecycle_.Counters().createCalls, 2U - refused);
    }
}

TEST_F(NadesMarkerWorldSimTest, ALabelOutsideTheWorldIsRefusedBeforeAnyEntityExists) {
    NadesWorldTextLabelRequest request = Label("A");
    // Only the height is out of range, while x and y keep Label's usable values, so the check has
    // to cover the third axis as well.
    request.position[2] = 2.0e7F;
    std::string error;
    EXPECT_FALSE(set_.CreateWorldTextLabel(kWorldLabelOwner, request, error).has_value());
    EXPECT_EQ(error, "Nades world text label contains an invalid coordinate.");
    EXPECT_EQ(set_.LastError(), error);
    EXPECT_EQ(lifecycle_.Counters().createCalls, 0U);
}

// ---- Debug marker ----

TEST_F(NadesMarkerWorldSimTest, ADebugMarkerForAMolotovShowsTheIncendiaryModelOverItsTrigger) {
    std::string error;
    std::optional<NadesDebugMarker> marker =
        set_.CreateDebugMarker({10.0, 20.0, 30.0}, "molotov", error);
    ASSERT_TRUE(marker.has_value()) << error;
    EXPECT_EQ(error, "");
    const sim::server::SimEntityState* model =
        engine_->EntityLifecycle().State(marker->model.Handle());
    const sim::server::SimEntityState* trigger =
        engine_->EntityLifecycle().State(marker->trigger.Handle());
    // Both states are tested before use, since a marker is two separate entities and each token
    // must lead to one that exists.
    ASSERT_NE(model, nullptr);
    ASSERT_NE(trigger, nullptr);
    EXPECT_EQ(model->designer, "prop_dynamic");
    EXPECT_EQ(model->model, kWorldIncendiaryModel);
    EXPECT_EQ(trigger->designer, "trigger_multiple");
    const sim::server::EntityAction* modelPlace = LastTeleport(Entity(marker->model));
    const sim::server::EntityAction* triggerPlace = LastTeleport(Entity(marker->trigger));
    ASSERT_NE(modelPlace, nullptr);
    ASSERT_NE(triggerPlace, nullptr);
    // The model floats 20 above its trigger: the point's z of 30 gives 50. The trigger stands at
    // the given point itself, not 64 below it as a cluster trigger does, but the gap of 20 between
    // trigger and model is the same for both.
    EXPECT_EQ(modelPlace->position, (std::array<float, 3>{10.0F, 20.0F, 50.0F}));
    EXPECT_EQ(triggerPlace->position, (std::array<float, 3>{10.0F, 20.0F, 30.0F}));
    // The trigger counts as a cluster trigger does; the model is not counted.
    EXPECT_EQ(set_.Stats().entitiesCreated, 1U);
    EXPECT_EQ(set_.Stats().triggersCreated, 1U);
    EXPECT_EQ(set_.Stats().grenadeModelsCreated, 0U);
    EXPECT_EQ(set_.Stats().entitiesHeld, 0U);  // the caller holds both
}

TEST_F(NadesMarkerWorldSimTest, ADebugMarkerNeedsAGrenadeTypeAndAUsablePosition) {
    struct Case {
        const char* name;
        std::array<double, 3> position;
        std::string_view type;
        const char* error;
    };
    // A type made only of blanks counts as no type. In the last case the type is usable and the
    // height is at fault; by the case's name it is the model, 20 above the given 1.0e7, that ends
    // up outside the world.
    const Case cases[] = {
        {"empty type", {0, 0, 0}, "", kWorldDebugNotReady},
        {"blank type", {0, 0, 0}, " \t\n ", kWorldDebugNotReady},
        {"model above the world",
         {0, 0, 1.0e7},
         "smoke",
         "Nades debug marker contains an invalid coordinate."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(set_.CreateDebugMarker(c.position, c.type, error).has_value());
        EXPECT_EQ(error, c.error);
    }
    // Read once after all the cases, so it covers the missing types and the bad height together:
    // every check comes before the first entity is created.
    EXPECT_EQ(lifecycle_.Counters().createCalls, 0U);
}

TEST_F(NadesMarkerWorldSimTest, ADebugMarkerWhoseTriggerFailsLeavesNoModelBehind) {
    // The model is created first and the trigger second, so failing the second create leaves a
    // finished model that must be taken away again. The two create calls counted below confirm
    // that the failure came at that point.
    engine_->EntityLifecycle().FailCall(EntityCallKind::kCreate, 2);
    std::string error;
    EXPECT_FALSE(set_.CreateDebugMarker({0.0, 0.0, 0.0}, "flashbang", error).has_value());
    EXPECT_NE(error, "");
    EXPECT_EQ(lifecycle_.Counters().createCalls, 2U);
    EXPECT_TRUE(LiveOf("prop_dynamic").empty());  // no frame ran
    EXPECT_TRUE(LiveOf("trigger_multiple").empty());
}

// ---- Removal and the touch test ----

TEST_F(NadesMarkerWorldSimTest, RemovingATokenRemovesALiveEntityAtOnceAndLetsOthersGo) {
    std::string error = "stale";
    // A token that holds nothing is a success and not an error, and the old text in `error` must
    // be cleared all the same.
    entities::EntityToken empty;
    EXPECT_TRUE(set_.RemoveMarkerToken(empty, error));
    EXPECT_EQ(error, "");

    // A token of an ended map is given up already.
    std::optional<entities::EntityToken> old =
        lifecycle_.CreateOwned(kWorldLabelOwner, "beam", error);
    ASSERT_TRUE(old.has_value()) << error;
    // The change of map makes the token outdated. Removing it must succeed and leave the token
    // empty, but the removal counter stays at 0 because no entity was taken away by the call.
    EndMap();
    StartMap("de_dust2");
    EXPECT_TRUE(set_.RemoveMarkerToken(*old, error));
    EXPECT_TRUE(old->Empty());
    EXPECT_EQ(set_.Stats().entitiesRemoved, 0U);

    std::optional<entities::EntityToken> live =
        lifecycle_.CreateOwned(kWorldLabelOwner, "beam", error);
    ASSERT_TRUE(live.has_value()) << error;
    // Copied before the removal, because Live needs the handle afterwards and the token can no
    // longer be relied on to hold it.
    const entities::EntityHandle handle = live->Handle();
    EXPECT_TRUE(set_.RemoveMarkerToken(*live, error));
    EXPECT_EQ(error, "");
    EXPECT_FALSE(Live(handle));  // no frame ran
    EXPECT_EQ(set_.Stats().entitiesRemoved, 1U);
    EXPECT_EQ(set_.Stats().failures, 0U);
}

TEST_F(NadesMarkerWorldSimTest, OnlyTheLiveTriggerOfTheCurrentMapIsTouchable) {
    std::string error;
    // Builds the pair straight through the life cycle under the set's debug owners, since the
    // touch test needs only two owned entities and no model or placement. EXPECT is used because
    // ASSERT cannot leave a lambda that returns a value.
    const auto make = [&]() {
        std::optional<entities::EntityToken> model =
            lifecycle_.CreateOwned(NadesMarkerSet::kDebugModelOwner, "prop_dynamic", error);
        std::optional<entities::EntityToken> trigger =
            lifecycle_.CreateOwned(NadesMarkerSet::kDebugTriggerOwner, "trigger_multiple", error);
        EXPECT_TRUE(model && trigger) << error;
        return NadesDebugMarker{std::move(*model), std::move(*trigger)};
    };
    NadesDebugMarker marker = make();
    const entities::EntityHandle triggerHandle = marker.trigger.Handle();
    // Only the trigger's own handle counts. The model belongs to the same marker but is not
    // touchable, and the value for no entity must never match.
    EXPECT_TRUE(IsTriggerTouchable(set_, marker, triggerHandle));
    EXPECT_FALSE(IsTriggerTouchable(set_, marker, marker.model.Handle()));
    EXPECT_FALSE(IsTriggerTouchable(set_, marker, entities::kNoEntityHandle));

    // Removes the model and the trigger together, hence the count of 2. The handle copied earlier
    // still names the old trigger and must now be refused.
    EXPECT_TRUE(set_.RemoveEntity(marker, error)) << error;
    EXPECT_FALSE(IsTriggerTouchable(set_, marker, triggerHandle));
    EXPECT_EQ(set_.Stats().entitiesRemoved, 2U);

    // The entity system has begun the next map while the marker's entities still stand.
    NadesDebugMarker earlier = make();
    // Only the entity system moves to the next map. EndMap is not called, as it would give up the
    // entities and hide the case wanted here.
    entitySystem_->BeginMap(++generation_);
    ASSERT_TRUE(entitySystem_->Refresh(error)) << error;
    // Makes sure the trigger is still active and alive, so the refusal that follows can only come
    // from its belonging to the earlier map.
    ASSERT_TRUE(earlier.trigger.IsActive() && Live(earlier.trigger.Handle()));
    EXPECT_FALSE(IsTriggerTouchable(set_, earlier, earlier.trigger.Handle()));
}

}  // namespace
}  // namespace vorelix::nades
