// PreAimModule: the ".prefire" chat command. While a session runs, a chat line whose first word
// is one of the module's words (".prefire", "!pf", "/preaim" ...) is the command: its
// sub-command starts a route, automatic practice or another map through a start request,
// changes a setting, toggles the bot glow, lists the alive bots, shows the status or stops; one
// without its argument, or an unknown one, opens the matching page of the menu.
//
// Who is served: any current human may read (help, status, the alive bots) and ask for a page
// (the menu opens only for the training player); what changes the session acts only for the
// bound training player, and anyone else is told "Only the training player can do that." in his
// own chat. The bare word without '.', '!' or '/' is the training player's alone: from anyone
// else it stays ordinary chat. Lines of bots and of senders no longer current are taken and only
// traced.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/chat_command_tokens.h"
#include "i18n/text_placeholders.h"
#include "players/player_entities.h"
#include "players/player_service.h"
#include "preaim/pre_aim_module.h"
#include "preaim/preaim_chat.h"
#include "runtime/assign_error.h"
#include "runtime/text_trim.h"
#include "training/services/training_bot_glow_service.h"
#include "training/session/training_menu_pages.h"
#include "ui/hud_service.h"

namespace vorelix::preaim {
namespace {

// Goes only to the trace, as the reason beside "chat-command-ignored"; no player sees it.
constexpr std::string_view kChatIgnoredReason = "inactive-or-no-player-service";
constexpr std::string_view kChatFailedText = "Prefire command handling failed.";
constexpr std::string_view kChatHelpText =
    ".prefire [auto|prac|map|df|mode|ai|bot|i|g|status|stop]";
// The usage texts are refusals: a handler puts one into `error`, and RunChatCommand prints it in
// the sender's own chat as its last step.
constexpr std::string_view kChatPracUsage = "Usage: .prefire prac <route number>";
constexpr std::string_view kChatMapUsage = "Usage: .prefire map <map> [auto|route number]";
constexpr std::string_view kChatRuleUsage = "Usage: .prefire df <0-5>";
constexpr std::string_view kChatModeUsage = "Usage: .prefire mode <full|rand>";
constexpr std::string_view kChatAiUsage = "Usage: .prefire ai <0-3>";
constexpr std::string_view kChatBotUsage = "Usage: .prefire bot <random|weapon|0-18>";
constexpr std::string_view kChatGlowUsage = "Usage: .prefire g [on|off]";
constexpr std::string_view kChatGlowOn = "Prefire Bot glow: on.";
constexpr std::string_view kChatGlowOff = "Prefire Bot glow: off.";
constexpr std::string_view kChatGlowUnavailable = "Prefire Bot glow service is unavailable.";
constexpr std::string_view kChatGlowNotReady = "Prefire Bot glow service is not ready.";
constexpr std::string_view kChatGlowReason = "command-enable";
constexpr std::string_view kChatIndexesPrefix = "Prefire alive Bot indexes: ";
constexpr std::string_view kChatIndexesNone = "Prefire alive Bot indexes: none.";
constexpr std::string_view kChatIndexesUnavailable = "Prefire alive Bot indexes: unavailable.";
// Counted in bytes with the prefix included. The prefix takes 27, so 153 are left for numbers: 1
// to 9 take 25 with their separators and 10 to 41 take 128, which makes exactly 180. Number 42
// would start a second line.
constexpr std::size_t kChatIndexesLineLimit = 180;
constexpr std::string_view kChatStatusTitleFallback = "Prefire training";
// Upper bound of what is read as a route number, not the count of routes a map has. A larger
// number such as "5000" is no route: as the sub-command it falls through to kUnknown, after "prac"
// it brings the usage text.
constexpr std::int64_t kChatMaxRoute = 4096;

// A translation key with the English text used when no translation is found. Both views point at
// string literals, so the constants can be held and passed on freely.
struct ChatReplyText {
    std::string_view key;
    std::string_view fallback;
};
constexpr ChatReplyText kChatRuleUpdated = {"preaim.command.playerRuleUpdated",
                                            "Prefire training player rule updated."};
constexpr ChatReplyText kChatModeUpdated = {"preaim.command.trainingModeUpdated",
                                            "Prefire training target mode updated."};
constexpr ChatReplyText kChatAiUpdated = {"preaim.command.botAiUpdated",
                                          "Prefire training Bot AI updated."};
constexpr ChatReplyText kChatWeaponUpdated = {"preaim.command.botWeaponUpdated",
                                              "Prefire training Bot weapon updated."};
// The two mode names are not replies themselves: ApplyChatSetting translates one and puts it as
// the argument into kChatModeUpdated.
constexpr ChatReplyText kChatModeFull = {"preaim.choice.trainingMode.full", "Full"};
constexpr ChatReplyText kChatModeRandom = {"preaim.choice.trainingMode.random", "Random"};

// The sub-commands, in the order they are tested.
enum class PreAimChatRow : std::uint8_t {
    kMenu,
    // Has no entry in kChatRowWords, because a route is recognised by its number and not by a
    // word.
    kRoute,
    kAuto,
    kPrac,
    kMap,
    kRule,
    kMode,
    kBotAi,
    kBotWeapon,
    kIndexes,
    kGlow,
    kStop,
    kStatus,
    kHelp,
    // Also without an entry: it is what ClassifyChatRow returns when nothing matched, and it is
    // handled together with kMenu.
    kUnknown,
};

// The words of each sub-command, in test order (unused places empty); a route number, tested
// after the menu words, is none of them.
struct PreAimChatRowWords {
    PreAimChatRow row;
    // Shorter lists leave the remaining places as empty views, which the look-up skips. kIndexes
    // fills all five, so a sixth word for a row needs a larger array here.
    std::array<std::string_view, 5> words;
};
// One entry for each row except kRoute and kUnknown. A new entry needs the array size raised with
// it, and a word must stand in one row only, since the first match wins.
constexpr std::array<PreAimChatRowWords, 13> kChatRowWords = {{
    {PreAimChatRow::kMenu, {"menu", "open"}},
    {PreAimChatRow::kAuto, {"auto"}},
    {PreAimChatRow::kPrac, {"prac"}},
    {PreAimChatRow::kMap, {"map"}},
    {PreAimChatRow::kRule, {"df", "difficulty", "rule", "pr"}},
    {PreAimChatRow::kMode, {"mode"}},
    {PreAimChatRow::kBotAi, {"ai", "botai"}},
    {PreAimChatRow::kBotWeapon, {"bot", "weapon", "bw"}},
    {PreAimChatRow::kIndexes, {"i", "idx", "index", "indexes", "bots"}},
    {PreAimChatRow::kGlow, {"g", "glow"}},
    {PreAimChatRow::kStop, {"stop", "exit"}},
    {PreAimChatRow::kStatus, {"status"}},
    {PreAimChatRow::kHelp, {"help"}},
}};

// Shared by the bare number, "prac" and "map", so all three accept the same range. Routes are
// counted from 1 as the player writes them; "0" gives nullopt like a word that is no number.
std::optional<std::int64_t> ParseChatRoute(std::string_view word) noexcept {
    return ParseIntegerInRange(word, 1, kChatMaxRoute);
}

// The row of sub-command word `word` (word 1 of the line, empty without one).
PreAimChatRow ClassifyChatRow(std::string_view word) noexcept {
    if (word.empty()) {
        return PreAimChatRow::kMenu;
    }
    // No word in the table is a number, so testing the number first cannot hide a table word. A
    // numeric alias added to the table within the route range would never be reached.
    if (ParseChatRoute(word).has_value()) {
        return PreAimChatRow::kRoute;
    }
    for (const PreAimChatRowWords& entry : kChatRowWords) {
        for (const std::string_view name : entry.words) {
            if (!name.empty() && runtime::EqualsIgnoreCase(word, name)) {
                return entry.row;
            }
        }
    }
    return PreAimChatRow::kUnknown;
}

// The rows that change the session as the line is written: only the training player's. A row
// without its value only opens a page, which the menu itself keeps to the training player.
bool ChatRowChangesSession(PreAimChatRow row, const ChatArguments& arguments) noexcept {
    switch (row) {
        case PreAimChatRow::kRoute:
        case PreAimChatRow::kAuto:
        // Listed without a count check because a bare "g" already flips the glow.
        case PreAimChatRow::kGlow:
        case PreAimChatRow::kStop:
            return true;
        case PreAimChatRow::kPrac:
        case PreAimChatRow::kRule:
        case PreAimChatRow::kMode:
        case PreAimChatRow::kBotAi:
        case PreAimChatRow::kBotWeapon:
            return arguments.count > 2;
        case PreAimChatRow::kMap:
            // ".prefire map <name>" has a count of 3 and only opens the routes page; a fourth
            // word, "auto" or a route number, makes it a start.
            return arguments.count > 3;
        // Rows that land here are open to any current human. A new row that changes the session
        // has to be named above.
        default:
            return false;
    }
}

// The settings page of a settings row: what the row opens without a value, and which setting a
// value sets.
PreAimMenuPage SettingPageOf(PreAimChatRow row) noexcept {
    switch (row) {
        case PreAimChatRow::kRule:
            return PreAimMenuPage::kPlayerRule;
        case PreAimChatRow::kMode:
            return PreAimMenuPage::kTrainingMode;
        case PreAimChatRow::kBotAi:
            return PreAimMenuPage::kBotAi;
        default:
            return PreAimMenuPage::kBotWeapon;
    }
}

// The target mode a word names: 1 full ("full" any case, "1"), 0 random ("rand", "random" any
// case, "0").
std::optional<std::uint64_t> ParseChatTargetMode(std::string_view word) noexcept {
    if (word == "1" || runtime::EqualsIgnoreCase(word, "full")) {
        return 1;
    }
    if (word == "0" || runtime::EqualsIgnoreCase(word, "rand") ||
        runtime::EqualsIgnoreCase(word, "random")) {
        return 0;
    }
    return std::nullopt;
}

}  // namespace

// Passes the line on when it is not the command, when no session runs, or when a bare word comes
// from someone else. After these three gates the line is consumed whatever happens, so a failed
// command does not show up as ordinary chat. The function is noexcept, so work that may throw
// belongs inside the try block.
commands::ChatDecision PreAimModule::HandleChatCommand(
    const commands::ChatMessage& message) noexcept {
    // 1.
    if (!MatchPreAimModuleAlias(message.text)) {
        return commands::ChatDecision::Pass;
    }
    players::PlayerIdentity speaker = message.speaker;
    // 2.
    if (!state_.sessionActive || bindings_.players == nullptr) {
        TraceMarker("chat-command-ignored", speaker, kNoTarget, kChatIgnoredReason);
        return commands::ChatDecision::Pass;
    }
    // The bare word is ordinary chat from anyone but the training player.
    if (!commands::HasChatCommandPrefix(message.text)) {
        const bool from_training_player = trainingPlayer_.has_value() &&
                                          trainingPlayer_->identity.IsComplete() &&
                                          trainingPlayer_->identity.slot == speaker.slot &&
                                          trainingPlayer_->identity.sessionId == speaker.sessionId;
        if (!from_training_player) {
            return commands::ChatDecision::Pass;
        }
    }
    try {
        // 3.
        TraceMarker("chat-command", speaker, kNoTarget, message.text);
        // 4.
        std::string error;
        // A missing sender covers bots and players who are no longer current. `error` may then be
        // empty, since not every refusal in ResolveChatSender sets a text.
        const std::optional<players::PlayerRef> sender = ResolveChatSender(message.speaker, error);
        if (!sender.has_value()) {
            ReportSurfaceFailure(error);
            return commands::ChatDecision::Consume;
        }
        // 5 to 7.
        RunChatCommand(*sender, SplitChatArguments(message.text));
    } catch (...) {
        // 8.
        ReportSurfaceFailure(kChatFailedText);
    }
    return commands::ChatDecision::Consume;
}

// Gives a player only after the identity is complete, its object was found, the validity check
// succeeded and it is no bot. RunChatCommand relies on this and does not test the sender again.
std::optional<players::PlayerRef> PreAimModule::ResolveChatSender(
    const players::PlayerIdentity& speaker, std::string& error) noexcept {
    error.clear();
    players::PlayerService* service = bindings_.players;
    // Refused with an empty `error`: there is nothing to look up.
    if (service == nullptr || !speaker.IsComplete()) {
        return std::nullopt;
    }
    const std::optional<players::PlayerRef> sender = service->ResolvePlayerObject(speaker, error);
    if (!sender.has_value()) {
        return std::nullopt;
    }
    void* pawn = nullptr;
    bool valid = false;
    // The order matters: `valid` means something only if the check itself succeeded, and IsBot is
    // asked only about a player found valid. `pawn` is just a required output and is not used.
    if (!service->CheckPlayerValidity(speaker, pawn, valid, error) || !valid ||
        service->IsBot(*sender)) {
        return std::nullopt;
    }
    return sender;
}

// Works in three stages: find the row, refuse a change by anyone but the training player, then run
// the row. Handlers report a refusal by filling `error`, while a success is answered by the
// handler itself or shows as the opened page or started route.
void PreAimModule::RunChatCommand(const players::PlayerRef& sender,
                                  const ChatArguments& arguments) {
    // 5. Copied: a start request may replace the kept payload.
    const std::string locale = payload_.locale.empty() ? std::string("en") : payload_.locale;
    // 6.
    const PreAimChatRow row = ClassifyChatRow(arguments.Word(1));
    // Kept beyond the permission check because opening the routes page is allowed to everyone, but
    // moving `sessionMapName_` with it is not.
    const bool owner = IsTrainingPlayer(sender);
    if (!owner && ChatRowChangesSession(row, arguments)) {
        ReplyToChatSender(sender, training::kOnlyTrainingPlayerText);
        return;
    }
    const std::string_view value = arguments.Word(2);
    const bool has_value = arguments.count > 2;
    std::string error;
    switch (row) {
        case PreAimChatRow::kMenu:
        case PreAimChatRow::kUnknown:
            OpenMenuPageFromCommand(sender, PreAimMenuPage::kMain);
            break;
        case PreAimChatRow::kRoute: {
            // A local copy, as with the locale: the name passed in must not refer to `state_`
            // while the start request runs. The same holds for the other two starts on the current
            // map.
            const std::string map = state_.mapName;
            static_cast<void>(
                RequestTrainingStart(map, ParseChatRoute(arguments.Word(1)), false, error));
            break;
        }
        case PreAimChatRow::kAuto: {
            const std::string map = state_.mapName;
            static_cast<void>(RequestTrainingStart(map, std::nullopt, true, error));
            break;
        }
        case PreAimChatRow::kPrac: {
            if (!has_value) {
                // The routes page lists the module's map again (a menu choice may have moved it).
                if (owner) {
                    sessionMapName_ = state_.mapName;
                }
                OpenMenuPageFromCommand(sender, PreAimMenuPage::kRoutes);
                break;
            }
            const std::optional<std::int64_t> route = ParseChatRoute(value);
            if (!route.has_value()) {
                runtime::AssignErrorView(error, kChatPracUsage);
                break;
            }
            const std::string map = state_.mapName;
            static_cast<void>(RequestTrainingStart(map, route, false, error));
            break;
        }
        case PreAimChatRow::kMap:
            RunChatMapRow(sender, owner, arguments, error);
            break;
        case PreAimChatRow::kRule:
        case PreAimChatRow::kMode:
        case PreAimChatRow::kBotAi:
        case PreAimChatRow::kBotWeapon:
            if (has_value) {
                // Reached by the training player only: a settings row with a value has already
                // been refused for others above.
                ApplyChatSetting(SettingPageOf(row), value, locale, error);
            } else {
                OpenMenuPageFromCommand(sender, SettingPageOf(row));
            }
            break;
        case PreAimChatRow::kIndexes:
            ReportAliveBotIndexes(sender);
            break;
        case PreAimChatRow::kGlow: {
            // Without a value the current state is inverted: with the glow on, "g" asks for off. A
            // word ParseOnOff does not know gives nullopt and so the usage text, not a toggle.
            const std::optional<bool> wanted =
                has_value ? ParseOnOff(value) : std::optional<bool>(!botGlowEnabled_);
            if (!wanted.has_value()) {
                runtime::AssignErrorView(error, kChatGlowUsage);
                break;
            }
            // On refusal `error` holds the reason and goes out in the common step at the end, so
            // only success is answered here.
            if (SetBotGlowCommand(*wanted, error)) {
                ReplyToChatSender(sender, botGlowEnabled_ ? kChatGlowOn : kChatGlowOff);
            }
            break;
        }
        case PreAimChatRow::kStop:
            // The last step: the module may be stopped when the callback returns.
            RequestStopFromChat(sender);
            return;
        case PreAimChatRow::kStatus:
            ReplyToChatSender(sender, ChatStatusLine(locale));
            break;
        case PreAimChatRow::kHelp:
            ReplyToChatSender(sender, kChatHelpText);
            break;
    }
    // 7.
    if (!error.empty()) {
        ReplyToChatSender(sender, error);
    }
}

// Each further word narrows the request: none opens the maps page, a map name opens the routes
// page, and a name with "auto" or a route number asks for a start. Only the last form was checked
// against the training player before the call.
void PreAimModule::RunChatMapRow(const players::PlayerRef& sender, bool owner,
                                 const ChatArguments& arguments, std::string& error) {
    if (arguments.count < 3) {
        OpenMenuPageFromCommand(sender, PreAimMenuPage::kMaps);
        return;
    }
    // The name must be a map's before it reaches a payload or the routes page's scene look-up.
    std::string map;
    // On failure the text in `error` is printed by the caller.
    if (!ResolvePreAimMapName(arguments.Word(2), map, error)) {
        return;
    }
    if (arguments.count < 4) {
        // Set before the page opens, because the page takes its map from here. `state_.mapName` is
        // not touched, so a later ".prefire prac" lists the current map again.
        if (owner) {
            sessionMapName_ = map;
        }
        OpenMenuPageFromCommand(sender, PreAimMenuPage::kRoutes);
        return;
    }
    const std::string_view mode = arguments.Word(3);
    if (runtime::EqualsIgnoreCase(mode, "auto")) {
        static_cast<void>(RequestTrainingStart(map, std::nullopt, true, error));
        return;
    }
    // Checks the number's range only; whether the map has such a route is not known at this point.
    const std::optional<std::int64_t> route = ParseChatRoute(mode);
    if (!route.has_value()) {
        runtime::AssignErrorView(error, kChatMapUsage);
        return;
    }
    static_cast<void>(RequestTrainingStart(map, route, false, error));
}

// Each case parses the value, applies it and confirms. A bad value changes nothing and leaves its
// usage text in `error` for the sender's chat, while the confirmation goes out through
// ReplyLocalized. `error` must be empty on entry, since two cases judge success by it.
void PreAimModule::ApplyChatSetting(PreAimMenuPage page, std::string_view value,
                                    std::string_view locale, std::string& error) {
    switch (page) {
        case PreAimMenuPage::kPlayerRule: {
            const std::optional<std::int64_t> rule = ParseIntegerInRange(value, 0, 5);
            if (!rule.has_value()) {
                runtime::AssignErrorView(error, kChatRuleUsage);
                return;
            }
            // This setter reports no error, so the confirmation follows without a check.
            SetPlayerRule(static_cast<std::uint64_t>(*rule));
            ReplyLocalized(kChatRuleUpdated.key, std::to_string(*rule), kChatRuleUpdated.fallback,
                           locale);
            return;
        }
        case PreAimMenuPage::kTrainingMode: {
            const std::optional<std::uint64_t> mode = ParseChatTargetMode(value);
            if (!mode.has_value()) {
                runtime::AssignErrorView(error, kChatModeUsage);
                return;
            }
            // The return value is dropped on purpose of the test below: an empty `error` alone
            // decides whether the change is confirmed.
            static_cast<void>(SetTargetMode(*mode, error));
            if (!error.empty()) {
                return;
            }
            // The name is translated on its own first and then inserted into the translated
            // sentence, so both follow the same locale.
            const ChatReplyText& name = *mode == 1 ? kChatModeFull : kChatModeRandom;
            ReplyLocalized(
                kChatModeUpdated.key,
                i18n::TranslateOrFallback(bindings_.localizer, locale, name.key, name.fallback),
                kChatModeUpdated.fallback, locale);
            return;
        }
        case PreAimMenuPage::kBotAi: {
            const std::optional<std::int64_t> level = ParseIntegerInRange(value, 0, 3);
            if (!level.has_value()) {
                runtime::AssignErrorView(error, kChatAiUsage);
                return;
            }
            // As with the target mode, `error` and not the result decides about the confirmation.
            static_cast<void>(
                ApplyBotAiDifficultyChange(static_cast<std::uint64_t>(*level), error));
            if (error.empty()) {
                ReplyLocalized(kChatAiUpdated.key, std::to_string(*level), kChatAiUpdated.fallback,
                               locale);
            }
            return;
        }
        case PreAimMenuPage::kBotWeapon: {
            const std::optional<std::uint64_t> choice = ParseBotWeaponChoice(value);
            if (!choice.has_value()) {
                runtime::AssignErrorView(error, kChatBotUsage);
                return;
            }
            SetBotWeaponChoice(*choice);
            // Repeats the word as the player typed it, not the parsed choice.
            ReplyLocalized(kChatWeaponUpdated.key, value, kChatWeaponUpdated.fallback, locale);
            return;
        }
        default:
            return;
    }
}

// Without a stop callback the command does nothing and says nothing. With one, only a failure is
// answered; a successful stop brings no chat line from here.
void PreAimModule::RequestStopFromChat(const players::PlayerRef& sender) noexcept {
    if (!callbacks_.stop) {
        return;
    }
    // The coordinator stops this module from inside the callback: what the reply needs is
    // copied first, and nothing of the module is touched afterwards.
    try {
        // The callback is copied because the member may go away while it is still running. The HUD
        // service is used through the copied pointer afterwards, so it has to outlive the stop.
        const StopCallback stop = callbacks_.stop;
        ui::HudService* hud = bindings_.hud;
        const std::int32_t slot = sender.slot;
        std::string error;
        static_cast<void>(stop(error));
        if (hud != nullptr && !error.empty() && players::IsPlayerSlot(slot)) {
            std::string ignored;
            static_cast<void>(hud->Print(static_cast<std::uint32_t>(slot),
                                         ui::HudService::kChatChannel, error, ignored));
        }
    } catch (...) {
        // Only the copy of the callback can throw, before anything was asked.
    }
}

// Best effort: a missing HUD, an incomplete sender or an empty text is skipped quietly, and a
// failed print is dropped. That keeps it usable from the catch blocks and for optional error
// texts.
void PreAimModule::ReplyToChatSender(const players::PlayerRef& sender,
                                     std::string_view text) noexcept {
    // The signed slot is cast to unsigned below, so an incomplete sender must be turned away
    // first.
    if (bindings_.hud == nullptr || !sender.IsComplete() || text.empty()) {
        return;
    }
    std::string ignored;
    static_cast<void>(bindings_.hud->Print(static_cast<std::uint32_t>(sender.slot),
                                           ui::HudService::kChatChannel, text, ignored));
}

// Builds "<title>: <practice> <completed>/<target>", for example "Prefire training: Long 3/12"
// when no localizer is bound. Only the title depends on the locale. It may throw while building
// the string, which HandleChatCommand catches.
std::string PreAimModule::ChatStatusLine(std::string_view locale) const {
    std::string line = bindings_.localizer != nullptr
                           ? training::TrainingModuleTitle(kName, locale, *bindings_.localizer, {})
                           : std::string(kChatStatusTitleFallback);
    line.append(": ")
        .append(state_.practiceName)
        .append(" ")
        .append(std::to_string(botCycle_.Completed()))
        .append("/")
        .append(std::to_string(botCycle_.TargetCount()));
    return line;
}

void PreAimModule::OpenMenuPageFromCommand(const players::PlayerRef& sender,
                                           PreAimMenuPage page) noexcept {
    // A page opened by a command starts a new trail, so going back does not lead into pages
    // visited before it.
    menuBackStack_.Clear(sender.slot);
    std::string error;
    // A failure is reported as a surface failure and not through the caller's `error`, so the
    // sender gets no refusal line from RunChatCommand.
    if (!OpenMenuPage(sender, page, error, ui::MenuOpenOptions{})) {
        ReportSurfaceFailure(error);
    }
}

// Takes exactly one argument for the translated text. The fallback texts used in this file have no
// place for it, so the new value is visible only where a translation exists.
void PreAimModule::ReplyLocalized(std::string_view key, std::string_view argument,
                                  std::string_view fallback, std::string_view locale) noexcept {
    const std::array<std::string_view, 1> arguments = {argument};
    ShowHudText(
        i18n::TranslateFormatOrFallback(bindings_.localizer, locale, key, arguments, fallback));
}

// Takes one snapshot of the current players and matches the managed bots against it, then sends
// the numbers in roster order, split over several chat lines if needed.
void PreAimModule::ReportAliveBotIndexes(const players::PlayerRef& sender) noexcept {
    // 1.
    players::PlayerService* service = bindings_.players;
    if (service == nullptr) {
        ReplyToChatSender(sender, kChatIndexesUnavailable);
        return;
    }
    try {
        // 2.
        std::vector<players::PlayerRef> listed;
        std::string error;
        if (!service->ListPlayers(listed, error)) {
            ReplyToChatSender(sender,
                              error.empty() ? kChatIndexesUnavailable : std::string_view(error));
            return;
        }
        const PlayerSlotIndex by_slot = IndexPlayersBySlot(listed);
        // 3.
        std::string line(kChatIndexesPrefix);
        bool line_has_number = false;
        bool taken = false;
        for (const ManagedBotBinding& binding : roster_.managedBots) {
            const std::optional<players::PlayerRef> bot = ListedBot(by_slot, binding.bot);
            bool alive = false;
            players::PlayerEntities entities;
            // The tests run from cheap to costly and each relies on the one before: `*bot` may be
            // read only once it has a value, `alive` only after IsAlive succeeded. A bot that
            // fails a test is left out without a message; one failed look-up does not end the
            // list.
            if (!bot.has_value() || binding.bot.sessionId == 0 || service->IsHuman(*bot) ||
                !service->IsAlive(*bot, alive, error) || !alive ||
                !service->ResolvePlayerEntities(
                    players::IdentityOf(*bot), players::PlayerEntityMode::kPawn, entities, error) ||
                entities.pawn == nullptr) {
                continue;
            }
            // Shown counted from 1: target index 0 is printed as "1".
            const std::string number = std::to_string(binding.targetIndex + 1);
            // The 2 is the ", " put before every number but the first of a line: "12" costs 4
            // bytes after another number and 2 at the start.
            const std::size_t piece = number.size() + (line_has_number ? 2 : 0);
            // Without the `line_has_number` test an overlong first number would send a line
            // holding only the prefix.
            if (line_has_number && line.size() + piece > kChatIndexesLineLimit) {
                ReplyToChatSender(sender, line);
                line.assign(kChatIndexesPrefix);
                line_has_number = false;
            }
            if (line_has_number) {
                line.append(", ");
            }
            line.append(number);
            line_has_number = true;
            taken = true;
        }
        // 4.
        ReplyToChatSender(sender, taken ? std::string_view(line) : kChatIndexesNone);
    } catch (...) {
        // 5.
        ReplyToChatSender(sender, kChatIndexesUnavailable);
    }
}

// Switching on needs a ready service, switching off always succeeds. On a refusal
// `botGlowEnabled_` keeps its old value, so the next bare "g" still toggles from the true state.
bool PreAimModule::SetBotGlowCommand(bool on, std::string& error) noexcept {
    // 1.
    error.clear();
    training::TrainingBotGlowService* glow = bindings_.glow;
    // 2.
    if (on) {
        if (glow == nullptr) {
            runtime::AssignErrorView(error, kChatGlowUnavailable);
            return false;
        }
        if (!glow->IsReady()) {
            runtime::AssignErrorView(error, glow->LastError());
            // Fills in a text only if the service gave none, because an empty `error` would leave
            // the player without an answer.
            runtime::AssignErrorIfEmpty(error, kChatGlowNotReady);
            return false;
        }
        botGlowEnabled_ = true;
        // The result is dropped, so true means the setting was taken over, not that each bot glows
        // already.
        static_cast<void>(SetBotGlowEnabled(kChatGlowReason));
        return true;
    }
    // 3.
    botGlowEnabled_ = false;
    ClearAllBotGlows();
    return true;
}

}  // namespace vorelix::preaim
