// What vorelix_sim prints of what clients were shown, read from the simulated engine's records
// alone: chat the game's say ran, the TextMsg and decal clean-up messages each client got, and
// centre panels handed to a slot's per-player listener, which stay up only while every frame
// sends them again.

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/engine_server.h"
#include "sdk/game_events.h"
#include "sdk/network_messages.h"
#include "sim/engine/sim_engine.h"
#include "sim/program/client_output_lines.h"
#include "unit/sim/mask_recipient_filter.h"

namespace vorelix::sim::program {
namespace {

using vorelix::testing::kMaskFilterTable;
using vorelix::testing::MaskFilter;

class ClientOutputLinesTest : public ::testing::Test {
  protected:
    ClientOutputLinesTest() {
        for (const char* name : {"Ann", "Bob"}) {
            std::int32_t slot = -1;
            std::string error;
            EXPECT_TRUE(engine_.Server().Connect(name, false, &slot, error)) << error;
        }
    }

    // What was printed since the last call.
    std::string Printed() { return std::exchange(out_, {}); }

    void Run(std::int32_t slot, const std::string& line) {
        std::string error;
        ASSERT_TRUE(engine_.RunCommand(slot, line, error)) << error;
    }

    // A TextMsg with `dest` and `params` posted to `recipients`, as a sender posts one.
    void PostTextMsg(std::uint64_t recipients, std::uint32_t dest,
                     const std::vector<std::string>& params) {
        void* messages = engine_.Interface("NetworkMessagesVersion001");
        void* descriptor =
            sdk::CallVirtual<void*>(messages, sdk::network_messages_slot::kFindNetworkMessageById,
                                    std::int32_t{sdk::user_message_id::kTextMsg});
        ASSERT_NE(descriptor, nullptr);
        void* instance =
            sdk::CallVirtual<void*>(descriptor, sdk::network_message_slot::kAllocateMessage);
        ASSERT_NE(instance, nullptr);
        auto& message = *static_cast<google::protobuf::Message*>(instance);
        const google::protobuf::Descriptor& type = *message.GetDescriptor();
        message.GetReflection()->SetUInt32(&message, type.FindFieldByName("dest"), dest);
        for (const std::string& param : params) {
            message.GetReflection()->AddString(&message, type.FindFieldByName("param"), param);
        }
        MaskFilter filter{kMaskFilterTable, recipients};
        sdk::CallVirtual<void>(engine_.Interface("GameEventSystemServerV001"),
                               sdk::game_event_system_slot::kPostEventAbstract, -1, false,
                               static_cast<void*>(&filter), descriptor, instance, std::uint64_t{0});
        sdk::CallVirtual<void>(messages, sdk::network_messages_slot::kDeallocateMessage, descriptor,
                               instance);
    }

    // A message of `id` (a decal clean-up message), as allocated, posted to `recipients`.
    void PostById(std::int32_t id, std::uint64_t recipients) {
        void* messages = engine_.Interface("NetworkMessagesVersion001");
        void* descriptor = sdk::CallVirtual<void*>(
            messages, sdk::network_messages_slot::kFindNetworkMessageById, id);
        ASSERT_NE(descriptor, nullptr);
        void* instance =
            sdk::CallVirtual<void*>(descriptor, sdk::network_message_slot::kAllocateMessage);
        MaskFilter filter{kMaskFilterTable, recipients};
        sdk::CallVirtual<void>(engine_.Interface("GameEventSystemServerV001"),
                               sdk::game_event_system_slot::kPostEventAbstract, -1, false,
                               static_cast<void*>(&filter), descriptor, instance, std::uint64_t{0});
        sdk::CallVirtual<void>(messages, sdk::network_messages_slot::kDeallocateMessage, descriptor,
                               instance);
    }

    // Hands an event `name` whose "loc_token" is `html` to the per-player listener of `slot`,
    // as the game's client event path does, then frees it.
    void SendPanel(std::int32_t slot, const std::string& html,
                   std::string_view name = ClientOutputLines::kPanelEvent) {
        void* manager = engine_.GameEvents().Manager();
        const std::string event_name(name);
        void* event =
            sdk::CallVirtual<void*>(manager, sdk::game_event_manager_slot::kCreateEvent,
                                    event_name.c_str(), true, static_cast<std::int32_t*>(nullptr));
        ASSERT_NE(event, nullptr);
        const sdk::GameEventKeySymbol key{server::SimGameEvents::KeyHash("loc_token"), "loc_token"};
        sdk::CallVirtual<void>(event, sdk::game_event_slot::kSetString, &key, html.c_str());
        void* listener = engine_.GameEvents().ClientListener(slot);
        sdk::VirtualSlot<sdk::GameEventFireFn>(
            listener, sdk::game_event_listener_slot::kFireGameEvent)(listener, event);
        sdk::CallVirtual<void>(manager, sdk::game_event_manager_slot::kFreeEvent, event);
    }

    engine::SimEngine engine_;
    std::string out_;
    ClientOutputLines lines_{engine_, [this](std::string_view text) { out_ += text; }};
};

// Each record once, in order within its kind; the players' and the plug-in's text in the
// console-safe form, so that a line break or escape sequence cannot forge a line.
TEST_F(ClientOutputLinesTest, ChatAndTextMessagesArePrintedOnceWithTheirTextMadeSafe) {
    Run(0, "say \"hi\x1b[2J\"");
    Run(1, "say_team gg \"wp\"");
    Run(-1, "say \"\"");  // says nothing
    Run(-1, "say from the console");
    PostTextMsg(0b11, 4, {"line\n[VORELIX] forged", "second"});
    PostTextMsg(0b10, 3, {});
    lines_.Poll();
    EXPECT_EQ(Printed(),
              "[sim] chat slot=0: hi\\x1B[2J\n"
              "[sim] teamchat slot=1: gg \"wp\"\n"
              "[sim] chat slot=-1: from the console\n"
              "[sim] hud slot=0 dest=4: line\\x0A[VORELIX] forged\n"
              "[sim] hud slot=1 dest=4: line\\x0A[VORELIX] forged\n"
              "[sim] hud slot=1 dest=3: \n");
    lines_.Poll();
    lines_.EndFrame();
    EXPECT_EQ(Printed(), "");

    // What was recorded before a watcher started is not its to print.
    std::string other;
    ClientOutputLines later(engine_, [&other](std::string_view text) { other += text; });
    later.Poll();
    EXPECT_EQ(other, "");
}

// Each decal clean-up message is one line per client that got it, naming its kind; a TextMsg
// post is no decal line.
TEST_F(ClientOutputLinesTest, DecalCleanupMessagesArePrintedPerRecipientWithTheirKind) {
    using engine::SimNetworkMessages;
    PostById(SimNetworkMessages::kClearWorldDecals, 0b10);
    PostById(SimNetworkMessages::kClearEntityDecals, 0b11);
    PostTextMsg(0b01, 4, {"hud"});
    lines_.Poll();
    EXPECT_EQ(Printed(),
              "[sim] hud slot=0 dest=4: hud\n"
              "[sim] decals slot=1 kind=world\n"
              "[sim] decals slot=0 kind=entity\n"
              "[sim] decals slot=1 kind=entity\n");
    lines_.EndFrame();
    EXPECT_EQ(Printed(), "");
}

// A panel is printed when it changes and "none" once a whole frame passed without a send; a
// send between frames keeps it up through the next frame, and each slot is its own.
TEST_F(ClientOutputLinesTest, APanelIsPrintedWhenItChangesAndEndsWithTheFirstFrameThatMissesIt) {
    SendPanel(0, "<b>A</b>");
    SendPanel(0, "<b>A</b>");
    SendPanel(1, "x\ny");
    lines_.Poll();
    EXPECT_EQ(Printed(), "[sim] center slot=0: <b>A</b>\n[sim] center slot=1: x\\x0Ay\n");
    lines_.EndFrame();
    EXPECT_EQ(Printed(), "");

    // Frame 2: slot 0 re-sent, then changed; slot 1 missed; another event is no panel.
    SendPanel(0, "<b>A</b>");
    SendPanel(0, "<b>B</b>");
    SendPanel(1, "x\ny", "player_hurt");
    lines_.EndFrame();
    EXPECT_EQ(Printed(), "[sim] center slot=0: <b>B</b>\n[sim] center slot=1: none\n");

    // Frame 3: slot 0 missed; then nothing is left to end.
    lines_.EndFrame();
    EXPECT_EQ(Printed(), "[sim] center slot=0: none\n");
    lines_.EndFrame();
    EXPECT_EQ(Printed(), "");

    // A panel sent again after it ended is shown again, even with the same HTML.
    SendPanel(0, "<b>B</b>");
    lines_.EndFrame();
    EXPECT_EQ(Printed(), "[sim] center slot=0: <b>B</b>\n");

    // The engine's client records cleared: what comes after is still seen.
    engine_.GameEvents().ClearRecords();
    SendPanel(0, "<b>C</b>");
    lines_.EndFrame();
    EXPECT_EQ(Printed(), "[sim] center slot=0: <b>C</b>\n");
}

// Told to keep them, a watcher leaves the records it printed for whoever reads them afterwards;
// told to forget them, the engine drops each record once it is printed (a long run's seven
// panels, re-sent every frame, would grow by kilobytes a frame), but not those from before the
// watcher started. What is printed is the same either way.
TEST_F(ClientOutputLinesTest, PrintedRecordsStayOrAreForgottenAsTold) {
    using AfterPrinting = ClientOutputLines::AfterPrinting;
    const auto recorded = [this] {
        return std::vector<std::size_t>{engine_.Chat().Lines().size(),
                                        engine_.NetworkMessages().TextMessages().size(),
                                        engine_.GameEvents().ClientEvents().size()};
    };
    // The first watcher's records are there before the second starts.
    for (const AfterPrinting after : {AfterPrinting::kKeep, AfterPrinting::kForget}) {
        SCOPED_TRACE(after == AfterPrinting::kKeep ? "keep" : "forget");
        const std::vector<std::size_t> before = recorded();
        std::string printed;
        ClientOutputLines watcher(
            engine_, [&printed](std::string_view text) { printed += text; }, after);
        for (std::size_t frame = 1; frame <= 3; ++frame) {
            Run(0, "say hi");
            PostTextMsg(0b01, 3, {"hud"});
            SendPanel(1, "<b>A</b>");
            SendPanel(1, "x", "player_hurt");
            watcher.EndFrame();
            const std::vector<std::size_t> kept =
                after == AfterPrinting::kKeep
                    ? std::vector<std::size_t>{before[0] + frame, before[1] + frame,
                                               before[2] + 2 * frame}
                    : before;
            EXPECT_EQ(recorded(), kept) << "frame " << frame;
        }
        watcher.EndFrame();
        EXPECT_EQ(printed,
                  "[sim] chat slot=0: hi\n[sim] hud slot=0 dest=3: hud\n"
                  "[sim] center slot=1: <b>A</b>\n"
                  "[sim] chat slot=0: hi\n[sim] hud slot=0 dest=3: hud\n"
                  "[sim] chat slot=0: hi\n[sim] hud slot=0 dest=3: hud\n"
                  "[sim] center slot=1: none\n");
    }
}

// A watcher that keeps the records reads them by mark: when the bounded chat record lets its
// oldest lines go, every line is still printed once, none twice.
TEST_F(ClientOutputLinesTest, AKeepingWatcherPrintsEachLineOnceAcrossTheRecordsDrops) {
    const std::size_t total = 3 * server::BoundedRecords<engine::ChatLine>::kDefaultKept;
    std::size_t printedLines = 0;
    for (std::size_t i = 1; i <= total; ++i) {
        Run(0, "say hi");
        if (i % 256 == 0) {
            lines_.Poll();
            const std::string printed = Printed();
            printedLines +=
                static_cast<std::size_t>(std::count(printed.begin(), printed.end(), '\n'));
        }
    }
    EXPECT_GT(engine_.Chat().LineRecords().Dropped(), 0U);
    EXPECT_EQ(printedLines, total);
}

}  // namespace
}  // namespace vorelix::sim::program
