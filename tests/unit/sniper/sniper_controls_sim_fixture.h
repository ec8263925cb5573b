#pragma once
// What the tests of the player's controls (his chat lines, the menu, the loadout) share over
// SniperHeldClockSimTest: the menu pages drawing on the centre panel, the panel, the menus and
// the menu input router on map generation 1, the start and stop callbacks bound as the
// coordinator binds them, a pack bundle loaded, a session on "Apps" with Alice bound as its
// training player, what she is told in chat, and the menu key and the movement keys that choose a
// row of the page open.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "players/player_identity.h"
#include "sniper/sniper_module.h"
#include "training/session/start_training_payload.h"
#include "ui/center_html_service.h"
#include "ui/chat_color_tags.h"
#include "unit/golden_file.h"
#include "unit/sim_menu_panel.h"
#include "unit/sniper/sniper_module_access.h"
#include "unit/sniper/sniper_module_sim_fixture.h"

namespace vorelix::sniper {

// What the chat shows of `text` (a line that begins with '[' gets a leading space).
inline std::string SniperChatLine(std::string_view text) {
    return ui::FormatChatColorTags(text);
}
inline SniperSimLines SniperChatLines(std::initializer_list<std::string_view> texts) {
    SniperSimLines lines;
    for (const std::string_view text : texts) {
        lines.push_back(SniperChatLine(text));
    }
    return lines;
}

class SniperControlsSimTest : public SniperHeldClockSimTest {
  protected:
    // `english_bundle`, a bundle file of the pack, is loaded for "en" at SetUp; none when empty.
    explicit SniperControlsSimTest(std::string_view english_bundle = {})
        : englishBundle_(english_bundle) {}

    void SetUp() override {
        SniperHeldClockSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_NO_FATAL_FAILURE(
            testing::PrepareSimMenuPanel(center_, others_, interfaces_, *engine_));
        BindCallbacks(true, true);
        if (!englishBundle_.empty()) {
            ASSERT_NO_FATAL_FAILURE(LoadBundle("en", englishBundle_));
        }
    }

    void TearDown() override {
        module_.reset();
        others_.menus.Reset();
        center_.Reset();
        SniperHeldClockSimTest::TearDown();
    }

    // The start callback records the payloads and refuses with `startRefusal_` when set; the
    // stop callback counts, refuses with `stopRefusal_` when set, and otherwise stops the module
    // (and runs `duringStop_`).
    void BindCallbacks(bool start, bool stop) {
        SniperModule::StartCallback on_start;
        SniperModule::StopCallback on_stop;
        if (start) {
            on_start = [this](const training::StartTrainingPayload& payload, std::string& error) {
                requests_.push_back(payload);
                if (startRefusal_.has_value()) {
                    error = *startRefusal_;
                    return false;
                }
                return true;
            };
        }
        if (stop) {
            // The callback carries a text of its own, as a coordinator's does, so that it lives
            // on the heap: a handler that ran the module's own copy after a release inside it
            // reads freed memory below.
            on_stop = [this, by = std::string("the chat's stop request")](std::string& error) {
                if (stopRefusal_.has_value()) {
                    ++stops_;
                    error = *stopRefusal_;
                    return false;
                }
                module_->Stop(training::TrainingStopReason::kAppRequested);
                if (duringStop_) {
                    duringStop_();
                }
                stoppedBy_ = by;
                ++stops_;
                return true;
            };
        }
        module_->SetModuleCallbacks(std::move(on_start), std::move(on_stop));
    }

    // The pack's bundle `file` loaded for `locale`.
    void LoadBundle(std::string_view locale, std::string_view file) {
        const std::string text = testing::ReadWholeFile(std::filesystem::path(VORELIX_PACK_DIR) /
                                                        "scripts/ai/_v/00" / file);
        std::string error;
        ASSERT_TRUE(others_.localizer.StoreBundle(locale, text, error)) << error;
    }

    // A session on scenario "Apps" in `locale` with Alice bound as its training player (the
    // entry and the ready probes held off).
    void StartSession(std::string_view locale = "en") {
        training::StartTrainingPayload payload = Payload();
        payload.targetId = "Apps";
        payload.locale = std::string(locale);
        std::string error;
        ASSERT_TRUE(module_->Start(payload, true, 5, error)) << error;
        SniperModuleAccess::SetEntryGates(*module_, false, true, false);
        alice_ = JoinSpawned("Alice", false);
        players::PlayerIdentity bound;
        ASSERT_TRUE(SniperModuleAccess::ResolveTrainingPlayer(*module_, bound, error)) << error;
        ASSERT_EQ(bound.slot, alice_.slot);
    }

    // What Alice was told in chat while she said `text`, which a handler must take.
    using SniperHeldClockSimTest::Replies;
    SniperSimLines Replies(std::string_view text) { return Replies(alice_, text); }

    bool Holds(const players::PlayerRef& player, std::string_view weapon) {
        const SniperSimLines held = Weapons(player);
        return std::find(held.begin(), held.end(), weapon) != held.end();
    }

    bool MenuOpen(const players::PlayerRef& player) const {
        return others_.menus.IsOpen(player.slot);
    }
    const std::string& Panel(const players::PlayerRef& player) const {
        return center_.Slot(player.slot).html;
    }
    // The label of the row `player`'s cursor is on, as far as the panel shows it.
    std::string CursorLabel(const players::PlayerRef& player) const {
        return testing::SimMenuCursorLabel(Panel(player));
    }
    // The menu key opens the main page for `player`.
    void OpenMain(const players::PlayerRef& player) {
        std::string error;
        ASSERT_TRUE(module_->ToggleMenu(player.slot, error)) << error;
        ASSERT_TRUE(MenuOpen(player));
    }
    // His movement keys move the cursor to the row labelled `label` and select it.
    void Choose(const players::PlayerRef& player, std::string_view label) {
        testing::ChooseSimMenuRow(others_.menus, center_, player.slot, label);
    }

    ui::CenterHtmlService center_;
    players::PlayerRef alice_;
    std::vector<training::StartTrainingPayload> requests_;
    std::optional<std::string> startRefusal_;
    std::size_t stops_ = 0;
    std::optional<std::string> stopRefusal_;
    std::function<void()> duringStop_;
    std::string stoppedBy_;

  private:
    std::string_view englishBundle_;
};

}  // namespace vorelix::sniper
