// EntityOutputService on the simulated server: hooked on the generated server.dll's
// FireOutputInternal, it shows every output to its subscribers before the game handles it,
// passes the game's arguments on unchanged (the float delay included), matches names with "*"
// and ASCII case folding, survives outputs whose handling fires further outputs on the same
// thread, and keeps its walk safe against subscribers that end or add subscriptions.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "entities/entity_output_service.h"
#include "runtime/hook_group.h"
#include "runtime/hook_registry.h"
#include "sdk/entity_io.h"
#include "sim/engine/sim_engine.h"

namespace vorelix::entities {
namespace {

using sim::engine::SimEngine;
using sim::engine::SimEngineOptions;
using sim::server::HandledOutput;

// Size handed to the simulated entity list for each test entity; the tests compare entities by
// address and designer name, not by these bytes.
constexpr std::size_t kEntityBytes = 64;
// How many bytes of the hooked function's entry are saved and compared. A change past the first 48
// bytes would go unnoticed by EntryIsGenerated.
constexpr std::size_t kEntryBytes = 48;

// What one subscriber saw, and how far the game's handling had got then.
struct Seen {
    // The three strings are copies, so a test can compare them after the fire has returned and the
    // event is gone.
    std::string tag;
    std::string designer;
    std::string output;
    void* activator = nullptr;
    void* caller = nullptr;
    void* outputObject = nullptr;
    const void* value = nullptr;
    void* extra = nullptr;
    float delay = 0.0F;
    // Number of outputs in the game's handled list when the callback ran. It proves order: 0 for
    // the first output means the subscriber came before the game.
    std::size_t handledBefore = 0;
};

// Each test starts with a default engine and an unhooked service, and calls Prepare itself. A test
// that needs other engine options calls Stop and then Start with them.
class EntityOutputServiceSimTest : public ::testing::Test {
  protected:
    void SetUp() override { Start({}); }
    void TearDown() override { Stop(); }

    // The ASSERT here returns from Start only. In SetUp that keeps the test body from running, but
    // a body that calls Start itself goes on to its next line.
    void Start(SimEngineOptions options) {
        engine_ = std::make_unique<SimEngine>(std::move(options));
        void* server = engine_->Interface("Source2Server001");
        ASSERT_NE(server, nullptr);
        // The interface object's first word points to its table of functions; entry 0 of that
        // table is an address inside the module that implements it. Prepare uses that address to
        // tell which module it was given.
        anchor_ = (*static_cast<const void* const* const*>(server))[0];
        const auto* entry = static_cast<const std::uint8_t*>(Outputs().Entry());
        // The snapshot has to be taken before Prepare changes the entry, since EntryIsGenerated
        // treats it as the unhooked state.
        generated_.assign(entry, entry + kEntryBytes);
    }

    // The order matters: the hook has to come out while the server image it patched still exists,
    // so the engine goes last. TearDown runs this even after a test has uninstalled by itself, so
    // Uninstall gets called on a service that is already uninstalled.
    void Stop() {
        group_.ReleaseAll();
        service_.Uninstall();
        engine_.reset();
    }

    // The 7 is an arbitrary game thread id, which a test reads back through GameThreadId.
    void Prepare() {
        std::string error;
        ASSERT_TRUE(service_.Prepare(anchor_, nullptr, 7, error)) << error;
    }

    // A map entity of `designer`.
    void* Entity(std::string_view designer) {
        // Every call creates another entity, even for a designer name used before. Keep the
        // pointer when a test needs the same caller twice.
        return engine_->Entities().Find(engine_->Entities().Create(designer, kEntityBytes));
    }

    // Returns the subscription id, or 0 when the service refuses it.
    std::uint64_t Subscribe(std::string_view designer, std::string_view output, std::string tag) {
        return SubscribeThen(designer, output, std::move(tag), {});
    }
    // The same, running `then` after recording. The test keeps every probe too, so that a
    // callback that ends its own subscription does not outlive its closure.
    std::uint64_t SubscribeThen(std::string_view designer, std::string_view output, std::string tag,
                                std::function<void()> then) {
        auto probe = std::make_shared<Probe>(Probe{this, std::move(tag), std::move(then)});
        probes_.push_back(probe);
        // Read before the call because the order in which arguments are evaluated is unspecified:
        // a get() written beside std::move(probe) could see a pointer that is already empty.
        void* const context = probe.get();
        return service_.Subscribe(group_, designer, output, &Record, context, std::move(probe));
    }

    // True while the first kEntryBytes equal the snapshot, so it shows both that a hook is in
    // place and that its removal restored the bytes.
    bool EntryIsGenerated() const {
        return std::memcmp(Outputs().Entry(), generated_.data(), kEntryBytes) == 0;
    }
    sim::server::SimEntityOutputs& Outputs() const { return engine_->EntityOutputs(); }

    // The callback is a plain function with a void* context, so the probe carries the fixture, the
    // tag and the follow-up action to it.
    struct Probe {
        EntityOutputServiceSimTest* test;
        std::string tag;
        std::function<void()> then;
    };
    // Being noexcept, it ends the process if recording or `then` throws.
    static void Record(const EntityOutputEvent& event, void* context) noexcept {
        auto* probe = static_cast<Probe*>(context);
        probe->test->seen_.push_back({probe->tag, std::string(event.designerName),
                                      std::string(event.outputName), event.activator, event.caller,
                                      event.output, event.value, event.extra, event.delay,
                                      probe->test->Outputs().Handled().size()});
        // Runs after the record is stored, so whatever `then` fires, adds or removes can't change
        // the recorded position or handled count.
        if (probe->then) {
            probe->then();
        }
    }

    std::unique_ptr<SimEngine> engine_;
    const void* anchor_ = nullptr;
    std::vector<std::uint8_t> generated_;
    hooks::HookRegistry registry_;
    // Declared after registry_, which it refers to, so it is built later and destroyed earlier.
    hooks::HookGroup group_{registry_, "test.outputs"};
    EntityOutputService service_;
    std::vector<Seen> seen_;
    // Stop leaves this list alone, so contexts stay valid across engine restarts until the fixture
    // itself is destroyed.
    std::vector<std::shared_ptr<Probe>> probes_;
};

TEST_F(EntityOutputServiceSimTest, PrepareHooksTheAuditedFunctionAndUninstallPutsItsBytesBack) {
    Prepare();
    EXPECT_EQ(service_.Status(), entity_output_status::kInstalled);
    EXPECT_TRUE(service_.Installed() && service_.Resolved() && service_.ServerLibraryLocated());
    EXPECT_TRUE(service_.BuildDigestMatched());
    EXPECT_TRUE(service_.PatternValid());
    EXPECT_EQ(service_.PatternMatchCount(), 1U);
    EXPECT_EQ(service_.FireOutputAddress(), Outputs().Entry());
    // The offset is relative to the image base: entry address minus the base of server.dll.
    EXPECT_EQ(service_.PatternOffset(), reinterpret_cast<std::uintptr_t>(Outputs().Entry()) -
                                            engine_->Image("server.dll").Base());
    EXPECT_EQ(service_.GameThreadId(), 7U);
    EXPECT_FALSE(EntryIsGenerated());

    service_.Uninstall();
    EXPECT_TRUE(EntryIsGenerated());
    // The values are joined with ||, so a single one still true fails the check.
    EXPECT_FALSE(service_.Installed() || service_.Resolved() || service_.BuildDigestMatched());
    EXPECT_EQ(service_.FireOutputAddress(), nullptr);
    EXPECT_EQ(service_.GameThreadId(), 0U);
    // After Uninstall a subscription is refused with id 0, and the fire below reaches the game
    // alone.
    EXPECT_EQ(Subscribe("*", "*", "late"), 0U);
    Outputs().Fire(Entity("func_button"), "OnPressed");
    EXPECT_EQ(Outputs().Handled().size(), 1U);
    EXPECT_TRUE(seen_.empty());

    // A second Prepare hooks again; so does one over an installed hook.
    Prepare();
    Prepare();
    EXPECT_FALSE(EntryIsGenerated());
}

TEST_F(EntityOutputServiceSimTest, PrepareFailuresGiveTheirStatusAndSentenceAndLeaveNoHook) {
    // Serves both to choose which pattern the simulated image drops or repeats and to build the
    // expected sentence.
    const std::string id = "server.CEntityIOOutput.FireOutputInternal";
    struct Case {
        const char* what;
        std::string missing;
        std::string duplicated;
        bool engineAnchor;
        EntityOutputServiceStatus status;
        std::string error;
    };
    const Case cases[] = {
        {"pattern missing", id, "", false, entity_output_status::kPatternCount,
         "Compatibility pattern match count mismatch for " + id + ": expected 1, got 0."},
        {"pattern twice", "", id, false, entity_output_status::kPatternCount,
         "Compatibility pattern match count mismatch for " + id + ": expected 1, got 2."},
        {"another module", "", "", true, entity_output_status::kModule,
         "IServerGameDLL does not belong to the expected EntityOutput module."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Ends the engine from SetUp or from the previous case before Start builds one with this
        // case's image.
        Stop();
        SimEngineOptions options;
        options.images.missingPattern = c.missing;
        options.images.duplicatedPattern = c.duplicated;
        Start(std::move(options));
        const void* anchor = anchor_;
        // Takes the anchor from an engine interface instead, so the address is valid but lies
        // outside the server module.
        if (c.engineAnchor) {
            anchor = (*static_cast<const void* const* const*>(
                engine_->Interface("Source2EngineToServer001")))[0];
        }
        std::string error;
        EXPECT_FALSE(service_.Prepare(anchor, nullptr, 7, error));
        EXPECT_EQ(service_.Status(), c.status);
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(service_.Installed());
        EXPECT_TRUE(EntryIsGenerated());
        auto keepAlive = std::make_shared<int>(1);
        // The null context would crash Record if it ever ran; this is fine only because the
        // subscription is refused.
        EXPECT_EQ(service_.Subscribe(group_, "*", "*", &Record, nullptr, keepAlive), 0U);
        // The call received a copy of the pointer. A count of 1 shows the refused subscription
        // kept none; a retained copy would make it 2.
        EXPECT_EQ(keepAlive.use_count(), 1);
    }

    std::string error;
    // Without an anchor the status is the same as for a foreign module, and the sentence only has
    // to be non-empty.
    EXPECT_FALSE(service_.Prepare(nullptr, nullptr, 7, error));
    EXPECT_EQ(service_.Status(), entity_output_status::kModule);
    EXPECT_FALSE(error.empty());
}

TEST_F(EntityOutputServiceSimTest, AnUnauditedBuildStillHooksThroughItsPattern) {
    Stop();
    SimEngineOptions options;
    // The salt alters the build's digest but leaves the pattern findable, so the digest is
    // reported without deciding whether the hook goes in.
    options.images.buildSalt = 1;
    Start(std::move(options));
    Prepare();
    EXPECT_FALSE(service_.BuildDigestMatched());
    EXPECT_TRUE(service_.Installed());
}

TEST_F(EntityOutputServiceSimTest, SubscribersSeeTheOutputFirstInOrderAndTheGameGetsItUnchanged) {
    Prepare();
    void* const button = Entity("func_button");
    void* const player = Entity("player");
    // The three filters overlap on purpose: all match the fire below, and delivery must follow the
    // order of subscribing, not how specific a filter is.
    ASSERT_NE(Subscribe("*", "*", "any"), 0U);
    ASSERT_NE(Subscribe("func_button", "OnPressed", "named"), 0U);
    ASSERT_NE(Subscribe("*", "OnPressed", "output"), 0U);
    // Both integers are compared by address further down, which shows the pointers pass through
    // untouched.
    int value = 42;
    int extra = 7;
    Outputs().Fire(button, "OnPressed", player, &value, 1.5F, &extra);

    ASSERT_EQ(seen_.size(), 3U);
    const char* const order[] = {"any", "named", "output"};
    for (std::size_t i = 0; i < seen_.size(); ++i) {
        SCOPED_TRACE(order[i]);
        EXPECT_EQ(seen_[i].tag, order[i]);
        EXPECT_EQ(seen_[i].handledBefore, 0U);
        EXPECT_EQ(seen_[i].designer, "func_button");
        EXPECT_EQ(seen_[i].output, "OnPressed");
        EXPECT_EQ(seen_[i].activator, player);
        EXPECT_EQ(seen_[i].caller, button);
        EXPECT_EQ(seen_[i].outputObject, Outputs().OutputOf(button, "OnPressed"));
        EXPECT_EQ(seen_[i].value, &value);
        EXPECT_EQ(seen_[i].extra, &extra);
        EXPECT_EQ(seen_[i].delay, 1.5F);
    }
    ASSERT_EQ(Outputs().Handled().size(), 1U);
    const HandledOutput& handled = Outputs().Handled().front();
    EXPECT_EQ(handled.name, "OnPressed");
    EXPECT_EQ(handled.output, Outputs().OutputOf(button, "OnPressed"));
    EXPECT_EQ(handled.activator, player);
    EXPECT_EQ(handled.caller, button);
    EXPECT_EQ(handled.value, &value);
    EXPECT_EQ(handled.delay, 1.5F);
    EXPECT_EQ(handled.extra, &extra);
    EXPECT_EQ(service_.OutputsObserved(), 1U);
    // One output and three matching subscribers: outputs are counted once, callbacks once per
    // delivery.
    EXPECT_EQ(service_.CallbacksDelivered(), 3U);
}

TEST_F(EntityOutputServiceSimTest, NamesMatchByStarOrFoldedBytesAfterTrimming) {
    Prepare();
    struct Case {
        const char* designer;
        const char* output;
        const char* callerDesigner;  // null: fired without a caller
        const char* fired;
        bool delivered;
    };
    // A star is a wildcard only when it is the whole name: "func_butto*" doesn't match
    // "func_button", and "**" matches an entity literally named "**". Surrounding blanks are
    // trimmed, so " \tfunc_button\n" acts as "func_button". An output without a caller has an
    // empty designer, which "*" accepts and "func_button" does not.
    const Case cases[] = {
        {"*", "*", "func_button", "OnPressed", true},
        {"*", "*", nullptr, "OnTrigger", true},
        {"func_button", "onpressed", "func_button", "OnPressed", true},
        {"FUNC_Button", "OnPressed", "func_button", "OnPressed", true},
        {"func_button", "OnPressed", "func_buttons", "OnPressed", false},
        {"func_button", "OnPressed", "func_button", "OnPressedX", false},
        {"func_button", "OnPressed", nullptr, "OnPressed", false},
        {"*", "OnPressed", nullptr, "OnPressed", true},
        {" \tfunc_button\n", "  OnPressed ", "func_button", "OnPressed", true},
        {"func_butto*", "OnPressed", "func_button", "OnPressed", false},
        {"**", "OnPressed", "**", "OnPressed", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.designer) + "/" + c.output + " fired " +
                     (c.callerDesigner != nullptr ? c.callerDesigner : "(no caller)") + "/" +
                     c.fired);
        // Without this, the "*" subscriptions of the first rows would match the later fires too
        // and spoil the count of one.
        group_.ReleaseAll();
        seen_.clear();
        ASSERT_NE(Subscribe(c.designer, c.output, "case"), 0U);
        void* const caller = c.callerDesigner != nullptr ? Entity(c.callerDesigner) : nullptr;
        Outputs().Fire(caller, c.fired);
        EXPECT_EQ(seen_.size(), c.delivered ? 1U : 0U);
        // The second condition keeps front() off an empty list when the count check above has
        // already failed.
        if (c.delivered && !seen_.empty()) {
            // The event carries the entity's own spelling, not the subscriber's: a filter of
            // "FUNC_Button" still reports "func_button".
            EXPECT_EQ(seen_.front().designer, c.callerDesigner != nullptr ? c.callerDesigner : "");
            EXPECT_EQ(seen_.front().output, c.fired);
        }
    }
}

TEST_F(EntityOutputServiceSimTest, BlankNamesAndAMissingCallbackAreRefusedAndDropTheKeepAlive) {
    Prepare();
    struct Case {
        const char* designer;
        const char* output;
        bool callback;
    };
    // Control characters count as blank like spaces do, so "\x01\x1f " trims to nothing and is
    // refused just as "" is.
    const Case cases[] = {
        {"", "OnPressed", true},  {"*", "", true},           {" \t\r\n", "OnPressed", true},
        {"*", "\x01\x1f ", true}, {"*", "OnPressed", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("[") + c.designer + "][" + c.output + "]");
        auto keepAlive = std::make_shared<int>(1);
        EXPECT_EQ(service_.Subscribe(group_, c.designer, c.output, c.callback ? &Record : nullptr,
                                     nullptr, keepAlive),
                  0U);
        EXPECT_EQ(keepAlive.use_count(), 1);
    }
    EXPECT_EQ(service_.SubscriptionCount(), 0U);
    EXPECT_EQ(group_.LiveCount(), 0U);
}

TEST_F(EntityOutputServiceSimTest, OutputsWithoutAUsableNameReachOnlyTheGame) {
    Prepare();
    void* const button = Entity("func_button");
    // Nothing is observed while nobody subscribes.
    Outputs().Fire(button, "OnPressed");
    EXPECT_EQ(service_.OutputsObserved(), 0U);

    ASSERT_NE(Subscribe("*", "*", "any"), 0U);
    // The four objects below cover each way a name can be absent: no output object, no
    // description, a description without a name, and an empty name.
    sdk::EntityOutputDescription noName;
    sdk::EntityOutputDescription emptyName{""};
    sdk::EntityIOOutput withoutDescription;
    sdk::EntityIOOutput withoutName{nullptr, &noName};
    sdk::EntityIOOutput withEmptyName{nullptr, &emptyName};
    for (void* output : {static_cast<void*>(nullptr), static_cast<void*>(&withoutDescription),
                         static_cast<void*>(&withoutName), static_cast<void*>(&withEmptyName)}) {
        Outputs().FireObject(output, nullptr, button, nullptr, 0.25F, nullptr);
    }
    EXPECT_TRUE(seen_.empty());
    EXPECT_EQ(service_.OutputsObserved(), 4U);
    // Such outputs count as observed and as invalid, so both counters reach 4 while no callback
    // runs.
    EXPECT_EQ(service_.InvalidOutputs(), 4U);
    EXPECT_EQ(service_.CallbacksDelivered(), 0U);
    // The ordinary fire at the start plus the four nameless ones: the game still gets every one.
    ASSERT_EQ(Outputs().Handled().size(), 5U);
    EXPECT_EQ(Outputs().Handled().back().output, &withEmptyName);
    EXPECT_EQ(Outputs().Handled().back().delay, 0.25F);
}

TEST_F(EntityOutputServiceSimTest, AChainedOutputGoesThroughTheHookAgainInsideTheGamesHandling) {
    Prepare();
    void* const button = Entity("func_button");
    void* const door = Entity("prop_door_rotating");
    void* const relay = Entity("logic_relay");
    void* const player = Entity("player");
    Outputs().Connect(button, "OnPressed", door, "OnOpen");
    Outputs().Connect(door, "OnOpen", relay, "OnTrigger");

    // Without subscriptions first: the call lock alone must let the chain through.
    Outputs().Fire(button, "OnPressed", player);
    ASSERT_EQ(Outputs().Handled().size(), 3U);
    // Resets the handled list; otherwise the counts recorded below would start at 3 instead of 0.
    Outputs().ClearRecords();

    ASSERT_NE(Subscribe("*", "*", "any"), 0U);
    Outputs().Fire(button, "OnPressed", player);
    ASSERT_EQ(seen_.size(), 3U);
    const char* const outputs[] = {"OnPressed", "OnOpen", "OnTrigger"};
    const char* const designers[] = {"func_button", "prop_door_rotating", "logic_relay"};
    // The game records an output before firing what is connected to it, so OnOpen's subscriber
    // finds 1 handled and OnTrigger's finds 2.
    const std::size_t handledBefore[] = {0, 1, 2};
    ASSERT_EQ(Outputs().Handled().size(), 3U);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(outputs[i]);
        EXPECT_EQ(seen_[i].output, outputs[i]);
        EXPECT_EQ(seen_[i].designer, designers[i]);
        EXPECT_EQ(seen_[i].activator, player);
        // Each subscriber ran before the game handled that output, inside the handling of the
        // one before it.
        EXPECT_EQ(seen_[i].handledBefore, handledBefore[i]);
        EXPECT_EQ(Outputs().Handled()[i].name, outputs[i]);
        // Depths 0, 1 and 2 show real nesting; outputs fired one after another would all have the
        // same depth.
        EXPECT_EQ(Outputs().Handled()[i].depth, i);
    }
    EXPECT_EQ(service_.OutputsObserved(), 3U);
}

TEST_F(EntityOutputServiceSimTest, ASubscriptionEndedDuringADispatchIsNotCalledAndLeavesAfterIt) {
    Prepare();
    void* const button = Entity("func_button");
    // Declared ahead of the closure, which captures it by reference and reads it only at fire
    // time, after the real id has been assigned below.
    std::uint64_t second = 0;
    std::uint64_t added = 0;
    ASSERT_NE(SubscribeThen("*", "*", "first",
                            [&] {
                                group_.Remove(second);
                                // Adds just once; otherwise the second fire would subscribe again
                                // and raise the count.
                                if (added == 0) {
                                    added = Subscribe("*", "*", "added");
                                }
                            }),
              0U);
    second = Subscribe("*", "*", "second");
    ASSERT_NE(second, 0U);
    ASSERT_NE(Subscribe("*", "*", "third"), 0U);

    Outputs().Fire(button, "OnPressed");
    ASSERT_NE(added, 0U);
    // "second" was ended before its turn, and "added" joined during the walk, so it has to wait
    // for the next output.
    ASSERT_EQ(seen_.size(), 2U);
    EXPECT_EQ(seen_[0].tag, "first");
    EXPECT_EQ(seen_[1].tag, "third");
    // The ended entry left at the end of the walk; the one added meanwhile stays.
    EXPECT_EQ(service_.SubscriptionCount(), 3U);

    seen_.clear();
    Outputs().Fire(button, "OnPressed");
    // The new subscription takes its place at the end: first, third, added.
    ASSERT_EQ(seen_.size(), 3U);
    EXPECT_EQ(seen_[2].tag, "added");

    // A released group ends its subscriptions at once; the next output prunes them.
    group_.ReleaseAll();
    seen_.clear();
    Outputs().Fire(button, "OnPressed");
    EXPECT_TRUE(seen_.empty());
    EXPECT_EQ(service_.SubscriptionCount(), 0U);
    // One per fire: changes to the subscriptions never cost the game an output.
    EXPECT_EQ(Outputs().Handled().size(), 3U);
}

TEST_F(EntityOutputServiceSimTest, UninstallFromInsideAChainedOutputNeitherWaitsNorLosesTheOutput) {
    Prepare();
    void* const button = Entity("func_button");
    void* const door = Entity("prop_door_rotating");
    Outputs().Connect(button, "OnPressed", door, "OnOpen");
    // The filter matches only the nested output, so Uninstall runs while the hooked calls for
    // OnPressed and OnOpen are both still on this thread's stack. Waiting for them to finish would
    // never end.
    ASSERT_NE(SubscribeThen("prop_door_rotating", "OnOpen", "door", [&] { service_.Uninstall(); }),
              0U);

    Outputs().Fire(button, "OnPressed");
    ASSERT_EQ(seen_.size(), 1U);
    // OnOpen still reaches the game although the hook was removed before its handling began.
    ASSERT_EQ(Outputs().Handled().size(), 2U);
    EXPECT_EQ(Outputs().Handled()[1].name, "OnOpen");
    EXPECT_FALSE(service_.Installed());
    EXPECT_TRUE(EntryIsGenerated());

    Outputs().Fire(button, "OnPressed");
    // The second press adds OnPressed and the chained OnOpen, making 4, and with the hook gone the
    // subscriber hears neither.
    EXPECT_EQ(Outputs().Handled().size(), 4U);
    EXPECT_EQ(seen_.size(), 1U);
}

}  // namespace
}  // namespace vorelix::entities
