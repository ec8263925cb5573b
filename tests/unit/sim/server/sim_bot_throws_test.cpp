// A bot throws the grenade in its hand when one of its commands releases attack: the rule reads
// the command as the game ran it (a hook on the movement services may have written the attack),
// leaves humans, other weapons and held or never-held attacks alone, lets a play throw by its own
// rule only once, and does not carry a bot's held attack over to the next client in its slot.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/entity_system.h"
#include "sim/engine/sim_engine.h"
#include "sim/throws/throw_generator.h"
#include "sim/throws/throw_play_script.h"
#include "tests/unit/sim/server/sim_entity_field.h"
#include "user_command.pb.h"

namespace vorelix::sim::server {
namespace bot_throws {
namespace {

constexpr std::uint64_t kAttack = 0x1;

// One engine with a player (a bot or a human) in slot 0 holding `weapon` in hand beside a knife.
struct BotWorld {
    explicit BotWorld(bool bot, std::string_view weapon = "weapon_smokegrenade") {
        std::string error;
        EXPECT_TRUE(engine.Server().Connect("Bot1", bot, &slot, error)) << error;
        EXPECT_TRUE(engine.Server().SetTeam(slot, 3, error)) << error;
        EXPECT_TRUE(engine.Server().Spawn(slot, error)) << error;
        pawn = engine.Server().Players().Entities(slot).pawn;
        EXPECT_NE(engine.Server().Weapons().Give(pawn, "weapon_knife"), sdk::kInvalidEntityHandle);
        const std::uint32_t held = engine.Server().Weapons().Give(pawn, weapon);
        EXPECT_NE(held, sdk::kInvalidEntityHandle);
        if (engine.Server().Weapons().ActiveWeapon(pawn) != held) {
            EXPECT_TRUE(engine.Server().Weapons().Select(pawn, held));
        }
        engine.Game().BotThrows().SetObserver(
            [this](const SimThrowPlayed& played) { throws.push_back(played); });
    }
    ~BotWorld() { engine.Game().BotThrows().SetObserver(nullptr); }

    // One frame in which the client's own command holds `buttons`.
    void Frame(std::uint64_t buttons) {
        std::string error;
        EXPECT_TRUE(engine.Server().SetHeldButtons(slot, buttons, error)) << error;
        engine.Server().RunFrame();
    }
    std::size_t Events(std::string_view name) {
        std::size_t count = 0;
        for (const RecordedGameEvent& event : engine.GameEvents().Fired()) {
            count += event.name == name ? 1 : 0;
        }
        return count;
    }

    engine::SimEngine engine;
    std::int32_t slot = -1;
    std::uint32_t pawn = sdk::kInvalidEntityHandle;
    std::vector<SimThrowPlayed> throws;
};

TEST(SimBotThrows, OnlyABotsReleaseWithAGrenadeInHandThrows) {
    const std::uint64_t a = kAttack;
    const struct {
        std::string_view what;
        bool bot;
        std::string_view weapon;
        std::vector<std::uint64_t> frames;  // the buttons of each frame's command
        std::vector<std::size_t> throwFrames;
    } cases[] = {
        {"a bot lets go of a smoke", true, "weapon_smokegrenade", {0, a, a, 0, 0}, {3}},
        {"each release throws", true, "weapon_flashbang", {a, 0, a, 0x8}, {1, 3}},
        {"other buttons stay held", true, "weapon_hegrenade", {a | 0x8, 0x8}, {1}},
        {"attack still held", true, "weapon_smokegrenade", {a, a, a}, {}},
        {"attack never held", true, "weapon_smokegrenade", {0, 0x8, 0}, {}},
        {"a knife in hand", true, "weapon_knife", {a, 0}, {}},
        {"a human throws only by throw", false, "weapon_smokegrenade", {a, 0}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what));
        BotWorld world(c.bot, c.weapon);
        std::vector<std::size_t> thrownAt;
        for (std::size_t frame = 0; frame < c.frames.size(); ++frame) {
            world.Frame(c.frames[frame]);
            if (world.throws.size() > thrownAt.size()) {
                thrownAt.push_back(frame);
            }
        }
        EXPECT_EQ(thrownAt, c.throwFrames);
        EXPECT_EQ(world.Events("grenade_thrown"), c.throwFrames.size());
        for (const SimThrowPlayed& played : world.throws) {
            EXPECT_TRUE(played.thrown) << played.refusal;
            EXPECT_EQ(played.slot, world.slot);
            EXPECT_EQ(played.weapon, c.weapon);
            const SimProjectile* projectile =
                world.engine.Game().Projectiles().Find(played.result.projectile);
            ASSERT_NE(projectile, nullptr);
            EXPECT_EQ(projectile->thrower, world.pawn);
        }
    }
}

// What the movement hook writes into a bot's command: the words this test's stand-in for the
// hook puts into each command before the game's own RunCommand reads it.
struct CommandRewrite {
    static inline void(VORELIX_GAME_CALL* original)(void*, void*) = nullptr;
    static inline std::optional<std::uint64_t> buttons;

    static VORELIX_GAME_CALL void RunCommand(void* services, void* command) {
        if (command != nullptr && buttons) {
            auto* message = std::launder(
                reinterpret_cast<CUserCmdMessage*>(static_cast<std::byte*>(command) + 16));
            message->mutable_base()->mutable_buttons_pb()->set_buttonstate1(*buttons);
        }
        original(services, command);
    }
};

// The bot's own commands hold nothing; the hook's rewrite of them holds attack, then lets go.
TEST(SimBotThrows, TheCommandAsTheHookLeftItDecides) {
    BotWorld world(true);
    // The movement services' table, copied with slot 25 taken over (the game's tables hold 32).
    std::int32_t offset = 0;
    std::int32_t size = 0;
    void* services = nullptr;
    bool found = false;
    for (const engine::SchemaFieldRow& row : world.engine.SchemaRows().fields) {
        if (row.className == "CBasePlayerPawn" && row.fieldName == "m_pMovementServices") {
            offset = row.offset;
            size = 8;
            found = true;
        }
    }
    ASSERT_TRUE(found);
    std::memcpy(&services,
                static_cast<std::byte*>(world.engine.Entities().Find(world.pawn)) + offset,
                static_cast<std::size_t>(size));
    ASSERT_NE(services, nullptr);
    const void* const* table = nullptr;
    std::memcpy(&table, services, sizeof(table));
    std::array<const void*, 32> copy{};
    std::memcpy(copy.data(), table, sizeof(copy));
    CommandRewrite::original = reinterpret_cast<void(VORELIX_GAME_CALL*)(void*, void*)>(
        const_cast<void*>(copy[SimUserCommands::kRunCommandSlot]));
    copy[SimUserCommands::kRunCommandSlot] =
        reinterpret_cast<const void*>(&CommandRewrite::RunCommand);
    const void* const* hooked = copy.data();
    std::memcpy(services, &hooked, sizeof(hooked));

    CommandRewrite::buttons = kAttack;
    world.Frame(0);
    world.Frame(0);
    EXPECT_TRUE(world.throws.empty());
    CommandRewrite::buttons = 0;
    world.Frame(kAttack);  // the bot's own attack, rewritten away: a release
    EXPECT_EQ(world.throws.size(), 1U);
    CommandRewrite::buttons.reset();
    world.Frame(0);
    EXPECT_EQ(world.throws.size(), 1U);
    std::memcpy(services, &table, sizeof(table));
    EXPECT_EQ(world.Events("grenade_thrown"), 1U);
}

// A play's commands throw by the play's rule alone; a bot that leaves with attack held does not
// hand it to the bot that takes its slot.
TEST(SimBotThrows, APlayThrowsOnceAndTheNextBotInTheSlotStartsReleased) {
    BotWorld world(true);
    std::string error;
    const SimThrowScript script =
        throws::MakeThrowPlayScript(throws::GenerateThrow(throws::ThrowKind::kStanding));
    ASSERT_TRUE(
        world.engine.Game().ThrowPlays().Start(world.slot, "weapon_smokegrenade", script, 0, error))
        << error;
    while (world.engine.Server().UserCommands().Playing(world.slot)) {
        world.engine.Server().RunFrame();
    }
    world.Frame(0);
    EXPECT_TRUE(world.throws.empty());
    EXPECT_EQ(world.Events("grenade_thrown"), 1U) << "the play's throw alone";

    world.Frame(kAttack);
    ASSERT_TRUE(world.engine.Server().Disconnect(world.slot, SimServer::kDisconnectByUser, error))
        << error;
    std::int32_t next = -1;
    ASSERT_TRUE(world.engine.Server().Connect("Bot2", true, &next, error)) << error;
    ASSERT_EQ(next, world.slot);
    ASSERT_TRUE(world.engine.Server().SetTeam(next, 3, error)) << error;
    ASSERT_TRUE(world.engine.Server().Spawn(next, error)) << error;
    const std::uint32_t pawn = world.engine.Server().Players().Entities(next).pawn;
    ASSERT_NE(world.engine.Server().Weapons().Give(pawn, "weapon_smokegrenade"),
              sdk::kInvalidEntityHandle);
    world.Frame(0);
    EXPECT_TRUE(world.throws.empty());
    EXPECT_EQ(world.Events("grenade_thrown"), 1U);
}

}  // namespace
}  // namespace bot_throws
}  // namespace vorelix::sim::server
