// The module's chat commands: the training player's ".nades" words and short forms, the capture
// and command wall words of the lineup tools, and two kinds of plain text, a coordinate nudge
// ("x+2") and a lineup number ("3"). A line is classified first without side effects
// (nades_chat_syntax.h); nothing changes before the sender is found to be a real player, apart
// from the handled-command count.
//
// Who is served: ".nadedebug" any real player, though once a training player is bound only he
// may switch, clear or export the debug mode ("status" stays open to all); the captures and the
// command wall edit the training player, binding the sender when nobody is bound; everything
// else only the bound training player, whose lines from anyone else are ignored.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "nades/core/nades_chat_syntax.h"
#include "nades/core/nades_menu_page.h"
#include "nades/core/nades_module.h"
#include "nades/tools/nades_text.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"

namespace vorelix::nades {
namespace {

// Each NadesReplyText holds a localisation key first and an English fallback second; the senders
// below hand both to the lookup. This one goes out when the speaker cannot be resolved or is a
// bot.
constexpr NadesReplyText kChatPlayerOnly = {
    "nades.command.playerOnly", "[Nades] This command can only be used by a real player in-game."};
constexpr NadesReplyText kChatWallEditPlayerOnly = {
    "nades.commandWallEdit.activePlayerOnly",
    "[Nades] Command wall edit can only be controlled by the active training player."};
// Sent when the wall word was recognised but its arguments did not parse, that is, `recognized` is
// true and `ok` is false.
constexpr NadesReplyText kChatWallEditUsage = {
    "nades.commandWallEdit.invalidCommand",
    "[Nades] Usage: .wall_mark [index], .wall_output, .wall_clear, or .wall_x+2."};
constexpr NadesReplyText kChatWallEditNotActive = {
    "nades.commandWallEdit.noActiveEdit",
    "[Nades] Start command wall edit with [yellow].wall_mark[/] first."};
// Kept apart from the text above because a nudge reaches HandleWallNudge without an earlier check
// for an active edit; this is the reply when that call returns false.
constexpr NadesReplyText kChatWallNudgeNotActive = {
    "nades.commandWallEdit.noActiveEditNudge",
    "[Nades] Start command wall edit with [yellow].wall_mark[/] before a nudge."};
constexpr NadesReplyText kChatLineCapturePlayerOnly = {
    "nades.lineCapture.activePlayerOnly",
    "[Nades] Prefire guide point capture can only be controlled by the active training player."};
constexpr NadesReplyText kChatWallShown = {"nades.chat.commandWallShown",
                                           "[Nades] Command wall is now visible."};
constexpr NadesReplyText kChatWallHidden = {"nades.chat.commandWallHidden",
                                            "[Nades] Command wall is now hidden."};
constexpr NadesReplyText kChatMarkersShown = {"nades.chat.markersShown",
                                              "[Nades] All grenade points are now visible."};
constexpr NadesReplyText kChatMarkersHidden = {"nades.chat.markersHidden",
                                               "[Nades] All grenade points are now hidden."};
constexpr NadesReplyText kChatNoMapToReload = {"nades.reload.noMap",
                                               "[Nades] There is no map to reload."};
// {0} is filled with the display name from GetMapDisplayName, while the request itself carries the
// map name.
constexpr NadesReplyText kChatReloadRequested = {"nades.reload.requested",
                                                 "[Nades] Reload requested for {0}."};
constexpr NadesReplyText kChatMapRequested = {"nades.start.requested",
                                              "[Nades] Requested nades training on {0}."};
constexpr NadesReplyText kChatStopRequested = {"nades.command.stopRequested",
                                               "[Nades] Stop requested for the current training."};
// {0} is filled with the sub-command word taken from the player's line.
constexpr NadesReplyText kChatUnknownSubcommand = {"nades.command.unknownSubcommand",
                                                   "[Nades] Unknown subcommand: {0}"};

// English only.
constexpr std::string_view kChatBoundaryPlayerOnlyText =
    "[Nades] Boundary capture can only be controlled by the active training player.";
constexpr std::string_view kChatBoundaryClearedText =
    "[Nades] Boundary capture preview and try limit cleared.";
// Sent when no stop callback is set, so no stop was even tried; the text below covers a callback
// that ran and refused.
constexpr std::string_view kChatStopUnavailableText = "Nades stop request is unavailable.";
// A refused stop that gave no reason must not read as a stop under way.
constexpr std::string_view kChatStopFailedText = "Nades stop request failed.";
// Goes to status.lastError when an exception reaches HandleChatCommand; the player gets no chat
// reply from that path.
constexpr std::string_view kChatCommandFailedText = "Nades command handling failed.";

// Reason string passed along with a lineup chosen by typing its number.
constexpr std::string_view kChatSelectReason = "chat-select";
constexpr std::string_view kChatWallClearReason = "wall-clear-command";

// The words after the first `skip` tokens of the line.
std::span<const std::string_view> ChatTokensFrom(const commands::ChatCommandTokens& tokens,
                                                 std::size_t skip) noexcept {
    // Must come before the subtraction below, which is unsigned: a line of one token with skip 2
    // would otherwise wrap to a huge length. When skip equals the count there are no arguments,
    // and the empty span says so.
    if (skip >= tokens.count) {
        return {};
    }
    // With three tokens and skip 2 the span holds just the third. It points into the token array
    // of the classified line, so it must not outlive that line.
    return std::span<const std::string_view>(tokens.tokens.data() + skip, tokens.count - skip);
}

// Turns the yes or no of a handler into the chat decision: true hides the line from further chat
// handling, false lets it go on.
commands::ChatDecision ChatDecisionOf(bool consumed) noexcept {
    return consumed ? commands::ChatDecision::Consume : commands::ChatDecision::Pass;
}

}  // namespace

// Entry point for a chat line. It classifies first, then sends commands to HandleChatLineCommand
// and the rest to HandlePlainChat, which passes on whatever it does not act on. An exception from
// either is caught here, since the method is noexcept; the line is then consumed, because a
// handler may already have done part of its work.
commands::ChatDecision NadesModule::HandleChatCommand(
    const commands::ChatMessage& message) noexcept {
    // The handlers read and change module state without taking a lock, so the thread check stands
    // ahead of the first access.
    CheckGameThread();
    // Both conditions are read anew for each line, so switching the data source changes the result
    // from the next line on. The comparison is exact, including case.
    const bool save_allowed = coordinateCapture_.Enabled() && ctx_.status.source == "official";
    const NadesChatLine line = ClassifyNadesChatLine(message.text, save_allowed);
    try {
        if (!line.IsCommand()) {
            return HandlePlainChat(message, line);
        }
        return HandleChatLineCommand(message, line);
    } catch (...) {
        // RecordChatError is noexcept and so can be called from the catch block without a second
        // exception getting out.
        RecordChatError(kChatCommandFailedText);
        return commands::ChatDecision::Consume;
    }
}

// Turns the identity in a chat message into a usable player reference, or nullopt if the player
// service is absent, the identity is incomplete, the lookup fails or the player is not valid. It
// does not rule out bots; callers test that themselves. The error texts are dropped, since each
// caller decides whether the speaker gets a reply.
std::optional<players::PlayerRef> NadesModule::ResolveChatSender(
    const players::PlayerIdentity& speaker) noexcept {
    players::PlayerService* players = ctx_.bindings.players;
    if (players == nullptr || !speaker.IsComplete()) {
        return std::nullopt;
    }
    std::string ignored;
    const std::optional<players::PlayerRef> sender = players->ResolvePlayerObject(speaker, ignored);
    if (!sender) {
        return std::nullopt;
    }
    void* pawn = nullptr;
    bool valid = false;
    // The check has two results: the return value says whether it could be made, `valid` what it
    // found. Both must be true. The pawn is filled only because the call asks for it.
    if (!players->CheckPlayerValidity(speaker, pawn, valid, ignored) || !valid) {
        return std::nullopt;
    }
    return sender;
}

// Handles lines that are not commands. The rule is to return Pass unless something was done with
// the line, so ordinary chat such as "3" with no lineups to choose from still reaches the other
// players. A nudge is settled entirely in its own branch and does not go on to the lineup number.
commands::ChatDecision NadesModule::HandlePlainChat(const commands::ChatMessage& message,
                                                    const NadesChatLine& line) {
    NadesModuleStatus& status = ctx_.status;
    players::PlayerService* players = ctx_.bindings.players;
    if (!status.active || players == nullptr) {
        return commands::ChatDecision::Pass;
    }
    if (line.nudge.valid) {
        const std::optional<players::PlayerRef> sender = ResolveChatSender(message.speaker);
        // Binding is not tested here: the sender is handed to each tool with the nudge, and the
        // tool's return value decides whether the line was taken.
        if (!sender || !players->IsHuman(*sender)) {
            return commands::ChatDecision::Pass;
        }
        const NudgeCommand& nudge = line.nudge;
        // "x+2" carries no index, so nullopt is passed and the capture tool has to settle which
        // point is meant.
        const std::optional<std::uint64_t> index =
            nudge.hasIndex ? std::optional<std::uint64_t>(nudge.index) : std::nullopt;
        bool taken = false;
        // The tools are asked in a fixed order: guide line, boundary, command wall. The first to
        // return true ends the search, so one nudge moves something in one tool at most. An active
        // tool that returns false lets the next one try.
        if (boundaryCapture_.GuideLine().active) {
            taken = boundaryCapture_.NudgeGuidePoint(*sender, nudge.axis, nudge.delta, index);
        }
        if (!taken && boundaryCapture_.Boundary().active) {
            taken = boundaryCapture_.NudgeBoundaryPoint(*sender, nudge.axis, nudge.delta, index);
        }
        // HandleWallNudge has no index parameter, so a nudge that names a point is withheld from
        // the wall instead of losing its index.
        if (!taken && commandWalls_.EditState().active && !nudge.hasIndex) {
            taken = commandWalls_.HandleWallNudge(*sender, nudge.axis, nudge.delta);
        }
        if (!taken) {
            return commands::ChatDecision::Pass;
        }
        // Counted only once a tool has taken the nudge, unlike commands, which are counted before
        // their sender is known.
        ++status.chatCommandsHandled;
        return commands::ChatDecision::Consume;
    }
    if (!line.lineupNumber) {
        return commands::ChatDecision::Pass;
    }
    const NadesClusterSelection& active = navigation_.activeCluster;
    // The stored selection is an index into ctx_.clusters, so it is checked against the current
    // size before the items are read; the order of these tests matters. A cluster with a single
    // lineup offers no choice, so a typed number then stays ordinary chat.
    if (!status.dataLoaded || !ctx_.grenadeMarkersShown || !active.valid ||
        active.index >= ctx_.clusters.size() || ctx_.clusters[active.index].items.size() < 2) {
        return commands::ChatDecision::Pass;
    }
    const std::optional<players::PlayerRef> sender = ResolveChatSender(message.speaker);
    // Replaying a choice for someone else would change the shared session, so the number counts
    // only from the bound training player; from others it remains plain chat.
    if (!sender || players->IsBot(*sender) || !IsBoundTrainingPlayer(*sender)) {
        return commands::ChatDecision::Pass;
    }
    // Counted before the selection is tried, because from here on the line is consumed whether or
    // not the number fits.
    ++status.chatCommandsHandled;
    std::string error;
    // The number is not compared with the item count here. A refusal comes back through the return
    // value and `error`; with an empty error the line is consumed silently.
    if (!SelectClusterItemByIndex(*sender, *line.lineupNumber, kChatSelectReason, error) &&
        !error.empty()) {
        SendChatMessage(sender->slot, error);
    }
    return commands::ChatDecision::Consume;
}

// Runs a recognised command in steps: count it, resolve the sender, pick the route, then apply the
// gate of that route. Pass is returned when the module is inactive, when a line from someone other
// than the training player is ignored, or when a record or replay handler declines the line.
commands::ChatDecision NadesModule::HandleChatLineCommand(const commands::ChatMessage& message,
                                                          const NadesChatLine& line) {
    NadesModuleStatus& status = ctx_.status;
    if (!status.active) {
        return commands::ChatDecision::Pass;
    }
    // Comes ahead of the sender checks, so lines that are refused or ignored below are counted
    // too.
    ++status.chatCommandsHandled;
    // A copy, not a reference: handlers receive the locale as a string_view, which must stay valid
    // even if a command changes status.locale while it runs. An empty locale becomes "en".
    const std::string locale = status.locale.empty() ? std::string("en") : status.locale;
    players::PlayerService* players = ctx_.bindings.players;
    if (players == nullptr) {
        return commands::ChatDecision::Consume;
    }
    const std::optional<players::PlayerRef> sender = ResolveChatSender(message.speaker);
    if (!sender || players->IsBot(*sender)) {
        // There may be no resolved reference at this point, so the reply uses the raw slot from
        // the message, and only after checking that it is a player slot.
        if (players::IsPlayerSlot(message.speaker.slot)) {
            SendChatMessage(message.speaker.slot,
                            TranslateOrFallback(ctx_.bindings.localizer, locale,
                                                kChatPlayerOnly.key, kChatPlayerOnly.fallback));
        }
        return commands::ChatDecision::Consume;
    }
    const players::PlayerRef& player = *sender;
    const NadesChatRoute route = RouteNadesChatLine(line);
    // Who may use a command depends on its route alone. Two of the gates finish inside the switch;
    // kBoundOnly leaves it for the ownership test below.
    switch (GateOfRoute(route)) {
        case NadesChatGate::kAnyPlayer:
            // No binding test here, because RunChatDebugCommand decides by the arguments what this
            // player may do.
            RunChatDebugCommand(player, message.text, line);
            return commands::ChatDecision::Consume;
        case NadesChatGate::kBindFirst:
            // Binding has to happen before the command runs, as RunChatCaptureCommand asks whether
            // the player is the bound one. If somebody else is already bound, he stays bound and
            // the sender gets a refusal there.
            if (!ctx_.trainingPlayer.bound) {
                BindTrainingPlayer(player);
            }
            RunChatCaptureCommand(player, locale, route, line);
            return commands::ChatDecision::Consume;
        case NadesChatGate::kBoundOnly:
            break;
    }
    if (!IsBoundTrainingPlayer(player)) {
        // Nobody else's line changes the session; those of the lineup tools stay out of chat.
        return ChatDecisionOf(route == NadesChatRoute::kSave ||
                              route == NadesChatRoute::kFavorite ||
                              route == NadesChatRoute::kUnfavorite);
    }
    return RunChatPlayerCommand(player, locale, route, line);
}

// Serves both spellings of the debug command by dropping a different number of leading tokens. For
// ".nadedebug export a b" skip is 1: the arguments are "export", "a" and "b", and the raw text is
// requested from after two tokens, the command and its first argument.
void NadesModule::RunChatDebugCommand(const players::PlayerRef& player, std::string_view text,
                                      const NadesChatLine& line) {
    // The dot form's arguments follow ".nadedebug", the module word's follow its sub-command.
    const std::size_t skip = line.debug ? 1 : 2;
    const std::span<const std::string_view> arguments = ChatTokensFrom(line.tokens, skip);
    // The test precedes the handler so that a refused line cannot change the debug mode;
    // debugMode_ is still told, with the same arguments.
    if (!DebugCommandAllowed(player, arguments)) {
        debugMode_.RefuseDebugCommand(player, arguments);
        return;
    }
    debugMode_.HandleDebugCommand(player, arguments, ChatRestAfterTokens(text, skip + 1));
}

// Allows the command if nobody is bound, if the player is the bound one, or if the arguments
// change no debug state. Only the last test looks at the arguments, so a bystander's "status"
// passes while his "clear" does not.
bool NadesModule::DebugCommandAllowed(const players::PlayerRef& player,
                                      std::span<const std::string_view> arguments) const noexcept {
    return !ctx_.trainingPlayer.bound || IsBoundTrainingPlayer(player) ||
           !IsDebugStateChange(arguments);
}

// Runs the routes that may bind their sender. Wall editing is dealt with completely first, as it
// has its own sub-commands and refusals; the boundary and guide line captures follow. Ownership is
// read once, after the caller has had its chance to bind.
void NadesModule::RunChatCaptureCommand(const players::PlayerRef& player, std::string_view locale,
                                        NadesChatRoute route, const NadesChatLine& line) {
    i18n::Localizer* localizer = ctx_.bindings.localizer;
    // Captures by reference, which is fine as the lambda is used only during this call.
    const auto reply = [&](const NadesReplyText& text) {
        SendChatMessage(player.slot,
                        TranslateOrFallback(localizer, locale, text.key, text.fallback));
    };
    const bool owner = IsBoundTrainingPlayer(player);
    if (route == NadesChatRoute::kWallEdit) {
        if (!owner) {
            reply(kChatWallEditPlayerOnly);
            return;
        }
        const CommandWallSubcommand& wall = line.wall;
        // An unrecognised wall sub-command on this route means the line was a nudge: ".wall_x+2"
        // arrives with axis and delta in line.wallNudge. This must be tested before `ok`, or a
        // nudge would be answered with the usage text.
        if (!wall.recognized) {
            if (!commandWalls_.HandleWallNudge(player, line.wallNudge.axis, line.wallNudge.delta)) {
                reply(kChatWallNudgeNotActive);
            }
            return;
        }
        if (!wall.ok) {
            reply(kChatWallEditUsage);
            return;
        }
        switch (wall.kind) {
            case CommandWallSubcommand::Kind::kMark:
                commandWalls_.HandleWallMark(player, wall.index, wall.hasIndex);
                return;
            case CommandWallSubcommand::Kind::kOutput:
                commandWalls_.HandleWallOutput(player);
                return;
            case CommandWallSubcommand::Kind::kClear:
                // ClearCommandWallEdit is called only with an edit open; otherwise the player is
                // told how to start one.
                if (commandWalls_.EditState().active) {
                    ClearCommandWallEdit(kChatWallClearReason, true);
                } else {
                    reply(kChatWallEditNotActive);
                }
                return;
        }
        return;
    }
    // Serves only to choose the refusal text; both kinds of capture are refused under the same
    // condition.
    const bool boundary =
        route == NadesChatRoute::kBoundStart || route == NadesChatRoute::kBoundEnd ||
        route == NadesChatRoute::kBoundBack || route == NadesChatRoute::kBoundClear;
    if (!owner) {
        if (boundary) {
            SendChatMessage(player.slot, kChatBoundaryPlayerOnlyText);
        } else {
            reply(kChatLineCapturePlayerOnly);
        }
        return;
    }
    switch (route) {
        case NadesChatRoute::kBoundStart:
            boundaryCapture_.StartBoundaryCapture(player);
            return;
        case NadesChatRoute::kBoundEnd: {
            // The module word's form tries the boundary when its third token is "try".
            const bool try_mode =
                line.boundEndTry || (line.moduleWord != 0 && line.tokens.count >= 3 &&
                                     runtime::EqualsIgnoreCase(line.tokens.tokens[2], "try"));
            // The token count is tested before the third token is read, so a two-word module line
            // ends the capture in normal mode. The dot form carries its choice in boundEndTry
            // instead.
            boundaryCapture_.EndBoundaryCapture(player, try_mode);
            return;
        }
        case NadesChatRoute::kBoundBack:
            boundaryCapture_.RemoveLastBoundaryPoint(player);
            return;
        case NadesChatRoute::kBoundClear:
            // This call takes no player, so the confirmation is sent from here, whereas the other
            // captures receive the player.
            boundaryCapture_.ClearBoundaryCapture();
            SendChatMessage(player.slot, kChatBoundaryClearedText);
            return;
        case NadesChatRoute::kLineStart:
            boundaryCapture_.StartGuideLineCapture(player);
            return;
        case NadesChatRoute::kLineBack:
            boundaryCapture_.RemoveLastGuidePoint(player);
            return;
        case NadesChatRoute::kLineEnd:
            boundaryCapture_.EndGuideLineCapture(player);
            return;
        default:
            return;
    }
}

// Runs commands of the bound training player; callers must have checked the binding. Cases that
// break are consumed. Record and replay return their handler's own answer, so those lines can
// still pass into chat.
commands::ChatDecision NadesModule::RunChatPlayerCommand(const players::PlayerRef& player,
                                                         std::string_view locale,
                                                         NadesChatRoute route,
                                                         const NadesChatLine& line) {
    switch (route) {
        case NadesChatRoute::kFavorite:
            proFavorites_.ToggleFavorite(player, true);
            break;
        case NadesChatRoute::kUnfavorite:
            proFavorites_.ToggleFavorite(player, false);
            break;
        case NadesChatRoute::kSave:
            coordinateCapture_.HandleSaveCommand(player);
            break;
        case NadesChatRoute::kRecord:
            // One token is dropped because the command word itself is the route here; the module
            // word's form drops two, so both give the handler the same arguments.
            return ChatDecisionOf(
                replayRecorder_.HandleRecordCommand(player, ChatTokensFrom(line.tokens, 1)));
        case NadesChatRoute::kReplay:
            return ChatDecisionOf(
                replayExchange_.HandleReplayMemoryCommand(player, ChatTokensFrom(line.tokens, 1)));
        case NadesChatRoute::kClearEffects:
            practiceTools_.HandleClearEffectsCommand(player);
            break;
        case NadesChatRoute::kRethrow:
            practiceTools_.RethrowLastGrenade(player);
            break;
        case NadesChatRoute::kReturnToThrow:
            practiceTools_.ReturnToLastThrow(player);
            break;
        case NadesChatRoute::kToggleWall:
            ToggleCommandWallFromChat(player, locale);
            break;
        case NadesChatRoute::kToggleMarkers:
            ToggleMarkersFromChat(player, locale);
            break;
        case NadesChatRoute::kCtBot:
            // The two bot routes share one call and differ only in the number: 3 for kCtBot, 2 for
            // kTBot.
            manualBots_.AddManualNadesBot(player, 3);
            break;
        case NadesChatRoute::kTBot:
            manualBots_.AddManualNadesBot(player, 2);
            break;
        case NadesChatRoute::kKick:
            // The kick depends on where the requester is aiming, so his reference is looked up
            // again right before the call.
            manualBots_.KickAimedNadesBot(ResolveChatKickRequester(player));
            break;
        case NadesChatRoute::kKickAll:
            manualBots_.KickAllNadesBots(player);
            break;
        case NadesChatRoute::kToggleSource: {
            std::string error;
            ToggleDataSource(player, locale, error);
            break;
        }
        case NadesChatRoute::kModuleWord:
            return RunChatSubcommand(player, locale, line);
        default:
            break;
    }
    return commands::ChatDecision::Consume;
}

// Handles the module word followed by a sub-command. Most cases lead to the same helpers as the
// short forms, so a change in a helper affects both spellings. As there, only record and replay
// may let the line pass.
commands::ChatDecision NadesModule::RunChatSubcommand(const players::PlayerRef& player,
                                                      std::string_view locale,
                                                      const NadesChatLine& line) {
    i18n::Localizer* localizer = ctx_.bindings.localizer;
    switch (ClassifyNadesSubcommand(line.subcommand)) {
        case NadesSubcommand::kMenu:
            OpenMenuFromChat(player, static_cast<std::int32_t>(NadesMenuPage::Main));
            break;
        case NadesSubcommand::kRecord:
            // Skips the module word and the sub-command, leaving only the recorder's own
            // arguments.
            return ChatDecisionOf(
                replayRecorder_.HandleRecordCommand(player, ChatTokensFrom(line.tokens, 2)));
        case NadesSubcommand::kReplay:
            return ChatDecisionOf(
                replayExchange_.HandleReplayMemoryCommand(player, ChatTokensFrom(line.tokens, 2)));
        case NadesSubcommand::kWall:
            ToggleCommandWallFromChat(player, locale);
            break;
        case NadesSubcommand::kMarkers:
            ToggleMarkersFromChat(player, locale);
            break;
        case NadesSubcommand::kSource: {
            std::string error;
            ToggleDataSource(player, locale, error);
            break;
        }
        case NadesSubcommand::kMap:
            // Two tokens mean no map was named, so the map page opens for choosing one; with three
            // or more, the third is taken as the map and later ones are not read.
            if (line.tokens.count < 3) {
                OpenMenuFromChat(player, static_cast<std::int32_t>(NadesMenuPage::Maps));
            } else {
                // The normalised name is what gets requested; the display name derived from it
                // appears only in the reply.
                const std::string map = NormalizeNadesMapName(line.tokens.tokens[2]);
                const std::string display = GetMapDisplayName(map);
                // The array holds a view of `display`, which therefore has to stay alive until the
                // text has been formatted.
                const std::array<std::string_view, 1> args = {display};
                RequestMapFromChat(player, map,
                                   FormatLocalized(localizer, locale, kChatMapRequested.key, args,
                                                   kChatMapRequested.fallback));
            }
            break;
        case NadesSubcommand::kReload: {
            // Copied because RequestMapFromChat takes a view: it stays valid even if the request
            // changes status.mapName.
            const std::string map = ctx_.status.mapName;
            if (map.empty()) {
                SendChatMessage(player.slot,
                                TranslateOrFallback(localizer, locale, kChatNoMapToReload.key,
                                                    kChatNoMapToReload.fallback));
                break;
            }
            const std::string display = GetMapDisplayName(map);
            const std::array<std::string_view, 1> args = {display};
            RequestMapFromChat(player, map,
                               FormatLocalized(localizer, locale, kChatReloadRequested.key, args,
                                               kChatReloadRequested.fallback));
            break;
        }
        case NadesSubcommand::kStop:
            RequestStopFromChat(player, locale);
            break;
        case NadesSubcommand::kStatus:
            PrintStatus(player, locale);
            break;
        case NadesSubcommand::kHelp:
            PrintHelp(player, locale);
            break;
        case NadesSubcommand::kUnknown: {
            // An unknown word gets three answers: a message quoting it, the help text and the main
            // menu page. The line is still consumed.
            const std::array<std::string_view, 1> args = {line.subcommand};
            SendChatMessage(player.slot,
                            FormatLocalized(localizer, locale, kChatUnknownSubcommand.key, args,
                                            kChatUnknownSubcommand.fallback));
            PrintHelp(player, locale);
            OpenMenuFromChat(player, static_cast<std::int32_t>(NadesMenuPage::Main));
            break;
        }
    }
    return commands::ChatDecision::Consume;
}

// The caller formats `reply` beforehand, but it is sent only if the request is accepted. On
// refusal the error goes to the player and into status.lastError, so it can still be seen after
// the chat line is gone.
void NadesModule::RequestMapFromChat(const players::PlayerRef& player, std::string_view map,
                                     const std::string& reply) {
    std::string error;
    if (RequestTrainingMap(map, error)) {
        SendChatMessage(player.slot, reply);
        return;
    }
    SendChatMessage(player.slot, error);
    RecordChatError(error);
}

void NadesModule::RequestStopFromChat(const players::PlayerRef& player, std::string_view locale) {
    // Translated before the callback runs, so that the confirmation needs neither the localizer
    // nor the locale once the stop has been requested.
    const std::string requested = TranslateOrFallback(
        ctx_.bindings.localizer, locale, kChatStopRequested.key, kChatStopRequested.fallback);
    if (!callbacks_.stop) {
        SendChatMessage(player.slot, kChatStopUnavailableText);
        return;
    }
    std::string error;
    if (callbacks_.stop(error)) {
        SendChatMessage(player.slot, requested);
        return;
    }
    // Both branches are made string_views to give the conditional one type without copying the
    // error, which lives until the method returns.
    SendChatMessage(player.slot, error.empty() ? std::string_view(kChatStopFailedText)
                                               : std::string_view(error));
}

// The reply follows `visible`, which the toggle fills in, so it reports the state reached and not
// an assumed flip. On failure that flag is not used and the error text is sent instead.
void NadesModule::ToggleCommandWallFromChat(const players::PlayerRef& player,
                                            std::string_view locale) {
    bool visible = false;
    std::string error;
    if (!commandWalls_.ToggleCommandWall(visible, error)) {
        SendChatMessage(player.slot, error);
        return;
    }
    // Refers to one of two constants with static lifetime, so nothing is copied and the reference
    // cannot dangle.
    const NadesReplyText& text = visible ? kChatWallShown : kChatWallHidden;
    SendChatMessage(player.slot,
                    TranslateOrFallback(ctx_.bindings.localizer, locale, text.key, text.fallback));
}

void NadesModule::ToggleMarkersFromChat(const players::PlayerRef& player, std::string_view locale) {
    bool shown = false;
    std::string error;
    // Works like the wall toggle, but the player is passed along too; `shown` is read only after
    // success.
    if (!ToggleGrenadePointMarkers(player, shown, error)) {
        SendChatMessage(player.slot, error);
        return;
    }
    const NadesReplyText& text = shown ? kChatMarkersShown : kChatMarkersHidden;
    SendChatMessage(player.slot,
                    TranslateOrFallback(ctx_.bindings.localizer, locale, text.key, text.fallback));
}

// The requester as resolved again just before the kick; the sender's reference when that fails.
players::PlayerRef NadesModule::ResolveChatKickRequester(
    const players::PlayerRef& player) noexcept {
    players::PlayerService* players = ctx_.bindings.players;
    if (players == nullptr) {
        return player;
    }
    std::string ignored;
    // Looks up by the identity of the old reference, so a slot that has changed hands is not taken
    // on its number alone.
    const std::optional<players::PlayerRef> fresh =
        players->ResolvePlayerObject(players::IdentityOf(player), ignored);
    if (!fresh) {
        return player;
    }
    void* pawn = nullptr;
    bool valid = false;
    // The validity check uses the identity of the fresh reference, and a bot is rejected, so only
    // a valid non-bot replaces the one already held.
    if (!players->CheckPlayerValidity(players::IdentityOf(*fresh), pawn, valid, ignored) ||
        !valid || players->IsBot(*fresh)) {
        return player;
    }
    return *fresh;
}

// Overwrites the previous error, so status.lastError holds the latest text only. Being noexcept,
// it can be used from catch blocks and from OpenMenuFromChat.
void NadesModule::RecordChatError(std::string_view text) noexcept {
    runtime::AssignErrorView(ctx_.status.lastError, text);
}

void NadesModule::OpenMenuFromChat(const players::PlayerRef& player, std::int32_t page) noexcept {
    // Cleared before opening, so that a page opened from chat starts a fresh path and "back" does
    // not lead into menus visited earlier. Only this player's slot is affected.
    menuBackStack_.Clear(player.slot);
    std::string error;
    // A failure without a text is left silent, so the player gets no empty chat message and the
    // last recorded error is kept.
    if (!OpenMenuPage(player, page, error) && !error.empty()) {
        SendChatMessage(player.slot, error);
        RecordChatError(error);
    }
}

}  // namespace vorelix::nades
