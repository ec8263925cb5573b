// Managed Prefire bots on the simulated server: a bot on the team opposite the training player
// taken on with a target of the cycle and laid out on it (pose, agent model, the bot weapon with
// its catalogue ammunition), a surplus bot left unmanaged, a bot on the player's side not bound,
// the placement and equipment stamps going stale on a new pawn and a spawn laid out again 4 ticks
// later, debug labels only with developer diagnostics, glows on and off, and the entry's layout
// batch one bot a tick.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "players/player_entities.h"
#include "players/player_weapons.h"
#include "training/drills/bot_quota_sync.h"
#include "unit/preaim/pre_aim_module_sim_fixture.h"

namespace vorelix::preaim {
namespace {

constexpr std::string_view kLayoutTModel = "agents/models/tm_phoenix/tm_phoenix.vmdl";
constexpr std::string_view kLayoutLabelDesigner = "point_worldtext";

class PreAimBotLayoutSimTest : public PreAimModuleSimTest {
  protected:
    void SetUp() override {
        PreAimModuleSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // The glow's proxies follow their bot through the entity input service Load prepares.
        PrepareEntityInput();
        if (HasFatalFailure()) {
            return;
        }
        std::string error;
        others_.glow.Prepare(interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem), lifecycle_,
                             *entitySystem_, others_.entityInput, players_);
        ASSERT_TRUE(others_.glow.IsReady()) << others_.glow.LastError();
    }

    void TearDown() override {
        module_.reset();
        others_.glow.Reset();
        PreAimModuleSimTest::TearDown();
    }

    // "bravo" (3 bots on 6 targets, every target) with bot weapon `weapon`; the training player
    // "ann" on CT, bound and ready.
    void StartBravo(std::int64_t weapon) {
        training::StartTrainingPayload payload = Payload();
        payload.scenarioId = "bravo";
        payload.botWeapon = weapon;
        payload.trainingMode = 1;
        std::string error;
        ASSERT_TRUE(module_->Start(payload, true, 7, error)) << error;
        player_ = players::IdentityOf(JoinSpawned("ann", false, 3));
        PreAimModuleAccess::BindReadyPlayer(*module_, player_);
        ASSERT_EQ(PreAimModuleAccess::Selection(*module_).activeBotCount, 3U);
    }

    // A bot joined on T and spawned, taken on as available.
    players::PlayerRef TakeBot(const std::string& name) {
        const players::PlayerRef bot = JoinSpawned(name, true, 2);
        PreAimModuleAccess::TakeAvailableBot(*module_, bot, "test-take");
        return bot;
    }

    const ManagedBotBinding* BindingOf(const players::PlayerRef& bot) {
        for (const ManagedBotBinding& binding : PreAimModuleAccess::ManagedBots(*module_)) {
            if (binding.bot.slot == bot.slot && binding.bot.sessionId == bot.sessionId) {
                return &binding;
            }
        }
        return nullptr;
    }

    std::array<float, 3> Origin(const players::PlayerRef& bot) const {
        const std::optional<sim::server::SimPawnView> view =
            engine_->Server().Players().LivingPawn(bot.slot);
        return view.has_value() ? view->origin : std::array<float, 3>{-1.0F, -1.0F, -1.0F};
    }

    std::uint32_t Pawn(const players::PlayerRef& bot) const {
        return engine_->Server().Players().Entities(bot.slot).pawn;
    }

    // The bot's weapon classes with the primary's clip.
    std::vector<std::string> WeaponClasses(const players::PlayerRef& bot) {
        std::vector<players::WeaponIdentity> weapons;
        std::string error;
        EXPECT_TRUE(players_.ListWeapons(players::IdentityOf(bot), weapons, error)) << error;
        std::vector<std::string> classes;
        for (const players::WeaponIdentity& weapon : weapons) {
            classes.push_back(weapon.className);
        }
        return classes;
    }

    std::int32_t ClipOf(const players::PlayerRef& bot, std::string_view weapon_class) {
        std::vector<players::WeaponIdentity> weapons;
        std::string error;
        EXPECT_TRUE(players_.ListWeapons(players::IdentityOf(bot), weapons, error)) << error;
        for (const players::WeaponIdentity& weapon : weapons) {
            if (weapon.className == weapon_class) {
                return Read<std::int32_t>(Memory(static_cast<std::uint32_t>(weapon.handle)),
                                          "CBasePlayerWeapon", "m_iClip1");
            }
        }
        return -1;
    }

    std::vector<std::array<float, 3>> LabelOrigins() const {
        std::vector<std::array<float, 3>> origins;
        for (const std::uint32_t handle : engine_->Entities().Handles()) {
            const sim::server::SimEntityState* state = engine_->EntityLifecycle().State(handle);
            if (state != nullptr && state->designer == kLayoutLabelDesigner) {
                origins.push_back(state->origin);
            }
        }
        return origins;
    }

    players::PlayerIdentity player_;
};

TEST_F(PreAimBotLayoutSimTest, AnAvailableBotTakesAFreeTargetAndStandsOnItArmed) {
    StartBravo(2);
    const players::PlayerRef bot = TakeBot("b1");
    const ManagedBotBinding* binding = BindingOf(bot);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->bot.userId, -1);
    const content::PrefirePose& target = PreAimModuleAccess::Target(*module_, binding->targetIndex);
    EXPECT_EQ(Origin(bot), (std::array<float, 3>{target.x, target.y, target.z}));
    EXPECT_EQ(engine_->EntityLifecycle().State(Pawn(bot))->model, kLayoutTModel);
    EXPECT_EQ(ClipOf(bot, "weapon_ak47"), 30) << "row 2 with the catalogue's clip";
    EXPECT_EQ(binding->placement.pawn, static_cast<std::int32_t>(Pawn(bot)));
    EXPECT_EQ(binding->placement.targetIndex, binding->targetIndex);
    EXPECT_EQ(binding->equipment.botWeapon, 2);
    EXPECT_EQ(binding->appliedMoveType, std::optional<std::uint8_t>(2));
    EXPECT_FALSE(binding->layoutPending);
    EXPECT_EQ(module_->RuntimeStatus().botsInPlace, 1U);

    // Each bot gets its own target; the fourth of a practice wanting three stays unmanaged.
    const players::PlayerRef second = TakeBot("b2");
    const players::PlayerRef third = TakeBot("b3");
    ASSERT_NE(BindingOf(second), nullptr);
    ASSERT_NE(BindingOf(third), nullptr);
    EXPECT_NE(BindingOf(second)->targetIndex, BindingOf(bot)->targetIndex);
    EXPECT_NE(BindingOf(third)->targetIndex, BindingOf(second)->targetIndex);
    EXPECT_EQ(module_->RuntimeStatus().botsInPlace, 3U);
    EXPECT_EQ(BotQuota(), "4") << "the quota holds the human and the three bots once managed";
    const players::PlayerRef surplus = TakeBot("b4");
    EXPECT_EQ(BindingOf(surplus), nullptr);
    EXPECT_EQ(PreAimModuleAccess::ManagedBots(*module_).size(), 3U);
}

TEST_F(PreAimBotLayoutSimTest, TheBotWeaponSettingPicksItsRowWithTheCatalogueClip) {
    // Rows the simulated server can give (a random row may name one it cannot yet).
    const struct {
        std::int64_t weapon;
        std::string_view weaponClass;
        std::int32_t clip;
    } cases[] = {{4, "weapon_awp", 5}, {13, "weapon_mp7", 30}, {2, "weapon_ak47", 30}};
    StartBravo(2);
    const players::PlayerRef bot = TakeBot("b1");
    ASSERT_NE(BindingOf(bot), nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.weaponClass);
        PreAimModuleAccess::SetBotWeapon(*module_, c.weapon);
        EXPECT_FALSE(PreAimModuleAccess::EquipmentCurrent(*module_, 0, bot));
        EXPECT_TRUE(PreAimModuleAccess::PlacementCurrent(*module_, 0, bot));
        PreAimModuleAccess::LayoutManagedBot(*module_, players::IdentityOf(bot), "test-weapon");
        EXPECT_EQ(WeaponClasses(bot), std::vector<std::string>{std::string(c.weaponClass)})
            << "the same pawn is stripped before it is armed again";
        EXPECT_EQ(ClipOf(bot, c.weaponClass), c.clip);
        EXPECT_TRUE(PreAimModuleAccess::EquipmentCurrent(*module_, 0, bot));
    }
}

TEST_F(PreAimBotLayoutSimTest, ANewPawnMakesBothStampsStaleAndASpawnLaysTheBotOutFourTicksLater) {
    StartBravo(4);
    const players::PlayerRef bot = TakeBot("b1");
    ASSERT_NE(BindingOf(bot), nullptr);
    const std::array<float, 3> on_target = Origin(bot);
    const std::uint32_t first_pawn = Pawn(bot);
    EXPECT_TRUE(PreAimModuleAccess::PlacementCurrent(*module_, 0, bot));
    EXPECT_TRUE(PreAimModuleAccess::EquipmentCurrent(*module_, 0, bot));

    // Current: a layout changes nothing, even where the bot was pushed.
    std::string error;
    ASSERT_TRUE(engine_->Server().SetPosition(bot.slot, {500.0F, 500.0F, 0.0F}, nullptr, error))
        << error;
    PreAimModuleAccess::LayoutManagedBot(*module_, players::IdentityOf(bot), "test-current");
    EXPECT_EQ(Origin(bot), (std::array<float, 3>{500.0F, 500.0F, 0.0F}));

    // The game respawns the bot: a new pawn, both stamps stale.
    ASSERT_TRUE(engine_->Server().Spawn(bot.slot, error)) << error;
    ASSERT_NE(Pawn(bot), first_pawn);
    EXPECT_FALSE(PreAimModuleAccess::PlacementCurrent(*module_, 0, bot));
    EXPECT_FALSE(PreAimModuleAccess::EquipmentCurrent(*module_, 0, bot));

    // The spawn is handled on the next tick, and the bot laid out four ticks after that.
    for (int tick = 1; tick <= 4; ++tick) {
        Tick();
        EXPECT_EQ(Origin(bot), (std::array<float, 3>{500.0F, 500.0F, 0.0F})) << "tick " << tick;
    }
    Tick();
    EXPECT_EQ(Origin(bot), on_target) << "laid out four ticks after the spawn was handled";
    EXPECT_TRUE(PreAimModuleAccess::PlacementCurrent(*module_, 0, bot));
    EXPECT_TRUE(PreAimModuleAccess::EquipmentCurrent(*module_, 0, bot));
    EXPECT_EQ(BindingOf(bot)->equipment.pawn, static_cast<std::int32_t>(Pawn(bot)));
    EXPECT_EQ(WeaponClasses(bot), std::vector<std::string>{"weapon_awp"});
    EXPECT_EQ(BindingOf(bot)->appliedMoveType, std::optional<std::uint8_t>(2))
        << "the new pawn gets the move type again";

    // A second spawn before the first one's settle task runs makes that task stand down: the bot
    // is laid out once, four ticks after the second spawn was handled.
    ASSERT_TRUE(engine_->Server().SetPosition(bot.slot, {600.0F, 0.0F, 0.0F}, nullptr, error))
        << error;
    ASSERT_TRUE(engine_->Server().Spawn(bot.slot, error)) << error;
    Tick();
    Tick();
    ASSERT_TRUE(engine_->Server().Spawn(bot.slot, error)) << error;
    for (int tick = 1; tick <= 4; ++tick) {
        Tick();
        EXPECT_EQ(Origin(bot), (std::array<float, 3>{600.0F, 0.0F, 0.0F})) << "tick " << tick;
    }
    Tick();
    EXPECT_EQ(Origin(bot), on_target);
}

TEST_F(PreAimBotLayoutSimTest, ADeadBotWaitsForItsRecoveryAndAHumanIsNeverSetUp) {
    StartBravo(2);
    const players::PlayerRef bot = TakeBot("b1");
    ASSERT_NE(BindingOf(bot), nullptr);
    std::string error;
    ASSERT_TRUE(engine_->Server().Kill(bot.slot, error)) << error;
    PreAimModuleAccess::LayoutManagedBot(*module_, players::IdentityOf(bot), "test-dead");
    EXPECT_TRUE(BindingOf(bot)->layoutPending);
    EXPECT_GT(BindingOf(bot)->notBefore, 0);

    ManagedBotBinding binding;
    binding.bot = player_;
    const players::PlayerRef human{player_.slot, player_.sessionId};
    PreAimModuleAccess::ManagedBots(*module_).push_back(std::move(binding));
    const std::array<float, 3> before = Origin(human);
    PreAimModuleAccess::LayoutManagedBot(*module_, player_, "test-human");
    EXPECT_EQ(Origin(human), before);
    EXPECT_TRUE(PreAimModuleAccess::ManagedBots(*module_).back().layoutPending);
}

TEST_F(PreAimBotLayoutSimTest, ABotOnThePlayersSideIsNotBoundAtOnceAndAvailabilityIsCheckedOnce) {
    StartBravo(2);
    const players::PlayerRef ct_bot = JoinSpawned("b1", true, 3);
    PreAimModuleAccess::AdoptAvailableBot(*module_, players::IdentityOf(ct_bot));
    EXPECT_EQ(BindingOf(ct_bot), nullptr) << "bound only once its team is corrected";

    PreAimModuleAccess::ScheduleBotAvailability(*module_, players::IdentityOf(ct_bot));
    PreAimModuleAccess::ScheduleBotAvailability(*module_, players::IdentityOf(ct_bot));
    EXPECT_EQ(PreAimModuleAccess::AvailabilityPending(*module_).size(), 1U);
    Tick();
    // Checked once; the team correction takes it from here (its own tests follow it across).
    EXPECT_TRUE(PreAimModuleAccess::AvailabilityPending(*module_).empty());
}

TEST_F(PreAimBotLayoutSimTest, LabelsShowTheTargetNumberOnlyWithDeveloperDiagnostics) {
    StartBravo(2);
    const players::PlayerRef first = TakeBot("b1");
    EXPECT_TRUE(LabelOrigins().empty()) << "no label with diagnostics off";
    EXPECT_TRUE(BindingOf(first)->debugLabel.Handle() == entities::kNoEntityHandle);

    others_.diagnostics.enabled = true;
    const players::PlayerRef second = TakeBot("b2");
    const ManagedBotBinding* binding = BindingOf(second);
    ASSERT_NE(binding, nullptr);
    const content::PrefirePose& target = PreAimModuleAccess::Target(*module_, binding->targetIndex);
    EXPECT_EQ(LabelOrigins(),
              (std::vector<std::array<float, 3>>{{target.x, target.y, target.z + 80.0F}}));
    EXPECT_EQ(LogWith("debug label creation failed"), PreAimSimLines{});

    // A placement with diagnostics off again takes the bot's label away; a stop removes the rest.
    others_.diagnostics.enabled = false;
    PreAimModuleAccess::SetBotWeapon(*module_, 4);
    PreAimModuleAccess::LayoutManagedBot(*module_, players::IdentityOf(second), "test-relayout");
    EXPECT_TRUE(LabelOrigins().empty());
    others_.diagnostics.enabled = true;
    PreAimModuleAccess::LayoutManagedBot(*module_, players::IdentityOf(first), "test-relayout");
    EXPECT_EQ(LabelOrigins().size(), 1U);
    module_->Stop(training::TrainingStopReason::kAppRequested);
    lifecycle_.DrainReleaseQueue();
    EXPECT_TRUE(LabelOrigins().empty());
}

TEST_F(PreAimBotLayoutSimTest, GlowsFollowTheSettingOnLiveBotsAndLeaveOtherOwnersAlone) {
    StartBravo(2);
    const players::PlayerRef first = TakeBot("b1");
    const players::PlayerRef second = TakeBot("b2");
    const players::PlayerRef third = TakeBot("b3");
    EXPECT_EQ(others_.glow.CountOwnerGlows(PreAimModule::kBotGlowOwner), 0U) << "glow is off";

    std::string error;
    ASSERT_TRUE(engine_->Server().Kill(third.slot, error)) << error;
    EXPECT_EQ(PreAimModuleAccess::SetBotGlow(*module_, true), 2U) << "the dead bot has none";
    EXPECT_EQ(others_.glow.CountOwnerGlows(PreAimModule::kBotGlowOwner), 2U);
    EXPECT_TRUE(BindingOf(first)->glowApplied);
    EXPECT_EQ(BindingOf(first)->glowPawn, static_cast<std::int32_t>(Pawn(first)));
    EXPECT_FALSE(BindingOf(third)->glowApplied);

    // Another owner's glow on the same bot outlives a re-layout of it.
    training::TrainingBotGlowRequest other;
    other.ownerName = "business.other";
    ASSERT_TRUE(others_.glow.Apply(second, other, error)) << error;
    PreAimModuleAccess::SetBotWeapon(*module_, 4);
    PreAimModuleAccess::LayoutManagedBot(*module_, players::IdentityOf(second), "test-relayout");
    EXPECT_TRUE(BindingOf(second)->glowApplied) << "placed again, glowing again";
    EXPECT_EQ(others_.glow.CountOwnerGlows(PreAimModule::kBotGlowOwner), 2U);
    EXPECT_EQ(others_.glow.CountOwnerGlows("business.other"), 1U);

    EXPECT_EQ(PreAimModuleAccess::SetBotGlow(*module_, false), 0U);
    EXPECT_EQ(others_.glow.CountOwnerGlows(PreAimModule::kBotGlowOwner), 0U);
    EXPECT_EQ(others_.glow.CountOwnerGlows("business.other"), 1U);
    for (const ManagedBotBinding& binding : PreAimModuleAccess::ManagedBots(*module_)) {
        EXPECT_FALSE(binding.glowApplied);
        EXPECT_EQ(binding.glowPawn, -1);
    }
}

TEST_F(PreAimBotLayoutSimTest, TheEntryLaysTheBotsOutOneATickOrAsksForTheMissingOnes) {
    StartBravo(2);
    // One of three managed: the missing two are asked for, nothing is laid out.
    TakeBot("b1");
    const std::uint64_t before = PreAimModuleAccess::LayoutGeneration(*module_);
    PreAimModuleAccess::EnsureTrainingBotsReady(*module_);
    EXPECT_EQ(PreAimModuleAccess::LayoutGeneration(*module_), before);

    // All three: a batch of three steps, one running at each of the next three ticks (the
    // quota's repeats have run out first).
    TakeBot("b2");
    TakeBot("b3");
    for (std::uint32_t tick = 0; tick <= training::kTrainingBotQuotaSyncDelays.back(); ++tick) {
        Tick();
    }
    const std::size_t idle = module_->ResourceScope().TickTasks().LiveCount();
    PreAimModuleAccess::EnsureTrainingBotsReady(*module_);
    EXPECT_EQ(PreAimModuleAccess::LayoutGeneration(*module_), before + 1);
    EXPECT_EQ(module_->ResourceScope().TickTasks().LiveCount(), idle + 3);
    for (std::size_t left = 2;; --left) {
        Tick();
        EXPECT_EQ(module_->ResourceScope().TickTasks().LiveCount(), idle + left);
        if (left == 0) {
            break;
        }
    }
}

}  // namespace
}  // namespace vorelix::preaim
