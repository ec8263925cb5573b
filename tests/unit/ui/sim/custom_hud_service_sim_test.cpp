// CustomHudService on the simulated server: layouts spawned as owned entities pointing at one
// pooled path (opened without a question to the system about memory), the per-player layout
// functions, clicks through engine2's pre-filter (direct and wrapped, accepted and rejected),
// subscribers, the layout limit, CloseAll and Prepare's refusals.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/entities/entity_system.h"
#include "entities/entity_lifecycle_service.h"
#include "os/thread.h"
#include "runtime/hook_group.h"
#include "runtime/hook_registry.h"
#include "sim/engine/sim_engine.h"
#include "ui/custom_hud_service.h"
#include "unit/counting_memory_probe.h"
#include "unit/runtime/log_capture.h"
#include "unit/ui/sim/ui_sim_fixture.h"

namespace vorelix::ui {
namespace {

using namespace sim_fixture;
using entities::EntityHandle;
using sim::server::HudLayoutCall;
using sim::server::HudLayoutCallKind;

// Exercises CustomHudService against a simulated engine and server: opening layouts, calling their
// per-player functions and sending clicks back through the client-message filter. The fixture
// builds the entity system first, then the lifecycle service that uses it, and tests prepare the
// HUD service themselves on top of both. Teardown runs the other way round. Effects are read from
// the simulation's records, the live entities, captured log lines and the first bytes of the
// filter function, which change while a service has it hooked.
constexpr const char* kLineupLayout = "panorama/layout/custom_game/vorelix/nades_lineup_menu.xml";
constexpr const char* kOtherLayout = "panorama/layout/custom_game/vorelix/prefire_menu.xml";

// The network handle a client sends for `handle`: its 14-bit index, its serial above.
std::uint32_t PackedOf(EntityHandle handle) {
    // A handle keeps its serial from bit 15 up, while the packed form has it from bit 14 and keeps
    // 10 bits of it. Index 5 with serial 3 is 3 * 32768 + 5 = 98309 as a handle and 3 * 16384 + 5
    // = 49157 packed. An index of 16384 or more would lose its top bit.
    return (handle & 0x3FFF) | (((handle >> 15) & 0x3FF) << 14);
}

// SetUp stops short of preparing hud_, so that tests can check calls made too early, prepare a
// second service or expect Prepare to fail.
class CustomHudServiceSimTest : public UiSimTest {
  protected:
    void SetUp() override {
        UiSimTest::SetUp();
        PrepareServices();
    }

    void TearDown() override { StopServices(); }

    // `map`: the entity system bound to a running map (it needs the audited engine2.dll).
    void PrepareServices(bool map = true) {
        // Made anew on every call, because StopServices destroys it and a test may restart the
        // engine and prepare again.
        entitySystem_ = std::make_unique<entities::EntitySystem>();
        entitySystem_->Prepare(interfaces_.Get(engine::EngineInterfaceId::kGameResourceService));
        std::string error;
        ASSERT_TRUE(lifecycle_.Prepare(interfaces_.Get(engine::EngineInterfaceId::kServerGameDll),
                                       entitySystem_.get(), os::CurrentThreadId(), error))
            << error;
        if (map) {
            // The map has to begin before Refresh, which is asserted to find the entity system.
            // Both services get generation 1, the number that clicks later carry as mapGeneration.
            entitySystem_->BeginMap(1);
            ASSERT_TRUE(entitySystem_->Refresh(error)) << error;
            lifecycle_.BeginMapGeneration(1);
        }
    }

    void StopServices() {
        // Users go before what they use: the HUD service holds pointers to the lifecycle service
        // and the entity system, and the lifecycle service holds one to the entity system. The
        // null check lets this run twice, as happens when a test stops the services itself and
        // TearDown follows.
        hud_.Reset();
        lifecycle_.Reset();
        if (entitySystem_) {
            entitySystem_->Shutdown();
            entitySystem_.reset();
        }
    }

    // Takes the service as a parameter and returns the result, for tests that expect a refusal or
    // prepare a second service beside hud_.
    bool PrepareHud(CustomHudService& hud, std::string& error) {
        return hud.Prepare(interfaces_.ServerCodeAnchor(),
                           interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem), &lifecycle_,
                           entitySystem_.get(), os::CurrentThreadId(), error);
    }

    // For tests that need a working service. A failed ASSERT leaves just this helper, so the test
    // body goes on with an unprepared hud_ and reports further failures.
    void PrepareHud() {
        std::string error;
        ASSERT_TRUE(PrepareHud(hud_, error)) << error;
    }

    // A failed open is recorded as a test failure, and the caller gets kNoEntityHandle, so the
    // test continues without a usable layout.
    EntityHandle Open(const char* path = kLineupLayout) {
        std::string error;
        const std::optional<EntityHandle> handle = hud_.OpenLayout("test.hud", path, error);
        EXPECT_TRUE(handle.has_value()) << error;
        return handle.value_or(entities::kNoEntityHandle);
    }

    // What m_strLayout of the live entity of `handle` points at.
    const char* LayoutText(EntityHandle handle) {
        // Returns null when the handle names no live entity, so callers check for null before they
        // compare text.
        void* entity = engine_->Entities().Find(handle);
        if (entity == nullptr) {
            return nullptr;
        }
        sim::engine::SchemaTable rows = engine_->SchemaRows();
        const auto* field = rows.FindField("CCSCustomHudLayout", "m_strLayout");
        const char* text = nullptr;
        // The field holds a pointer, so the pointer's bytes are copied out at the schema offset
        // and the result is the very address stored in the entity. That lets tests compare
        // addresses as well as text.
        std::memcpy(&text, static_cast<const std::uint8_t*>(entity) + field->offset, sizeof(text));
        return text;
    }

    // Filled in step by Record: entry i of both vectors belongs to the same click. After the call,
    // read the button from buttons_, since the buttonId view in the stored click may point at text
    // that is gone.
    std::vector<CustomHudClick> clicks_;
    std::vector<std::string> buttons_;
    // Subscribes a recorder of every click (the button copied: the view lives in the call).
    std::uint64_t Record(hooks::HookGroup& group) {
        return hud_.SubscribeClicks(group, [this](const CustomHudClick& click) {
            clicks_.push_back(click);
            buttons_.emplace_back(click.buttonId);
        });
    }

    std::unique_ptr<entities::EntitySystem> entitySystem_;
    entities::EntityLifecycleService lifecycle_;
    CustomHudService hud_;
    // Declared before group_, which is constructed with a reference to it; members are destroyed
    // in reverse, so the group goes first.
    hooks::HookRegistry registry_;
    hooks::HookGroup group_{registry_, "test.hud"};
};

TEST_F(CustomHudServiceSimTest, TheSameLayoutOpenedTwicePoolsOneCopyForBothEntities) {
    PrepareHud();
    const EntityHandle first = Open();
    const EntityHandle second = Open();
    const EntityHandle other = Open(kOtherLayout);
    ASSERT_NE(first, second);
    ASSERT_NE(LayoutText(first), nullptr);
    EXPECT_STREQ(LayoutText(first), kLineupLayout);
    // These two are compared as addresses, which is what proves a single copy; the text
    // comparisons around them would also pass with two equal copies.
    EXPECT_EQ(LayoutText(first), LayoutText(second));
    EXPECT_STREQ(LayoutText(other), kOtherLayout);
    EXPECT_NE(LayoutText(other), LayoutText(first));
    // Pooled, not the caller's text: a copy of its own.
    EXPECT_NE(LayoutText(first), kLineupLayout);
    EXPECT_EQ(hud_.OpenLayoutCount(), 3U);
    const std::string designer =
        entitySystem_->GetDesignerName(first).value_or(std::string("none"));
    EXPECT_EQ(designer, "custom_hud_layout");
}

TEST_F(CustomHudServiceSimTest, OpeningALayoutAsksTheSystemNothingAboutMemory) {
    PrepareHud();
    // A path of its own, so that the pool takes a new text through tier0's functions.
    constexpr const char* kFreshLayout = "panorama/layout/custom_game/vorelix/hud_open_probe.xml";
    // Created after PrepareHud, so that whatever preparation asks about memory stays out of the
    // count.
    vorelix::testing::CountingMemoryProbe probe;
    const EntityHandle first = Open(kFreshLayout);
    const EntityHandle second = Open();
    EXPECT_EQ(probe.Queries(), 0U);
    EXPECT_EQ(probe.KernelReads(), 0U);
    EXPECT_STREQ(LayoutText(first), kFreshLayout);
    EXPECT_STREQ(LayoutText(second), kLineupLayout);
}

TEST_F(CustomHudServiceSimTest, LayoutFunctionsReachTheGameWithTheirArguments) {
    PrepareHud();
    const EntityHandle layout = Open();
    std::string error;
    ASSERT_TRUE(hud_.SetDialogVariable(layout, 3, "Root", "title", "Mirage: A site", error))
        << error;
    ASSERT_TRUE(hud_.SetHasClass(layout, 4, "Row2", "Selected", true, error)) << error;
    ASSERT_TRUE(hud_.SetHasClass(layout, 4, "Row2", "Selected", false, error)) << error;
    // Slots 63 and 0 are the two ends of the player range.
    ASSERT_TRUE(hud_.SetInputCapture(layout, 63, true, error)) << error;
    ASSERT_TRUE(hud_.SetInputCapture(layout, 0, false, error)) << error;
    // Fields that a call does not use are expected empty, and the final flag stays false for a
    // dialog variable. The order matters, as the whole list is compared.
    const std::vector<HudLayoutCall> expected = {
        {HudLayoutCallKind::kDialogVariable, layout, 3, "Root", "title", "Mirage: A site", false},
        {HudLayoutCallKind::kHasClass, layout, 4, "Row2", "Selected", "", true},
        {HudLayoutCallKind::kHasClass, layout, 4, "Row2", "Selected", "", false},
        {HudLayoutCallKind::kInputCapture, layout, 63, "", "", "", true},
        {HudLayoutCallKind::kInputCapture, layout, 0, "", "", "", false},
    };
    EXPECT_EQ(engine_->HudLayouts().Calls(), expected);
}

TEST_F(CustomHudServiceSimTest, LayoutFunctionsRefuseALayoutThatIsNoLongerLive) {
    PrepareHud();
    const EntityHandle layout = Open();
    hud_.CloseLayout(layout);
    struct Case {
        const char* what;
        EntityHandle handle;
    };
    // Adding 0x8000 raises the serial by one, as it starts at bit 15, and leaves the index alone.
    for (const Case& c : {Case{"closed", layout}, Case{"none", entities::kNoEntityHandle},
                          Case{"stale serial", layout + 0x8000}}) {
        std::string error;
        EXPECT_FALSE(hud_.SetDialogVariable(c.handle, 1, "Root", "a", "b", error)) << c.what;
        EXPECT_EQ(error, "Custom HUD entity is no longer live.") << c.what;
        EXPECT_FALSE(hud_.SetHasClass(c.handle, 1, "Root", "a", true, error)) << c.what;
        EXPECT_FALSE(hud_.SetInputCapture(c.handle, 1, true, error)) << c.what;
        EXPECT_EQ(error, "Custom HUD entity is no longer live.") << c.what;
    }
    // The refusal comes before the game's functions are reached, so nothing was recorded for any
    // of the nine calls.
    EXPECT_TRUE(engine_->HudLayouts().Calls().empty());
}

TEST_F(CustomHudServiceSimTest, ClicksReachSubscribersWithSlotHandleMapGenerationAndButton) {
    PrepareHud();
    const EntityHandle layout = Open();
    ASSERT_NE(Record(group_), 0U);
    // A click can arrive as its own message or inside a wrapper; both routes must give subscribers
    // the same values. The recorder is subscribed once, outside the loop, so its vectors are
    // cleared for each route.
    for (const bool wrapped : {false, true}) {
        SCOPED_TRACE(wrapped ? "wrapped" : "direct");
        clicks_.clear();
        buttons_.clear();
        engine_->ClientMessages().ClearRecords();
        runtime::testing::LogCapture log;
        EXPECT_TRUE(engine_->ClientMessages().SendClick(5, PackedOf(layout), "save_spot", wrapped));
        ASSERT_EQ(clicks_.size(), 1U);
        EXPECT_EQ(clicks_[0].slot, 5);
        EXPECT_EQ(clicks_[0].handle, layout);
        EXPECT_EQ(clicks_[0].mapGeneration, 1U);
        EXPECT_EQ(buttons_[0], "save_spot");
        const std::string route = wrapped ? "wrapped" : "direct";
        ASSERT_EQ(log.lines().size(), 1U);
        // Both numbers are logged in decimal, the packed one as the client sent it and the handle
        // as the service resolved it.
        EXPECT_EQ(log.lines()[0], "[VORELIX] Custom HUD click received slot=5 packedHandle=" +
                                      std::to_string(PackedOf(layout)) +
                                      " handle=" + std::to_string(layout) + " route=" + route +
                                      " button=save_spot\n");
        // The message goes on to the engine's own function, third argument and all.
        ASSERT_EQ(engine_->ClientMessages().Filtered().size(), 1U);
        EXPECT_EQ(engine_->ClientMessages().Filtered()[0].slot, 5);
        // The id shows that the engine's function receives the message in the form it was sent,
        // wrapper included: 72 for the wrapped route and 390 for the direct one.
        EXPECT_EQ(engine_->ClientMessages().Filtered()[0].id, wrapped ? 72 : 390);
        EXPECT_EQ(engine_->ClientMessages().Filtered()[0].extra,
                  reinterpret_cast<void*>(sim::engine::SimClientMessages::kDefaultExtra));
    }
}

TEST_F(CustomHudServiceSimTest, ClicksThatNameNoLiveLayoutAreLoggedRejectedAndReachNoOne) {
    PrepareHud();
    const EntityHandle layout = Open();
    const EntityHandle closed = Open(kOtherLayout);
    hud_.CloseLayout(closed);
    ASSERT_NE(Record(group_), 0U);
    // Flipping bit 14 changes the lowest bit of the serial and keeps the index, so this points at
    // a live entity under a serial it does not have.
    const std::uint32_t stale = PackedOf(layout) ^ (1U << 14);
    struct Case {
        const char* what;
        std::uint32_t packed;
    };
    // 0xFFFFFF has all 24 bits of a packed handle set. 0x3FFE is index 16382 with serial 0, where
    // no entity was created.
    for (const Case& c : {Case{"no layout", 0xFFFFFF}, Case{"stale serial", stale},
                          Case{"removed entity", PackedOf(closed)}, Case{"empty index", 0x3FFE}}) {
        for (const bool wrapped : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (wrapped ? " wrapped" : " direct"));
            engine_->ClientMessages().ClearRecords();
            runtime::testing::LogCapture log;
            EXPECT_TRUE(engine_->ClientMessages().SendClick(2, c.packed, "b\"1\n", wrapped));
            const std::string packed = std::to_string(c.packed);
            // The click is logged as received before it is rejected, with handle 4294967295, which
            // is 0xFFFFFFFF, as nothing was resolved. The button's quote is kept, but its newline
            // is written as \x0A, so a client's text cannot start a log line of its own.
            const std::vector<std::string> expected = {
                "[VORELIX] Custom HUD click received slot=2 packedHandle=" + packed +
                    " handle=4294967295 route=" + (wrapped ? "wrapped" : "direct") +
                    " button=b\"1\\x0A\n",
                "[VORELIX] Custom HUD click rejected slot=2 packedHandle=" + packed +
                    " reason=invalid-packed-entity\n",
            };
            EXPECT_EQ(log.lines(), expected);
            // Rejection concerns subscribers alone; the message still goes on to the engine.
            EXPECT_EQ(engine_->ClientMessages().Filtered().size(), 1U);
        }
    }
    EXPECT_TRUE(clicks_.empty());
}

TEST_F(CustomHudServiceSimTest, AWrappedPayloadThatIsNoClickIsRejectedAndDispatchesNothing) {
    PrepareHud();
    Open();
    ASSERT_NE(Record(group_), 0U);
    // Three ways to break protobuf: a varint whose bytes all say that more follows, a field that
    // announces 5 bytes but has 2, and a tag without its value. The lengths are explicit, so the
    // bytes are taken exactly as written.
    for (const std::string& bytes :
         {std::string("\xFF\xFF\xFF", 3), std::string("\x0A\x05xy", 4), std::string("\x08", 1)}) {
        engine_->ClientMessages().ClearRecords();
        runtime::testing::LogCapture log;
        EXPECT_TRUE(engine_->ClientMessages().SendWrappedBytes(9, bytes));
        // There is no received line here, because a payload that does not parse yields neither a
        // handle nor a button to log.
        EXPECT_EQ(log.lines(), std::vector<std::string>{
                                   "[VORELIX] Custom HUD click rejected slot=9 route=wrapped "
                                   "reason=protobuf-parse\n"});
        EXPECT_EQ(engine_->ClientMessages().Filtered().size(), 1U);
    }
    EXPECT_TRUE(clicks_.empty());
}

TEST_F(CustomHudServiceSimTest, ASubscriberReleasedMidDispatchIsSkippedAndOneThatThrowsStopsNoOne) {
    PrepareHud();
    const EntityHandle layout = Open();
    std::vector<std::string> order;
    // A group of its own, so that releasing it from inside a callback leaves the subscriptions in
    // group_ untouched.
    hooks::HookGroup released(registry_, "test.released");
    ASSERT_NE(hud_.SubscribeClicks(group_,
                                   [&](const CustomHudClick&) {
                                       order.push_back("releaser");
                                       // Runs while the click is being dispatched and before the
                                       // released subscriber's turn, which must therefore be
                                       // checked when its turn comes and not just at the start.
                                       released.ReleaseAll();
                                   }),
              0U);
    ASSERT_NE(hud_.SubscribeClicks(group_,
                                   [&](const CustomHudClick&) {
                                       order.push_back("thrower");
                                       throw std::runtime_error("menu state\nbroken");
                                   }),
              0U);
    ASSERT_NE(
        hud_.SubscribeClicks(released, [&](const CustomHudClick&) { order.push_back("released"); }),
        0U);
    // An int is not a std::exception and has no message to log, so it takes the other branch with
    // the fixed sentence.
    ASSERT_NE(hud_.SubscribeClicks(group_, [&](const CustomHudClick&) { throw 7; }), 0U);
    ASSERT_NE(Record(group_), 0U);
    runtime::testing::LogCapture log;
    engine_->ClientMessages().SendClick(1, PackedOf(layout), "x", false);
    EXPECT_EQ(order, (std::vector<std::string>{"releaser", "thrower"}));
    // The recorder subscribed last, so its one click shows that dispatch went on past both
    // exceptions.
    EXPECT_EQ(clicks_.size(), 1U);
    // The received line comes first, then one line for each subscriber that threw.
    ASSERT_EQ(log.lines().size(), 3U);
    EXPECT_EQ(log.lines()[1],
              "[VORELIX] Custom HUD click subscriber failed: menu state\\x0Abroken\n");
    EXPECT_EQ(log.lines()[2], "[VORELIX] Custom HUD click subscriber failed unexpectedly.\n");
    // The released one is pruned at the next subscription.
    EXPECT_EQ(hud_.SubscriberCount(), 5U);
    ASSERT_NE(Record(group_), 0U);
    // Five before, minus the released one, plus the new recorder is five again; without pruning it
    // would be six.
    EXPECT_EQ(hud_.SubscriberCount(), 5U);
}

TEST_F(CustomHudServiceSimTest, The33rdLayoutIsRefusedAndClosingOneMakesRoom) {
    PrepareHud();
    std::vector<EntityHandle> layouts;
    for (int i = 0; i < 32; ++i) {
        layouts.push_back(Open());
    }
    std::string error;
    // Calls the service directly, since Open would record the expected refusal as a test failure.
    EXPECT_FALSE(hud_.OpenLayout("test.hud", kLineupLayout, error).has_value());
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(hud_.OpenLayoutCount(), 32U);
    hud_.CloseLayout(layouts[7]);
    EXPECT_EQ(engine_->Entities().Find(layouts[7]), nullptr);
    EXPECT_TRUE(hud_.OpenLayout("test.hud", kLineupLayout, error).has_value()) << error;
}

TEST_F(CustomHudServiceSimTest, CloseAllAtLevelEndRemovesEveryLayoutAtOnce) {
    PrepareHud();
    const std::vector<EntityHandle> layouts = {Open(), Open(kOtherLayout), Open()};
    ASSERT_NE(Record(group_), 0U);
    hud_.CloseAll();
    EXPECT_EQ(hud_.OpenLayoutCount(), 0U);
    for (const EntityHandle layout : layouts) {
        // The handles were copied before CloseAll, so they can still be looked up and clicked.
        // Those clicks name removed entities and must not reach the recorder.
        EXPECT_EQ(engine_->Entities().Find(layout), nullptr);
        engine_->ClientMessages().SendClick(0, PackedOf(layout), "x", true);
    }
    EXPECT_TRUE(clicks_.empty());
    // The lifecycle service keeps its own count of HUD entities, which has to drop to zero
    // together with the HUD service's.
    EXPECT_EQ(lifecycle_.HudOwnedCount(), 0U);
}

TEST_F(CustomHudServiceSimTest, ASecondServiceIsRefusedWhileOneIsPreparedAndResetUnhooks) {
    auto* const entry = static_cast<const std::uint8_t*>(engine_->ClientMessages().Entry());
    // A copy of the filter function's first 16 bytes, taken before anything is prepared. Prepare
    // changes them to install its hook, and Reset must put the same bytes back.
    const std::vector<std::uint8_t> generated(entry, entry + 16);
    PrepareHud();
    EXPECT_NE(std::vector<std::uint8_t>(entry, entry + 16), generated);
    CustomHudService second;
    std::string error;
    EXPECT_FALSE(PrepareHud(second, error));
    EXPECT_EQ(error,
              "Custom HUD requires the game-server module anchor, Schema, the game thread and one "
              "message adapter.");
    // The first still hears clicks.
    const EntityHandle layout = Open();
    ASSERT_NE(Record(group_), 0U);
    engine_->ClientMessages().SendClick(0, PackedOf(layout), "x", false);
    EXPECT_EQ(clicks_.size(), 1U);
    hud_.Reset();
    EXPECT_EQ(std::vector<std::uint8_t>(entry, entry + 16), generated);
    EXPECT_EQ(engine_->Entities().Find(layout), nullptr);
    // The same call that was refused above now succeeds, since the first service's Reset gave up
    // the single message adapter.
    EXPECT_TRUE(PrepareHud(second, error)) << error;
    second.Reset();
}

TEST_F(CustomHudServiceSimTest, OperationsBeforePrepareAreRefused) {
    std::string error;
    EXPECT_FALSE(hud_.OpenLayout("test.hud", kLineupLayout, error).has_value());
    EXPECT_EQ(error, "Custom HUD requires ready services on the game thread.");
    // Handle 0 names no layout, yet the sentence is about readiness: that check comes before the
    // handle is looked at.
    EXPECT_FALSE(hud_.SetInputCapture(0, 0, true, error));
    EXPECT_EQ(error, "Custom HUD requires ready services on the game thread.");
    // Subscribing has no readiness check.
    EXPECT_NE(hud_.SubscribeClicks(group_, nullptr), 0U);
}

// One engine set-up in which Prepare must fail. An empty error accepts any sentence, as long as
// there is one.
struct RefusalCase {
    const char* what;
    SimEngineOptions options;
    std::string error;  // a prefix of the sentence
};

// Each case changes one thing in otherwise default options, so a failure has a single cause. The
// vector is sized up front and filled by index, so a new case needs the 4 raised too.
std::vector<RefusalCase> RefusalCases() {
    std::vector<RefusalCase> cases(4);
    cases[0].what = "engine2 not audited";
    cases[0].options.unauditedModule = "engine2.dll";
    cases[0].error = "Custom HUD client-message layout is not audited for engine2.dll.";
    cases[1].what = "dialog variable pattern missing";
    cases[1].options.images.missingPattern =
        "server.CCSCustomHudLayout.SetDialogVariableStringForPlayer";
    cases[2].what = "input capture pattern missing";
    cases[2].options.images.missingPattern = "server.CCSCustomHudLayout.SetInputCaptureEnabled";
    cases[3].what = "layout field missing";
    cases[3].options.schema.RemoveField("CCSCustomHudLayout", "m_strLayout");
    cases[3].error = "Required Schema field is missing: CCSCustomHudLayout";
    return cases;
}

TEST_F(CustomHudServiceSimTest, PrepareRefusesWhatItCannotBindAndLeavesFilterMessageAlone) {
    for (RefusalCase& c : RefusalCases()) {
        SCOPED_TRACE(c.what);
        // The running services are stopped before Start replaces the engine they were prepared
        // against.
        StopServices();
        Start(std::move(c.options));
        // No map is begun, because that needs an audited engine2.dll, which the first case takes
        // away; Prepare is expected to fail before a map matters.
        PrepareServices(false);
        auto* const entry = static_cast<const std::uint8_t*>(engine_->ClientMessages().Entry());
        const std::vector<std::uint8_t> generated(entry, entry + 16);
        std::string error;
        EXPECT_FALSE(PrepareHud(hud_, error));
        EXPECT_FALSE(error.empty());
        // Compares as many characters as the case gives. With an empty prefix this holds for any
        // text, and the check above for a non-empty error does the work.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
        EXPECT_EQ(std::vector<std::uint8_t>(entry, entry + 16), generated);
        // With no hook installed the message still passes through the filter, so a refused Prepare
        // leaves client messages working.
        EXPECT_TRUE(engine_->ClientMessages().SendClick(0, 1, "x", false));
    }
}

}  // namespace
}  // namespace vorelix::ui
