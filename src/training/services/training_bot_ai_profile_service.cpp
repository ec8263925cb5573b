/*
 * Sends a bot behaviour tree to the server as console commands and records which owner put it
 * there. Apply checks the owner, engine and path, runs the commands through ApplyBotAiTree and
 * stores owner and path only after they succeed; Clear compares against that stored owner before
 * it sends anything. Both share the counters and the failure log line, and BindEngine has to come
 * before an Apply that is to succeed.
 */
#include "training/services/training_bot_ai_profile_service.h"

#include <algorithm>

#include "engine/server/engine_service.h"
#include "runtime/assign_error.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"
#include "training/services/training_environment_service.h"

namespace vorelix::training {
namespace {

constexpr std::string_view kUnsafePath = "Training Bot AI tree path is empty or unsafe.";
constexpr std::string_view kClearCache = "mp_bot_ai_bt_clear_cache";

bool IsSafeTreePath(std::string_view path) noexcept {
    return !path.empty() && path.size() <= TrainingBotAiProfileService::kMaxTreePathLength &&
           std::none_of(path.begin(), path.end(), [](char c) {
               // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be
               // negative, compare below 0x20 and be refused as a control character.
               const auto byte = static_cast<unsigned char>(c);
               return c == '"' || c == ';' || byte < 0x20 || byte == 0x7F;
           });
}

// The caller's texts in their console-safe form (a refused path may hold anything); out of
// memory, the line is dropped.
void PrintFailure(std::string_view event, std::string_view owner, std::string_view tree,
                  std::string_view reason, std::string_view error) noexcept {
    try {
        // Event and error are views without a guaranteed terminator, so they print with an
        // explicit length. The ConsoleSafeText temporaries live until the call ends, which keeps
        // their c_str pointers valid.
        runtime::Log::Printf(
            "[VORELIX] training Bot AI failed event=%.*s owner=%s tree=%s reason=%s error=%.*s\n",
            static_cast<int>(event.size()), event.data(), runtime::ConsoleSafeText(owner).c_str(),
            runtime::ConsoleSafeText(tree).c_str(), runtime::ConsoleSafeText(reason).c_str(),
            static_cast<int>(error.size()), error.data());
    } catch (...) {
    }
}

}  // namespace

bool ApplyBotAiTree(const engine::EngineService& engine, std::string_view tree_path,
                    std::string& error) noexcept {
    error.clear();
    if (!IsSafeTreePath(tree_path)) {
        runtime::AssignErrorView(error, kUnsafePath);
        return false;
    }
    std::string command;
    try {
        // The 15 extra characters are the 14 of the command name, space and opening quote, plus
        // the closing quote. The longest path gives 1008 + 15 = 1023 characters.
        command.reserve(tree_path.size() + 15);
        command.append("mp_bot_ai_bt \"").append(tree_path).append(1, '"');
    } catch (...) {
        runtime::AssignErrorView(error, "Training Bot AI command allocation failed.");
        return false;
    }
    return engine.ExecuteCommand(kClearCache, error) && engine.ExecuteCommand(command, error) &&
           engine.ExecuteCommand(kClearCache, error);
}

void TrainingBotAiProfileService::Reset() noexcept {
    gameThread_.Check("TrainingBotAiProfileService");
    engine_ = nullptr;
    owner_.clear();
    treePath_.clear();
    counters_ = {};
    // The release: the next BindEngine may come from the thread of another Load.
    gameThread_.Unbind();
}

bool TrainingBotAiProfileService::Apply(std::string_view owner, std::string_view tree_path,
                                        std::string_view reason, std::string& error) noexcept {
    gameThread_.Check("TrainingBotAiProfileService");
    ++counters_[kApplyRequests];
    error.clear();
    bool applied = false;
    if (owner.empty()) {
        runtime::AssignErrorView(error, "Training Bot AI profile requires an owner.");
    } else if (!IsTrainingEngineReady(engine_)) {
        runtime::AssignErrorView(error,
                                 "Training Bot AI profile requires a ready game-thread engine.");
    } else if (!IsSafeTreePath(tree_path)) {
        runtime::AssignErrorView(error, kUnsafePath);
    } else {
        applied = ApplyBotAiTree(*engine_, tree_path, error);
    }
    if (applied) {
        // The strings are copied only once the engine has taken the tree, so a refused request
        // does not change the recorded owner.
        try {
            owner_.assign(owner);
            treePath_.assign(tree_path);
            return true;
        } catch (...) {
            // If the second assignment throws, owner_ already holds the new name, so both are
            // emptied to avoid pairing it with an old path.
            owner_.clear();
            treePath_.clear();
            runtime::AssignErrorView(error, "Training Bot AI profile state allocation failed.");
        }
    }
    ++counters_[kFailedApplies];
    PrintFailure("bot-ai-profile-apply-failed", owner, tree_path, reason, error);
    return false;
}

bool TrainingBotAiProfileService::Clear(std::string_view owner, std::string_view reason) noexcept {
    gameThread_.Check("TrainingBotAiProfileService");
    ++counters_[kClearRequests];
    // The empty check is needed because owner_ is itself empty when no tree is recorded, and two
    // empty names would otherwise match.
    if (owner.empty() || owner != owner_) {
        ++counters_[kClearsRefused];
        return false;
    }
    std::string error;
    const bool cleared = engine_ != nullptr &&
                         engine_->ExecuteCommand("mp_bot_ai_bt \"\"", error) &&
                         engine_->ExecuteCommand(kClearCache, error);
    // The log line needs treePath_, so it is printed before the state is emptied.
    if (!cleared) {
        PrintFailure("bot-ai-profile-clear-failed", owner, treePath_, reason, error);
    }
    owner_.clear();
    treePath_.clear();
    return cleared;
}

}  // namespace vorelix::training
