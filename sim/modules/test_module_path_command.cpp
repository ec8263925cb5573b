/*
 * Parses a console line into a movement request for the module's path service, or stops the
 * running movement. The line is read completely, from mode and slot through the optional stop
 * distance to the points, before the players are looked up and the service is asked to start. The
 * request carries two callbacks that outlast the command: one ends the walk early near the owner,
 * the other logs the completion. What they capture must therefore live as long as the movement
 * can.
 */
#include "sim/modules/test_module_path_command.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "players/player_service.h"
#include "players/player_view.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"
#include "sim/modules/test_module_distance.h"
#include "sim/modules/test_module_resources.h"
#include "sim/modules/test_module_words.h"
#include "training/services/bot_path_movement_service.h"

namespace vorelix::sim::modules {
namespace {

constexpr std::string_view kPathUsage =
    "Usage: vorelix_test_path BOT velocity SPEED PATH X,Y,Z X,Y,Z [X,Y,Z] [stopnear DIST] | BOT "
    "usercmd PATH X,Y,Z X,Y,Z [X,Y,Z] [stopnear DIST] | stop REASON.";
// The most points a path takes.
constexpr int kMaxPathPoints = 3;

// "X,Y,Z" as a point.
bool ParsePoint(std::string_view word, players::PlayerVector& point) noexcept {
    // For "10,20.5,-3" the commas are at 2 and 7, so the middle word is the 4 characters from 3.
    // With fewer than two commas nothing is parsed. A failure can leave the point partly written,
    // so callers must discard it.
    const std::size_t first = word.find(',');
    const std::size_t second = first == std::string_view::npos ? first : word.find(',', first + 1);
    return second != std::string_view::npos && ParseNumber(word.substr(0, first), point[0]) &&
           ParseNumber(word.substr(first + 1, second - first - 1), point[1]) &&
           ParseNumber(word.substr(second + 1), point[2]);
}

std::string Active(const training::BotPathMovementService& path) {
    return path.IsActive() ? "active=yes" : "active=no";
}

// The bot within `distance` units of the owner stops early; the note tells how near it is.
training::BotPathEarlyCompletionPredicate StopNear(players::PlayerService* players,
                                                   float distance) {
    // The player service is captured as a bare pointer and must outlive the movement.
    return [players, distance](const players::PlayerRef& bot, const players::PlayerRef& owner,
                               std::string& note) {
        const std::optional<double> apart = DistanceApart(players, bot, owner);
        // An unreadable position counts as not near, so the walk goes on.
        if (!apart) {
            return false;
        }
        // The note is written at each successful measurement, before the verdict. The limit itself
        // counts as near: 100 units apart with a distance of 100 stops the bot.
        note = DistanceNote(*apart);
        return *apart <= static_cast<double>(distance);
    };
}

}  // namespace

bool RunPathCommand(TestModuleResources& resources, const sdk::CCommand& command,
                    std::string& result, std::string& error) {
    training::BotPathMovementService* path = resources.Path();
    if (path == nullptr) {
        return Refuse(error, "The module walks no bots on paths.");
    }
    const int argc = command.ArgC();
    // Tested before the slot is parsed, since "stop" stands where the slot number would be.
    if (std::string_view(command.Arg(1)) == "stop") {
        if (argc != 3 || !IsPlainToken(command.Arg(2))) {
            return Refuse(error, kPathUsage);
        }
        path->Stop(command.Arg(2));
        result = Active(*path);
        return true;
    }
    std::int32_t slot = -1;
    const std::string_view mode = command.Arg(2);
    const bool velocity = mode == "velocity";
    float speed = 0.0F;
    // Index of the path name, which the speed word pushes one place along: Arg(4) for velocity,
    // Arg(3) for usercmd. The minimum of next + 3 words leaves room for the name and two more, so
    // a velocity line needs at least 7.
    int next = velocity ? 4 : 3;
    if (argc < next + 3 || !ParseNumber(std::string_view(command.Arg(1)), slot) ||
        !players::IsPlayerSlot(slot) || (!velocity && mode != "usercmd") ||
        (velocity && !ParseNumber(std::string_view(command.Arg(3)), speed)) ||
        !IsPlainToken(command.Arg(next))) {
        return Refuse(error, kPathUsage);
    }
    const std::string_view name = command.Arg(next);
    int end = argc;
    std::optional<float> stopNear;
    // The option is looked for from the end, because the number of points varies. In "5 usercmd p
    // A B stopnear 80" there are 8 words, "stopnear" is Arg(6), and end drops to 6 so that only
    // Arg(4) and Arg(5) are read as points.
    if (end - 2 > next && std::string_view(command.Arg(end - 2)) == "stopnear") {
        float distance = 0.0F;
        if (!ParseNumber(std::string_view(command.Arg(end - 1)), distance)) {
            return Refuse(error, kPathUsage);
        }
        stopNear = distance;
        end -= 2;
    }
    std::vector<players::PlayerVector> points;
    for (int i = next + 1; i < end; ++i) {
        players::PlayerVector point{};
        if (!ParsePoint(command.Arg(i), point)) {
            return Refuse(error, kPathUsage);
        }
        points.push_back(point);
    }
    // The earlier word count cannot replace this check: "5 usercmd p A stopnear 80" has 7 words
    // and passes it, yet holds a single point.
    if (points.size() < 2 || points.size() > kMaxPathPoints) {
        return Refuse(error, kPathUsage);
    }
    players::PlayerService* players = resources.Players();
    if (players == nullptr) {
        return Refuse(error, "The player service is not bound.");
    }
    std::string ignored;
    const std::optional<players::PlayerRef> bot = players->LookupPlayerBySlot(slot, ignored);
    const std::optional<players::PlayerRef> owner = players->FindFirstHuman(ignored);
    training::BotPathMovementStartRequest request;
    // A missing bot or owner is passed as null for the service to judge. The pointers lead to
    // locals of this call and are good only until it returns.
    request.bot = bot ? &*bot : nullptr;
    request.owner = owner ? &*owner : nullptr;
    request.points = points;
    request.pathName = name;
    request.userCmdMode = !velocity;
    request.speed = speed;
    if (stopNear) {
        request.earlyCompletionPredicate = StopNear(players, *stopNear);
    }
    // The callback keeps a view of the name, not a copy, so the text behind it must outlive the
    // movement.
    const std::string_view module = resources.Name();
    request.completionCallback = [module](const training::BotPathMovementCompletion& completion) {
        const std::string_view outcome = training::BotPathMovementOutcomeName(completion.outcome);
        const std::string shown = runtime::ConsoleSafeText(completion.pathName);
        runtime::Log::Printf("[VORELIX] test module %.*s: path completed outcome=%.*s path=%s\n",
                             static_cast<int>(module.size()), module.data(),
                             static_cast<int>(outcome.size()), outcome.data(), shown.c_str());
    };
    if (!path->Start(request, error)) {
        return false;
    }
    result = Active(*path);
    return true;
}

}  // namespace vorelix::sim::modules
