#pragma once
// The scene editor on the simulated server in the test process: a DevSceneEditorModule prepared
// with the real game-event, command, engine, player, HUD, localizer and boundary services over the
// simulated engine (DrillsModuleSimTest's, with its readers of the command buffer, the log, the
// console variables and the chat) and configured with the test's own scene root. Its start
// callback plays the coordinator: it starts the editor ("DevSceneEditor", Start with a session
// id) or refuses another module (or, when the test says so, stops the editor and lets the other
// module start or fail), and records every payload. A frame is 10 ms of a held clock, a
// scheduler pass and a game tick.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dev/dev_scene_editor_module.h"
#include "dev/kit/editor_text.h"
#include "os/clock.h"
#include "os/thread.h"
#include "training/services/training_boundary_service.h"
#include "training/session/start_training_payload.h"
#include "ui/chat_color_tags.h"
#include "ui/custom_hud_service.h"
#include "unit/dev/dev_scene_editor_access.h"
#include "unit/drills_module_sim_fixture.h"

namespace vorelix::dev {

// The process clock held for the fixture's lifetime; listed before the simulated server.
struct DevSceneEditorHeldClock {
    os::ManualClock editorClock_{5'000'000'000, 1'800'000'000'000};
    os::ScopedClockOverride editorClockOverride_{editorClock_};
};

class DevSceneEditorSimTest : protected DevSceneEditorHeldClock,
                              public testing::DrillsModuleSimTest {
  protected:
    using Access = DevSceneEditorModuleAccess;
    static constexpr std::int64_t kEditorFrameMs = 10;

    DevSceneEditorSimTest() : DrillsModuleSimTest("sceneeditor") {}

    void SetUp() override {
        DrillsModuleSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // The boundary service draws the editor's boundary and guide-line previews.
        others_.boundary.Prepare(interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem),
                                 players_, engineService_, lifecycle_, *entitySystem_,
                                 collisionRules_, teleport_, os::CurrentThreadId(),
                                 others_.diagnostics);
        editor_ = std::make_unique<DevSceneEditorModule>(
            registry_.mainScheduler, registry_.tickScheduler, registry_.hookRegistry);
        DevSceneEditorServices services;
        services.gameEvents = &gameEvents_;
        services.commands = &commands_;
        services.engine = &engineService_;
        services.players = &players_;
        services.hud = &others_.hud;
        services.boundaries = &others_.boundary;
        services.entityLifecycle = &lifecycle_;
        services.entitySystem = entitySystem_.get();
        services.gameThread = os::CurrentThreadId();
        services.activeTrainingPlayer = [this] { return activeTrainingPlayer_; };
        editor_->Prepare(std::move(services),
                         interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem),
                         &collisionRules_, &teleport_);
        editor_->SetStartCallback(
            [this](const training::StartTrainingPayload& payload, std::string& error) {
                starts_.push_back(payload);
                if (payload.module != "DevSceneEditor") {
                    // As the coordinator: the editor stops before another module starts.
                    if (otherModuleStarts_.has_value()) {
                        editor_->Stop(training::TrainingStopReason::kModuleSwitch);
                        if (*otherModuleStarts_) {
                            return true;
                        }
                    }
                    error = "another module";
                    return false;
                }
                return editor_->Start(payload, false, ++session_, error);
            });
        editor_->OnMapBegin("de_dust2", 1);
        editor_->Configure(true, scenes_, false);
    }

    void TearDown() override {
        editor_.reset();
        others_.boundary.Reset();
        DrillsModuleSimTest::TearDown();
    }

    // The game's next `count` ticks, each running the tick tasks due.
    void Ticks(int count = 1) {
        for (int i = 0; i < count; ++i) {
            registry_.tickScheduler.Run(registry_.tickScheduler.CurrentTick() + 1, 128);
        }
    }
    // The clock moved on by `ms` in frames.
    void Wall(std::int64_t ms) {
        for (std::int64_t done = 0; done < ms; done += kEditorFrameMs) {
            editorClock_.Advance(kEditorFrameMs * 1'000'000);
            registry_.mainScheduler.Run(editorClock_.SteadyNanoseconds(), 128);
            Ticks();
        }
    }

    // A text's English fallback with its arguments filled, as chat shows it (colour bytes).
    static std::string Line(const EditorText& text,
                            std::initializer_list<std::string_view> arguments = {}) {
        return ui::FormatChatColorTags(FormatEditorFallback(
            text.fallback, std::span<const std::string_view>(arguments.begin(), arguments.size())));
    }
    // Whether one of `lines` holds `wanted`, or the text as chat shows it.
    static bool Heard(const testing::DrillsSimLines& lines, std::string_view wanted) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(wanted) != std::string::npos;
        });
    }
    static bool Heard(const testing::DrillsSimLines& lines, const EditorText& text,
                      std::initializer_list<std::string_view> arguments = {}) {
        return Heard(lines, Line(text, arguments));
    }

    // `author` says `text` and hears `expected` (its English fallback with `arguments`).
    void Expect(const players::PlayerRef& author, std::string_view text, const EditorText& expected,
                std::initializer_list<std::string_view> arguments = {}) {
        const testing::DrillsSimLines lines = Replies(author, text);
        EXPECT_TRUE(Heard(lines, expected, arguments))
            << text << " -> " << ::testing::PrintToString(lines);
    }

    // The author holds duck (or lets go) until the game has him crouched (or standing).
    void Crouch(const players::PlayerRef& author, bool crouched) {
        constexpr std::uint64_t kDuck = 0x4;
        std::string error;
        ASSERT_TRUE(engine_->Server().SetHeldButtons(author.slot, crouched ? kDuck : 0, error))
            << error;
        bool now = !crouched;
        for (int frame = 0; frame < 64 && now != crouched; ++frame) {
            engine_->Server().RunFrame();
            ASSERT_TRUE(players_.GetCrouchState(author, now, error)) << error;
        }
        ASSERT_EQ(now, crouched);
    }
    // The server's command buffer run as a frame runs it (Start's lines take effect).
    void RunCommands() { engine_->Game().RunCommandBuffer(); }
    // A human on CT, spawned (alive), his session open.
    players::PlayerRef Author(const std::string& name = "author") {
        return JoinSpawned(name, false, 3);
    }
    // `author` says ".edit <type>" and the editor starts for him with Start's lines applied (so
    // "sv_cheats" is on); fails the test otherwise.
    void StartEditing(const players::PlayerRef& author, std::string_view type = "prefire") {
        ASSERT_TRUE(Say(author, std::string(".edit ") + std::string(type)));
        ASSERT_TRUE(editor_->SessionRunning());
        ASSERT_TRUE(editor_->Owner().has_value());
        RunCommands();
    }
    // `author` stands at `origin` looking along `angles` (pitch, yaw, roll).
    void Stand(const players::PlayerRef& author, std::array<float, 3> origin,
               std::array<float, 3> angles) {
        std::string error;
        ASSERT_TRUE(engine_->Server().SetPosition(author.slot, origin, &angles, error)) << error;
    }

    std::unique_ptr<DevSceneEditorModule> editor_;
    std::vector<training::StartTrainingPayload> starts_;
    std::uint64_t session_ = 0;
    // Set: a start of another module stops the editor first, then succeeds (true) or fails.
    std::optional<bool> otherModuleStarts_;
    // What the query of the running session's engaged player answers.
    std::optional<players::PlayerIdentity> activeTrainingPlayer_;
};

// The editor prepared again with the simulated server's custom HUD service bound, so that
// Configure subscribes its clicks and the menu opens on a real layout.
class DevSceneEditorHudFixture : public DevSceneEditorSimTest {
  protected:
    void SetUp() override {
        DevSceneEditorSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        std::string error;
        ASSERT_TRUE(customHud_.Prepare(interfaces_.ServerCodeAnchor(),
                                       interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem),
                                       &lifecycle_, entitySystem_.get(), os::CurrentThreadId(),
                                       error))
            << error;
        DevSceneEditorServices services = editor_->Services();
        services.customHud = &customHud_;
        DevSceneEditorModule::StartCallback start = editor_->StartTrainingCallback();
        editor_->Prepare(std::move(services),
                         interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem),
                         &collisionRules_, &teleport_);
        editor_->SetStartCallback(std::move(start));
        editor_->SetMenuOpenedCallback([this](int slot) { menuOpenings_.push_back(slot); });
        editor_->OnMapBegin("de_dust2", 1);
        editor_->Configure(true, scenes_, false);
    }

    void TearDown() override {
        editor_.reset();
        customHud_.Reset();
        DevSceneEditorSimTest::TearDown();
    }

    ui::CustomHudService customHud_;
    // The slots the editor announced before opening its menu.
    std::vector<int> menuOpenings_;
};

}  // namespace vorelix::dev
