// The CommandService on the simulated engine: chat lines through the hooked console dispatch
// (ICvar slot 20) before the game's say, console commands registered, run and unregistered
// through ICvar slots 17, 42, 43 and 44.

#include "commands/command_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/hooks/native_runtime.h"
#include "engine/server/engine_interfaces.h"
#include "os/thread.h"
#include "runtime/hook_group.h"
#include "runtime/hook_registry.h"
#include "sdk/cvar.h"
#include "sdk/game_abi.h"
#include "sim/engine/sim_engine.h"
#include "unit/sim_engine_interfaces.h"

namespace vorelix::commands {
namespace {

using sim::engine::SimEngine;

const std::filesystem::path kRuntimeFolder =
    std::filesystem::path(VORELIX_NATIVE_RUNTIME_PATH).parent_path();

// One line a chat handler saw.
struct Seen {
    std::int32_t slot = -1;
    bool teamOnly = false;
    std::string text;
};

class CommandServiceSimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        vorelix::testing::BindSimEngineInterfaces(engine_, interfaces_);
        std::string error;
        ASSERT_TRUE(runtime_.LoadFrom(kRuntimeFolder, interfaces_, error)) << error;
        generatedDispatch_ = DispatchSlot();
        ASSERT_TRUE(Prepare(error)) << error;
    }

    void TearDown() override {
        group_.ReleaseAll();
        service_.reset();
        runtime_.Unload();
    }

    bool Prepare(std::string& error) {
        return service_->Prepare(
            &interfaces_, registry_, os::CurrentThreadId(),
            [this](std::int32_t slot) -> std::optional<players::PlayerIdentity> {
                const auto found = players_.find(slot);
                if (found == players_.end()) {
                    return std::nullopt;
                }
                return found->second;
            },
            error);
    }

    // A connected client the resolver knows.
    std::int32_t Connect(const std::string& name) {
        std::int32_t slot = -1;
        std::string error;
        EXPECT_TRUE(engine_.Server().Connect(name, false, &slot, error)) << error;
        players_[slot] = players::PlayerIdentity{slot, 100 + slot, 1000u + slot};
        return slot;
    }

    bool Run(std::int32_t slot, std::string_view line) {
        std::string error;
        const bool ran = engine_.RunCommand(slot, line, error);
        EXPECT_TRUE(ran) << error;
        return ran;
    }

    // A handler that records what it sees and answers `decision`.
    std::uint64_t AddRecorder(std::vector<Seen>& seen, ChatDecision decision,
                              hooks::HookGroup* owner = nullptr) {
        std::string error;
        const std::uint64_t id = service_->RegisterChatHandler(
            owner != nullptr ? *owner : group_,
            [&seen, decision](const ChatMessage& message) {
                seen.push_back({message.speaker.slot, message.teamOnly, std::string(message.text)});
                return decision;
            },
            error);
        EXPECT_NE(id, 0u) << error;
        return id;
    }

    void* Cvar() { return interfaces_.Get(engine::EngineInterfaceId::kCvar); }
    void* DispatchSlot() {
        return (*static_cast<void* const* const*>(Cvar()))[sdk::cvar_slot::kDispatchConCommand];
    }
    sdk::ConCommandRef Find(const char* name) {
        return sdk::CallVirtual<sdk::ConCommandRef>(Cvar(), sdk::cvar_slot::kFindConCommand, name);
    }

    std::vector<std::string> SaidTexts() {
        std::vector<std::string> texts;
        for (const auto& line : engine_.Chat().Lines()) {
            texts.push_back(line.text);
        }
        return texts;
    }

    SimEngine engine_;
    engine::EngineInterfaces interfaces_;
    engine::NativeRuntime runtime_;
    void* generatedDispatch_ = nullptr;
    hooks::HookRegistry registry_;
    hooks::HookGroup group_{registry_, "module.test"};
    std::map<std::int32_t, players::PlayerIdentity> players_;
    std::unique_ptr<CommandService> service_ = std::make_unique<CommandService>();
};

TEST_F(CommandServiceSimTest, AConsumedLineNeverReachesTheGameAndEveryHandlerSeesEveryLine) {
    const std::int32_t alice = Connect("alice");
    std::vector<Seen> first;
    std::vector<Seen> second;
    std::vector<Seen> third;
    AddRecorder(first, ChatDecision::Consume);
    AddRecorder(second, ChatDecision::Consume);
    AddRecorder(third, ChatDecision::Pass);

    Run(alice, "say !nades save");
    Run(alice, "say_team hello team");

    EXPECT_TRUE(engine_.Chat().Lines().empty()) << "both lines were consumed";
    for (const std::vector<Seen>* seen : {&first, &second, &third}) {
        ASSERT_EQ(seen->size(), 2u);
        EXPECT_EQ((*seen)[0].slot, alice) << "the speaker is the command's caller";
        EXPECT_EQ((*seen)[0].text, "!nades save");
        EXPECT_FALSE((*seen)[0].teamOnly);
        EXPECT_EQ((*seen)[1].text, "hello team");
        EXPECT_TRUE((*seen)[1].teamOnly);
    }
    const CommandServiceStatus status = service_->GetStatus();
    EXPECT_EQ(status.chatCommandsSeen, 2u);
    EXPECT_EQ(status.chatLinesDispatched, 2u);
    EXPECT_EQ(status.chatLinesConsumed, 2u);
    EXPECT_EQ(status.chatHandlerCount, 3u);
}

TEST_F(CommandServiceSimTest, ALineNoHandlerConsumesRunsTheGamesSay) {
    const std::int32_t alice = Connect("alice");
    std::vector<Seen> seen;
    AddRecorder(seen, ChatDecision::Pass);

    Run(alice, "say good luck");

    ASSERT_EQ(engine_.Chat().Lines().size(), 1u);
    EXPECT_EQ(engine_.Chat().Lines()[0].text, "good luck");
    EXPECT_EQ(engine_.Chat().Lines()[0].slot, alice);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(service_->GetStatus().chatLinesConsumed, 0u);
}

TEST_F(CommandServiceSimTest, HandlersSeeTheLineTrimmedAndBlankLinesReachNone) {
    const std::int32_t alice = Connect("alice");
    struct Case {
        const char* line;
        std::optional<std::string> seen;  // none: no handler is called
    };
    const Case cases[] = {
        {"say   \"word\"  ", "word"}, {"say \" two  blanks \"", " two  blanks "},
        {"say \"\"", std::nullopt},   {"say \"   \"", std::string("   ")},
        {"say", std::nullopt},  // no argument text: passed on without dispatch
    };
    for (const Case& c : cases) {
        std::vector<Seen> seen;
        hooks::HookGroup owner(registry_, "module.case");
        AddRecorder(seen, ChatDecision::Pass, &owner);
        Run(alice, c.line);
        if (c.seen) {
            ASSERT_EQ(seen.size(), 1u) << c.line;
            EXPECT_EQ(seen[0].text, *c.seen) << c.line;
        } else {
            EXPECT_TRUE(seen.empty()) << c.line;
        }
    }
    EXPECT_EQ(service_->GetStatus().chatCommandsSeen, 4u) << "\"say\" alone is not a chat line";
}

TEST_F(CommandServiceSimTest, AThrowingHandlerIsCountedAndTheNextStillRuns) {
    const std::int32_t alice = Connect("alice");
    std::string error;
    ASSERT_NE(
        service_->RegisterChatHandler(
            group_, [](const ChatMessage&) -> ChatDecision { throw std::runtime_error("boom"); },
            error),
        0u)
        << error;
    std::vector<Seen> after;
    AddRecorder(after, ChatDecision::Pass);

    Run(alice, "say hi");

    EXPECT_EQ(after.size(), 1u);
    EXPECT_EQ(SaidTexts(), std::vector<std::string>{"hi"});
    EXPECT_EQ(service_->GetStatus().chatFailures, 1u);
}

TEST_F(CommandServiceSimTest, AHandlerReleasedDuringThePassIsNotCalledAgain) {
    const std::int32_t alice = Connect("alice");
    hooks::HookGroup victimOwner(registry_, "module.victim");
    std::vector<Seen> victim;
    int selfCalls = 0;
    std::string error;
    // The first handler releases the second one's owner, and its own entry.
    std::uint64_t selfId = 0;
    selfId = service_->RegisterChatHandler(
        group_,
        [&](const ChatMessage&) {
            victimOwner.ReleaseAll();
            group_.Remove(selfId);  // its own handler goes while it runs
            ++selfCalls;            // and it still reads what it captured
            return ChatDecision::Pass;
        },
        error);
    ASSERT_NE(selfId, 0u) << error;
    AddRecorder(victim, ChatDecision::Consume, &victimOwner);

    Run(alice, "say one");
    Run(alice, "say two");

    EXPECT_EQ(selfCalls, 1);
    EXPECT_TRUE(victim.empty());
    EXPECT_EQ(SaidTexts(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(service_->GetStatus().chatHandlerCount, 0u);
}

TEST_F(CommandServiceSimTest, LinesOfUnknownPlayersAndOtherThreadsPassWithoutHandlers) {
    const std::int32_t alice = Connect("alice");
    const std::int32_t bob = Connect("bob");
    players_.erase(bob);  // connected, but no current player
    std::vector<Seen> seen;
    AddRecorder(seen, ChatDecision::Consume);

    Run(bob, "say from bob");
    std::thread other([&] {
        sdk::CCommand command;
        command.Tokenize("say from elsewhere", nullptr, nullptr);
        const sdk::CommandContext context{0, alice};
        sdk::CallVirtual<void, sdk::ConCommandRef, const sdk::CommandContext&,
                         const sdk::CCommand&>(Cvar(), sdk::cvar_slot::kDispatchConCommand,
                                               Find("say"), context, command);
    });
    other.join();

    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(SaidTexts(), (std::vector<std::string>{"from bob", "from elsewhere"}));
    const CommandServiceStatus status = service_->GetStatus();
    EXPECT_EQ(status.chatCommandsSeen, 2u);
    EXPECT_EQ(status.chatFailures, 1u);
    EXPECT_EQ(status.offThreadRejects, 1u);
    EXPECT_EQ(status.chatLinesDispatched, 0u);
}

TEST_F(CommandServiceSimTest, ACommandRunsWithItsCallersSlotAndLeavesTheEngineWithItsOwner) {
    const std::int32_t alice = Connect("alice");
    hooks::HookGroup owner(registry_, "module.owner");
    std::vector<std::pair<std::int32_t, std::string>> runs;
    std::string error;
    const std::uint64_t id = service_->RegisterCommand(
        owner, "vorelix_record_toggle", "Toggles recording.",
        [&](const CommandInvocation& invocation) {
            runs.emplace_back(invocation.playerSlot, invocation.command->ArgS());
            if (std::string_view(invocation.command->Arg(1)) == "fail") {
                throw std::runtime_error("refused");
            }
        },
        error);
    ASSERT_NE(id, 0u) << error;
    const sdk::ConCommandRef ref = Find("vorelix_record_toggle");
    ASSERT_NE(ref, sdk::kConCommandNone);

    Run(alice, "vorelix_record_toggle on");
    Run(sdk::kConsoleCommandSlot, "vorelix_record_toggle fail");

    EXPECT_EQ(runs, (std::vector<std::pair<std::int32_t, std::string>>{
                        {alice, "on"}, {sdk::kConsoleCommandSlot, "fail"}}));
    CommandServiceStatus status = service_->GetStatus();
    EXPECT_EQ(status.commandCount, 1u);
    EXPECT_EQ(status.commandInvocations, 2u);
    EXPECT_EQ(status.commandFailures, 1u);

    owner.ReleaseAll();
    EXPECT_EQ(Find("vorelix_record_toggle"), sdk::kConCommandNone);
    const auto* data =
        sdk::CallVirtual<sdk::ConCommandData*>(Cvar(), sdk::cvar_slot::kGetConCommandData, ref);
    ASSERT_NE(data, nullptr);
    EXPECT_NE(data->flags & sdk::kConCommandFlagNotDispatchable, 0u);
    EXPECT_EQ(service_->GetStatus().commandCount, 0u);
    // The name is free again.
    EXPECT_NE(service_->RegisterCommand(
                  group_, "vorelix_record_toggle", "", [](auto&) {}, error),
              0u)
        << error;
}

TEST_F(CommandServiceSimTest, ACommandMayReleaseItsOwnOwnerWhileItRuns) {
    hooks::HookGroup owner(registry_, "module.owner");
    int runs = 0;
    std::string error;
    ASSERT_NE(service_->RegisterCommand(
                  owner, "vorelix_once", "",
                  [&](const CommandInvocation&) {
                      owner.ReleaseAll();  // the group held the record's last reference
                      ++runs;              // and the handler still reads what it captured
                  },
                  error),
              0u)
        << error;

    Run(sdk::kConsoleCommandSlot, "vorelix_once");

    EXPECT_EQ(runs, 1);
    EXPECT_EQ(Find("vorelix_once"), sdk::kConCommandNone);
}

TEST_F(CommandServiceSimTest, RegistrationRefusalsSayWhy) {
    std::string error;
    const auto noop = [](const CommandInvocation&) {};
    ASSERT_NE(service_->RegisterCommand(group_, "vorelix_record_toggle", "", noop, error), 0u)
        << error;
    sdk::ConVarValue value{};
    ASSERT_NE(engine_.Console().AddConVar("vorelix_variable", sdk::ConVarType::kBool, value),
              sdk::kConVarNone);

    const std::string nameText = kCommandNameText;
    // The longest name, ending in digits; not made with operator+ on a temporary, which g++ 12 at
    // -O2 takes for a read past its buffer (-Warray-bounds).
    std::string longestName(64, 'a');
    longestName.replace(62, 2, "09");
    struct Case {
        std::string name;
        bool handler;
        std::string error;  // empty: accepted
    };
    const Case cases[] = {
        {"vorelix_record_toggle", true,
         "Command name is already registered: vorelix_record_toggle"},
        {"", true, nameText},
        {"Vorelix_upper", true, nameText},
        {"vorelix-hyphen", true, nameText},
        {std::string(65, 'a'), true, nameText},
        {"vorelix_no_handler", false, nameText},
        {"vorelix_variable", true, "ICvar rejected command registration: vorelix_variable"},
        {longestName, true, ""},
    };
    for (const Case& c : cases) {
        error = "stale";
        const std::uint64_t id = c.handler
                                     ? service_->RegisterCommand(group_, c.name, "", noop, error)
                                     : service_->RegisterCommand(group_, c.name, "", {}, error);
        EXPECT_EQ(id != 0, c.error.empty()) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }

    service_->UnregisterAll();
    EXPECT_EQ(service_->RegisterCommand(group_, "vorelix_late", "", noop, error), 0u);
    EXPECT_EQ(error, kCommandNotReadyText);
    EXPECT_EQ(service_->RegisterChatHandler(
                  group_, [](const ChatMessage&) { return ChatDecision::Pass; }, error),
              0u);
    EXPECT_EQ(error, kChatNotReadyText);
    // A module's registration passes the service's own refusal on, not its fallback.
    EXPECT_FALSE(service_->RegisterModuleChatHandler(
        group_, [](const ChatMessage&) { return ChatDecision::Pass; }, "fallback", error));
    EXPECT_EQ(error, kChatNotReadyText);
}

TEST_F(CommandServiceSimTest, UnregisterAllPutsTheDispatchBackAndFreesEveryCommand) {
    const std::int32_t alice = Connect("alice");
    std::string error;
    ASSERT_NE(service_->RegisterCommand(
                  group_, "vorelix_status", "", [](auto&) {}, error),
              0u);
    std::vector<Seen> seen;
    AddRecorder(seen, ChatDecision::Consume);
    EXPECT_TRUE(service_->GetStatus().dispatchHookInstalled);

    service_->UnregisterAll();

    EXPECT_EQ(Find("vorelix_status"), sdk::kConCommandNone);
    Run(alice, "say after");
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(SaidTexts(), std::vector<std::string>{"after"});
    const CommandServiceStatus status = service_->GetStatus();
    EXPECT_FALSE(status.ready);
    EXPECT_FALSE(status.dispatchHookInstalled);
    // The owner's entries find their records already released.
    group_.ReleaseAll();

    // A second Prepare starts again from nothing.
    ASSERT_TRUE(Prepare(error)) << error;
    Run(alice, "say again");
    EXPECT_EQ(SaidTexts(), (std::vector<std::string>{"after", "again"}));

    // The runtime hands the slot back when it goes; the hook is out by then.
    service_->UnregisterAll();
    runtime_.Unload();
    EXPECT_EQ(DispatchSlot(), generatedDispatch_);
}

TEST_F(CommandServiceSimTest, ReleasingTheOwnershipEntryRemovesTheHook) {
    const std::int32_t alice = Connect("alice");
    std::vector<Seen> seen;
    AddRecorder(seen, ChatDecision::Consume);

    registry_.ReleaseAll();

    EXPECT_FALSE(service_->DispatchHook().IsInstalled());
    EXPECT_FALSE(service_->GetStatus().dispatchHookInstalled);
    Run(alice, "say unhooked");
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(SaidTexts(), std::vector<std::string>{"unhooked"});
}

TEST_F(CommandServiceSimTest, PrepareRefusesWhatItCannotStandOn) {
    std::string error;
    CommandService other;
    EXPECT_FALSE(other.Prepare(
        &interfaces_, registry_, 0,
        [](std::int32_t) { return std::optional<players::PlayerIdentity>(); }, error));
    EXPECT_EQ(error, kPrepareRequirementsText);
    EXPECT_FALSE(other.Prepare(&interfaces_, registry_, os::CurrentThreadId(), {}, error));
    EXPECT_EQ(error, kPrepareRequirementsText);

    service_->UnregisterAll();
    runtime_.Unload();
    EXPECT_FALSE(Prepare(error));
    EXPECT_EQ(error, kCvarTableText);
    EXPECT_EQ(DispatchSlot(), generatedDispatch_);
    EXPECT_FALSE(service_->GetStatus().ready);
}

}  // namespace
}  // namespace vorelix::commands
