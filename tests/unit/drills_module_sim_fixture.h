#pragma once
// What the drills modules' fixtures share over TrainingModuleSimTest: the HUD, menus and the
// desk's publisher prepared, the desk's messages recorded, a scene root of the test's own (made
// empty before the module's fixture writes its scenes, removed after), the bot provisioning's
// shared settle reset around each test, and readers of the server's command buffer, the desk's
// messages, the log, the console variables, a player's weapons and the chat lines he got, a line
// said in chat as a player, and a spectator joining. A module's fixture names its scene root,
// builds and prepares its module after SetUp and drops it before TearDown.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "commands/chat_message.h"
#include "engine/server/engine_service.h"
#include "os/thread.h"
#include "players/player_identity.h"
#include "players/player_weapons.h"
#include "training/services/training_bot_provisioning_service.h"
#include "ui/hud_service.h"
#include "unit/recording_event_sender.h"
#include "unit/training_module_sim_fixture.h"

namespace vorelix::testing {

using DrillsSimLines = std::vector<std::string>;

class DrillsModuleSimTest : public TrainingModuleSimTest {
  protected:
    // `scene_prefix` names the scene root: "vorelix-<prefix>-<pid>-<test>" in the temporary
    // folder.
    explicit DrillsModuleSimTest(std::string_view scene_prefix) : scenePrefix_(scene_prefix) {}

    void SetUp() override {
        training::TrainingBotProvisioningService::ResetSharedSettleForTesting();
        TrainingModuleSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        const os::ThreadId thread = os::CurrentThreadId();
        others_.hud.Prepare(interfaces_, thread);
        others_.menus.Prepare(nullptr, thread);
        others_.publisher.Bind(&sender_);
        scenes_ = std::filesystem::temp_directory_path() /
                  ("vorelix-" + scenePrefix_ + "-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(scenes_);
    }

    void TearDown() override {
        others_.publisher.Bind(nullptr);
        others_.menus.Reset();
        others_.hud.Reset();
        std::filesystem::remove_all(scenes_);
        TrainingModuleSimTest::TearDown();
        training::TrainingBotProvisioningService::ResetSharedSettleForTesting();
    }

    // A client that joined the spectators (no player pawn alive), his session open.
    players::PlayerRef JoinSpectator(const std::string& name) {
        std::int32_t slot = -1;
        std::string error;
        EXPECT_TRUE(engine_->Server().Connect(name, false, &slot, error)) << error;
        EXPECT_TRUE(engine_->Server().SetTeam(slot, 1, error)) << error;
        const std::uint64_t session =
            players_.BeginSession(slot, engine_->Server().Client(slot)->steamId, false);
        return {slot, session};
    }

    // The class names of the weapons `player` holds, sorted.
    DrillsSimLines Weapons(const players::PlayerRef& player) {
        std::vector<players::WeaponIdentity> held;
        std::string error;
        EXPECT_TRUE(players_.ListWeapons(players::IdentityOf(player), held, error)) << error;
        DrillsSimLines names;
        for (const players::WeaponIdentity& weapon : held) {
            names.push_back(weapon.className);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // `text` said in chat by `player`, through the command service's chat dispatch as the game
    // hands it over: whether a handler took it.
    bool Say(const players::PlayerRef& player, std::string_view text) {
        return commands_.DispatchChat(
            commands::ChatMessage{players::IdentityOf(player), false, text});
    }
    // The chat lines sent to `player` so far.
    DrillsSimLines ChatOf(const players::PlayerRef& player) const {
        DrillsSimLines texts;
        for (const auto& message : engine_->NetworkMessages().TextMessages()) {
            if (message.dest == ui::HudService::kChatChannel && message.slot == player.slot) {
                texts.push_back(message.text);
            }
        }
        return texts;
    }
    // The chat lines sent to `player` while `act` ran.
    DrillsSimLines ChatDuring(const players::PlayerRef& player, const std::function<void()>& act) {
        const std::size_t before = ChatOf(player).size();
        act();
        DrillsSimLines after = ChatOf(player);
        after.erase(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(before));
        return after;
    }
    // What `listener` was told in chat while `speaker` said `text`, which a handler must take.
    DrillsSimLines Replies(const players::PlayerRef& speaker, std::string_view text,
                           const players::PlayerRef& listener) {
        return ChatDuring(listener, [&] { EXPECT_TRUE(Say(speaker, text)) << text; });
    }
    DrillsSimLines Replies(const players::PlayerRef& speaker, std::string_view text) {
        return Replies(speaker, text, speaker);
    }

    // The lines handed to the server's command buffer since `from` (a CommandMark), without
    // their line feed.
    DrillsSimLines CommandsSince(std::size_t from) const {
        const std::vector<std::string>& all = engine_->Console().Commands();
        DrillsSimLines lines(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
        for (std::string& line : lines) {
            if (line.ends_with('\n')) {
                line.pop_back();
            }
        }
        return lines;
    }
    std::size_t CommandMark() const { return engine_->Console().Commands().size(); }

    // The desk's messages, and the log's lines, that hold `text`.
    DrillsSimLines EventsWith(std::string_view text) const { return With(sender_.sent, text); }
    DrillsSimLines LogWith(std::string_view text) const { return With(log_.lines(), text); }

    // A console variable's value, "unset" when the engine has none.
    std::string ConVar(std::string_view name) const {
        return engineService_.GetConVarString(name).value_or("unset");
    }

    RecordingEventSender sender_;
    std::filesystem::path scenes_;

  private:
    static DrillsSimLines With(const std::vector<std::string>& lines, std::string_view text) {
        DrillsSimLines found;
        for (const std::string& line : lines) {
            if (line.find(text) != std::string::npos) {
                found.push_back(line);
            }
        }
        return found;
    }

    std::string scenePrefix_;
};

}  // namespace vorelix::testing
