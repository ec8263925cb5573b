// The Sniper target hint on the simulated server, over the shared bot glow service: one red glow
// of its own owner on one bot at a time, kept in place on the same bot, moved to another bot,
// dropped for anything that is no current bot, and other owners' glows left alone; a glow
// service that is not ready at Prepare (one warning line, the hint usable once it is); a refusal
// kept as the last error; Clear and Reset.

#include "sniper/sniper_target_hint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "sim/server/sim_entity_lifecycle.h"
#include "training/services/training_bot_glow_service.h"
#include "unit/training_module_sim_fixture.h"

namespace vorelix::sniper {
namespace {

constexpr std::string_view kOtherOwner = "business.preaim.bot_glow";
constexpr std::string_view kWarning = "[VORELIX] Sniper target hint warning";

using players::IdentityOf;

class SniperTargetHintTest : public testing::TrainingModuleSimTest {
  protected:
    void SetUp() override {
        TrainingModuleSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // The glow's proxies follow their bot through the entity input service.
        void* server = interfaces_.Get(engine::EngineInterfaceId::kServerGameDll);
        std::string error;
        ASSERT_TRUE(others_.entityInput.Prepare(
            (*static_cast<const void* const* const*>(server))[0], os::CurrentThreadId(), error))
            << error;
    }

    void TearDown() override {
        hint_.Reset();
        glow().Reset();
        others_.entityInput.Reset();
        TrainingModuleSimTest::TearDown();
    }

    training::TrainingBotGlowService& glow() { return others_.glow; }

    // The glow service prepared over the engine's Schema system (ready), or over one that knows
    // no type (prepared, not ready).
    void PrepareGlow(bool resolvable = true) {
        glow().Prepare(resolvable ? interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem)
                                  : static_cast<void*>(&others_.schemaSystem),
                       lifecycle_, *entitySystem_, others_.entityInput, players_);
        ASSERT_EQ(glow().IsReady(), resolvable) << glow().LastError();
    }

    // Both services ready and the hint prepared over them.
    void PrepareAll() {
        PrepareGlow();
        hint_.Prepare(&glow(), &players_);
    }

    // The glow service's entries of the hint's owner.
    std::vector<const training::TrainingBotGlowEntry*> HintGlows() {
        std::vector<const training::TrainingBotGlowEntry*> found;
        for (const training::TrainingBotGlowEntry& entry : glow().Entries()) {
            if (entry.ownerName == SniperTargetHint::kOwner) {
                found.push_back(&entry);
            }
        }
        return found;
    }

    std::vector<std::string> Warnings() const {
        std::vector<std::string> found;
        std::copy_if(log_.lines().begin(), log_.lines().end(), std::back_inserter(found),
                     [](const std::string& line) { return line.starts_with(kWarning); });
        return found;
    }

    // Another module's glow on `bot`, which the hint must never touch.
    void GlowAsOtherOwner(const players::PlayerRef& bot) {
        training::TrainingBotGlowRequest request;
        request.ownerName = kOtherOwner;
        request.color = {0, 255, 0, 200};
        std::string error;
        ASSERT_TRUE(glow().Apply(bot, request, error)) << error;
    }

    SniperTargetHint hint_;
};

TEST_F(SniperTargetHintTest, AGlowServiceNotReadyAtPrepareWarnsOnceAndTheHintWorksOnceItIsReady) {
    struct Case {
        const char* name;
        bool prepareGlow;  // prepared over a Schema system that knows no type, else unprepared
    };
    for (const Case& c : {Case{"unprepared", false}, Case{"unresolved", true}}) {
        SCOPED_TRACE(c.name);
        const std::size_t before = Warnings().size();
        if (c.prepareGlow) {
            PrepareGlow(false);
        }
        const std::string expected = glow().LastError().empty()
                                         ? "Sniper target hint shared glow service is not ready."
                                         : glow().LastError();
        EXPECT_EQ(c.prepareGlow, !glow().LastError().empty());
        hint_.Prepare(&glow(), &players_);

        const std::vector<std::string> warnings = Warnings();
        ASSERT_EQ(warnings.size(), before + 1);
        EXPECT_EQ(warnings.back(),
                  "[VORELIX] Sniper target hint warning "
                  "event=target-hint-shared-glow-not-ready detail=" +
                      expected + "\n");
        EXPECT_TRUE(hint_.State().ready);
        EXPECT_EQ(hint_.State().lastError, expected);

        const players::PlayerRef bot = JoinSpawned("bot-" + std::string(c.name), true);
        std::string error;
        EXPECT_FALSE(hint_.Apply(IdentityOf(bot), error));
        EXPECT_EQ(error, expected);
        EXPECT_TRUE(glow().Entries().empty());

        // Every use asks the glow service again: ready now, the hint glows.
        PrepareGlow();
        EXPECT_TRUE(hint_.Apply(IdentityOf(bot), error)) << error;
        EXPECT_EQ(error, "");
        EXPECT_EQ(hint_.State().lastError, "");
        EXPECT_EQ(HintGlows().size(), 1U);
        EXPECT_EQ(Warnings().size(), before + 1);
        hint_.Reset();
        glow().Reset();
    }

    // Never prepared: no service to use.
    std::string error;
    EXPECT_FALSE(hint_.Apply(players::PlayerIdentity{0, -1, 1}, error));
    EXPECT_EQ(error, "Sniper target hint service is not ready.");
}

TEST_F(SniperTargetHintTest, OneRedGlowStaysInPlaceOnItsBotAndMovesToTheNextBot) {
    PrepareAll();
    const players::PlayerRef first = JoinSpawned("first", true);
    const players::PlayerRef second = JoinSpawned("second", true);
    GlowAsOtherOwner(first);

    training::TrainingBotGlowSettings red;
    red.color = {255, 40, 40, 255};
    red.glowRange = 5000;
    red.glowRangeMin = 100;
    red.glowTeam = -1;
    red.glowType = 3;
    red.flashing = false;
    red.eligibleForScreenHighlight = true;

    std::string error = "stale";
    ASSERT_TRUE(hint_.Apply(IdentityOf(first), error)) << error;
    EXPECT_EQ(error, "");
    std::vector<const training::TrainingBotGlowEntry*> glows = HintGlows();
    ASSERT_EQ(glows.size(), 1U);
    EXPECT_EQ(static_cast<const training::TrainingBotGlowSettings&>(*glows[0]), red);
    EXPECT_EQ(glows[0]->bot.slot, first.slot);
    EXPECT_EQ(hint_.State().hintedBot.slot, first.slot);
    EXPECT_EQ(hint_.State().hintedBot.sessionId, first.sessionId);
    EXPECT_TRUE(hint_.State().glowActive);
    const std::uint32_t relay = glows[0]->relayToken.Handle();

    // Tick after tick on the same bot: the same entry, its proxies kept.
    for (int tick = 0; tick < 3; ++tick) {
        ASSERT_TRUE(hint_.Apply(IdentityOf(first), error)) << error;
    }
    glows = HintGlows();
    ASSERT_EQ(glows.size(), 1U);
    EXPECT_EQ(glows[0]->relayToken.Handle(), relay);

    // The second bot takes the hint; the first loses it, the other owner's glow stays.
    ASSERT_TRUE(hint_.Apply(IdentityOf(second), error)) << error;
    glows = HintGlows();
    ASSERT_EQ(glows.size(), 1U);
    EXPECT_EQ(glows[0]->bot.slot, second.slot);
    EXPECT_EQ(glows[0]->bot.sessionId, second.sessionId);
    EXPECT_EQ(hint_.State().hintedBot.slot, second.slot);
    EXPECT_EQ(glow().CountOwnerGlows(kOtherOwner), 1U);
}

TEST_F(SniperTargetHintTest, AnythingButACurrentBotDropsTheHintWithoutAnError) {
    PrepareAll();
    const players::PlayerRef bot = JoinSpawned("bot", true);
    const players::PlayerRef human = JoinSpawned("Pia", false);
    GlowAsOtherOwner(bot);
    struct Case {
        const char* name;
        players::PlayerIdentity who;
    };
    const Case cases[] = {
        {"human", IdentityOf(human)},         {"stale session", {bot.slot, -1, bot.sessionId + 1}},
        {"no session", {bot.slot, -1, 0}},    {"slot past 63", {64, -1, bot.sessionId}},
        {"no slot", {-1, -1, bot.sessionId}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        ASSERT_TRUE(hint_.Apply(IdentityOf(bot), error)) << error;
        ASSERT_EQ(HintGlows().size(), 1U);

        error = "stale";
        EXPECT_TRUE(hint_.Apply(c.who, error));
        EXPECT_EQ(error, "");
        EXPECT_TRUE(HintGlows().empty());
        EXPECT_EQ(hint_.State().hintedBot.slot, -1);
        EXPECT_EQ(hint_.State().hintedBot.sessionId, 0U);
        EXPECT_FALSE(hint_.State().glowActive);
        EXPECT_EQ(glow().CountOwnerGlows(kOtherOwner), 1U);
    }
}

TEST_F(SniperTargetHintTest, ClearKeepsTheHintPreparedAndResetUnbindsIt) {
    PrepareAll();
    const players::PlayerRef bot = JoinSpawned("bot", true);
    GlowAsOtherOwner(bot);
    std::string error;
    ASSERT_TRUE(hint_.Apply(IdentityOf(bot), error)) << error;

    hint_.Clear();
    EXPECT_TRUE(HintGlows().empty());
    EXPECT_FALSE(hint_.State().glowActive);
    EXPECT_EQ(hint_.State().hintedBot.slot, -1);
    EXPECT_TRUE(hint_.State().ready);
    ASSERT_TRUE(hint_.Apply(IdentityOf(bot), error)) << error;
    EXPECT_EQ(HintGlows().size(), 1U);

    hint_.SetLastError("left over");
    hint_.Reset();
    EXPECT_TRUE(HintGlows().empty());
    EXPECT_EQ(glow().CountOwnerGlows(kOtherOwner), 1U);
    const SniperTargetHintState& state = hint_.State();
    EXPECT_FALSE(state.ready);
    EXPECT_EQ(state.glow, nullptr);
    EXPECT_EQ(state.players, nullptr);
    EXPECT_EQ(state.hintedBot.slot, -1);
    EXPECT_EQ(state.hintedBot.sessionId, 0U);
    EXPECT_FALSE(state.glowActive);
    EXPECT_EQ(state.lastError, "");
    EXPECT_FALSE(hint_.Apply(IdentityOf(bot), error));
    EXPECT_EQ(error, "Sniper target hint service is not ready.");
}

TEST_F(SniperTargetHintTest, AGlowServiceRefusalIsTheLastErrorUntilTheNextSuccess) {
    PrepareAll();
    const players::PlayerRef bot = JoinSpawned("bot", true);
    // The glow entity's spawn fails (the relay's is the first).
    engine_->EntityLifecycle().FailCall(sim::server::EntityCallKind::kSpawn, 2);
    std::string error;
    EXPECT_FALSE(hint_.Apply(IdentityOf(bot), error));
    EXPECT_EQ(error, "Owned entity became invalid during DispatchSpawn.");
    EXPECT_EQ(hint_.State().lastError, error);
    EXPECT_EQ(glow().LastError(), error);
    EXPECT_TRUE(HintGlows().empty());

    ASSERT_TRUE(hint_.Apply(IdentityOf(bot), error)) << error;
    EXPECT_EQ(hint_.State().lastError, "");
    EXPECT_EQ(HintGlows().size(), 1U);
}

}  // namespace
}  // namespace vorelix::sniper
