#pragma once
// TrainingEnvironmentService: the server settings (console variables) a training module changes
// for its session, applied as checked lists through the bound EngineService: a setting whose
// variable already holds the requested value is skipped, one the variable refuses runs as a
// console command instead. It remembers the owner and reason of the last apply that passed its
// preconditions and counts requests, failures and outcomes. It also holds the bot environment
// preset, the eight settings that make the server keep a quota of bots.
//
// The free functions below apply setting texts ("name value"), the bot quota and the bot quota in
// fill mode straight through an EngineService.
//
// Command text is only ever built from checked parts: a name of 1 to 128 ASCII letters, digits
// and '_', and a value of at most 1024 characters without ';', control characters or '"' (one
// pair enclosing the whole value is allowed, so `bot_prefix ""` stays valid). Anything else is
// refused with "Training environment setting is unsafe." before a word reaches the engine.
//
// Game thread only (checked in debug builds from BindEngine to Reset; Apply also refuses any
// thread but the engine's recorded game thread). Failures print one "[VORELIX] training
// environment failed ..." line through the log. Nothing throws.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/game_thread_checker.h"

namespace vorelix::engine {
class EngineService;
}  // namespace vorelix::engine

namespace vorelix::players {
class PlayerService;
}  // namespace vorelix::players

namespace vorelix::training {

enum class TrainingEnvironmentSettingKind : std::uint8_t { kText = 0, kInteger = 1 };

struct TrainingEnvironmentSetting {
    std::string_view name;
    std::string_view value;
    TrainingEnvironmentSettingKind kind = TrainingEnvironmentSettingKind::kText;

    // "name value" once both pass the checks above; otherwise false with the unsafe sentence
    // (or "Training environment command allocation failed." when memory runs out).
    static bool FormatCommand(const TrainingEnvironmentSetting& setting, std::string& command,
                              std::string& error) noexcept;
};

enum class TrainingEnvironmentSettingOutcome : std::uint8_t {
    kChanged = 0,   // the variable was set
    kSkipped = 1,   // it already held the requested value
    kFallback = 2,  // setting it failed; the setting ran as a console command
    kFailed = 3,
};

// Any other non-zero value counts as CT.
enum class TrainingBotJoinTeam : std::uint8_t { kNone = 0, kT = 1, kCT = 2 };

// A bound engine that is ready, with a recorded game thread that is the calling one.
bool IsTrainingEngineReady(const engine::EngineService* engine) noexcept;

class TrainingEnvironmentService {
  public:
    static constexpr std::size_t kCounterCount = 5;
    // Counter indexes, in the order Counters() holds them.
    static constexpr std::size_t kApplyRequests = 0;
    static constexpr std::size_t kFailedApplies = 1;
    static constexpr std::size_t kSettingsChanged = 2;
    static constexpr std::size_t kSettingsSkipped = 3;
    static constexpr std::size_t kSettingsFallback = 4;

    // The preset's eight rows in their own order (no team choice).
    static const std::array<TrainingEnvironmentSetting, 8>& BotPreset() noexcept;

    TrainingEnvironmentService() = default;
    TrainingEnvironmentService(const TrainingEnvironmentService&) = delete;
    TrainingEnvironmentService& operator=(const TrainingEnvironmentService&) = delete;

    // Binds the engine service (not owned; it outlives the binding).
    void BindEngine(engine::EngineService& engine) noexcept {
        gameThread_.Bind();
        engine_ = &engine;
    }
    // The engine binding, last owner and reason emptied, the five counters zero.
    void Reset() noexcept;

    // Applies `settings` in order for `owner`, stopping at the first that fails (those before
    // it stay applied; a failed apply adds none of its outcomes to the counters).
    bool Apply(std::string_view owner, std::span<const TrainingEnvironmentSetting> settings,
               std::string_view reason, std::string& error) noexcept;
    // One setting: checked, compared with the current value, written, or run as a command.
    TrainingEnvironmentSettingOutcome ApplySetting(const TrainingEnvironmentSetting& setting,
                                                   std::string& error) noexcept;
    // Apply with the preset: its own order without a team, else the team's order with
    // "bot_join_team" set to "T" or "CT".
    bool ApplyBotPreset(std::string_view owner, std::string_view reason, std::string& error,
                        TrainingBotJoinTeam team = TrainingBotJoinTeam::kNone) noexcept;

    engine::EngineService* Engine() const noexcept { return engine_; }
    const std::string& LastOwner() const noexcept { return lastOwner_; }
    const std::string& LastReason() const noexcept { return lastReason_; }
    const std::array<std::uint64_t, kCounterCount>& Counters() const noexcept { return counters_; }

  private:
    engine::EngineService* engine_ = nullptr;  // first: the binding the host sets
    std::string lastOwner_;
    std::string lastReason_;
    std::array<std::uint64_t, kCounterCount> counters_{};
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
};

// Each clears `error` first.
// "name value": set as a variable when both parts are there, else (or when refused) run as a
// console command. Refused as unsafe before anything runs when the text fails the checks.
bool ApplyEngineSetting(const engine::EngineService& engine, std::string_view setting,
                        std::string& error) noexcept;
// Each in order; the first failure ends it. True for an empty list.
bool ApplyEngineSettings(const engine::EngineService& engine,
                         std::span<const std::string_view> settings, std::string& error) noexcept;
// "bot_quota" set to `count` (at most 64), as a variable or else as a command.
bool ApplyBotQuota(const engine::EngineService& engine, std::uint64_t count,
                   std::string& error) noexcept;
// "bot_quota_mode" "fill" and a quota of the humans on T or CT plus `desired` (at most 64),
// which `applied` receives.
bool ApplyBotQuotaFill(const engine::EngineService& engine, players::PlayerService& players,
                       std::uint64_t desired, std::uint64_t& applied, std::string& error) noexcept;

}  // namespace vorelix::training
