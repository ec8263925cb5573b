// SniperModule: the ".sniper" chat command and its shortcut words. While a session runs, a line
// whose first word is one of the ten command words (sniper_chat_command.h) is the module's: it
// opens the menu's pages, tells the difficulty, the status and the help, changes the primary
// weapon, moves through the scenarios, changes the difficulty, asks for another map or stops.
// Every such line is taken from the game's chat, whatever became of it.
//
// Who is served: any current human may read (help, status, the difficulty) and open a page
// ("map" without a name opens the Maps page); what changes the session acts only for the bound
// training player, and anyone else is told "Only the training player can do that." in his own
// chat. A command word without '.', '!' or '/' is the training player's alone: from anyone else
// it stays ordinary chat. A sender who is no current human is told only that the command is for
// real players.
//
// Replies go to the sender's chat in the session locale: those with a placeholder through
// FormatLocalizedTemplate (a bundle without the key never shows "{0}"), the others through
// TranslateOrFallback; the failures of the called operations with their own texts, reported as
// surface failures as well.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/map_name.h"
#include "sniper/sniper_chat_command.h"
#include "sniper/sniper_keys.h"
#include "sniper/sniper_module.h"
#include "sniper/sniper_text.h"
#include "training/drills/bounded_index.h"

namespace vorelix::sniper {
namespace {

constexpr std::string_view kSniperChatFailedText = "Sniper command handling failed.";
constexpr std::string_view kSniperChatStopUnavailableText = "Sniper stop request is unavailable.";
constexpr std::string_view kSniperChatStartUnavailableText = "Sniper start request is unavailable.";
constexpr std::string_view kSniperChatMapInvalidText = "Sniper map name is invalid.";
constexpr std::string_view kSniperChatMapAllocationText = "Sniper map request allocation failed.";
constexpr std::string_view kSniperChatSource = "sniper-command";
constexpr std::string_view kSniperChatOfficialSource = "official";
constexpr std::size_t kSniperChatMapMaxLength = 64;
constexpr std::uint64_t kSniperChatMaxBotAiLevel = 3;

// 1 to 64 characters, each an ASCII letter, a digit or '_'.
bool IsSniperChatMapName(std::string_view map) noexcept {
    if (map.empty() || map.size() > kSniperChatMapMaxLength) {
        return false;
    }
    for (const char c : map) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '_') {
            return false;
        }
    }
    return true;
}

}  // namespace

commands::ChatDecision SniperModule::HandleChatCommand(
    const commands::ChatMessage& message) noexcept {
    // 1.
    const SniperChatRequest request = ClassifySniperChatLine(message.text);
    if (request.action == SniperChatAction::kNone) {
        return commands::ChatDecision::Pass;
    }
    gameThread_.Check("SniperTraining");
    // The bare word is ordinary chat from anyone but the training player.
    if (!request.prefixed && !IsTrainingPlayerRequest(players::PlayerRef{
                                 message.speaker.slot, message.speaker.sessionId})) {
        return commands::ChatDecision::Pass;
    }
    try {
        // 2.
        const std::string locale = ResolveLocale(payload_);
        // 3.
        players::PlayerService* const service = bindings_.players;
        if (service == nullptr) {
            return commands::ChatDecision::Consume;
        }
        // 4.
        std::string error;
        std::optional<players::PlayerRef> sender =
            service->ResolvePlayerObject(message.speaker, error);
        void* pawn = nullptr;
        bool valid = false;
        if (!sender.has_value() ||
            !service->CheckPlayerValidity(message.speaker, pawn, valid, error) || !valid ||
            service->IsBot(*sender)) {
            if (players::IsPlayerSlot(message.speaker.slot)) {
                SendChatText(message.speaker.slot,
                             SniperText(bindings_.localizer, locale, kPlayerOnlyText));
            }
            return commands::ChatDecision::Consume;
        }
        if (SniperChatRequestChangesSession(request) && !IsTrainingPlayerRequest(*sender)) {
            SendChatText(sender->slot, training::kOnlyTrainingPlayerText);
            return commands::ChatDecision::Consume;
        }
        // 5 to 15.
        RunChatRequest(*sender, request, locale);
    } catch (...) {
        // 16.
        ReportSurfaceFailure(kSniperChatFailedText);
    }
    return commands::ChatDecision::Consume;
}

void SniperModule::RunChatRequest(const players::PlayerRef& sender,
                                  const SniperChatRequest& request, const std::string& locale) {
    i18n::Localizer* const localizer = bindings_.localizer;
    const std::int32_t slot = sender.slot;
    std::string error;
    switch (request.action) {
        case SniperChatAction::kNone:
            return;
        // 6.
        case SniperChatAction::kMenu:
            OpenMenuPageFromCommand(sender, SniperMenuPage::kMain);
            return;
        // 7.
        case SniperChatAction::kBotAi: {
            if (!request.hasArgument) {
                const std::string level = BotAiLevelName(localizer, locale, botAiDifficulty_);
                SendChatText(slot, SniperTemplate(localizer, locale, kCurrentBotAiText,
                                                  std::array<std::string_view, 1>{level}));
                return;
            }
            const std::optional<std::uint64_t> level =
                training::ParseBoundedIndex(request.argument, kSniperChatMaxBotAiLevel);
            if (!level.has_value()) {
                SendChatText(slot, SniperText(localizer, locale, kUsageBotAiText));
                return;
            }
            const auto value = static_cast<std::int64_t>(*level);
            if (!SetBotAiDifficulty(value, 0, error)) {
                SendChatText(slot, error);
                ReportSurfaceFailure(error);
                return;
            }
            const std::string name = BotAiLevelName(localizer, locale, value);
            SendChatText(slot, SniperTemplate(localizer, locale, kBotAiUpdatedText,
                                              std::array<std::string_view, 1>{name}));
            return;
        }
        // 8.
        case SniperChatAction::kMap: {
            if (!request.hasArgument) {
                OpenMenuPageFromCommand(sender, SniperMenuPage::kMaps);
                return;
            }
            const std::string map = ToLowerAscii(request.argument);
            if (!RequestMapStart(map, error)) {
                SendChatText(slot, error);
                ReportSurfaceFailure(error);
                return;
            }
            SendChatText(slot, SniperTemplate(localizer, locale, kStartRequestedText,
                                              std::array<std::string_view, 1>{map}));
            return;
        }
        // 9. The last step: the module may be stopped when the callback returns.
        case SniperChatAction::kStop:
            RequestStopFromChat(slot, locale);
            return;
        // 10.
        case SniperChatAction::kStatus:
            SendStatus(slot, locale);
            return;
        // 11, 13.
        case SniperChatAction::kWeapon: {
            if (!SwapTrainingPlayerWeapon(sender, training::WeaponSlot::kPrimary, request.weapon,
                                          error)) {
                SendChatText(slot, error);
                ReportSurfaceFailure(error);
                return;
            }
            const std::string name = WeaponDisplayName(state_.primaryWeapon);
            SendChatText(slot, SniperTemplate(localizer, locale, kPrimaryWeaponUpdatedText,
                                              std::array<std::string_view, 1>{name}));
            return;
        }
        // 12.
        case SniperChatAction::kNext:
        case SniperChatAction::kPrevious:
        case SniperChatAction::kRestart:
            RunScenarioStepRequest(sender, request.action == SniperChatAction::kRestart ? 0
                                           : request.action == SniperChatAction::kNext  ? 1
                                                                                        : -1);
            return;
        // 14.
        case SniperChatAction::kHelp:
            SendHelp(slot, locale);
            return;
        // 15.
        case SniperChatAction::kUnknown:
            SendChatText(slot, SniperTemplate(localizer, locale, kUnknownSubcommandText,
                                              std::array<std::string_view, 1>{request.subcommand}));
            SendHelp(slot, locale);
            OpenMenuPageFromCommand(sender, SniperMenuPage::kMain);
            return;
    }
}

void SniperModule::RequestStopFromChat(std::int32_t slot, const std::string& locale) {
    if (!callbacks_.stop) {
        SendChatText(slot, kSniperChatStopUnavailableText);
        return;
    }
    // The coordinator stops this module from inside the callback: the reply is made first.
    training::RunStopRequestWithChatReply(
        callbacks_.stop, bindings_.hud, slot,
        SniperText(bindings_.localizer, locale, kStopRequestedText));
}

void SniperModule::SendHelp(std::int32_t slot, std::string_view locale) noexcept {
    SendChatText(slot, SniperText(bindings_.localizer, locale, kHelpLine1Text));
    SendChatText(slot, SniperText(bindings_.localizer, locale, kHelpLine2Text));
}

void SniperModule::SendStatus(std::int32_t slot, std::string_view locale) noexcept {
    i18n::Localizer* const localizer = bindings_.localizer;
    try {
        const SniperSessionState state = state_;
        const std::string level =
            BotAiLevelName(localizer, locale, state.botAiDifficultyPreference);
        if (!state.active) {
            SendChatText(slot, SniperTemplate(localizer, locale, kStatusNoActiveText,
                                              std::array<std::string_view, 1>{level}));
            return;
        }
        SendChatText(slot, SniperTemplate(
                               localizer, locale, kStatusLineText,
                               std::array<std::string_view, 3>{
                                   SniperRoundStateName(state.roundState), state.mapName, level}));
        const std::string_view scenario =
            state.scenarioName.empty() ? state.scenarioId : state.scenarioName;
        if (state.scenarioCount > 0 && state.scenarioIndex >= 0 && !scenario.empty()) {
            const std::string number = std::to_string(state.scenarioIndex + 1);
            const std::string count = std::to_string(state.scenarioCount);
            SendChatText(
                slot, SniperTemplate(localizer, locale, kStatusScenarioLineText,
                                     std::array<std::string_view, 4>{number, count, scenario, {}}));
        }
        const std::string_view path = state.pathName.empty() ? state.pathId : state.pathName;
        if (state.pathCount > 0 && state.pathIndex >= 0 && !path.empty()) {
            const std::string number = std::to_string(state.pathIndex + 1);
            const std::string count = std::to_string(state.pathCount);
            SendChatText(slot,
                         SniperTemplate(localizer, locale, kCurrentPathText,
                                        std::array<std::string_view, 3>{number, count, path}));
        }
    } catch (const std::bad_alloc&) {
        // Out of memory for the copy or a line: the player misses the rest.
    }
}

bool SniperModule::RequestMapStart(std::string_view map, std::string& error) noexcept {
    // 1.
    error.clear();
    if (!callbacks_.start) {
        runtime::AssignErrorView(error, kSniperChatStartUnavailableText);
        return false;
    }
    // 2. The module's own rule, and the one every map change is held to.
    if (!IsSniperChatMapName(map) || !runtime::IsValidMapName(map)) {
        runtime::AssignErrorView(error, kSniperChatMapInvalidText);
        return false;
    }
    try {
        // 3.
        training::StartTrainingPayload request = payload_;
        request.module = kName;
        request.map = ToLowerAscii(map);
        request.locale = ResolveLocale(payload_);
        request.source = std::string(kSniperChatSource);
        if (!request.editorSceneDirectory.empty()) {
            request.scenarioSource = std::string(kSniperChatOfficialSource);
        }
        request.editorPreview = false;
        request.editorSceneDirectory.clear();
        request.targetId.reset();
        request.scenarioId.reset();
        request.scenarioName.reset();
        request.scenarioNumber.reset();
        request.scenarioCount.reset();
        request.botAiDifficulty = botAiDifficulty_;
        // 4. Copied: the coordinator may restart this module from inside the callback.
        const StartCallback start = callbacks_.start;
        return start(request, error);
    } catch (...) {
        // 5.
        runtime::AssignErrorView(error, kSniperChatMapAllocationText);
        return false;
    }
}

}  // namespace vorelix::sniper
