// The training player's thrown grenades on the simulated server in the test process: the
// projectile search after grenade_thrown (five attempts, the newest by spawn then create time,
// thrower or original thrower, another player's ignored), liveness by each class's detonation
// field, the flight statistics per player with their bounces and the result line, and the 23
// projectile Schema fields resolved against the served Schema, a missing or resized one, and
// m_bIsLive allowed to be missing.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nades/core/lineup/projectile_flight_tracker.h"
#include "nades/tools/projectile_schema_fields.h"
#include "nades/tools/thrown_projectile_finder.h"
#include "sim/engine/sim_engine.h"
#include "unit/nades/core/nades_data_flow_fixture.h"

namespace vorelix::nades::data_flow {
namespace {

constexpr std::array<const char*, 5> kGrenades = {"weapon_smokegrenade", "weapon_flashbang",
                                                  "weapon_hegrenade", "weapon_decoy",
                                                  "weapon_molotov"};

// A running session with a living human on CT bound as the training player, holding every
// grenade; the projectiles are the simulated server's (thrown, flown, burst and removed by it).
class NadesProjectileSimTest : public NadesDataFlowSimTest {
  protected:
    void SetUp() override {
        NadesDataFlowSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        StartSession();
        player_ = JoinBoundTrainee();
        Arm(player_);
    }

    void Arm(const players::PlayerRef& player) {
        const std::uint32_t pawn = engine_->Server().Players().Entities(player.slot).pawn;
        for (const char* grenade : kGrenades) {
            ASSERT_NE(engine_->Server().Weapons().Give(pawn, grenade), entities::kNoEntityHandle);
        }
    }

    ProjectileFlightTracker& Tracker() { return Access::FlightTracker(*module_); }
    sim::server::SimProjectiles& Projectiles() { return engine_->Game().Projectiles(); }

    // The simulated player throws: grenade_thrown reaches the module at once.
    std::uint32_t Throw(const players::PlayerRef& player, std::string_view weapon,
                        std::uint32_t delay = 0) {
        sim::server::SimThrow thrown;
        std::string error;
        EXPECT_TRUE(Projectiles().Throw(player.slot, weapon, delay, thrown, error)) << error;
        return thrown.projectile;
    }
    std::uint32_t Throw(std::string_view weapon, std::uint32_t delay = 0) {
        return Throw(player_, weapon, delay);
    }

    // One server tick: the game's frame (projectiles appear and fly), then the module's tasks.
    void Tick(int ticks = 1) {
        for (int i = 0; i < ticks; ++i) {
            engine_->Server().RunFrame();
            Frame();
        }
    }

    std::optional<entities::EntityHandle> LastHandle() {
        const auto& last = Tracker().LastThrownProjectile();
        return last.has_value() ? std::optional(last->handle) : std::nullopt;
    }

    // A projectile's float field, as the game would change it.
    void SetTime(std::uint32_t handle, std::string_view class_name, std::string_view field,
                 float value) {
        SetField<float>(handle, class_name, field, value);
    }

    players::PlayerRef player_;
};

// ---- The search ---------------------------------------------------------------------------------

TEST_F(NadesProjectileSimTest, TheProjectileIsFoundOnAnyOfTheFiveAttempts) {
    struct Case {
        std::uint32_t delay;  // the projectile appears in the game's frame of that tick
        bool found;
    };
    for (const Case c :
         {Case{0, true}, Case{1, true}, Case{4, true}, Case{5, true}, Case{6, false}}) {
        SCOPED_TRACE("delay " + std::to_string(c.delay));
        Tracker().DropLastThrownProjectile();
        const NadesModuleStatus before = Status();
        Throw("weapon_smokegrenade", c.delay);
        Tick(7);
        const std::optional<entities::EntityHandle> last = LastHandle();
        EXPECT_EQ(last.has_value(), c.found);
        EXPECT_EQ(Status().projectileCaptures - before.projectileCaptures, c.found ? 1u : 0u);
        EXPECT_EQ(Status().projectileCaptureFailures - before.projectileCaptureFailures,
                  c.found ? 0u : 1u);
        if (c.found) {
            EXPECT_EQ(*last, Projectiles().Newest());
            const ThrownProjectileRecord& record = *Tracker().LastThrownProjectile();
            EXPECT_EQ(record.designerName, "smokegrenade_projectile");
            EXPECT_EQ(record.weapon, "smokegrenade");
            EXPECT_EQ(record.thrower.slot, player_.slot);
            EXPECT_EQ(record.thrower.sessionId, player_.sessionId);
            EXPECT_EQ(Status().toolError, "");
        } else {
            EXPECT_EQ(Status().toolError, "Nades projectile capture exhausted its retry window.");
        }
        std::string error;
        ASSERT_TRUE(Projectiles().Remove(Projectiles().Newest(), error)) << error;
    }
}

// Of the thrower's live projectiles the newest by the larger of spawn and create time wins; of
// two as new, the larger handle.
TEST_F(NadesProjectileSimTest, TheNewestProjectileByItsTimesWins) {
    const std::uint32_t first = Throw("weapon_smokegrenade");
    const std::uint32_t second = Throw("weapon_smokegrenade");
    ASSERT_LT(first, second);
    struct Case {
        const char* what;
        std::array<float, 2> firstTimes;  // spawn, create
        std::array<float, 2> secondTimes;
        std::uint32_t winner;
    };
    const Case cases[] = {
        {"later spawn", {5.0F, 1.0F}, {4.0F, 1.0F}, first},
        {"later create time outweighs an earlier spawn", {1.0F, 6.0F}, {5.0F, 1.0F}, first},
        {"the second is newer", {1.0F, 1.0F}, {2.0F, 0.0F}, second},
        {"equal: the larger handle", {3.0F, 0.0F}, {3.0F, 0.0F}, second},
        {"a thousandth later and the larger handle", {3.0F, 0.0F}, {3.0005F, 0.0F}, second},
    };
    for (const Case& c : cases) {
        SetTime(first, "CBaseCSGrenadeProjectile", "m_flSpawnTime", c.firstTimes[0]);
        SetTime(first, "CBaseEntity", "m_flCreateTime", c.firstTimes[1]);
        SetTime(second, "CBaseCSGrenadeProjectile", "m_flSpawnTime", c.secondTimes[0]);
        SetTime(second, "CBaseEntity", "m_flCreateTime", c.secondTimes[1]);
        const std::optional<ThrownProjectileRecord> found =
            Tracker().FindNewestThrownProjectile(players::IdentityOf(player_), "smokegrenade");
        ASSERT_TRUE(found.has_value()) << c.what;
        EXPECT_EQ(found->handle, c.winner) << c.what;
    }
}

TEST_F(NadesProjectileSimTest, OnlyTheThrowersProjectilesOfTheWeaponsClassesCount) {
    const players::PlayerRef other = JoinSpawned("other", false, 2);
    Arm(other);
    const std::uint32_t pawn = engine_->Server().Players().Entities(player_.slot).pawn;
    const std::uint32_t otherPawn = engine_->Server().Players().Entities(other.slot).pawn;
    const std::uint32_t theirs = Throw(other, "weapon_smokegrenade");
    const auto find = [&](std::string_view weapon) {
        const std::optional<ThrownProjectileRecord> found =
            Tracker().FindNewestThrownProjectile(players::IdentityOf(player_), weapon);
        return found.has_value() ? found->handle : entities::kNoEntityHandle;
    };
    EXPECT_EQ(find("smokegrenade"), entities::kNoEntityHandle) << "another player's";

    const std::uint32_t flash = Throw("weapon_flashbang");
    EXPECT_EQ(find("flashbang"), flash);
    EXPECT_EQ(find(" FlashBang "), flash);
    EXPECT_EQ(find("smokegrenade"), entities::kNoEntityHandle);
    EXPECT_EQ(find("incgrenade"), entities::kNoEntityHandle) << "molotov projectiles only";
    EXPECT_EQ(find("anything"), flash) << "every class for an unknown weapon";
    const std::uint32_t molotov = Throw("weapon_molotov");
    EXPECT_EQ(find("incgrenade"), molotov);
    EXPECT_EQ(find("molotov"), molotov);

    // The original thrower still names him when the thrower changed; neither: not his.
    SetField<std::uint32_t>(flash, "CBaseGrenade", "m_hThrower", otherPawn);
    EXPECT_EQ(find("flashbang"), flash);
    SetField<std::uint32_t>(flash, "CBaseGrenade", "m_hOriginalThrower", otherPawn);
    EXPECT_EQ(find("flashbang"), entities::kNoEntityHandle);
    SetField<std::uint32_t>(theirs, "CBaseGrenade", "m_hOriginalThrower", pawn);
    EXPECT_EQ(find("smokegrenade"), theirs);
}

// ---- Liveness
// -------------------------------------------------------------------------------------

TEST_F(NadesProjectileSimTest, EachClassEndsByItsOwnDetonationField) {
    struct Case {
        const char* weapon;
        std::string_view designer;
        std::string_view flagClass;
        std::string_view flagField;
    };
    const Case cases[] = {
        {"weapon_smokegrenade", "smokegrenade_projectile", "CSmokeGrenadeProjectile",
         "m_bDidSmokeEffect"},
        {"weapon_molotov", "molotov_projectile", "CMolotovProjectile", "m_bDetonated"},
        {"weapon_flashbang", "flashbang_projectile", "CBaseCSGrenadeProjectile",
         "m_bDetonationRecorded"},
        {"weapon_hegrenade", "hegrenade_projectile", "CBaseCSGrenadeProjectile",
         "m_bDetonationRecorded"},
        {"weapon_decoy", "decoy_projectile", "CBaseCSGrenadeProjectile", "m_bDetonationRecorded"},
        // Any projectile ends once its detonation is recorded, a smoke and a molotov too.
        {"weapon_smokegrenade", "smokegrenade_projectile", "CBaseCSGrenadeProjectile",
         "m_bDetonationRecorded"},
        {"weapon_molotov", "molotov_projectile", "CBaseCSGrenadeProjectile",
         "m_bDetonationRecorded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.weapon) + " " + std::string(c.flagField));
        const std::uint32_t handle = Throw(c.weapon);
        std::string error = "stale";
        EXPECT_TRUE(Tracker().IsProjectileLive(handle, c.designer, error));
        EXPECT_EQ(error, "");
        SetField<std::uint8_t>(handle, c.flagClass, c.flagField, 1);
        EXPECT_FALSE(Tracker().IsProjectileLive(handle, c.designer, error));
        EXPECT_EQ(error, "");
        // The smoke and molotov flags mean nothing to another class.
        if (c.flagField != "m_bDetonationRecorded") {
            EXPECT_TRUE(Tracker().IsProjectileLive(handle, "decoy_projectile", error));
        }
    }
    // Gone, or with the fields unprepared: not live, with the sentence.
    const std::uint32_t gone = Throw("weapon_decoy");
    std::string error;
    ASSERT_TRUE(Projectiles().Remove(gone, error));
    EXPECT_FALSE(Tracker().IsProjectileLive(gone, "decoy_projectile", error));
    EXPECT_EQ(error, "Nades projectile live check dependencies are unavailable.");
}

// ---- Flight statistics
// ---------------------------------------------------------------------------

TEST(NadesFlightSecondsTest, WholeMillisecondsWithTwoDecimals) {
    struct Case {
        std::int64_t ns;
        const char* text;
    };
    const Case cases[] = {
        {0, "0.00"},
        {-5 * kMs, "0.00"},
        {999'999, "0.00"},
        {1'230 * kMs, "1.23"},
        {1'239 * kMs + 999'999, "1.24"},
        {12'500 * kMs, "12.50"},
        {20'000 * kMs + 500'000, "20.00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatFlightSeconds(1'000 * kMs, 1'000 * kMs + c.ns), c.text) << c.ns;
    }
}

TEST_F(NadesProjectileSimTest, AFlightIsReportedOnceWithItsTimeAndThePlayersBounces) {
    const players::PlayerRef other = JoinSpawned("other", false, 2);
    Arm(other);
    const std::size_t mark = ChatMark();
    const std::uint32_t smoke = Throw("weapon_smokegrenade");
    Tick();
    ASSERT_TRUE(Tracker().FlightStats().has_value());
    ASSERT_TRUE(Tracker().FlightStats()->target.has_value());
    EXPECT_EQ(Tracker().FlightStats()->target->handle, smoke);

    // His bounces count, of any of his grenades; another player's do not.
    std::string error;
    ASSERT_TRUE(Projectiles().Bounce(smoke, error)) << error;
    const std::uint32_t theirs = Throw(other, "weapon_flashbang");
    ASSERT_TRUE(Projectiles().Bounce(theirs, error)) << error;
    ASSERT_TRUE(Projectiles().Bounce(smoke, error)) << error;
    EXPECT_EQ(Tracker().FlightStats()->bounces, 2u);
    EXPECT_EQ(Status().bouncesCounted, 2u);

    AdvanceMs(1'230);
    Tick(2);
    EXPECT_TRUE(Tracker().FlightStats().has_value()) << "still in flight";
    std::string event;
    ASSERT_TRUE(Projectiles().Detonate(smoke, event, error)) << error;
    Tick(2);
    EXPECT_FALSE(Tracker().FlightStats().has_value());
    EXPECT_EQ(ChatTo(player_, mark), (Lines{" [Nades] Smoke flew for \x06"
                                            "1.23\x01 seconds and "
                                            "bounced \x09"
                                            "2\x01 times."}));
    EXPECT_EQ(Status().flightsStarted, 1u);
    EXPECT_EQ(Status().flightsReported, 1u);
    Tick(4);
    EXPECT_EQ(ChatTo(player_, mark).size(), 1u) << "reported once";
    EXPECT_TRUE(ChatTo(other, mark).empty());
}

TEST_F(NadesProjectileSimTest, FlightsEndByTimeRemovalOrANewThrow) {
    std::string error;
    // Removed mid-flight: reported at once with the time so far.
    const std::size_t mark = ChatMark();
    const std::uint32_t decoy = Throw("weapon_decoy");
    Tick();
    AdvanceMs(500);
    ASSERT_TRUE(Projectiles().Remove(decoy, error));
    Tick(2);
    EXPECT_EQ(ChatTo(player_, mark), (Lines{" [Nades] Decoy flew for \x06"
                                            "0.50\x01 seconds and bounced \x09"
                                            "0\x01 "
                                            "times."}));

    // Past 20 s it is reported with the time it had.
    const std::uint32_t flash = Throw("weapon_flashbang");
    Tick();
    AdvanceMs(20'000);
    Tick(2);
    EXPECT_TRUE(Tracker().FlightStats().has_value()) << "20.000 s is still measured";
    AdvanceMs(1);
    Tick(2);
    EXPECT_FALSE(Tracker().FlightStats().has_value());
    EXPECT_EQ(ChatTo(player_, mark).back(),
              " [Nades] Flashbang flew for \x06"
              "20.00\x01 seconds and bounced \x09"
              "0\x01 "
              "times.");
    ASSERT_TRUE(Projectiles().Remove(flash, error));

    // A new throw drops the first flight; a flight that never found its projectile is dropped
    // after 3 s, both without a line.
    const std::size_t before = ChatMark();
    const std::uint32_t first = Throw("weapon_hegrenade");
    Tick();
    const std::uint64_t dropped = Status().flightsDropped;
    Throw("weapon_hegrenade", 50);
    EXPECT_EQ(Status().flightsDropped, dropped + 1);
    // Gone before the search, so that the second throw finds nothing in its five ticks.
    ASSERT_TRUE(Projectiles().Remove(first, error));
    Tick(6);
    EXPECT_FALSE(Tracker().FlightStats()->target.has_value());
    AdvanceMs(3'000);
    Tick(2);
    EXPECT_TRUE(Tracker().FlightStats().has_value());
    AdvanceMs(1);
    Tick(2);
    EXPECT_FALSE(Tracker().FlightStats().has_value());
    EXPECT_EQ(Status().flightsDropped, dropped + 2);
    EXPECT_EQ(ChatMark(), before);
}

TEST_F(NadesProjectileSimTest, ABotOrAnUnboundPlayerGetsNoFlight) {
    const players::PlayerRef bot = JoinSpawned("bot", true, 2);
    Arm(bot);
    Throw(bot, "weapon_smokegrenade");
    Tick(6);
    EXPECT_FALSE(Tracker().FlightStats().has_value());
    EXPECT_FALSE(Tracker().LastThrownProjectile().has_value());
    EXPECT_EQ(Status().flightsStarted, 0u);

    Access::UnbindTrainingPlayer(*module_);
    Throw("weapon_smokegrenade");
    Tick(6);
    EXPECT_FALSE(Tracker().FlightStats().has_value());
    EXPECT_EQ(Status().flightsStarted, 0u);
}

// ---- The 23 fields on the served Schema
// -----------------------------------------------------------

class ProjectileSchemaSimTest : public ::testing::Test {
  protected:
    // Prepares a fresh table against an engine serving `schema`.
    bool Prepare(sim::engine::SchemaTable schema) {
        sim::engine::SimEngineOptions options;
        options.schema = std::move(schema);
        sim::engine::SimEngine engine(std::move(options));
        return fields_.Prepare(engine.Interface("SchemaSystem_001"));
    }

    ProjectileSchemaFields fields_;
};

TEST_F(ProjectileSchemaSimTest, TheDefaultBuildResolvesAllAtTheirOffsets) {
    const sim::engine::SchemaTable table = sim::engine::SchemaTable::Default();
    ASSERT_TRUE(Prepare(table)) << fields_.ErrorText();
    EXPECT_EQ(fields_.ErrorText(), "");
    for (const ProjectileSchemaField& entry : fields_.Entries()) {
        const sim::engine::SchemaFieldRow* row = nullptr;
        for (const sim::engine::SchemaFieldRow& candidate : table.fields) {
            if (candidate.className == entry.className && candidate.fieldName == entry.fieldName) {
                row = &candidate;
            }
        }
        ASSERT_NE(row, nullptr) << entry.fieldName;
        EXPECT_TRUE(entry.binding.resolved) << entry.fieldName;
        EXPECT_EQ(entry.binding.offset, row->offset) << entry.fieldName;
        EXPECT_EQ(entry.binding.size, entry.expectedSize) << entry.fieldName;
    }
}

TEST_F(ProjectileSchemaSimTest, AMissingOrResizedFieldFailsWithItsSentence) {
    struct Case {
        const char* what;
        void (*edit)(sim::engine::SchemaTable&);
        bool ready;
        std::string_view error;
    };
    using Table = sim::engine::SchemaTable;
    const Case cases[] = {
        {"no original thrower",
         [](Table& t) { t.RemoveField("CBaseGrenade", "m_hOriginalThrower"); }, false,
         "Nades projectile Schema field is missing: CBaseGrenade::m_hOriginalThrower"},
        {"an 8-byte spawn time",
         [](Table& t) { t.SetFieldSize("CBaseCSGrenadeProjectile", "m_flSpawnTime", 8); }, false,
         "Nades projectile Schema field layout changed: CBaseCSGrenadeProjectile::m_flSpawnTime"},
        {"no camera class", [](Table& t) { t.RemoveClass("CPointCamera"); }, false,
         "Nades projectile Schema class is missing: CPointCamera"},
        // m_bIsLive may be missing, field or class, and the set stays ready; resized, it is a
        // layout the readers cannot trust.
        {"no m_bIsLive", [](Table& t) { t.RemoveField("CBaseGrenade", "m_bIsLive"); }, true, ""},
        {"m_bIsLive resized", [](Table& t) { t.SetFieldSize("CBaseGrenade", "m_bIsLive", 4); },
         false, "Nades projectile Schema field layout changed: CBaseGrenade::m_bIsLive"},
    };
    for (const Case& c : cases) {
        Table table = Table::Default();
        c.edit(table);
        EXPECT_EQ(Prepare(std::move(table)), c.ready) << c.what;
        EXPECT_EQ(fields_.Ready(), c.ready) << c.what;
        EXPECT_EQ(fields_.ErrorText(), c.error) << c.what;
    }
    // With m_bIsLive gone, its entry alone stays unresolved and unreadable.
    Table table = Table::Default();
    table.RemoveField("CBaseGrenade", "m_bIsLive");
    ASSERT_TRUE(Prepare(std::move(table)));
    EXPECT_EQ(fields_.UsableBinding(ProjectileSchemaFieldId::kIsLive), nullptr);
    EXPECT_NE(fields_.UsableBinding(ProjectileSchemaFieldId::kOriginalThrower), nullptr);
}

TEST_F(NadesProjectileSimTest, TheModulesStatusCarriesTheFieldsReadiness) {
    EXPECT_TRUE(Status().projectileSchemaReady);
    EXPECT_EQ(Status().projectileSchemaError, "");
    EXPECT_TRUE(Access::ProjectileFields(*module_).Ready());
}

}  // namespace
}  // namespace vorelix::nades::data_flow
