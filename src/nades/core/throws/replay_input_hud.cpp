/*
 * Turns the button words of a recording's frames into pressed classes on the viewer's panel.
 * NoteAppliedFrame raises a counter as the bot receives frames; the tick task then reads the
 * frames up to that counter in TakeAppliedFrames and sends the differences in Display. The
 * generation number ties counter, task and state to one playback, so a call left over from another
 * one has no effect. Failures go through FailReplayInputHud, which destroys the state, so a caller
 * holding a reference to it must return at once.
 */
#include "nades/core/throws/replay_input_hud.h"

#include <string>

#include "engine/entities/entity_handle.h"
#include "nades/core/nades_module_context.h"
#include "nades/core/throws/replay_log.h"
#include "os/thread.h"
#include "players/player_service.h"
#include "training/services/bot_replay_playback_service.h"
#include "ui/custom_hud_service.h"

namespace vorelix::nades {
namespace {

constexpr std::string_view kHudFailedCode = "replay-input-hud-failed";
constexpr std::string_view kLayoutOwner = "nades.replay-input";
constexpr std::string_view kRootPanel = "ReplayInputRoot";
constexpr std::string_view kPressedClass = "Pressed";
constexpr std::string_view kHiddenClass = "Hidden";
constexpr std::string_view kScheduleFailed = "Could not schedule the Replay input display.";
constexpr std::string_view kSourceUnavailable = "Replay source input became unavailable.";

}  // namespace

ReplayInputHud::ReplayInputHud(NadesModuleContext& ctx, NadesFeatureHost& host,
                               const training::BotReplayPlaybackService& playback) noexcept
    : ctx_(ctx), host_(host), playback_(playback) {}

bool ReplayInputHud::OnGameThread() const noexcept {
    return ctx_.bindings.gameThread != 0 && os::CurrentThreadId() == ctx_.bindings.gameThread;
}

void ReplayInputHud::BeginReplayInputHud(const players::PlayerRef& viewer,
                                         const players::PlayerRef& replay_player) {
    // Hiding first resets the counters and drops the old task and layout, even when the checks
    // below then refuse the start.
    HideReplayInputHud();
    const ui::CustomHudService* hud = ctx_.bindings.customHud;
    if (!OnGameThread() || hud == nullptr || !hud->IsReady() || !playback_.IsActive()) {
        return;
    }
    const std::uint64_t generation = playback_.Session()->generation;
    ReplayInputHudState& state = state_.emplace();
    state.viewer = viewer;
    state.replayPlayer = replay_player;
    state.generation = generation;
    generation_ = generation;
    // The task carries its generation by value, so a run left over from an earlier playback fails
    // the comparison in RenderReplayInputHud.
    tickTask_ = ctx_.scope.TickTasks().ScheduleEveryTicks(
        1, [this, generation]() { RenderReplayInputHud(generation); });
    if (tickTask_ == 0) {
        FailReplayInputHud(kScheduleFailed);
    }
}

void ReplayInputHud::RenderReplayInputHud(std::uint64_t generation) {
    if (!state_.has_value() || state_->generation != generation || !OnGameThread()) {
        return;
    }
    ReplayInputHudState& state = *state_;
    players::PlayerService* players = ctx_.bindings.players;
    std::string error;
    // The bot is compared by slot and session id, so another player who has taken over the slot
    // does not pass for it.
    if (!ctx_.status.active || players == nullptr || ctx_.bindings.customHud == nullptr ||
        !playback_.IsActive() || playback_.Session()->generation != state.generation ||
        !(players::PlayerRef{playback_.Session()->bot.slot, playback_.Session()->bot.sessionId} ==
          state.replayPlayer) ||
        !players->ResolvePlayerObject(players::IdentityOf(state.viewer), error).has_value()) {
        HideReplayInputHud();
        return;
    }
    // Zero means the bot has had no frame yet, so the layout stays unopened; equality means the
    // last update already caught up.
    if (appliedFrames_ == 0 || appliedFrames_ == state.nextFrame) {
        return;
    }
    if (TakeAppliedFrames(state)) {
        static_cast<void>(Display(state));
    }
}

bool ReplayInputHud::TakeAppliedFrames(ReplayInputHudState& state) {
    // Each pass overwrites keyPressed, so the last applied frame decides what is shown. With
    // appliedFrames_ 5 and nextFrame 3, frames 3 and 4 are read and nextFrame ends at 5; a key
    // held in 3 and released in 4 is not drawn.
    while (state.nextFrame < appliedFrames_) {
        if (!playback_.IsActive() || playback_.Session()->generation != state.generation ||
            state.nextFrame >= playback_.Session()->recording.frames.size()) {
            FailReplayInputHud(kSourceUnavailable);
            return false;
        }
        const std::uint64_t buttons =
            playback_.Session()->recording.frames[state.nextFrame].userCmd.buttons0;
        for (std::size_t key = 0; key < kReplayInputKeyCount; ++key) {
            // A word of 0x208 holds 0x8 and 0x200, so W and A become true and the other seven
            // false.
            state.keyPressed[key] = (buttons & kReplayInputKeys[key].bit) != 0;
        }
        ++state.nextFrame;
    }
    return true;
}

bool ReplayInputHud::Display(ReplayInputHudState& state) {
    ui::CustomHudService& hud = *ctx_.bindings.customHud;
    std::string error;
    if (state.layoutHandle == -1) {
        const std::optional<entities::EntityHandle> handle =
            hud.OpenLayout(kLayoutOwner, kReplayInputLayoutPath, error);
        if (!handle.has_value()) {
            FailReplayInputHud(error);
            return false;
        }
        // Stored before the input capture call, so that a refusal there still lets
        // HideReplayInputHud close the layout.
        state.layoutHandle = static_cast<std::int32_t>(*handle);
        if (!hud.SetInputCapture(*handle, state.viewer.slot, false, error)) {
            FailReplayInputHud(error);
            return false;
        }
    }
    const auto layout = static_cast<entities::EntityHandle>(state.layoutHandle);
    for (std::size_t key = 0; key < kReplayInputKeyCount; ++key) {
        const bool pressed = state.keyPressed[key];
        if (state.shown && state.keyShown[key] == pressed) {
            continue;
        }
        if (!hud.SetHasClass(layout, state.viewer.slot, kReplayInputKeys[key].panel, kPressedClass,
                             pressed, error)) {
            FailReplayInputHud(error);
            return false;
        }
        state.keyShown[key] = pressed;
    }
    // The root is revealed after the keys, so the panel first appears with the right ones pressed.
    if (!state.shown) {
        if (!hud.SetHasClass(layout, state.viewer.slot, kRootPanel, kHiddenClass, false, error)) {
            FailReplayInputHud(error);
            return false;
        }
        state.shown = true;
    }
    return true;
}

void ReplayInputHud::HideReplayInputHud() noexcept {
    generation_ = 0;
    appliedFrames_ = 0;
    if (tickTask_ != 0) {
        static_cast<void>(ctx_.scope.TickTasks().Cancel(tickTask_));
        tickTask_ = 0;
    }
    if (state_.has_value() && state_->layoutHandle != -1 && ctx_.bindings.customHud != nullptr) {
        ctx_.bindings.customHud->CloseLayout(
            static_cast<entities::EntityHandle>(state_->layoutHandle));
    }
    state_.reset();
}

void ReplayInputHud::FailReplayInputHud(std::string_view message) noexcept {
    LogReplayEvent(kHudFailedCode, message);
    HideReplayInputHud();
}

void ReplayInputHud::NoteAppliedFrame(std::uint64_t generation,
                                      std::uint64_t frame_index) noexcept {
    // The counter is an index plus one and moves forward only: frame 6 makes it 7, and a later
    // call for frame 4 leaves it at 7. After a hide generation_ is 0 and calls are ignored.
    if (generation_ != 0 && generation == generation_ && frame_index + 1 > appliedFrames_) {
        appliedFrames_ = frame_index + 1;
    }
}

}  // namespace vorelix::nades
