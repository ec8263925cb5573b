// The bot pool's life cycle on the simulated server: start refusals and a failing start-up
// line, the lines that go straight to the engine, the passes a start schedules and what a stop,
// a reconfigure and a map change do to them, the game's event slots, and the shared lines.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "dev/dev_bot_pool_module.h"
#include "engine/entities/entity_system.h"
#include "engine/server/engine_service.h"
#include "events/game_event_readers.h"
#include "os/thread.h"
#include "players/player_identity.h"
#include "sdk/engine_memory.h"
#include "sdk/entity_system.h"
#include "sdk/game_abi.h"
#include "sim/engine/sim_console.h"
#include "sim/engine/sim_entity_system.h"
#include "training/session/training_module.h"
#include "unit/dev/sim/dev_bot_pool_access.h"
#include "unit/dev/sim/dev_bot_pool_sim_fixture.h"

namespace vorelix::dev {
namespace {

// StableCount below counts events that carry this text, so it works as a counter of passes for as
// long as the pool stays stable. A pass that added, switched or kicked a bot would send another
// message and not be counted.
constexpr std::string_view kDevBotPoolModuleSimStable = "DevBotPool bot pool is stable.";
constexpr std::string_view kDevBotPoolModuleSimLogPrefix = "[VORELIX] DevBotPool";

// The objectives the entity system lists.
std::size_t DevBotPoolModuleSimObjectives(const entities::EntitySystem& system) {
    // The callback accepts each entity, so the two returned numbers are plain counts per class
    // name. On de_dust2 the tests expect 4: two bomb sites and two buy zones.
    const auto any = [](entities::EntityHandle, void*) { return true; };
    return system.FindByDesignerName("func_bomb_target", any, nullptr, 256) +
           system.FindByDesignerName("func_buyzone", any, nullptr, 256);
}

// An engine entity listener that, when `trigger` is deleted, removes `partner` as well (as the
// engine removes an entity with the one it belongs to). Listed while it lives.
class DevBotPoolModuleSimPartnerRemoval {
  public:
    // The trigger is resolved to its entity pointer right away because Deleted is handed a pointer
    // to compare with, while the partner stays an index, which is what Remove takes. The trigger
    // must therefore exist before the listener is built.
    DevBotPoolModuleSimPartnerRemoval(sim::engine::SimEntitySystem& entities, std::uint32_t trigger,
                                      std::uint32_t partner)
        : entities_(&entities), trigger_(entities.Find(trigger)), partner_(partner) {
        // The engine gets `this` as an untyped pointer and reads the function table from its first
        // bytes. Standard layout guarantees that the object and its first member share an address;
        // a virtual function, or data members of mixed access, would break that and stop the build
        // here.
        static_assert(std::is_standard_layout_v<DevBotPoolModuleSimPartnerRemoval>);
        EXPECT_TRUE(sdk::EngineListAppend(entities_->Game()->listeners, static_cast<void*>(this)));
    }
    // Takes this object out of the engine's list, which would otherwise keep a pointer to a dead
    // stack object and call through it at the next entity event.
    ~DevBotPoolModuleSimPartnerRemoval() {
        sdk::EngineList<void*>& listeners = entities_->Game()->listeners;
        std::int32_t kept = 0;
        // Compacts the list in place and keeps the order of the other listeners. With A, this, B
        // in the list, A stays at 0, this is passed over, B moves from 2 to 1, and the count
        // becomes 2. Writing while reading works because `kept` never runs ahead of `i`.
        for (std::int32_t i = 0; i < listeners.count; ++i) {
            if (listeners.elements[i] != this) {
                listeners.elements[kept++] = listeners.elements[i];
            }
        }
        listeners.count = kept;
    }
    // The engine's list holds the address of this very object, so a copy would not be registered
    // and its destructor would find nothing to remove.
    DevBotPoolModuleSimPartnerRemoval(const DevBotPoolModuleSimPartnerRemoval&) = delete;
    DevBotPoolModuleSimPartnerRemoval& operator=(const DevBotPoolModuleSimPartnerRemoval&) = delete;

  private:
    static void VORELIX_GAME_CALL Ignored(void*, void*) {}
    static void VORELIX_GAME_CALL Deleted(void* self, void* entity) {
        auto* listener = static_cast<DevBotPoolModuleSimPartnerRemoval*>(self);
        if (entity == listener->trigger_) {
            // Cleared before the removal, so a deletion notice raised by Remove itself no longer
            // matches. It also makes the listener fire once, even if a later entity is allocated
            // at the same address.
            listener->trigger_ = nullptr;
            listener->entities_->Remove(listener->partner_);
        }
    }
    // Needs a stub of its own because it takes three arguments where the other callbacks take two;
    // a call through a mismatched signature is undefined.
    static void VORELIX_GAME_CALL ParentChanged(void*, void*, void*) {}
    // The position in the table is the contract, as the engine picks a callback by slot and not by
    // name: 0 and 1 do nothing, 2 is the deletion notice and 3 the parent change. Reordering the
    // entries would send deletions to the wrong function.
    static inline const void* const kTable[sdk::entity_listener_slot::kCount] = {
        reinterpret_cast<const void*>(&Ignored), reinterpret_cast<const void*>(&Ignored),
        reinterpret_cast<const void*>(&Deleted), reinterpret_cast<const void*>(&ParentChanged)};

    // First: the engine calls through it.
    const void* const* vtable_ = kTable;
    sim::engine::SimEntitySystem* entities_;
    void* trigger_;
    std::uint32_t partner_;
};

class DevBotPoolModuleSimTest : public DevBotPoolSimTest {
  protected:
    // Also checks that a successful start leaves the error text empty. The result is returned so
    // that callers can wrap the call in ASSERT_TRUE and end the test, which the EXPECT lines in
    // here do not do.
    bool StartPool(std::uint64_t session = 7) {
        std::string error;
        const bool started = module_->Start(Payload(), false, session, error);
        EXPECT_TRUE(started) << error;
        EXPECT_TRUE(error.empty()) << error;
        return started;
    }
    // `count` bots on `team`, spawned, in slot order.
    std::vector<players::PlayerRef> JoinPoolBots(int count, std::int32_t team = 3) {
        std::vector<players::PlayerRef> bots;
        for (int i = 0; i < count; ++i) {
            bots.push_back(JoinSpawned("PoolBot" + std::to_string(i), true, team));
        }
        return bots;
    }
    std::size_t ProgressCount() const { return EventsWith("training-progress").size(); }
    std::size_t StableCount() const { return EventsWith(kDevBotPoolModuleSimStable).size(); }
};

TEST_F(DevBotPoolModuleSimTest,
       StartRefusesBeforeAnyLineWithoutItsServicesReadyOrOffTheGameThread) {
    // Never bound to any interfaces, so it stands for an engine service that is not ready.
    engine::EngineService unbound;
    struct Row {
        std::string_view name;
        std::function<void(DevBotPoolModule&)> prepare;
        std::string_view error;
    };
    const os::ThreadId thread = os::CurrentThreadId();
    // Apart from the first row, each row gives Prepare a full set of valid arguments with a single
    // one spoiled, so the expected error can only come from that argument. A missing HUD or
    // publisher reads the same as never having been prepared.
    const std::vector<Row> rows = {
        {"never prepared", [](DevBotPoolModule&) {}, "DevBotPool is not prepared."},
        {"no HUD",
         [&](DevBotPoolModule& m) {
             m.Prepare(&commands_, &engineService_, &players_, &lifecycle_, entitySystem_.get(),
                       nullptr, &others_.publisher, thread);
         },
         "DevBotPool is not prepared."},
        {"no publisher",
         [&](DevBotPoolModule& m) {
             m.Prepare(&commands_, &engineService_, &players_, &lifecycle_, entitySystem_.get(),
                       &others_.hud, nullptr, thread);
         },
         "DevBotPool is not prepared."},
        {"engine not ready",
         [&](DevBotPoolModule& m) {
             m.Prepare(&commands_, &unbound, &players_, &lifecycle_, entitySystem_.get(),
                       &others_.hud, &others_.publisher, thread);
         },
         "DevBotPool requires ready EngineService and PlayerService."},
        {"another thread",
         [&](DevBotPoolModule& m) {
             m.Prepare(&commands_, &engineService_, &players_, &lifecycle_, entitySystem_.get(),
                       &others_.hud, &others_.publisher, thread + 1);
         },
         "DevBotPool must start on the game thread."},
        {"no thread recorded",
         [&](DevBotPoolModule& m) {
             m.Prepare(&commands_, &engineService_, &players_, &lifecycle_, entitySystem_.get(),
                       &others_.hud, &others_.publisher, 0);
         },
         "DevBotPool must start on the game thread."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new module for each row, since a Prepare from one row would otherwise carry over into
        // the next. The fixture's own module_ is not used in this test.
        DevBotPoolModule pool(registry_.mainScheduler, registry_.tickScheduler,
                              registry_.hookRegistry);
        row.prepare(pool);
        const std::size_t mark = CommandMark();
        // Filled beforehand so that the exact comparison below proves Start replaces the text and
        // does not append to it or leave it alone.
        std::string error = "stale";
        EXPECT_FALSE(pool.Start(Payload(), false, 7, error));
        EXPECT_EQ(error, row.error);
        EXPECT_FALSE(pool.Running());
        EXPECT_TRUE(CommandsSince(mark).empty());
        // The start-up lines set this variable to 10, as the next test shows, so a remaining 0
        // means that none of those that touch it ran.
        EXPECT_EQ(ConVar("bot_quota"), "0");
        EXPECT_EQ(ProgressCount(), 0U);
        EXPECT_EQ(pool.ResourceScope().Hooks().LiveCount(), 0U);
    }
    EXPECT_TRUE(LogWith(kDevBotPoolModuleSimLogPrefix).empty());
}

TEST_F(DevBotPoolModuleSimTest, AFailingLineStopsTheTableThereKeepsTheEarlierLinesAndLogsTwice) {
    // The engine turns away every command once the first tree cache clear has gone through, so
    // the tree assignment (line 19) is the first line to fail.
    sim::engine::SimConsole& console = engine_->Console();
    // A copy of the simulated game's own handler, so the replacement can pass each line on and the
    // original can be put back afterwards.
    const std::function<void(std::string_view)> game = console.OnServerCommand;
    const os::ThreadId elsewhere = os::CurrentThreadId() + 1;
    console.OnServerCommand = [&](std::string_view line) {
        // The saved handler may be empty, and calling an empty std::function throws.
        if (game) {
            game(line);
        }
        if (line.starts_with("mp_bot_ai_bt_clear_cache")) {
            // Binding the service to a foreign thread id makes its next command fail the
            // game-thread check. The cache clear has already reached the console by then, so it
            // still counts as sent and the failure falls on the line after it.
            engineService_.Bind(&interfaces_, elsewhere);
        }
    };
    const std::size_t mark = CommandMark();
    std::string error;
    EXPECT_FALSE(module_->Start(Payload(), false, 7, error));
    // Both are undone before the checks. The replacement handler refers to locals of this test by
    // reference and must not outlive them, and the service has to belong to the current thread
    // again for what follows.
    console.OnServerCommand = game;
    engineService_.Bind(&interfaces_, os::CurrentThreadId());

    const std::string engine_error = "Engine commands require a ready game-thread EngineService.";
    EXPECT_EQ(error, engine_error);
    EXPECT_FALSE(module_->Running());
    // Lines 1 to 18 stay applied; nothing after the failing line ran.
    EXPECT_EQ(ConVar("bot_quota"), "10");
    const std::vector<std::string> lines = CommandsSince(mark);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "mp_bot_ai_bt_clear_cache");
    // The first line names the command that failed, the second the start as a whole; both carry
    // the same engine error that Start returned.
    EXPECT_EQ(LogWith(kDevBotPoolModuleSimLogPrefix),
              (std::vector<std::string>{
                  "[VORELIX] DevBotPool action=devbotpool-init-command-failed reason=mp_bot_ai_bt "
                  "\"scripts/ai/_v/20/nades/trees/nades_idle.kv3\" result=failed detail=" +
                      engine_error + "\n",
                  "[VORELIX] DevBotPool action=devbotpool-start-failed reason=startup-commands "
                  "result=failed detail=" +
                      engine_error + "\n",
              }));
    // No chat handler, no pass.
    EXPECT_EQ(module_->ResourceScope().Hooks().LiveCount(), 0U);
    // Long enough to cover the passes a working start would run at 0, 250 and 1000 ms and the
    // audit at 2000 ms.
    Wall(2500);
    EXPECT_EQ(ProgressCount(), 0U);
}

TEST_F(DevBotPoolModuleSimTest, OnlyTheCommandLinesReachTheEngineAndThePrefixIsLeftEmpty) {
    // Without a prefix set beforehand, the empty value checked at the end would prove nothing.
    ASSERT_TRUE(engineService_.SetConVarString("bot_prefix", "[BOT]"));
    const std::size_t mark = CommandMark();
    ASSERT_TRUE(StartPool());
    // The console knows every setting of the table: what reaches the command buffer are the
    // empty prefix, the tree lines in table order and the one line without a value.
    EXPECT_EQ(CommandsSince(mark),
              (std::vector<std::string>{
                  "bot_prefix \"\"",
                  "mp_bot_ai_bt_clear_cache",
                  "mp_bot_ai_bt \"scripts/ai/_v/20/nades/trees/nades_idle.kv3\"",
                  "mp_bot_ai_bt_clear_cache",
                  "mp_warmup_end",
              }));
    EXPECT_EQ(ConVar("bot_stop"), "true");  // a boolean variable
    EXPECT_EQ(ConVar("spec_freeze_deathanim_time"), "0.15");
    // The prefix line sits in the command buffer, so a server frame has to run before its effect
    // can be read.
    engine_->Server().RunFrame();
    EXPECT_EQ(ConVar("bot_prefix"), "");
}

TEST_F(DevBotPoolModuleSimTest, TheObjectiveSweepLogsOnlyARefusedRemoval) {
    engine_->Server().StartMap("de_dust2");
    ASSERT_EQ(DevBotPoolModuleSimObjectives(*entitySystem_), 4U);
    // Removing the first bomb site takes the second with it, so its removal is refused.
    {
        const std::vector<std::uint32_t> sites =
            engine_->EntityLifecycle().LiveOf("func_bomb_target");
        // Fatal because the next line indexes both sites.
        ASSERT_EQ(sites.size(), 2U);
        const DevBotPoolModuleSimPartnerRemoval partner(engine_->Entities(), sites[0], sites[1]);
        ASSERT_TRUE(StartPool());
    }
    EXPECT_EQ(DevBotPoolModuleSimObjectives(*entitySystem_), 0U);
    // The sums behind the line: the first site and the two buy zones are removed, which makes 3,
    // and the second site is already gone when its turn comes, which makes 1 failure. The result
    // is partial although no objective is left. The listener's scope has ended by now, so the next
    // map is not affected by it.
    EXPECT_EQ(LogWith(kDevBotPoolModuleSimLogPrefix),
              (std::vector<std::string>{
                  "[VORELIX] DevBotPool action=devbotpool-objective-entities-remove reason=start "
                  "result=partial detail=removed=3 failures=1 lastError=Entity removal rejected "
                  "a stale entity handle.\n"}));

    // The next map's objectives go at its begin while running, without a line.
    engine_->Server().StartMap("de_dust2");
    ASSERT_EQ(DevBotPoolModuleSimObjectives(*entitySystem_), 4U);
    module_->OnMapBegin("de_dust2", 2);
    EXPECT_EQ(DevBotPoolModuleSimObjectives(*entitySystem_), 0U);
    EXPECT_EQ(LogWith(kDevBotPoolModuleSimLogPrefix).size(), 1U);
}

TEST_F(DevBotPoolModuleSimTest, AStartPassesAtZero250And1000MsThenAuditsEveryTwoSeconds) {
    JoinPoolBots(6);
    ASSERT_TRUE(StartPool());
    EXPECT_TRUE(module_->Running());
    EXPECT_EQ(module_->Map(), "de_dust2");
    EXPECT_EQ(EventsWith("DevBotPool started; seeding CT bot pool.").size(), 1U);
    EXPECT_EQ(EventsWith("{\"progress\":10,").size(), 1U);
    EXPECT_EQ(module_->ResourceScope().Hooks().LiveCount(), 1U);  // the chat handler

    // The count of passes (each finds the pool stable) at each moment of the clock.
    struct Row {
        std::int64_t untilMs;
        std::size_t passes;
    };
    // Rows hold absolute times while Wall takes a span, so the difference is passed on: from 240
    // to 250 is a 10 ms step. The pairs such as 990 and 1000 pin each pass to its frame, with none
    // early. The last count of 5 is three start passes plus the audits at 2000 and 4000 ms.
    std::int64_t now = 0;
    for (const Row& row : {Row{10, 1}, Row{240, 1}, Row{250, 2}, Row{990, 2}, Row{1000, 3},
                           Row{1990, 3}, Row{2000, 4}, Row{3990, 4}, Row{4000, 5}}) {
        Wall(row.untilMs - now);
        now = row.untilMs;
        EXPECT_EQ(StableCount(), row.passes) << "at " << now << " ms";
    }
    // A successful start and stable passes print no console line.
    EXPECT_TRUE(LogWith(kDevBotPoolModuleSimLogPrefix).empty());
}

TEST_F(DevBotPoolModuleSimTest, AStopAHundredMsAfterTheStartCancelsTheLaterPassesAndTheAudit) {
    JoinPoolBots(6);
    ASSERT_TRUE(StartPool());
    Wall(100);
    EXPECT_EQ(StableCount(), 1U);
    module_->Stop(training::TrainingStopReason::kAppRequested);
    EXPECT_FALSE(module_->Running());
    EXPECT_EQ(module_->ResourceScope().WallTasks().LiveCount(), 0U);
    EXPECT_EQ(module_->ResourceScope().Hooks().LiveCount(), 0U);
    // Left running, the pool would have reached five stable passes in this time: 250 and 1000 ms,
    // then the audits at 2000 and 4000 ms.
    Wall(5000);
    EXPECT_EQ(StableCount(), 1U);
}

TEST_F(DevBotPoolModuleSimTest, AReconfigureDropsTheFirstSessionsPassesAndStartsItsOwn) {
    JoinPoolBots(6);
    ASSERT_TRUE(StartPool(7));
    Wall(100);
    std::string error;
    // Called 100 ms into the first session, so the new session's delays count from there: its 250
    // ms pass is due at 350 ms, while the dropped one would have come at 250 ms.
    ASSERT_TRUE(module_->Reconfigure(Payload(), 8, error)) << error;
    EXPECT_EQ(module_->Status().sessionId, 8U);
    Wall(10);
    EXPECT_EQ(StableCount(), 2U);  // the first start's and the reconfigure's immediate passes
    Wall(230);                     // 340 ms: the first start's 250 ms pass is gone
    EXPECT_EQ(StableCount(), 2U);
    Wall(10);  // 350 ms: the reconfigure's own
    EXPECT_EQ(StableCount(), 3U);
}

TEST_F(DevBotPoolModuleSimTest, AMapEndReleasesTimersAndChatWhileAMapBeginPassesOnceStillRunning) {
    const std::vector<players::PlayerRef> bots = JoinPoolBots(6);
    ASSERT_TRUE(StartPool());
    Wall(10);
    // Put in directly so that the map end has an entry to clear; the empty list checked below
    // would otherwise hold from the outset.
    DevBotPoolModuleAccess::AddHiddenBot(
        *module_, HiddenBotEntry{bots[0].slot, -1, bots[0].sessionId, {}, {}});
    module_->OnMapEnd();
    EXPECT_TRUE(module_->Running());
    EXPECT_TRUE(module_->Map().empty());
    EXPECT_TRUE(module_->HiddenBots().empty());
    EXPECT_EQ(module_->ResourceScope().WallTasks().LiveCount(), 0U);
    EXPECT_EQ(module_->ResourceScope().Hooks().LiveCount(), 0U);
    Wall(3000);
    EXPECT_EQ(StableCount(), 1U);

    module_->OnMapBegin("de_mirage", 2);
    EXPECT_EQ(module_->Map(), "de_mirage");
    // The pass after a map begin is delayed by 50 ms, so 40 ms is still too early and the next 10
    // ms frame brings it.
    Wall(40);
    EXPECT_EQ(StableCount(), 1U);
    Wall(10);
    EXPECT_EQ(StableCount(), 2U);
    // The audit and the chat handler come back only with the next start.
    Wall(5000);
    EXPECT_EQ(StableCount(), 2U);
    EXPECT_EQ(module_->ResourceScope().Hooks().LiveCount(), 0U);
}

TEST_F(DevBotPoolModuleSimTest,
       AHumanOnAPlayingTeamPutsTheBotsOnTheOtherTeamAndNoOneElseMovesThem) {
    // Starting as a spectator keeps Alice from affecting the bot team, so the first row begins
    // from the default of 3.
    const players::PlayerRef alice = JoinSpectator("Alice");
    const players::PlayerRef bot = JoinPoolBots(1)[0];
    ASSERT_TRUE(StartPool());
    struct Row {
        std::string_view name;
        std::int32_t slot;
        std::int32_t team;
        std::uint8_t botTeam;
    };
    // Each row starts from the bot team the row before left.
    for (const Row& row : {
             Row{"human to CT", alice.slot, 3, 2},
             Row{"bot to T", bot.slot, 2, 2},
             Row{"human to spectator", alice.slot, 1, 2},
             Row{"human to T", alice.slot, 2, 3},
             Row{"bot to CT", bot.slot, 3, 3},
             Row{"human unassigned", alice.slot, 0, 3},
             Row{"no player in the slot", 40, 3, 3},
         }) {
        SCOPED_TRACE(row.name);
        events::PlayerTeamEvent event;
        event.playerSlot = row.slot;
        event.team = row.team;
        module_->OnPlayerTeam(event);
        EXPECT_EQ(module_->BotTeam(), row.botTeam);
    }
    // The last row left the bots on team 3. Alice moving to CT would put them on 2 in a running
    // pool, so an unchanged 3 proves that a stopped module ignores the event.
    module_->Stop(training::TrainingStopReason::kAppRequested);
    events::PlayerTeamEvent event;
    event.playerSlot = alice.slot;
    event.team = 3;
    module_->OnPlayerTeam(event);
    EXPECT_EQ(module_->BotTeam(), 3);
}

TEST_F(DevBotPoolModuleSimTest, AHumansSpawnDeathTeamOrAnyDisconnectPassesFiftyMsLater) {
    // Alice on T with six bots on CT is already the wanted layout, so every pass in this test
    // reports stable and can be counted.
    const players::PlayerRef alice = JoinSpawned("Alice", false, 2);
    const players::PlayerRef spectator = JoinSpectator("Sam");
    const players::PlayerRef bot = JoinPoolBots(6)[0];
    ASSERT_TRUE(StartPool());
    Wall(1000);  // past the start's passes; the audit comes at 2000 ms
    ASSERT_EQ(StableCount(), 3U);
    const auto spawn = [&](std::int32_t slot) {
        events::PlayerSpawnEvent event;
        event.playerSlot = slot;
        module_->OnPlayerSpawn(event);
    };
    const auto death = [&](std::int32_t slot) {
        events::PlayerDeathEvent event;
        event.playerSlot = slot;
        module_->OnPlayerDeath(event);
    };
    const auto team = [&](std::int32_t slot, std::int32_t to) {
        events::PlayerTeamEvent event;
        event.playerSlot = slot;
        event.team = to;
        module_->OnPlayerTeam(event);
    };
    struct Row {
        std::string_view name;
        std::function<void()> act;
        std::size_t passes;
    };
    // The human's team row keeps Alice on T on purpose: a move to CT would turn the bot team
    // around, and the pass would switch bots and not report stable. Eight rows of 50 ms end at
    // 1400 ms, well before the audit at 2000 ms could add a pass of its own.
    const std::vector<Row> rows = {
        {"human spawn", [&] { spawn(alice.slot); }, 1},
        {"bot spawn", [&] { spawn(bot.slot); }, 0},
        {"human death", [&] { death(alice.slot); }, 1},
        {"bot death", [&] { death(bot.slot); }, 0},
        {"human to T", [&] { team(alice.slot, 2); }, 1},
        {"human to spectator", [&] { team(spectator.slot, 1); }, 0},
        {"bot to T", [&] { team(bot.slot, 2); }, 0},
        {"disconnect without an entry",
         [&] {
             module_->OnClientDisconnected({41, -1, 999}, 0);
         },
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Counted afresh for each row, so only the passes caused by this row's event are compared.
        const std::size_t before = StableCount();
        row.act();
        Wall(40);
        EXPECT_EQ(StableCount(), before);
        Wall(10);
        EXPECT_EQ(StableCount(), before + row.passes);
    }
}

TEST_F(DevBotPoolModuleSimTest, AHiddenBotsDisconnectDropsOnlyItsOwnEntry) {
    const std::vector<players::PlayerRef> bots = JoinPoolBots(6);
    const auto entry = [](const players::PlayerRef& bot) {
        return HiddenBotEntry{bot.slot, -1, bot.sessionId, {1.0F, 2.0F, 3.0F}, {0.0F, 90.0F, 0.0F}};
    };
    // Not running: nothing is dropped.
    DevBotPoolModuleAccess::AddHiddenBot(*module_, entry(bots[1]));
    module_->OnClientDisconnected(players::IdentityOf(bots[1]), 0);
    EXPECT_EQ(module_->HiddenBots().size(), 1U);

    ASSERT_TRUE(StartPool());
    DevBotPoolModuleAccess::AddHiddenBot(*module_, entry(bots[1]));
    DevBotPoolModuleAccess::AddHiddenBot(*module_, entry(bots[2]));
    // The same slot in a later session is another player.
    module_->OnClientDisconnected({bots[1].slot, -1, bots[1].sessionId + 100}, 0);
    // Slot and session must both match for an entry to go. A count of two, not three, also means
    // that the entry added before the start is no longer in the list.
    EXPECT_EQ(module_->HiddenBots().size(), 2U);
    module_->OnClientDisconnected(players::IdentityOf(bots[1]), 0);
    ASSERT_EQ(module_->HiddenBots().size(), 1U);
    EXPECT_EQ(module_->HiddenBots()[0].slot, bots[2].slot);
    EXPECT_EQ(module_->HiddenBots()[0].sessionId, bots[2].sessionId);
    EXPECT_EQ(module_->Status().hidden, 1U);
}

TEST_F(DevBotPoolModuleSimTest, ProgressIsClampedIntoZeroToAHundred) {
    // Covers a value beyond each end, both ends themselves and one in between: 150 is sent as 100
    // and -5 as 0, while 35 goes through unchanged. The module is never started here, so
    // publishing does not depend on a running pool.
    for (const auto& [percent, sent] : {std::pair<std::int64_t, std::string_view>{150, "100"},
                                        {-5, "0"},
                                        {0, "0"},
                                        {100, "100"},
                                        {35, "35"}}) {
        SCOPED_TRACE(percent);
        const std::size_t before = ProgressCount();
        DevBotPoolModuleAccess::PublishProgress(*module_, percent, "probe");
        EXPECT_EQ(ProgressCount(), before + 1);
        EXPECT_EQ(sender_.sent.back(), "training-progress {\"progress\":" + std::string(sent) +
                                           ",\"message\":\"probe\"}");
    }
}

}  // namespace
}  // namespace vorelix::dev
