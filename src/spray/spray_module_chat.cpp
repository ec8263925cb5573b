// SprayControlModule: the ".spray" chat command. While a session runs, a line whose first word is
// "spray" or "css_spray" (any ASCII case, with or without one leading '!', '.' or '/') is the
// module's: it opens the menu's pages, tells the mode, the difficulty, the status and the help,
// moves through the scenarios, switches the mode or the map, changes the difficulty or stops the
// training. Every such line is taken from the game's chat, whatever became of it; any other line
// passes without a copy or an allocation.
//
// Who is served: any current human may read (help, status, the mode, the difficulty) and open a
// page ("map" without a name opens the Maps page); what changes the session acts only for the
// bound training player, or for anyone while none is bound (MayChangeSession). Anyone else is
// told, in his own chat, "[Spray] Only the current training player can switch scenarios." for a
// mode switch (and, by the scenario switch itself, for next and prev) and "Only the training
// player can do that." for a map, a difficulty or a stop. A sender who is no current human is
// told only that the command is for real players.
//
// Replies go to the sender's chat in the session locale, through Translate and FormatText (a
// bundle without the key never shows "{0}"); the failures of the called operations with their own
// texts, reported as surface failures as well.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/chat_command_tokens.h"
#include "players/player_service.h"
#include "runtime/text_trim.h"
#include "spray/spray_chat_text.h"
#include "spray/spray_control_module.h"
#include "training/drills/bounded_index.h"
#include "training/drills/map_names.h"

namespace vorelix::spray {
namespace {

constexpr std::string_view kSprayChatCommandWord = "spray";
constexpr std::string_view kSprayChatServerCommandWord = "css_spray";
constexpr std::string_view kSprayChatFailedText = "SprayControl command handling failed.";
constexpr std::string_view kSprayChatStopUnavailableText =
    "SprayControl stop request is unavailable.";
constexpr std::string_view kSprayChatSource = "command";
constexpr std::uint64_t kSprayChatMaxBotAiLevel = 3;

bool IsSprayChatCommandWord(std::string_view word) noexcept {
    return runtime::EqualsIgnoreCase(word, kSprayChatCommandWord) ||
           runtime::EqualsIgnoreCase(word, kSprayChatServerCommandWord);
}

}  // namespace

commands::ChatDecision SprayControlModule::HandleChatCommand(
    const commands::ChatMessage& message) noexcept {
    // 1, 2. The cheap test first: an ordinary line is only scanned up to its first blank.
    if (!IsSprayChatCommandWord(commands::FirstChatCommandToken(message.text))) {
        return commands::ChatDecision::Pass;
    }
    gameThread_.Check("SprayControl");
    // 3.
    players::PlayerService* const service = bindings_.players;
    if (service == nullptr) {
        return commands::ChatDecision::Consume;
    }
    try {
        // The sender: a current human with a valid pawn.
        const std::optional<players::PlayerRef> sender =
            message.speaker.IsComplete() ? service->ResolveValidHuman(message.speaker)
                                         : std::nullopt;
        if (!sender.has_value()) {
            if (players::IsPlayerSlot(message.speaker.slot)) {
                SendChatMessage(message.speaker.slot, Translate(kPlayerOnlyText));
            }
            return commands::ChatDecision::Consume;
        }
        const commands::ChatCommandTokens tokens = commands::ParseChatCommandTokens(message.text);
        RunChatSubcommand(*sender,
                          std::span<const std::string_view>(tokens.tokens.data(), tokens.count));
    } catch (...) {
        LogSurfaceFailure(kSprayChatFailedText);
    }
    return commands::ChatDecision::Consume;
}

void SprayControlModule::RunChatSubcommand(const players::PlayerRef& sender,
                                           std::span<const std::string_view> tokens) {
    const std::int32_t slot = sender.slot;
    const std::size_t count = tokens.size();
    const std::string_view sub = count > 1 ? tokens[1] : std::string_view();
    const std::string_view argument = count > 2 ? tokens[2] : std::string_view();
    const auto is = [sub](std::string_view word) { return runtime::EqualsIgnoreCase(sub, word); };
    // What changes the session is the training player's while one is bound.
    const auto refuse_other = [this, &sender, slot](std::string_view text) {
        if (MayChangeSession(sender)) {
            return false;
        }
        SendChatMessage(slot, text);
        return true;
    };
    std::string error;

    if (count < 2 || is("menu") || is("open")) {
        OpenMenuFromChat(sender, SprayControlMenuPage::kMain);
        return;
    }
    if (is("mode")) {
        if (count == 2) {
            ReplyCurrentMode(slot);
            return;
        }
        const std::optional<SprayMode> mode =
            count == 3 ? FindSprayModeByName(argument) : std::nullopt;
        if (!mode.has_value()) {
            SendChatMessage(slot, Translate(kUsageModeText));
            return;
        }
        if (!refuse_other(Translate(kOnlyActivePlayerText))) {
            SwitchModeFromChat(sender, *mode);
        }
        return;
    }
    if (is("ai")) {
        if (count == 2) {
            const std::string level = Translate(SprayBotAiLevelText(botAiLevel_));
            SendChatMessage(slot,
                            FormatText(kCurrentBotAiText, std::array<std::string_view, 1>{level}));
            return;
        }
        const std::optional<std::uint64_t> level =
            training::ParseBoundedIndex(argument, kSprayChatMaxBotAiLevel);
        if (!level.has_value()) {
            SendChatMessage(slot, Translate(kUsageBotAiText));
            return;
        }
        if (refuse_other(training::kOnlyTrainingPlayerText)) {
            return;
        }
        if (!ApplyBotAiDifficultyChange(static_cast<std::int64_t>(*level), error)) {
            SendChatMessage(slot, error);
            LogSurfaceFailure(error);
            return;
        }
        const std::string name = Translate(SprayBotAiLevelText(botAiLevel_));
        SendChatMessage(slot, FormatText(kBotAiUpdatedText, std::array<std::string_view, 1>{name}));
        return;
    }
    if (is("next") || is("prev") || is("previous")) {
        // The switch refuses anyone but the training player itself.
        std::string reply;
        const bool switched = SwitchScenarioByStep(sender, is("next") ? 1 : -1, reply);
        SendChatMessage(slot, reply);
        if (!switched && !reply.empty()) {
            LogSurfaceFailure(reply);
        }
        return;
    }
    if (is("map")) {
        if (count == 2) {
            OpenMenuFromChat(sender, SprayControlMenuPage::kMaps);
            return;
        }
        if (refuse_other(training::kOnlyTrainingPlayerText)) {
            return;
        }
        const std::string map = training::NormalizeSprayMapName(argument);
        if (!RequestMapSwitch(map, error, kSprayChatSource)) {
            SendChatMessage(slot, error);
            LogSurfaceFailure(error);
            return;
        }
        const std::string display = training::SprayMapDisplayName(map);
        SendChatMessage(slot,
                        FormatText(kStartRequestedText, std::array<std::string_view, 1>{display}));
        return;
    }
    if (is("stop") || is("exit")) {
        if (!refuse_other(training::kOnlyTrainingPlayerText)) {
            RequestStopFromChat(slot);
        }
        return;
    }
    if (is("status")) {
        ReplyStatus(slot);
        return;
    }
    if (is("help")) {
        ReplyHelp(slot);
        return;
    }
    SendChatMessage(slot, FormatText(kUnknownSubcommandText, std::array<std::string_view, 1>{sub}));
    ReplyHelp(slot);
    OpenMenuFromChat(sender, SprayControlMenuPage::kMain);
}

void SprayControlModule::SwitchModeFromChat(const players::PlayerRef& sender, SprayMode mode) {
    const std::string_view name = FindSprayModeById(mode).name;
    const std::string label = Translate(SprayModeLabelText(mode).key, name);
    const std::array<std::string_view, 1> args{label};
    std::string error;
    if (SwitchMode(mode, error, kSprayChatSource)) {
        SendChatMessage(sender.slot, FormatText(kModeUpdatedText, args));
        return;
    }
    LogSurfaceFailure(error);
    SendChatMessage(sender.slot, FormatText(kModeUnavailableReplyText, args));
}

void SprayControlModule::RequestStopFromChat(std::int32_t slot) noexcept {
    if (!callbacks_.stop) {
        SendChatMessage(slot, kSprayChatStopUnavailableText);
        return;
    }
    // The coordinator stops this module from inside the callback, which unregisters this
    // handler: the reply is made first.
    training::RunStopRequestWithChatReply(callbacks_.stop, bindings_.hud, slot,
                                          Translate(kStopRequestedText));
}

void SprayControlModule::ReplyCurrentMode(std::int32_t slot) noexcept {
    try {
        const std::string_view name = FindSprayModeById(mode_).name;
        const std::string label = Translate(SprayModeLabelText(mode_).key, name);
        SendChatMessage(slot,
                        FormatText(kCurrentModeText, std::array<std::string_view, 2>{label, name}));
    } catch (const std::bad_alloc&) {
        // Out of memory for the key: the player misses the line.
    }
}

void SprayControlModule::ReplyHelp(std::int32_t slot) noexcept {
    SendChatMessage(slot, Translate(kUsageModeText));
    SendChatMessage(slot, Translate(kHelpLine1Text));
    SendChatMessage(slot, Translate(kHelpLine2Text));
}

void SprayControlModule::ReplyStatus(std::int32_t slot) noexcept {
    ReplyCurrentMode(slot);
    try {
        const SprayModuleStatus status = CaptureStatusSnapshot();
        const std::string level =
            Translate(SprayBotAiLevelText(static_cast<std::int64_t>(status.botAiLevel)));
        if (!status.sessionActive) {
            SendChatMessage(
                slot, FormatText(kStatusNoActiveText, std::array<std::string_view, 1>{level}));
            return;
        }
        const std::string flow = Translate(SprayFlowStateText(status.flowStateName));
        const std::string map = training::SprayMapDisplayName(status.mapName);
        SendChatMessage(
            slot, FormatText(kStatusLineText, std::array<std::string_view, 3>{flow, map, level}));
        const std::string_view scenario =
            status.scenarioName.empty() ? status.scenarioId : status.scenarioName;
        if (status.scenarioCount != 0 && status.scenarioNumber >= 0 && !scenario.empty()) {
            const std::string number = std::to_string(status.scenarioNumber + 1);
            const std::string total = std::to_string(status.scenarioCount);
            SendChatMessage(slot,
                            FormatText(kStatusScenarioLineText,
                                       std::array<std::string_view, 3>{number, total, scenario}));
        }
        if (!status.playerName.empty()) {
            SendChatMessage(slot, FormatText(kStatusPlayerLineText,
                                             std::array<std::string_view, 1>{status.playerName}));
        }
    } catch (const std::bad_alloc&) {
        // Out of memory for the copy or a line: the player misses the rest.
    }
}

SprayModuleStatus SprayControlModule::CaptureStatusSnapshot() const {
    SprayModuleStatus snapshot = status_;
    snapshot.flowStateName = std::string(SprayFlowStateName(flowState_));
    return snapshot;
}

}  // namespace vorelix::spray
