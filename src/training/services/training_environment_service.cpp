/*
 * Turns name/value settings into engine console variable writes, with a console command as the
 * second route when a write is refused. The service path runs from Apply, which checks owner,
 * engine and thread, through ApplySetting for each row, which validates, compares, writes or falls
 * back, and then back to Apply for counting and logging. The free functions take the engine as an
 * argument, so they use neither the service's binding nor its counters, and they leave reporting
 * to the caller through `error`. Both routes share the same name and value checks, so a change to
 * those helpers affects the service and the free functions alike. BindEngine has to come before
 * Apply, and Reset drops the binding.
 */
#include "training/services/training_environment_service.h"

#include <algorithm>
#include <charconv>
#include <new>
#include <optional>
#include <vector>

#include "engine/server/engine_service.h"
#include "os/thread.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"

namespace vorelix::training {
namespace {

constexpr std::string_view kUnsafe = "Training environment setting is unsafe.";
constexpr std::size_t kMaxNameLength = 128;
constexpr std::size_t kMaxValueLength = 1024;
constexpr std::uint64_t kMaxBotQuota = 64;

using Kind = TrainingEnvironmentSettingKind;
using Outcome = TrainingEnvironmentSettingOutcome;

// ApplyBotPreset picks rows out of this table by index, so moving or inserting a row means
// updating that list as well. A kInteger value has to parse as a whole decimal int32, or
// ApplySetting fails on it.
constexpr std::array<TrainingEnvironmentSetting, 8> kBotPreset = {{
    {"bot_quota_mode", "fill", Kind::kText},
    {"bot_quota", "10", Kind::kInteger},
    {"bot_join_after_player", "true", Kind::kText},
    {"bot_join_team", "any", Kind::kText},
    {"bot_auto_vacate", "0", Kind::kInteger},
    {"mp_autoteambalance", "0", Kind::kInteger},
    {"mp_limitteams", "0", Kind::kInteger},
    {"mp_autokick", "0", Kind::kInteger},
}};

// Explicit ASCII ranges keep the result independent of the C locale, which isalnum would not.
bool IsSafeSettingName(std::string_view name) noexcept {
    return !name.empty() && name.size() <= kMaxNameLength &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_';
           });
}

// No ';' (it would chain a second command), no control character, and a '"' only as one pair
// around the whole value: a quote inside would end the argument early.
// The text a variable holds for `value`: a pair of quotes enclosing the whole value is the
// console's quoting (`bot_prefix ""` sets the empty text), not part of it.
std::string_view Unquoted(std::string_view value) noexcept {
    // The size test keeps a lone '"' from matching as both ends of a pair, where size() - 2 would
    // wrap around. That single quote stays in the result, and IsSafeSettingValue then refuses it.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

bool IsSafeSettingValue(std::string_view value) noexcept {
    // The limit is measured with the enclosing quotes still on, so a quoted value can carry at
    // most 1022 characters inside them.
    if (value.size() > kMaxValueLength) {
        return false;
    }
    // Just one enclosing pair comes off: `"fill"` becomes `fill` and passes, while `""fill""`
    // still has quotes after this step and is refused.
    value = Unquoted(value);
    return std::none_of(value.begin(), value.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up would be negative and count as below 0x20. The
        // cast lets UTF-8 text through.
        const auto byte = static_cast<unsigned char>(c);
        return c == ';' || c == '"' || byte < 0x20 || byte == 0x7F;
    });
}

std::optional<std::int32_t> ParseInteger(std::string_view text) noexcept {
    // from_chars takes no '+' and no leading space, as wanted; it does take a lone '-'.
    if (text.empty() || text == "-") {
        return std::nullopt;
    }
    std::int32_t value = 0;
    const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text, so "10x" yields no value instead of 10. A number
    // outside int32, such as "2147483648", is refused through the error code.
    if (result != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

void PrintApplyFailure(std::string_view owner, std::string_view reason, std::string_view setting,
                       std::string_view error, std::size_t requested, std::size_t changed,
                       std::size_t skipped, std::size_t fallbacks) noexcept {
    constexpr std::string_view kEvent = "environment-apply-failed";
    // The caller's texts in their console-safe form (a refused setting may hold anything); out
    // of memory, the line is dropped.
    try {
        runtime::Log::Printf(
            "[VORELIX] training environment failed event=%.*s owner=%s reason=%s setting=%s "
            "error=%.*s requested=%zu changed=%zu skipped=%zu fallbacks=%zu\n",
            static_cast<int>(kEvent.size()), kEvent.data(), runtime::ConsoleSafeText(owner).c_str(),
            runtime::ConsoleSafeText(reason).c_str(), runtime::ConsoleSafeText(setting).c_str(),
            static_cast<int>(error.size()), error.data(), requested, changed, skipped, fallbacks);
    } catch (...) {
    }
}

}  // namespace

bool TrainingEnvironmentSetting::FormatCommand(const TrainingEnvironmentSetting& setting,
                                               std::string& command, std::string& error) noexcept {
    error.clear();
    if (!IsSafeSettingName(setting.name) || !IsSafeSettingValue(setting.value)) {
        runtime::AssignErrorView(error, kUnsafe);
        return false;
    }
    try {
        command.clear();
        command.reserve(setting.name.size() + 1 + setting.value.size());
        // The value goes in with any enclosing quotes, since the console parses them itself. For
        // "bot_quota" and "10" the reserve above asks for 9 + 1 + 2 = 12 characters.
        command.append(setting.name).append(1, ' ').append(setting.value);
    } catch (...) {
        command.clear();
        runtime::AssignErrorView(error, "Training environment command allocation failed.");
        return false;
    }
    return true;
}

bool IsTrainingEngineReady(const engine::EngineService* engine) noexcept {
    return engine != nullptr && engine->IsReady() && engine->GameThread() != 0 &&
           engine->GameThread() == os::CurrentThreadId();
}

const std::array<TrainingEnvironmentSetting, 8>& TrainingEnvironmentService::BotPreset() noexcept {
    return kBotPreset;
}

void TrainingEnvironmentService::Reset() noexcept {
    gameThread_.Check("TrainingEnvironmentService");
    engine_ = nullptr;
    lastOwner_.clear();
    lastReason_.clear();
    counters_ = {};
    // The release: the next BindEngine may come from the thread of another Load.
    gameThread_.Unbind();
}

TrainingEnvironmentSettingOutcome TrainingEnvironmentService::ApplySetting(
    const TrainingEnvironmentSetting& setting, std::string& error) noexcept {
    gameThread_.Check("TrainingEnvironmentService");
    error.clear();
    if (!IsSafeSettingName(setting.name) || !IsSafeSettingValue(setting.value)) {
        runtime::AssignErrorView(error, kUnsafe);
        return Outcome::kFailed;
    }
    if (engine_ == nullptr) {
        runtime::AssignErrorView(error, "Training environment setting could not be applied.");
        return Outcome::kFailed;
    }
    const bool integer = setting.kind == Kind::kInteger;
    std::int32_t number = 0;
    if (integer) {
        const std::optional<std::int32_t> parsed = ParseInteger(setting.value);
        if (!parsed) {
            runtime::AssignErrorView(error, "Training environment integer setting is invalid.");
            return Outcome::kFailed;
        }
        number = *parsed;
        // The comparison is between numbers, not texts, so a requested "007" is skipped when the
        // variable holds 7.
        if (engine_->GetConVarInt(setting.name) == number) {
            return Outcome::kSkipped;
        }
        // A refused write does not return here; it falls out of the branch to the command route
        // below, as the text branch does.
        if (engine_->SetConVarInt(setting.name, number)) {
            return Outcome::kChanged;
        }
    } else {
        // Comparing and writing use the bare text, while the command built further down keeps the
        // quotes. A value of `""` is therefore compared with, and written as, the empty text.
        const std::string_view text = Unquoted(setting.value);
        if (engine_->GetConVarString(setting.name) == text) {
            return Outcome::kSkipped;
        }
        if (engine_->SetConVarString(setting.name, text)) {
            return Outcome::kChanged;
        }
    }
    std::string command;
    // Name and value already passed the same checks at the top, so the failure left here is
    // running out of memory.
    if (!TrainingEnvironmentSetting::FormatCommand(setting, command, error)) {
        return Outcome::kFailed;
    }
    if (engine_->ExecuteCommand(command, error)) {
        error.clear();
        return Outcome::kFallback;
    }
    // A message from ExecuteCommand is kept; the general sentence is used when it left none.
    runtime::AssignErrorIfEmpty(error, "Training environment setting could not be applied.");
    return Outcome::kFailed;
}

bool TrainingEnvironmentService::Apply(std::string_view owner,
                                       std::span<const TrainingEnvironmentSetting> settings,
                                       std::string_view reason, std::string& error) noexcept {
    gameThread_.Check("TrainingEnvironmentService");
    // Counted before the preconditions, so refused calls are requests too.
    ++counters_[kApplyRequests];
    error.clear();
    if (owner.empty() || !IsTrainingEngineReady(engine_)) {
        runtime::AssignErrorView(
            error, owner.empty() ? "Training environment settings require an owner."
                                 : "Training environment settings require a ready game-thread "
                                   "engine.");
        ++counters_[kFailedApplies];
        PrintApplyFailure(owner, reason, std::string_view(""), error, settings.size(), 0, 0, 0);
        return false;
    }
    // Running out of memory here does not stop the apply. Both texts are emptied together, so an
    // owner is not left beside the reason of another apply.
    try {
        lastOwner_.assign(owner);
        lastReason_.assign(reason);
    } catch (...) {
        lastOwner_.clear();
        lastReason_.clear();
    }
    // Indexed by the outcome's enum value, 0 to 2. kFailed is 3 and would lie past the end, which
    // is why the loop returns on it before counting.
    std::array<std::size_t, 3> counts{};  // changed, skipped, fallback
    for (const TrainingEnvironmentSetting& setting : settings) {
        const Outcome outcome = ApplySetting(setting, error);
        if (outcome == Outcome::kFailed) {
            ++counters_[kFailedApplies];
            // If the third of eight settings fails after one change and one skip, the line shows
            // requested=8 changed=1 skipped=1 fallbacks=0.
            PrintApplyFailure(owner, reason, setting.name, error, settings.size(), counts[0],
                              counts[1], counts[2]);
            return false;
        }
        ++counts[static_cast<std::size_t>(outcome)];
    }
    counters_[kSettingsChanged] += counts[0];
    counters_[kSettingsSkipped] += counts[1];
    counters_[kSettingsFallback] += counts[2];
    return true;
}

bool TrainingEnvironmentService::ApplyBotPreset(std::string_view owner, std::string_view reason,
                                                std::string& error,
                                                TrainingBotJoinTeam team) noexcept {
    if (team == TrainingBotJoinTeam::kNone) {
        return Apply(owner, kBotPreset, reason, error);
    }
    // With a team the bots' side is chosen before any of them can join, and the quota last.
    const std::array<TrainingEnvironmentSetting, 8> ordered = {{
        {"bot_join_team", team == TrainingBotJoinTeam::kT ? "T" : "CT", Kind::kText},
        kBotPreset[2],
        kBotPreset[0],
        kBotPreset[4],
        kBotPreset[5],
        kBotPreset[6],
        kBotPreset[7],
        kBotPreset[1],
    }};
    // Row 3, the preset's own "bot_join_team", is left out of the list because its first entry
    // replaces it, so the count stays at eight.
    return Apply(owner, ordered, reason, error);
}

bool ApplyEngineSetting(const engine::EngineService& engine, std::string_view setting,
                        std::string& error) noexcept {
    error.clear();
    // Without a space the whole text is the name and the value stays empty. A text starting with a
    // space has an empty name and is refused.
    const std::size_t space = setting.find(' ');
    const std::string_view name = setting.substr(0, space);
    std::string_view value;
    if (space != std::string_view::npos) {
        value = setting.substr(space + 1);
        // Extra spaces before the value are dropped: "mp_limitteams   0" gives "0". If only spaces
        // follow, find_first_not_of returns npos, and the min turns that into removing the whole
        // value.
        value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
    }
    if (!IsSafeSettingName(name) || !IsSafeSettingValue(value)) {
        runtime::AssignErrorView(error, kUnsafe);
        return false;
    }
    // A value of `""` is two characters long, so it is not empty here and sets the variable to the
    // empty text. A bare name goes straight to the command below.
    if (!value.empty() && engine.SetConVarString(name, Unquoted(value))) {
        return true;
    }
    return engine.ExecuteCommand(setting, error);
}

bool ApplyEngineSettings(const engine::EngineService& engine,
                         std::span<const std::string_view> settings, std::string& error) noexcept {
    error.clear();
    for (const std::string_view setting : settings) {
        // `error` keeps the failing setting's message, and the settings before it stay applied.
        if (!ApplyEngineSetting(engine, setting, error)) {
            return false;
        }
    }
    return true;
}

bool ApplyBotQuota(const engine::EngineService& engine, std::uint64_t count,
                   std::string& error) noexcept {
    error.clear();
    // Clamping in 64 bits comes before the cast to int32, so a huge count becomes 64 instead of
    // being truncated.
    const std::uint64_t quota = std::min(count, kMaxBotQuota);
    if (engine.SetConVarInt("bot_quota", static_cast<std::int32_t>(quota))) {
        return true;
    }
    char command[32] = "bot_quota ";
    constexpr std::size_t kPrefix = sizeof("bot_quota ") - 1;
    // Ten prefix characters and at most two digits fit the buffer, so to_chars cannot run out of
    // room. It writes no terminator, so the length comes from written.ptr: a quota of 10 gives 12
    // characters.
    const auto written = std::to_chars(command + kPrefix, std::end(command), quota);
    if (engine.ExecuteCommand(
            std::string_view(command, static_cast<std::size_t>(written.ptr - command)), error)) {
        return true;
    }
    runtime::AssignErrorIfEmpty(error, "Training bot quota could not be applied.");
    return false;
}

bool ApplyBotQuotaFill(const engine::EngineService& engine, players::PlayerService& players,
                       std::uint64_t desired, std::uint64_t& applied, std::string& error) noexcept {
    error.clear();
    applied = 0;
    std::vector<players::PlayerRef> listed;
    if (!players.ListPlayers(listed, error)) {
        return false;
    }
    std::uint64_t humans = 0;
    for (const players::PlayerRef& player : listed) {
        if (!players.IsHuman(player)) {
            continue;
        }
        std::string ignored;
        void* pawn = nullptr;
        bool valid = false;
        std::uint8_t team = 0;
        // A player counts when valid and on a playing team. A failed query leaves that player out
        // without failing the call, so its message is dropped.
        if (players.CheckPlayerValidity(players.CurrentIdentity(player), pawn, valid, ignored) &&
            valid && players.GetTeam(player, team, ignored) && players::IsPlayingTeam(team)) {
            ++humans;
        }
    }
    // The quota includes the humans because fill mode counts them towards it: 3 humans and 5
    // desired give 8. The inner min keeps the sum from wrapping for a huge `desired`. `applied` is
    // set before the engine is touched, so it holds the requested quota even when the function
    // returns false.
    applied = std::min(humans + std::min(desired, kMaxBotQuota), kMaxBotQuota);
    if (!engine.SetConVarString("bot_quota_mode", "fill")) {
        std::string ignored;
        engine.ExecuteCommand("bot_quota_mode fill", ignored);
    }
    // The result depends on the quota alone; a mode change that failed both ways is not reported.
    return ApplyBotQuota(engine, applied, error);
}

}  // namespace vorelix::training
