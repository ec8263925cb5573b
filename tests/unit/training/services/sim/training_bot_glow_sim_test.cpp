// The bot glow on the simulated server: one relay and glow pair parented pawn <- relay <- glow
// with their fields as the game holds them; an unchanged glow writes nothing, new settings are
// written in place, a new pawn rebuilds the pair and a human or dead bot loses it; owners kept
// apart; the model name's bound; a refused owner tag and a failed spawn leave nothing behind;
// and the proxies' identity flag cleared on the audited build only.

#include "training/services/training_bot_glow_service.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "entities/entity_input_service.h"
#include "sim/server/sim_entity_actions.h"
#include "sim/server/sim_entity_lifecycle.h"
#include "unit/players/sim/player_sim_fixture.h"

namespace vorelix::training {
namespace {

using sim::server::EntityCallKind;

// Two owner names, so that the tests can tell one owner's glow from another's on the same bot.
constexpr std::string_view kPreAim = "business.preaim.bot_glow";
constexpr std::string_view kSniper = "business.sniper.target_hint";
// ExpectPair wants this model on both proxies of a bot whose model a test has not changed.
constexpr std::string_view kCounterTerroristModel = "characters/models/ctm_sas/ctm_sas.vmdl";

// Only the owner and the colour vary. The other settings are fixed, so two calls with the same
// arguments give an unchanged request, and any difference between two requests for one owner is
// the colour alone. The colour bytes run red, green, blue, alpha.
TrainingBotGlowRequest Request(std::string_view owner, std::array<std::uint8_t, 4> color) {
    TrainingBotGlowRequest request;
    request.ownerName = owner;
    request.color = color;
    request.glowRange = 5000;
    request.glowRangeMin = 20;
    request.glowTeam = -1;
    request.glowType = 3;
    request.flashing = false;
    request.eligibleForScreenHighlight = true;
    return request;
}

// Adds the glow service and the input service it needs to the player fixture. The tests drive the
// service through Apply and then check the result in the simulated engine's own entities, memory
// and call logs, as well as in the service's entries.
class TrainingBotGlowSimTest : public players::sim_fixture::PlayerServiceSimTest {
  protected:
    void SetUp() override {
        // The base comes first, because PrepareGlow hands the glow service the interfaces, life
        // cycle, entity system and players that the base sets up.
        PlayerServiceSimTest::SetUp();
        PrepareGlow();
    }
    void TearDown() override {
        // The reverse of the set-up order: the glow service gives up its entities while the input
        // service and the base's engine still exist.
        glow_.Reset();
        input_.Reset();
        PlayerServiceSimTest::TearDown();
    }

    // Kept apart from SetUp because a test that restarts the engine has to bind both services
    // again. It returns void, as the ASSERT macros require.
    void PrepareGlow() {
        std::string error;
        ASSERT_TRUE(input_.Prepare(interfaces_.ServerCodeAnchor(), os::CurrentThreadId(), error))
            << error;
        glow_.Prepare(interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem), lifecycle_,
                      *entitySystem_, input_, players_);
        ASSERT_TRUE(glow_.IsReady()) << glow_.LastError();
    }

    // Asks the server for the pawn the slot has now, so after RenewPawn the same PlayerRef gives
    // the new handle.
    std::uint32_t PawnOf(const players::PlayerRef& player) {
        return engine_->Server().Players().Entities(player.slot).pawn;
    }

    bool Apply(const players::PlayerRef& bot, const TrainingBotGlowRequest& request,
               std::string& error) {
        return glow_.Apply(bot, request, error);
    }

    // The live entities the game made of the proxies' designer name.
    std::vector<std::uint32_t> Proxies() {
        // Walks the engine's entities and not the service's entries, so a proxy that the service
        // lost track of is still counted.
        std::vector<std::uint32_t> handles;
        for (const std::uint32_t handle : engine_->Entities().Handles()) {
            const auto* instance =
                static_cast<const sdk::EntityInstance*>(engine_->Entities().Find(handle));
            const char* designer = instance->identity->designerName;
            // An entity may have no designer name, so the null test comes before the comparison.
            if (designer != nullptr && designer == TrainingBotGlowService::kProxyDesigner) {
                handles.push_back(handle);
            }
        }
        return handles;
    }

    // Counts the life cycle calls of one kind in the simulated engine's log. This shows whether an
    // entity was ever asked for, which the live entities alone cannot tell once it has been
    // removed.
    std::size_t CallsOf(EntityCallKind kind) {
        std::size_t count = 0;
        for (const sim::server::EntityCall& call : engine_->EntityLifecycle().Calls()) {
            count += call.kind == kind ? 1 : 0;
        }
        return count;
    }

    // A field of the glow entity's inline glow property.
    template <class T>
    T GlowField(std::uint32_t glow, std::string_view field) {
        // The glow property lies inside the entity by value, so the address is the entity's memory
        // plus the offset of m_Glow, and Read then adds the field's own offset within
        // CGlowProperty.
        return Read<T>(Memory(glow) + Offset("CBaseModelEntity", "m_Glow"), "CGlowProperty", field);
    }
    template <class T>
    void SetGlowField(std::uint32_t glow, std::string_view field, T value) {
        // Writes straight to memory behind the service's back. The tests use it to plant values
        // that a later write by the service would replace.
        Write<T>(Memory(glow) + Offset("CBaseModelEntity", "m_Glow"), "CGlowProperty", field,
                 value);
    }

    // The handle must belong to a live entity, as the result of Find is used without a null test.
    std::uint32_t IdentityFlags(std::uint32_t handle) {
        return static_cast<const sdk::EntityInstance*>(engine_->Entities().Find(handle))
            ->identity->flags;
    }

    // An entity that is gone gives the invalid handle, so a wrong chain shows up as a failed
    // comparison and not as a null read.
    std::uint32_t ParentOf(std::uint32_t handle) {
        const sim::server::SimEntityState* state = engine_->EntityLifecycle().State(handle);
        return state != nullptr ? state->parent : sdk::kInvalidEntityHandle;
    }

    // Checks the whole chain for one entry: the recorded pawn is the expected one, the relay hangs
    // on it, the glow hangs on the relay, and both carry the pawn's model. Both proxies must be
    // live, as their state is read without a null test.
    void ExpectPair(const TrainingBotGlowEntry& entry, std::uint32_t pawn) {
        const std::uint32_t relay = entry.relayToken.Handle();
        const std::uint32_t glow = entry.glowToken.Handle();
        EXPECT_EQ(entry.pawnHandle, pawn);
        EXPECT_EQ(ParentOf(relay), pawn);
        EXPECT_EQ(ParentOf(glow), relay);
        EXPECT_EQ(engine_->EntityLifecycle().State(relay)->model, kCounterTerroristModel);
        EXPECT_EQ(engine_->EntityLifecycle().State(glow)->model, kCounterTerroristModel);
        EXPECT_TRUE(engine_->EntityLifecycle().State(glow)->spawned);
    }

    // Declared before glow_, which is given a reference to it, so it is also destroyed after
    // glow_.
    entities::EntityInputService input_;
    TrainingBotGlowService glow_;
};

TEST_F(TrainingBotGlowSimTest, ApplyBuildsOneRelayAndGlowPairOnThePawnWithTheirFields) {
    const players::PlayerRef bot = JoinSpawned("bot", true);
    const std::uint32_t pawn = PawnOf(bot);
    // Joining the bot may have reported fields of its own. Clearing here leaves only Apply's
    // reports for the exact comparison at the end.
    engine_->NetworkState().Clear();
    std::string error = "stale";
    ASSERT_TRUE(Apply(bot, Request(kPreAim, {0, 255, 0, 200}), error)) << error;
    // The text was set to "stale" beforehand, so an empty string proves that a successful Apply
    // clears it.
    EXPECT_EQ(error, "");

    ASSERT_EQ(glow_.Entries().size(), 1U);
    const TrainingBotGlowEntry& entry = glow_.Entries()[0];
    EXPECT_EQ(entry.ownerName, kPreAim);
    EXPECT_EQ(entry.bot.slot, bot.slot);
    // The entry holds -1 as the bot's user id, so slot and session id are what tell one bot from
    // another.
    EXPECT_EQ(entry.bot.userId, -1);
    EXPECT_EQ(entry.bot.sessionId, bot.sessionId);
    EXPECT_EQ(Proxies().size(), 2U);
    ExpectPair(entry, pawn);
    const std::uint32_t relay = entry.relayToken.Handle();
    const std::uint32_t glow = entry.glowToken.Handle();
    EXPECT_EQ(entitySystem_->GetDesignerName(relay).value_or(""), "basemodelentity");

    // The relay: nearly invisible; the glow: its properties, colour red in the lowest byte.
    EXPECT_EQ(GetField<std::uint32_t>(relay, "CBaseEntity", "m_spawnflags"), 256U);
    // Each of the four colour bytes is 1, so the alpha is 1 out of 255.
    EXPECT_EQ(GetField<std::uint32_t>(relay, "CBaseModelEntity", "m_clrRender"), 0x01010101U);
    EXPECT_EQ(GetField<std::uint8_t>(relay, "CBaseModelEntity", "m_nRenderMode"), 2);
    EXPECT_EQ(GetField<std::uint32_t>(glow, "CBaseEntity", "m_spawnflags"), 256U);
    // From {0, 255, 0, 200}: alpha 200 is 0xC8 in the top byte, then blue 00, green FF and red 00
    // in the lowest, which gives 0xC800FF00.
    EXPECT_EQ(GlowField<std::uint32_t>(glow, "m_glowColorOverride"), 0xC800FF00U);
    EXPECT_EQ(GlowField<std::int32_t>(glow, "m_nGlowRange"), 5000);
    EXPECT_EQ(GlowField<std::int32_t>(glow, "m_nGlowRangeMin"), 20);
    EXPECT_EQ(GlowField<std::int32_t>(glow, "m_iGlowTeam"), -1);
    EXPECT_EQ(GlowField<std::int32_t>(glow, "m_iGlowType"), 3);
    EXPECT_EQ(GlowField<std::uint8_t>(glow, "m_bFlashing"), 0);
    EXPECT_EQ(GlowField<std::uint8_t>(glow, "m_bEligibleForScreenHighlight"), 1);
    EXPECT_EQ(GlowField<std::uint8_t>(glow, "m_bGlowing"), 1);

    // Both attach through "FollowEntity" "!activator": the relay to the pawn, the glow to the
    // relay, each its own caller.
    std::vector<const sim::server::EntityAction*> inputs;
    // The log holds other kinds of action too, so only the accepted inputs are picked out. The
    // pointers stay good because nothing more is called on the engine before they are read.
    for (const sim::server::EntityAction& call : engine_->EntityActions().Calls()) {
        if (call.kind == sim::server::EntityActionKind::kAcceptInput) {
            inputs.push_back(&call);
        }
    }
    ASSERT_EQ(inputs.size(), 2U);
    // The order counts as well: the relay follows the pawn first, then the glow follows the relay.
    for (const auto& [call, entity, activator] :
         {std::tuple{inputs[0], relay, pawn}, std::tuple{inputs[1], glow, relay}}) {
        EXPECT_EQ(call->input, "FollowEntity");
        EXPECT_EQ(call->value, "!activator");
        EXPECT_EQ(call->entity, Memory(entity));
        EXPECT_EQ(call->caller, Memory(entity));
        EXPECT_EQ(call->activator, Memory(activator));
    }
    // The relay's three fields and the glow's spawn flags are told to the network, in order.
    std::vector<std::pair<const void*, std::int32_t>> heard;
    for (const sim::engine::NetworkStateCall& call : engine_->NetworkState().Calls()) {
        // Keeps the first offset of each report, or -1 for a report that names no field, which
        // would match none of the expected rows.
        heard.emplace_back(call.object, call.fieldOffsets.empty() ? -1 : call.fieldOffsets[0]);
    }
    // The lists must be equal, so an extra report fails too. The writes to the inline glow
    // property are not among the expected rows.
    EXPECT_EQ(heard, (std::vector<std::pair<const void*, std::int32_t>>{
                         {Memory(relay), Offset("CBaseEntity", "m_spawnflags")},
                         {Memory(relay), Offset("CBaseModelEntity", "m_clrRender")},
                         {Memory(relay), Offset("CBaseModelEntity", "m_nRenderMode")},
                         {Memory(glow), Offset("CBaseEntity", "m_spawnflags")}}));
}

TEST_F(TrainingBotGlowSimTest, AnUnchangedGlowWritesNothingAndNewSettingsAreWrittenInPlace) {
    const players::PlayerRef bot = JoinSpawned("bot", true);
    std::string error;
    ASSERT_TRUE(Apply(bot, Request(kPreAim, {0, 255, 0, 200}), error)) << error;
    const std::uint32_t glow = glow_.Entries()[0].glowToken.Handle();
    // Building the pair filled all three logs. They are emptied so that the checks below see only
    // what the second Apply does.
    engine_->EntityLifecycle().ClearCalls();
    engine_->EntityActions().ClearCalls();
    engine_->NetworkState().Clear();
    // Anything written would put these back.
    SetGlowField<std::int32_t>(glow, "m_nGlowRange", 7);
    SetGlowField<std::uint8_t>(glow, "m_bGlowing", 0);

    ASSERT_TRUE(Apply(bot, Request(kPreAim, {0, 255, 0, 200}), error)) << error;
    // The planted 7 and 0 are still there, so the service found the request unchanged by comparing
    // it with its entry, without restoring the entity's fields.
    EXPECT_EQ(GlowField<std::int32_t>(glow, "m_nGlowRange"), 7);
    EXPECT_EQ(GlowField<std::uint8_t>(glow, "m_bGlowing"), 0);
    EXPECT_TRUE(engine_->EntityLifecycle().Calls().empty());
    EXPECT_TRUE(engine_->EntityActions().Calls().empty());
    EXPECT_TRUE(engine_->NetworkState().Calls().empty());

    // Another colour: every glow property rewritten on the same entity, nothing made.
    ASSERT_TRUE(Apply(bot, Request(kPreAim, {255, 0, 0, 255}), error)) << error;
    ASSERT_EQ(glow_.Entries().size(), 1U);
    EXPECT_EQ(glow_.Entries()[0].glowToken.Handle(), glow);
    EXPECT_EQ(glow_.Entries()[0].color, (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    // From {255, 0, 0, 255}: alpha FF on top, blue 00, green 00, red FF at the bottom.
    EXPECT_EQ(GlowField<std::uint32_t>(glow, "m_glowColorOverride"), 0xFF0000FFU);
    // The range was the same in both requests, yet the planted 7 is 5000 again: one changed
    // setting causes the whole property to be written.
    EXPECT_EQ(GlowField<std::int32_t>(glow, "m_nGlowRange"), 5000);
    EXPECT_EQ(GlowField<std::uint8_t>(glow, "m_bGlowing"), 1);
    EXPECT_TRUE(engine_->EntityLifecycle().Calls().empty());
    EXPECT_EQ(Proxies().size(), 2U);
}

TEST_F(TrainingBotGlowSimTest, ANewPawnRebuildsThePairAndAHumanOrDeadBotHasNone) {
    const players::PlayerRef bot = JoinSpawned("bot", true);
    const players::PlayerRef human = JoinSpawned("alice", false);
    std::string error;
    ASSERT_TRUE(Apply(bot, Request(kPreAim, {0, 255, 0, 200}), error)) << error;
    // The handles of the first pair are kept to check later that these very entities are gone,
    // since a count of two would look the same before and after.
    const std::vector<std::uint32_t> first = Proxies();

    ASSERT_TRUE(engine_->Server().RenewPawn(bot.slot, error)) << error;
    ASSERT_TRUE(Apply(bot, Request(kPreAim, {0, 255, 0, 200}), error)) << error;
    ASSERT_EQ(glow_.Entries().size(), 1U);
    ExpectPair(glow_.Entries()[0], PawnOf(bot));
    // No frame is run between Apply and this check, so the removal cannot be left to the release
    // queue's drain.
    for (const std::uint32_t old : first) {
        EXPECT_EQ(engine_->Entities().Find(old), nullptr) << "the old pair goes at once";
    }
    EXPECT_EQ(Proxies().size(), 2U);

    // Nothing to glow is no failure: the human gets none, the dead bot loses its own.
    ASSERT_TRUE(Apply(human, Request(kPreAim, {0, 255, 0, 200}), error)) << error;
    // Still the bot's entry alone: Apply returned true for the human and added nothing.
    EXPECT_EQ(glow_.Entries().size(), 1U);
    ASSERT_TRUE(engine_->Server().Kill(bot.slot, error)) << error;
    error = "stale";
    ASSERT_TRUE(Apply(bot, Request(kPreAim, {0, 255, 0, 200}), error));
    // Success with an empty error, although the call removed a glow instead of making one.
    EXPECT_EQ(error, "");
    EXPECT_TRUE(glow_.Entries().empty());
    EXPECT_TRUE(Proxies().empty());

    // An identity that cannot be complete is refused.
    EXPECT_FALSE(Apply(players::PlayerRef{64, bot.sessionId}, Request(kPreAim, {}), error));
    // The session id was the bot's real one, so slot 64 alone is enough for the refusal. LastError
    // repeats the text handed to the caller.
    EXPECT_EQ(error, "Training Bot glow requires a complete Bot identity.");
    EXPECT_EQ(glow_.LastError(), error);
}

TEST_F(TrainingBotGlowSimTest, TwoOwnersGlowOneBotApartAndEachClearsOnlyItsOwn) {
    const players::PlayerRef bot = JoinSpawned("bot", true);
    const players::PlayerRef other = JoinSpawned("bot2", true);
    std::string error;
    ASSERT_TRUE(Apply(bot, Request(kPreAim, {0, 255, 0, 200}), error)) << error;
    ASSERT_TRUE(Apply(bot, Request(kSniper, {255, 0, 0, 255}), error)) << error;
    ASSERT_TRUE(Apply(other, Request(kPreAim, {0, 255, 0, 200}), error)) << error;
    // Three owner and bot pairings, each with its own relay and glow: 3 x 2 = 6.
    EXPECT_EQ(Proxies().size(), 6U);
    EXPECT_EQ(glow_.CountOwnerGlows(kPreAim), 2U);
    EXPECT_EQ(glow_.CountOwnerGlows(kSniper), 1U);
    // FindEntry gives an index into Entries, or -1 when that owner has no glow on that bot.
    // Entries stand in the order they were applied: 0 and 1 for the first bot, 2 for the other.
    EXPECT_EQ(glow_.FindEntry(kSniper, bot), 1);
    EXPECT_EQ(glow_.FindEntry(kSniper, other), -1);
    EXPECT_EQ(glow_.FindEntry(kPreAim, other), 2);

    // Owner names compare byte for byte.
    glow_.ClearOwner("BUSINESS.PREAIM.BOT_GLOW");
    // Neither a prefix of an owner's name nor the empty name clears anything; all three entries
    // must survive.
    glow_.ClearOwner("business.preaim");
    glow_.ClearOwner("");
    EXPECT_EQ(glow_.CountOwnerGlows("BUSINESS.PREAIM.BOT_GLOW"), 0U);
    EXPECT_EQ(glow_.Entries().size(), 3U);
    glow_.ClearOwner(kPreAim);
    ASSERT_EQ(glow_.Entries().size(), 1U);
    EXPECT_EQ(glow_.Entries()[0].ownerName, kSniper);
    EXPECT_EQ(Proxies().size(), 2U);
    // Removing entries 0 and 2 moved the remaining one from index 1 to 0, so an index must not be
    // kept across a removal.
    EXPECT_EQ(glow_.FindEntry(kSniper, bot), 0);

    // The other owner's glow is still held: unchanged, it writes nothing.
    engine_->EntityLifecycle().ClearCalls();
    ASSERT_TRUE(Apply(bot, Request(kSniper, {255, 0, 0, 255}), error)) << error;
    EXPECT_TRUE(engine_->EntityLifecycle().Calls().empty());
    // Index 1 is past the end of a list of one, and the call leaves the list as it is.
    glow_.RemoveAt(1);
    EXPECT_EQ(glow_.Entries().size(), 1U);
    // Reset also takes the entities out of the engine, not just the entries out of the list.
    glow_.Reset();
    EXPECT_TRUE(Proxies().empty());
}

TEST_F(TrainingBotGlowSimTest, TheModelNameIsCopiedUpTo255Characters) {
    const players::PlayerRef bot = JoinSpawned("bot", true);
    // One row per side of the bound: the longest name that fits, one character more, and no name
    // at all.
    struct Case {
        std::size_t length;
        bool built;
        std::string_view error;
    };
    for (const Case& c :
         {Case{255, true, ""}, Case{256, false, "Training Bot glow model string is too long."},
          Case{0, false, "Training Bot glow pawn model name is empty."}}) {
        SCOPED_TRACE(c.length);
        // Each case starts without a pair. Otherwise the pair built for 255 characters would still
        // be there when the 256 case expects none.
        glow_.ClearOwner(kPreAim);
        const std::string model(c.length, 'm');
        std::string error;
        ASSERT_TRUE(engine_->Server().SetModelName(bot.slot, model, error)) << error;
        EXPECT_EQ(Apply(bot, Request(kPreAim, {0, 255, 0, 200}), error), c.built);
        EXPECT_EQ(error, c.error);
        // A refused name must leave no entity at all, not even a relay without its glow.
        EXPECT_EQ(Proxies().size(), c.built ? 2U : 0U);
        if (c.built) {
            EXPECT_EQ(
                engine_->EntityLifecycle().State(glow_.Entries()[0].relayToken.Handle())->model,
                model);
        }
    }
}

TEST_F(TrainingBotGlowSimTest, AFailedStepLeavesNoProxyBehind) {
    const players::PlayerRef bot = JoinSpawned("bot", true);
    // A relay tag of 65 characters breaks the owner-id rules of the entity service.
    const std::string longOwner(59, 'o');
    std::string error;
    EXPECT_FALSE(Apply(bot, Request(longOwner, {0, 255, 0, 200}), error));
    EXPECT_EQ(error, "Owned entity requires a bounded owner identifier.");
    EXPECT_EQ(glow_.LastError(), error);
    // No create call was logged, so the tag is refused before an entity is made and there is
    // nothing to take back.
    EXPECT_EQ(CallsOf(EntityCallKind::kCreate), 0U);
    // The relay's tag adds six characters to the owner's name: 59 + 6 = 65 is refused, 58 + 6 = 64
    // is the longest that passes.
    const std::string fitting(58, 'o');
    ASSERT_TRUE(Apply(bot, Request(fitting, {0, 255, 0, 200}), error)) << error;
    // The working pair is removed so that the empty lists and the zero owned count below speak for
    // the failed attempt alone.
    glow_.ClearOwner(fitting);

    // The glow entity's spawn fails: the relay, already spawned, goes at once with it.
    engine_->EntityLifecycle().FailCall(EntityCallKind::kSpawn, 2);
    EXPECT_FALSE(Apply(bot, Request(kPreAim, {0, 255, 0, 200}), error));
    EXPECT_EQ(error, "Owned entity became invalid during DispatchSpawn.");
    EXPECT_EQ(glow_.LastError(), error);
    EXPECT_TRUE(glow_.Entries().empty());
    EXPECT_TRUE(Proxies().empty());
    // The life cycle service must have forgotten the relay as well, not only the glow service and
    // the engine.
    EXPECT_EQ(lifecycle_.OwnedCount(), 0U);

    // The next Apply builds the pair anew.
    ASSERT_TRUE(Apply(bot, Request(kPreAim, {0, 255, 0, 200}), error)) << error;
    EXPECT_EQ(Proxies().size(), 2U);
}

TEST_F(TrainingBotGlowSimTest, TheProxiesLoseTheirIdentityFlagOnlyOnTheAuditedBuild) {
    for (const bool audited : {true, false}) {
        SCOPED_TRACE(audited ? "audited" : "server.dll not audited");
        // The services let go of the old engine's entities before Restart replaces that engine.
        glow_.Reset();
        input_.Reset();
        sim::engine::SimEngineOptions options;
        if (!audited) {
            options.unauditedModule = "server.dll";
        }
        Restart(std::move(options));
        // Restart brings a new engine, so both services have to be bound again before Apply can be
        // used.
        PrepareGlow();
        // Confirms that the option really switched the build check, so that the flag values below
        // are compared in the intended state.
        EXPECT_EQ(lifecycle_.Binding().buildDigestMatched, audited);
        const players::PlayerRef bot = JoinSpawned("bot", true);
        std::string error;
        ASSERT_TRUE(Apply(bot, Request(kPreAim, {0, 255, 0, 200}), error)) << error;
        ASSERT_EQ(glow_.Entries().size(), 1U);
        // The pair is complete on either build; only the identity flag differs.
        ExpectPair(glow_.Entries()[0], PawnOf(bot));
        // Audited, the proxies' flags end up 0; otherwise they keep 0x4, the same value the pawn
        // shows in both runs.
        const std::uint32_t kept = audited ? 0U : 0x4U;
        EXPECT_EQ(IdentityFlags(glow_.Entries()[0].relayToken.Handle()), kept);
        EXPECT_EQ(IdentityFlags(glow_.Entries()[0].glowToken.Handle()), kept);
        EXPECT_EQ(IdentityFlags(PawnOf(bot)), 0x4U) << "the pawn keeps its own";
    }
}

}  // namespace
}  // namespace vorelix::training
