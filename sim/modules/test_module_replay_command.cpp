/*
 * Reads one console line into a sub-command and, for prepare and start, a bot slot and a SOURCE,
 * then runs it on the module's playback. Prepare and start parse the whole line before they touch
 * the playback, so a line that does not read changes nothing. A recording is either walked on the
 * spot or fetched through the module's store. WithSource hides the difference by handing it to a
 * callback, which runs before the command returns or later, when a queued load arrives. The
 * callbacks therefore keep a slot number and look the players up when they run.
 */
#include "sim/modules/test_module_replay_command.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/server/engine_service.h"
#include "engine/walk/walk_move.h"
#include "players/player_service.h"
#include "players/player_view.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"
#include "sim/modules/test_module_distance.h"
#include "sim/modules/test_module_replay.h"
#include "sim/modules/test_module_resources.h"
#include "sim/modules/test_module_words.h"

namespace vorelix::sim::modules {
namespace {

using training::BotReplayFrame;
using training::BotReplayRecording;

// Also the answer to an unknown sub-command and to a known one with the wrong number of words:
// both fall through to the start check at the end of RunReplayCommand, which refuses them.
constexpr std::string_view kReplayUsage =
    "Usage: vorelix_test_replay prepare BOT SOURCE | start BOT authoritative|smooth REASON "
    "SOURCE [gate] [engage DIST] | release | stop REASON | stopall REASON | count, SOURCE being "
    "official MAP NAME or line FRAMES WEAPON [attack] [duck].";
// Bits joined with OR into a frame's buttons0: a line with attack and duck holds 0x8 | 0x1 | 0x4 =
// 0xD.
constexpr std::uint64_t kAttackButton = 0x1;
constexpr std::uint64_t kDuckButton = 0x4;
constexpr std::uint64_t kForwardButton = 0x8;
// When the engine tells no tick: the recordings' own rate.
constexpr float kDefaultSecondsPerTick = 1.0F / training::kBotReplayTickRate;

// What a SOURCE reads as.
struct ReplaySource {
    // Tells which fields count: map and name when true, the others when false.
    bool official = false;
    // The texts here are views, not copies of the command's words, so a callback that may run
    // after the command has returned must not capture a ReplaySource.
    std::string_view map;
    std::string_view name;
    std::uint64_t frames = 0;
    std::string_view weapon;
    bool attack = false;
    bool duck = false;
};

// The SOURCE words from `from` up to `end`.
bool ParseSource(const sdk::CCommand& command, int from, int end, ReplaySource& source) {
    // `end` is one past the last SOURCE word. On false the source may be partly filled, so callers
    // must drop it.
    const std::string_view kind = command.Arg(from);
    if (kind == "official") {
        source.official = true;
        source.map = command.Arg(from + 1);
        source.name = command.Arg(from + 2);
        // Exactly three words, the kind included: in "prepare 3 official MAP NAME" the SOURCE
        // starts at word 3 and ends at 6, and 6 - 3 = 3.
        return end - from == 3;
    }
    // Three to five words: the kind, FRAMES, WEAPON and up to two flags. The upper bound on FRAMES
    // also bounds the memory LineRecording reserves; zero passes and gives a recording without
    // frames.
    if (kind != "line" || end - from < 3 || end - from > 5 ||
        !ParseNumber(std::string_view(command.Arg(from + 1)), source.frames) ||
        source.frames > training::kBotReplayMaxFrames) {
        return false;
    }
    source.weapon = command.Arg(from + 2);
    for (int i = from + 3; i < end; ++i) {
        const std::string_view word = command.Arg(i);
        // Each once, attack before duck.
        if (word == "attack" && !source.attack && !source.duck) {
            source.attack = true;
        } else if (word == "duck" && !source.duck) {
            source.duck = true;
        } else {
            return false;
        }
    }
    return true;
}

// The slot's player, when it has one.
std::optional<players::PlayerRef> SlotPlayer(TestModuleResources& resources, std::int32_t slot) {
    // The lookup's sentence is dropped on purpose: callers treat a failed lookup like an empty
    // slot.
    std::string ignored;
    return resources.Players() != nullptr ? resources.Players()->LookupPlayerBySlot(slot, ignored)
                                          : std::nullopt;
}

// The walk along +x from the bot's position (the origin without one).
BotReplayRecording LineRecording(TestModuleResources& resources, std::int32_t slot,
                                 const ReplaySource& source) {
    movement::WalkMotion motion;
    if (const std::optional<players::PlayerRef> bot = SlotPlayer(resources, slot)) {
        players::PlayerVector position{};
        std::string ignored;
        if (resources.Players()->GetPosition(*bot, position, ignored)) {
            motion.origin = position;
        }
    }
    float seconds = kDefaultSecondsPerTick;
    if (const engine::EngineService* engine = resources.Engine()) {
        const engine::ServerTiming timing = engine->GetServerTiming();
        // Each step builds on the one before, so a zero, negative or non-finite tick length would
        // spoil the whole walk; the default stays in place instead.
        if (timing.valid && std::isfinite(timing.secondsPerTick) && timing.secondsPerTick > 0.0F) {
            seconds = timing.secondsPerTick;
        }
    }
    BotReplayRecording recording;
    recording.playerName = "line";
    if (const engine::EngineService* engine = resources.Engine()) {
        recording.map = engine->GetMapName();
    }
    const movement::WalkInput forward{.forward = 1.0F, .left = 0.0F, .yawDegrees = 0.0F};
    const std::uint64_t buttons =
        kForwardButton | (source.attack ? kAttackButton : 0) | (source.duck ? kDuckButton : 0);
    recording.frames.reserve(source.frames);
    for (std::uint64_t i = 0; i < source.frames; ++i) {
        // The frame takes the motion as it stands before this tick's step, so frame 0 is the
        // starting position. With FRAMES 3 the frames show the walk after 0, 1 and 2 steps, and
        // the result of the third step is not recorded.
        BotReplayFrame& frame = recording.frames.emplace_back();
        frame.index = static_cast<std::int32_t>(i);
        frame.position = {motion.origin[0], motion.origin[1], motion.origin[2]};
        frame.absVelocity = {motion.velocity[0], motion.velocity[1], motion.velocity[2]};
        frame.userCmd.buttons0 = buttons;
        // The command and the movement input get the same forward value that drives the simulated
        // step, so the recorded input agrees with the recorded positions.
        frame.userCmd.cmdForwardMove = forward.forward;
        frame.movementInput.CmdForwardMove = forward.forward;
        frame.movementInput.ForwardMove = forward.forward;
        frame.activeWeaponDesignerName = source.weapon;
        motion = movement::WalkMove::Step(motion, forward, seconds);
    }
    return recording;
}

// Call it after the action, since it counts the playbacks at the moment of the call.
std::string Active(TestModuleReplay& replay) {
    return "active=" + std::to_string(replay.CountActive());
}

// What a start asks.
struct StartLine {
    std::int32_t slot = -1;
    std::uint8_t mode = training::kReplayModeAuthoritative;
    // An owned copy, because a queued start uses it after the command line may be gone.
    std::string reason;
    bool gate = false;
    // The bot engages its owner within this many units; none without.
    std::optional<float> engage;
};

// The bot within `distance` units of the owner engages it; the reason tells how near it is.
training::BotReplayEarlyEngagementPredicate EngageWithin(players::PlayerService* players,
                                                         float distance) {
    // An unknown distance does not engage. The limit itself does: with 100, a bot exactly 100
    // units away engages and one at 100.5 does not. The predicate keeps the plain player service
    // pointer, so that service must outlive the playback holding it.
    return [players, distance](const players::PlayerRef& bot, const players::PlayerRef& owner,
                               std::string& reason) {
        const std::optional<double> apart = DistanceApart(players, bot, owner);
        if (!apart || *apart > static_cast<double>(distance)) {
            return false;
        }
        reason = DistanceNote(*apart);
        return true;
    };
}

// Frame zero of the waiting playback let go, as the throw replay that gates it does.
bool Release(TestModuleResources& resources, TestModuleReplay& replay, std::string& result,
             std::string& error) {
    training::BotReplayPlaybackService* service = replay.Service();
    if (service == nullptr) {
        return Refuse(error,
                      "The module replays through a group: no playback waits for a release.");
    }
    training::BotReplayPreparedBot* prepared = service->PreparedBot();
    const std::optional<training::BotReplayPlaybackSession>& session = service->Session();
    const std::optional<players::PlayerRef> bot =
        session ? SlotPlayer(resources, session->bot.slot) : std::nullopt;
    // The order matters: without a session `bot` is empty, so the test ends before
    // session->generation is read. Matching generation and bot keeps a release from reaching a bot
    // staged for another playback, or a slot that has since changed hands.
    if (prepared == nullptr || !bot || !prepared->Matches(session->generation, *bot)) {
        return Refuse(error, "No playback waits for its release.");
    }
    // Only the flag is set; no frame is played here.
    prepared->gateReleased = true;
    result = Active(replay);
    return true;
}

bool StartWith(TestModuleResources& resources, TestModuleReplay& replay, const StartLine& line,
               const BotReplayRecording& recording, std::string& result, std::string& error) {
    const std::optional<players::PlayerRef> bot = SlotPlayer(resources, line.slot);
    std::optional<players::PlayerRef> owner;
    if (resources.Players() != nullptr) {
        std::string ignored;
        owner = resources.Players()->FindFirstHuman(ignored);
    }
    training::BotReplayPlaybackStartRequest request;
    // Owner and bot point at this function's locals, so these pointers hold only until it returns.
    // A player that was not found goes in as null, and the decision is left to StartPlayback.
    request.owner = owner ? &*owner : nullptr;
    request.bot = bot ? &*bot : nullptr;
    request.recording = &recording;
    request.mode = line.mode;
    request.reason = line.reason;
    request.sourceGate = line.gate;
    // Tests whether a distance was given, not its value, so "engage 0" still installs the
    // predicate.
    if (line.engage) {
        request.earlyEngagement = EngageWithin(resources.Players(), *line.engage);
    }
    if (!replay.StartPlayback(request, error)) {
        return false;
    }
    result = Active(replay);
    return true;
}

bool PrepareWith(TestModuleResources& resources, TestModuleReplay& replay, std::int32_t slot,
                 const BotReplayRecording& recording, std::string& error) {
    const std::optional<players::PlayerRef> bot = SlotPlayer(resources, slot);
    // PrepareBot takes a reference, so an empty slot is passed as a default PlayerRef rather than
    // as null.
    return replay.PrepareBot(bot.value_or(players::PlayerRef{}), recording, error);
}

// `use` on the SOURCE's recording; a use that waits for a load prints its line when it ran.
bool WithSource(TestModuleResources& resources, TestModuleReplay& replay, std::int32_t slot,
                const ReplaySource& source, std::string_view sub, TestReplayUse use,
                std::string& result, std::string& error) {
    if (!source.official) {
        // A line recording is a temporary that dies with this statement, so `use` must not keep a
        // reference to it.
        return use(LineRecording(resources, slot, source), result, error);
    }
    const std::string_view module = resources.Name();
    // The sub-command is copied because it views the command line. The module name stays a view,
    // so its text must outlive the load.
    TestReplayLater later = [module, sub = std::string(sub)](bool ok, const std::string& done,
                                                             const std::string& failure) {
        // A start that did "active=1" prints "ok active=1"; a prepare, which leaves its result
        // empty, prints a bare "ok".
        const std::string outcome = ok ? (done.empty() ? std::string("ok") : "ok " + done)
                                       : "failed: " + runtime::ConsoleSafeText(failure);
        runtime::Log::Printf("[VORELIX] test module %.*s: vorelix_test_replay %s -> %s\n",
                             static_cast<int>(module.size()), module.data(), sub.c_str(),
                             outcome.c_str());
    };
    return replay.WithOfficialReplay(source.map, source.name, std::move(use), std::move(later),
                                     result, error);
}

bool ReadReplaySlot(std::string_view text, std::int32_t& slot) {
    return ParseNumber(text, slot) && players::IsPlayerSlot(slot);
}

}  // namespace

bool RunReplayCommand(TestModuleResources& resources, const sdk::CCommand& command,
                      std::string& result, std::string& error) {
    const std::string_view sub = command.Arg(1);
    const int argc = command.ArgC();
    TestModuleReplay* replay = resources.Replay();
    if (replay == nullptr) {
        return Refuse(error, "The module replays no bots.");
    }
    TestModuleReplay& playback = *replay;
    if (sub == "count" && argc == 2) {
        result = Active(playback);
        return true;
    }
    if ((sub == "stop" || sub == "stopall") && argc == 3 && IsPlainToken(command.Arg(2))) {
        // Both words end in the same Stop call; the check only makes the word fit what the module
        // owns, one service or a group.
        if (sub == "stop" && playback.Service() == nullptr) {
            return Refuse(error, "The module replays through a group: stop it with stopall.");
        }
        if (sub == "stopall" && playback.Group() == nullptr) {
            return Refuse(error, "The module replays through one service: stop it with stop.");
        }
        playback.Stop(command.Arg(2));
        result = Active(playback);
        return true;
    }
    std::int32_t slot = -1;
    ReplaySource source;
    if (sub == "prepare") {
        // Everything from word 3 to the end of the line is SOURCE, so a trailing "gate" or
        // "engage" is refused here.
        if (argc < 4 || !ReadReplaySlot(command.Arg(2), slot) ||
            !ParseSource(command, 3, argc, source)) {
            return Refuse(error, kReplayUsage);
        }
        // The callback holds references to the resources and the playback, so both must live until
        // a queued load is used or forgotten. Stop and Reset of the playback forget such loads.
        return WithSource(
            resources, playback, slot, source, sub,
            [&resources, &playback, slot](const BotReplayRecording& recording, std::string&,
                                          std::string& failure) {
                return PrepareWith(resources, playback, slot, recording, failure);
            },
            result, error);
    }
    if (sub == "release" && argc == 2) {
        return Release(resources, playback, result, error);
    }
    StartLine line;
    int end = argc;
    float engage = 0.0F;
    if (end > 7 && std::string_view(command.Arg(end - 2)) == "engage") {
        // Zero is accepted; a negative or non-finite distance refuses the whole line.
        if (!ParseNumber(std::string_view(command.Arg(end - 1)), engage) ||
            !std::isfinite(engage) || engage < 0.0F) {
            return Refuse(error, kReplayUsage);
        }
        line.engage = engage;
        end -= 2;
    }
    const bool gate = end > 1 && std::string_view(command.Arg(end - 1)) == "gate";
    const std::string_view mode = command.Arg(3);
    if (sub != "start" || end < 6 || !ReadReplaySlot(command.Arg(2), line.slot) ||
        (mode != "authoritative" && mode != "smooth") || !IsPlainToken(command.Arg(4)) ||
        !ParseSource(command, 5, gate ? end - 1 : end, source)) {
        return Refuse(error, kReplayUsage);
    }
    line.mode = mode == "smooth" ? training::kReplayModeInputDrivenSmooth
                                 : training::kReplayModeAuthoritative;
    line.reason = command.Arg(4);
    line.gate = gate;
    return WithSource(
        resources, playback, line.slot, source, sub,
        [&resources, &playback, line](const BotReplayRecording& recording, std::string& done,
                                      std::string& failure) {
            return StartWith(resources, playback, line, recording, done, failure);
        },
        result, error);
}

}  // namespace vorelix::sim::modules
