// The weapons of the simulated server's pawns, reached as the plug-in reaches them: through the
// item and weapon services' virtual slots, acting on m_hMyWeapons and m_hActiveWeapon at the
// served Schema offsets, each call recorded; when a select takes effect; the controllers' tick
// base and the attack clock it is compared with.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/entity_io.h"
#include "sdk/entity_system.h"
#include "sdk/player_weapons.h"
#include "sim/engine/sim_engine.h"
#include "vorelix/game_audit.h"

namespace vorelix::sim::server {
namespace {

class SimWeaponsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::int32_t slot = -1;
        std::string error;
        ASSERT_TRUE(engine_.Server().Connect("Ann", false, &slot, error)) << error;
        pawn_ = engine_.Server().Players().Entities(slot).pawn;
        items_ = Services("m_pItemServices");
        weapons_ = Services("m_pWeaponServices");
        ASSERT_NE(items_, nullptr);
        ASSERT_NE(weapons_, nullptr);
    }

    std::uint8_t* Field(void* object, std::string_view class_name, std::string_view field_name) {
        return static_cast<std::uint8_t*>(object) +
               table_.FindField(class_name, field_name)->offset;
    }
    void* Services(std::string_view field_name) {
        void* services = nullptr;
        std::memcpy(&services, Field(engine_.Entities().Find(pawn_), "CBasePlayerPawn", field_name),
                    sizeof(services));
        return services;
    }
    template <class Fn>
    Fn Slot(void* object, std::uint32_t slot) {
        return reinterpret_cast<Fn>((*static_cast<void* const* const*>(object))[slot]);
    }
    sdk::WeaponHandleVector MyWeapons() {
        sdk::WeaponHandleVector vector;
        std::memcpy(&vector, Field(weapons_, "CPlayer_WeaponServices", "m_hMyWeapons"),
                    sizeof(vector));
        return vector;
    }
    std::uint32_t HandleOf(const void* entity) {
        return static_cast<const sdk::EntityInstance*>(entity)->identity->handle;
    }
    std::uint16_t ItemDefinition(void* weapon) {
        std::uint8_t* manager = Field(weapon, "CEconEntity", "m_AttributeManager");
        std::uint16_t index = 0;
        std::memcpy(&index,
                    Field(Field(manager, "CAttributeContainer", "m_Item"), "CEconItemView",
                          "m_iItemDefinitionIndex"),
                    sizeof(index));
        return index;
    }
    // The input fired through server.dll's AcceptInput, as the plug-in fires it: `value` as a
    // C-string variant (none: no variant at all).
    bool Fire(void* entity, const char* input, const char* value) {
        const auto accept = reinterpret_cast<sdk::EntityAcceptInputFn>(
            engine_.Image("server.dll").At(game_audit::kCEntityInstanceAcceptInputRva));
        sdk::GameVariant variant;
        variant.text = value;
        variant.fieldType = sdk::kVariantFieldCString;
        return accept(entity, input, nullptr, nullptr, value != nullptr ? &variant : nullptr, 0);
    }

    engine::SchemaTable table_ = engine::SchemaTable::Default();
    engine::SimEngine engine_;
    std::uint32_t pawn_ = sdk::kInvalidEntityHandle;
    void* items_ = nullptr;
    void* weapons_ = nullptr;
};

TEST_F(SimWeaponsTest, GiveDropSelectAndStripActOnThePawnsWeaponList) {
    const auto give = Slot<sdk::GiveNamedItemFn>(items_, sdk::weapon_slot::kGiveNamedItem);
    const auto strip = Slot<sdk::RemoveWeaponsFn>(items_, sdk::weapon_slot::kRemoveWeapons);
    const auto drop = Slot<sdk::DropWeaponFn>(weapons_, sdk::weapon_slot::kDropWeapon);
    const auto select = Slot<sdk::SelectWeaponFn>(weapons_, sdk::weapon_slot::kSelectWeapon);
    SimWeapons& sim = engine_.Server().Weapons();

    // A silenced M4 is an M4 whose item definition index says which.
    void* const silenced = give(items_, "weapon_m4a1_silencer");
    ASSERT_NE(silenced, nullptr);
    const std::uint32_t first = HandleOf(silenced);
    EXPECT_EQ(static_cast<const sdk::EntityInstance*>(silenced)->identity->designerName,
              std::string("weapon_m4a1"));
    EXPECT_EQ(ItemDefinition(silenced), 60);
    EXPECT_EQ(give(items_, "weapon_nothing"), nullptr);

    // Nine weapons outgrow the first allocation of eight; the order and the hand are kept.
    std::vector<std::uint32_t> handles{first};
    for (int i = 0; i < 8; ++i) {
        handles.push_back(HandleOf(give(items_, "weapon_knife")));
    }
    EXPECT_EQ(sim.Weapons(pawn_), handles);
    EXPECT_EQ(MyWeapons().count, 9);
    EXPECT_EQ(MyWeapons().allocationCount, 16);
    EXPECT_EQ(sim.ActiveWeapon(pawn_), first);

    void* const knife = engine_.Entities().Find(handles[1]);
    EXPECT_FALSE(select(weapons_, silenced, 0));  // already in hand
    EXPECT_TRUE(select(weapons_, knife, 0));
    EXPECT_EQ(sim.ActiveWeapon(pawn_), handles[1]);
    sim.RefuseSelection(true);
    EXPECT_FALSE(select(weapons_, silenced, 0));
    sim.RefuseSelection(false);

    // A dropped weapon leaves the list and the hand, and stays in the world.
    drop(weapons_, knife, nullptr, nullptr);
    handles.erase(handles.begin() + 1);
    EXPECT_EQ(sim.Weapons(pawn_), handles);
    EXPECT_EQ(sim.ActiveWeapon(pawn_), sdk::kInvalidEntityHandle);
    EXPECT_NE(engine_.Entities().Find(HandleOf(knife)), nullptr);
    EXPECT_FALSE(select(weapons_, knife, 0));  // no longer held

    strip(items_, 0);
    EXPECT_TRUE(sim.Weapons(pawn_).empty());
    EXPECT_EQ(engine_.Entities().Find(first), nullptr);

    std::vector<ServerCallKind> kinds;
    for (const ServerCall& call : engine_.Server().Calls()) {
        if (call.self == items_ || call.self == weapons_) {
            kinds.push_back(call.kind);
        }
    }
    std::vector<ServerCallKind> expected(10, ServerCallKind::kGiveNamedItem);
    expected.insert(expected.end(), 3, ServerCallKind::kSelectWeapon);
    expected.push_back(ServerCallKind::kDropWeapon);
    expected.push_back(ServerCallKind::kSelectWeapon);
    expected.push_back(ServerCallKind::kRemoveWeapons);
    EXPECT_EQ(kinds, expected);
}

// A weapon is made loaded as the game loads the item; the knife and the thrown items have no
// magazine. The item, not the shared designer name, decides.
TEST_F(SimWeaponsTest, AGivenWeaponIsLoadedAsTheGameLoadsItsItem) {
    struct Case {
        const char* item;
        std::int32_t clip;
        std::int32_t reserve;
    };
    const Case cases[] = {{"weapon_ak47", 30, 90},
                          {"weapon_m4a1", 30, 90},
                          {"weapon_m4a1_silencer", 20, 80},
                          {"weapon_knife", -1, 0},
                          {"weapon_hegrenade", -1, 0}};
    SimWeapons& sim = engine_.Server().Weapons();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        void* weapon = engine_.Entities().Find(sim.Give(pawn_, c.item));
        ASSERT_NE(weapon, nullptr);
        std::int32_t clip = 0;
        std::int32_t reserves[2] = {7, 7};
        std::int32_t nextAttack = 7;
        std::memcpy(&clip, Field(weapon, "CBasePlayerWeapon", "m_iClip1"), sizeof(clip));
        std::memcpy(reserves, Field(weapon, "CBasePlayerWeapon", "m_pReserveAmmo"),
                    sizeof(reserves));
        std::memcpy(&nextAttack, Field(weapon, "CBasePlayerWeapon", "m_nNextPrimaryAttackTick"),
                    sizeof(nextAttack));
        EXPECT_EQ(clip, c.clip);
        EXPECT_EQ(reserves[0], c.reserve);
        EXPECT_EQ(reserves[1], 0);
        EXPECT_EQ(nextAttack, 0);
    }
}

// "ChangeSubclass" turns a weapon into another item, as the game turns the knife into the model
// chosen: its value, a whole decimal number that fits the index, becomes the item definition
// index. Any other value, or an entity that is no weapon, is left as it was, and the call is
// recorded all the same.
TEST_F(SimWeaponsTest, ChangeSubclassSetsAWeaponsItemDefinitionIndex) {
    struct Case {
        const char* what;
        const char* input;
        const char* value;
        bool taken;
        std::uint16_t index;
    };
    const Case cases[] = {
        {"a knife model", "ChangeSubclass", "507", true, 507},
        {"the highest index", "ChangeSubclass", "65535", true, 65535},
        {"zero", "ChangeSubclass", "0", true, 0},
        {"past the index's width", "ChangeSubclass", "65536", false, 42},
        {"a negative number", "ChangeSubclass", "-1", false, 42},
        {"a sign", "ChangeSubclass", "+507", false, 42},
        {"trailing text", "ChangeSubclass", "507x", false, 42},
        {"a blank", "ChangeSubclass", " 507", false, 42},
        {"an empty value", "ChangeSubclass", "", false, 42},
        {"no value", "ChangeSubclass", nullptr, false, 42},
        {"another letter case", "changesubclass", "507", false, 42},
        {"another input", "Kill", "507", false, 42},
    };
    SimWeapons& sim = engine_.Server().Weapons();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        void* knife = engine_.Entities().Find(sim.Give(pawn_, "weapon_knife"));
        ASSERT_NE(knife, nullptr);
        engine_.EntityActions().ClearCalls();
        EXPECT_EQ(Fire(knife, c.input, c.value), c.taken);
        EXPECT_EQ(ItemDefinition(knife), c.index);
        ASSERT_EQ(engine_.EntityActions().Calls().size(), 1u);
        EXPECT_EQ(engine_.EntityActions().Calls()[0].input, c.input);
    }
    // The pawn is no weapon: its fields stay as they were.
    void* pawn = engine_.Entities().Find(pawn_);
    std::vector<std::uint8_t> before(
        std::max(static_cast<std::size_t>(table_.FindClass("CCSPlayerPawn")->size),
                 SimPlayers::kLeastEntityBytes));
    std::memcpy(before.data(), pawn, before.size());
    EXPECT_FALSE(Fire(pawn, "ChangeSubclass", "507"));
    EXPECT_EQ(std::memcmp(before.data(), pawn, before.size()), 0);
}

// The pawn's switch rule decides when a select that the game answered true puts the weapon in
// hand: at once, on the frame that brings the count, or never.
TEST_F(SimWeaponsTest, TheSwitchRuleDecidesWhenASelectedWeaponComesToHand) {
    using Mode = WeaponSwitchRule::Mode;
    struct Case {
        const char* what;
        WeaponSwitchRule rule;
        int inHandFrom;  // the frame from which the knife is in hand; -1 never
    };
    const Case cases[] = {
        {"now", {Mode::kNow, 0}, 0},
        {"after one tick", {Mode::kAfter, 1}, 1},
        {"after three ticks", {Mode::kAfter, 3}, 3},
        {"never", {Mode::kNever, 0}, -1},
    };
    const auto select = Slot<sdk::SelectWeaponFn>(weapons_, sdk::weapon_slot::kSelectWeapon);
    SimWeapons& sim = engine_.Server().Weapons();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim.SetSwitchRule(pawn_, {});
        ASSERT_TRUE(sim.RemoveAll(pawn_));
        const std::uint32_t rifle = sim.Give(pawn_, "weapon_ak47");
        const std::uint32_t knife = sim.Give(pawn_, "weapon_knife");
        sim.SetSwitchRule(pawn_, c.rule);
        EXPECT_EQ(sim.SwitchRule(pawn_).mode, c.rule.mode);
        EXPECT_TRUE(select(weapons_, engine_.Entities().Find(knife), 0));
        for (int frame = 0; frame <= 4; ++frame) {
            const bool knifeInHand = c.inHandFrom >= 0 && frame >= c.inHandFrom;
            EXPECT_EQ(sim.ActiveWeapon(pawn_), knifeInHand ? knife : rifle) << "frame " << frame;
            engine_.Server().RunFrame();
        }
    }
}

// A waiting switch: a select of another weapon takes its place and waits anew, one of the same
// weapon does not put it off, a weapon dropped meanwhile never comes to hand, and a new rule
// drops it. The game's own answers stay (false for the weapon in hand), and the simulator's
// Select is at once whatever the rule.
TEST_F(SimWeaponsTest, AWaitingSwitchIsReplacedKeptOrDropped) {
    const auto select = Slot<sdk::SelectWeaponFn>(weapons_, sdk::weapon_slot::kSelectWeapon);
    const auto drop = Slot<sdk::DropWeaponFn>(weapons_, sdk::weapon_slot::kDropWeapon);
    SimWeapons& sim = engine_.Server().Weapons();
    const std::uint32_t rifle = sim.Give(pawn_, "weapon_ak47");
    const std::uint32_t knife = sim.Give(pawn_, "weapon_knife");
    const std::uint32_t pistol = sim.Give(pawn_, "weapon_deagle");
    const auto frames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            engine_.Server().RunFrame();
        }
    };
    const auto entity = [&](std::uint32_t handle) { return engine_.Entities().Find(handle); };
    sim.SetSwitchRule(pawn_, {WeaponSwitchRule::Mode::kAfter, 2});

    EXPECT_FALSE(select(weapons_, entity(rifle), 0));  // already in hand
    EXPECT_TRUE(select(weapons_, entity(knife), 0));
    frames(1);
    EXPECT_TRUE(select(weapons_, entity(pistol), 0));
    frames(1);
    EXPECT_EQ(sim.ActiveWeapon(pawn_), rifle);
    frames(1);
    EXPECT_EQ(sim.ActiveWeapon(pawn_), pistol);

    EXPECT_TRUE(select(weapons_, entity(knife), 0));
    frames(1);
    EXPECT_TRUE(select(weapons_, entity(knife), 0));
    frames(1);
    EXPECT_EQ(sim.ActiveWeapon(pawn_), knife);

    EXPECT_TRUE(select(weapons_, entity(rifle), 0));
    drop(weapons_, entity(rifle), nullptr, nullptr);
    frames(3);
    EXPECT_EQ(sim.ActiveWeapon(pawn_), knife);

    EXPECT_TRUE(select(weapons_, entity(pistol), 0));
    sim.SetSwitchRule(pawn_, {WeaponSwitchRule::Mode::kAfter, 2});
    frames(3);
    EXPECT_EQ(sim.ActiveWeapon(pawn_), knife);

    sim.SetSwitchRule(pawn_, {WeaponSwitchRule::Mode::kNever, 0});
    EXPECT_TRUE(sim.Select(pawn_, pistol));
    EXPECT_EQ(sim.ActiveWeapon(pawn_), pistol);
}

// The controllers' tick base counts server ticks: a client starts at the server's tick when put
// in server and each frame raises every connected one by one.
TEST_F(SimWeaponsTest, TheTickBaseCountsServerTicks) {
    SimServer& server = engine_.Server();
    EXPECT_EQ(server.Players().TickBase(0), std::optional<std::uint32_t>(0));
    for (int i = 0; i < 3; ++i) {
        server.RunFrame();
    }
    std::int32_t late = -1;
    std::string error;
    ASSERT_TRUE(server.Connect("Bob", true, &late, error)) << error;
    EXPECT_EQ(server.Players().TickBase(0), std::optional<std::uint32_t>(3));
    EXPECT_EQ(server.Players().TickBase(late), std::optional<std::uint32_t>(3));
    server.RunFrame();
    EXPECT_EQ(server.Players().TickBase(0), std::optional<std::uint32_t>(4));
    EXPECT_EQ(server.Players().TickBase(late), std::optional<std::uint32_t>(4));
    ASSERT_TRUE(server.Disconnect(late, SimServer::kDisconnectByUser, error)) << error;
    EXPECT_EQ(server.Players().TickBase(late), std::nullopt);
}

// The weapon in hand may fire N ticks past the tick base: both next attack ticks become that
// tick with ratio 0 and the pawn's next attack that tick in seconds, so the tick base reaches
// them N frames later; never is the last tick. A freshly given weapon may fire at once.
TEST_F(SimWeaponsTest, WeaponReadyPutsTheAttackClockAheadOfTheTickBase) {
    SimServer& server = engine_.Server();
    const float perTick = engine_.GameServer().secondsPerTick;
    constexpr std::int32_t kLastTick = std::numeric_limits<std::int32_t>::max();
    const std::uint32_t grenade = server.Weapons().Give(pawn_, "weapon_smokegrenade");
    void* const weapon = engine_.Entities().Find(grenade);
    const auto read = [&](void* object, std::string_view class_name, std::string_view field) {
        float value = -1.0F;
        std::memcpy(&value, Field(object, class_name, field), sizeof(value));
        return value;
    };
    const auto tickOf = [&](std::string_view field) {
        std::int32_t value = -1;
        std::memcpy(&value, Field(weapon, "CBasePlayerWeapon", field), sizeof(value));
        return value;
    };
    EXPECT_EQ(tickOf("m_nNextPrimaryAttackTick"), 0);
    EXPECT_EQ(tickOf("m_nNextSecondaryAttackTick"), 0);
    EXPECT_EQ(read(weapons_, "CCSPlayer_WeaponServices", "m_flNextAttack"), 0.0F);

    struct Case {
        std::optional<std::uint32_t> ticks;
        std::int32_t ahead;  // past the tick base
    };
    const Case cases[] = {{0, 0}, {5, 5}, {std::nullopt, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks ? std::to_string(*c.ticks) : "never");
        server.RunFrame();
        const float half = 0.5F;
        std::memcpy(Field(weapon, "CBasePlayerWeapon", "m_flNextPrimaryAttackTickRatio"), &half,
                    sizeof(half));
        std::memcpy(Field(weapon, "CBasePlayerWeapon", "m_flNextSecondaryAttackTickRatio"), &half,
                    sizeof(half));
        const std::uint32_t base = *server.Players().TickBase(0);
        SimServer::WeaponReadiness readiness;
        std::string error;
        ASSERT_TRUE(server.SetWeaponReady(0, c.ticks, readiness, error)) << error;
        const std::int32_t tick =
            c.ahead >= 0 ? static_cast<std::int32_t>(base) + c.ahead : kLastTick;
        EXPECT_EQ(readiness.weapon, grenade);
        EXPECT_EQ(readiness.tickBase, base);
        EXPECT_EQ(readiness.tick, tick);
        EXPECT_EQ(tickOf("m_nNextPrimaryAttackTick"), tick);
        EXPECT_EQ(tickOf("m_nNextSecondaryAttackTick"), tick);
        EXPECT_EQ(read(weapon, "CBasePlayerWeapon", "m_flNextPrimaryAttackTickRatio"), 0.0F);
        EXPECT_EQ(read(weapon, "CBasePlayerWeapon", "m_flNextSecondaryAttackTickRatio"), 0.0F);
        EXPECT_EQ(read(weapons_, "CCSPlayer_WeaponServices", "m_flNextAttack"),
                  static_cast<float>(tick) * perTick);
        for (std::int32_t i = 0; i < c.ahead; ++i) {
            server.RunFrame();
        }
        EXPECT_EQ(*server.Players().TickBase(0),
                  c.ahead >= 0 ? static_cast<std::uint32_t>(tick) : base);
    }

    const struct {
        std::int32_t slot;
        const char* error;
    } refusals[] = {{5, "No client is in slot 5."}, {0, "The player in slot 0 holds no weapon."}};
    ASSERT_TRUE(server.Weapons().RemoveAll(pawn_));
    for (const auto& r : refusals) {
        SimServer::WeaponReadiness readiness;
        std::string error;
        EXPECT_FALSE(server.SetWeaponReady(r.slot, 3, readiness, error));
        EXPECT_EQ(error, r.error);
    }
}

// A client holding attack fires the weapon in hand whenever it is ready: one round a shot, the
// next shot eight ticks on; a weapon whose next attack lies ahead, or one without a clip (a
// grenade), does not fire.
TEST_F(SimWeaponsTest, HoldingAttackFiresTheWeaponInHandWhenItIsReady) {
    SimServer& server = engine_.Server();
    std::string error;
    ASSERT_TRUE(server.SetTeam(0, 3, error)) << error;
    ASSERT_TRUE(server.Spawn(0, error)) << error;  // a live pawn sends commands
    const std::uint32_t pawn = server.Players().Entities(0).pawn;
    const std::uint32_t rifle = server.Weapons().Give(pawn, "weapon_ak47");
    static_cast<void>(server.Weapons().Select(pawn, rifle));
    ASSERT_EQ(server.Weapons().ActiveWeapon(pawn), rifle);
    void* const weapon = engine_.Entities().Find(rifle);
    const auto field = [&](std::string_view name) {
        std::int32_t value = -1;
        std::memcpy(&value, Field(weapon, "CBasePlayerWeapon", name), sizeof(value));
        return value;
    };
    const std::int32_t full = field("m_iClip1");
    ASSERT_GT(full, 0);
    ASSERT_TRUE(server.SetHeldButtons(0, 0x1, error)) << error;
    server.RunFrame();
    EXPECT_EQ(field("m_iClip1"), full - 1);
    const std::int32_t next = field("m_nNextPrimaryAttackTick");
    EXPECT_EQ(next, static_cast<std::int32_t>(*server.Players().TickBase(0)) + 8);
    for (int i = 0; i < 7; ++i) {
        server.RunFrame();
    }
    EXPECT_EQ(field("m_iClip1"), full - 1);  // not ready before its tick
    server.RunFrame();
    EXPECT_EQ(field("m_iClip1"), full - 2);

    // Held off far ahead, it does not fire.
    const std::int32_t ahead = static_cast<std::int32_t>(*server.Players().TickBase(0)) + 1000;
    ASSERT_TRUE(server.Weapons().DelayAttack(pawn, rifle, ahead, 0.0F));
    for (int i = 0; i < 16; ++i) {
        server.RunFrame();
    }
    EXPECT_EQ(field("m_iClip1"), full - 2);

    // Nothing held, nothing fires; a grenade in hand has no clip to fire.
    ASSERT_TRUE(server.Weapons().DelayAttack(pawn, rifle, 0, 0.0F));
    ASSERT_TRUE(server.SetHeldButtons(0, 0, error)) << error;
    server.RunFrame();
    EXPECT_EQ(field("m_iClip1"), full - 2);
    const std::uint32_t smoke = server.Weapons().Give(pawn, "weapon_smokegrenade");
    ASSERT_TRUE(server.Weapons().Select(pawn, smoke));
    ASSERT_TRUE(server.SetHeldButtons(0, 0x1, error)) << error;
    server.RunFrame();
    std::int32_t grenade_clip = 0;
    std::memcpy(&grenade_clip,
                Field(engine_.Entities().Find(smoke), "CBasePlayerWeapon", "m_iClip1"),
                sizeof(grenade_clip));
    EXPECT_EQ(grenade_clip, -1);
}

}  // namespace
}  // namespace vorelix::sim::server
