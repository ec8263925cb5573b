/*
 * Runs script lines against a simulated server and prints what they cause. The constructor hooks
 * observers into the host and the engine, all of which print through the session, and the
 * destructor removes them after Finish. Run and RunWhileWaiting differ only in how lines arrive
 * and whether frames run in between; both hand each line to RunLine, which finds the command,
 * checks its argument count and calls its handler.
 */
#include "sim/program/script_runner.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "sim/program/command_reference.h"
#include "sim/program/escaped_text.h"
#include "sim/program/script_command.h"

namespace vorelix::sim::program {

// The observers set here capture `this`, so the runner must stay at one address and clear them
// before it goes. clientOutput_ prints through session_, which is declared before it and so is
// already built.
ScriptRunner::ScriptRunner(World world, std::ostream& out, Pacing pacing, Records records,
                           ClientForm form)
    : session_(world, out, pacing),
      records_(records),
      clientOutput_(
          world.engine, [this](std::string_view text) { session_.Print(text); },
          records == Records::kBounded ? ClientOutputLines::AfterPrinting::kForget
                                       : ClientOutputLines::AfterPrinting::kKeep,
          form) {
    if (records_ == Records::kBounded) {
        session_.World().engine.SteamGameServer().BoundUserDataCalls(kKeptUserDataCalls);
    }
    session_.World().host.Api().SetConsoleObserver(
        [this](std::string_view line) { session_.Print(std::string(line) + '\n'); });
    session_.World().engine.Server().SetFrameObserver([this] { clientOutput_.EndFrame(); });
    session_.World().engine.Server().SetChangeLevelObserver([this](std::string_view map) {
        session_.Print("[sim] changelevel " + EscapedText(map) + "\n");
    });
    // call.Line() is printed as it stands, with no newline added here.
    session_.World().engine.HudLayouts().SetObserver(
        [this](const server::HudLayoutCall& call) { session_.Print(call.Line()); });
    session_.World().engine.Game().TriggerTouches().SetObserver(
        [this](const server::TriggerTouch& touch) {
            session_.Print(std::string("[sim] touch ") +
                           (touch.start ? "OnStartTouch" : "OnEndTouch") +
                           ": trigger=" + std::to_string(touch.trigger) +
                           " pawn=" + std::to_string(touch.pawn) + "\n");
        });
    // A play's throw and a bot's release print the same lines.
    const auto printThrow = [this](const server::SimThrowPlayed& played) {
        const std::string prefix = " slot=" + std::to_string(played.slot);
        if (!played.thrown) {
            session_.Print("[sim] throw refused" + prefix + ": " + played.refusal + "\n");
            return;
        }
        session_.Print("[sim] thrown" + prefix + " weapon=" + EscapedText(played.weapon) +
                       " projectile=" +
                       (played.result.projectile != sdk::kInvalidEntityHandle
                            ? std::to_string(played.result.projectile)
                            : "pending delay=" + std::to_string(played.delayTicks)) +
                       "\n");
    };
    session_.World().engine.Game().ThrowPlays().SetObserver(printThrow);
    session_.World().engine.Game().BotThrows().SetObserver(printThrow);
    // What the buffer and the client commands ran came from the plug-in: no line of it may
    // forge another.
    const auto printEscaped = [this](std::string_view text) {
        // One line end is taken off before escaping and a real one put back after it; a newline
        // inside the text is still escaped and cannot start a line of its own.
        if (text.ends_with('\n')) {
            text.remove_suffix(1);
        }
        session_.Print(EscapedText(text) + "\n");
    };
    session_.World().engine.Game().CommandBuffer().SetObserver(printEscaped);
    session_.World().engine.Game().ClientCommands().SetObserver(printEscaped);
}

// Finish comes first, while the observers still work, so that what the plug-in prints as it
// unloads is shown. The observers are then cleared because they hold `this`, which is about to
// end.
ScriptRunner::~ScriptRunner() {
    Finish();
    session_.World().engine.Server().SetFrameObserver(nullptr);
    session_.World().engine.Server().SetChangeLevelObserver(nullptr);
    session_.World().engine.HudLayouts().SetObserver(nullptr);
    session_.World().engine.Game().TriggerTouches().SetObserver(nullptr);
    session_.World().engine.Game().ThrowPlays().SetObserver(nullptr);
    session_.World().engine.Game().BotThrows().SetObserver(nullptr);
    session_.World().engine.Game().CommandBuffer().SetObserver(nullptr);
    session_.World().engine.Game().ClientCommands().SetObserver(nullptr);
    session_.World().host.Api().SetConsoleObserver(nullptr);
    // Only a runner that set the bound in its constructor touches it here.
    if (records_ == Records::kBounded) {
        session_.World().engine.SteamGameServer().BoundUserDataCalls(0);
    }
}

// The plug-in goes before the desk, so its link still has a partner while it unloads. A failed
// unload is printed and the desk is stopped all the same. A repeated call, such as the
// destructor's, skips the unload once the host reports nothing loaded.
void ScriptRunner::Finish() {
    if (session_.World().host.IsLoaded()) {
        session_.Print("[sim] end of script: unloading the plug-in\n");
        std::string error;
        if (!session_.World().host.Unload(error)) {
            session_.Print("[sim] unload failed: " + EscapedText(error) + "\n");
        }
    }
    session_.SetDesk(nullptr);
}

void ScriptRunner::PrintCommands(std::ostream& out) {
    WriteCommandColumns(out, ScriptCommands());
}

bool ScriptRunner::Run(std::istream& script) {
    bool ok = true;
    std::string line;
    std::size_t number = 0;
    // The quit test comes before getline, so the line after `quit` is not even read.
    while (!session_.QuitRequested() && std::getline(script, line)) {
        // RunLine stands left of && so that it runs even after an earlier error; the other way
        // round, the first failure would skip all later lines. Blank lines count too, which keeps
        // the numbers equal to the script's own.
        ok = RunLine(line, ++number) && ok;
    }
    return ok;
}

// One loop serves both the frame clock and the input: a frame that is due runs first, otherwise
// poll sleeps until input comes or the next frame is due. `pending` carries a partial line from
// one read to the next.
bool ScriptRunner::RunWhileWaiting(int input) {
    using Clock = host::GameLoop::Clock;
    constexpr auto kInterval = host::GameLoop::kFrameInterval;
    host::GameLoop& loop = session_.World().host.Loop();
    bool ok = true;
    std::size_t number = 0;
    std::string pending;  // what was read after the last whole line
    bool ended = false;
    Clock::time_point next = Clock::now() + kInterval;
    while (!session_.QuitRequested() && !ended) {
        const Clock::time_point now = Clock::now();
        if (now >= next) {
            // A late frame is not skipped, as in RunRealtime: the next one starts at once.
            loop.Step();
            next += kInterval;
            continue;
        }
        pollfd waiting{input, POLLIN, 0};
        // Rounded up, because poll takes whole milliseconds: with 0.4 ms left, rounding down would
        // give a timeout of 0 and spin until the frame is due.
        const auto timeout = std::chrono::ceil<std::chrono::milliseconds>(next - now);
        const int ready = ::poll(&waiting, 1, static_cast<int>(timeout.count()));
        // A timeout or a signal only leads back to the clock test at the top.
        if (ready == 0 || (ready < 0 && errno == EINTR)) {
            continue;
        }
        char buffer[4096];
        // If poll itself failed, nothing is read and -1 takes the same path as a failed read, with
        // errno still the one poll set.
        const ssize_t read = ready < 0 ? -1 : ::read(input, buffer, sizeof buffer);
        if (read < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        // Lines already in `pending` are still run below before the loop ends.
        if (read <= 0) {
            ended = true;  // the end of the input, or an input that cannot be read
        } else {
            pending.append(buffer, static_cast<std::size_t>(read));
        }
        // One read may bring several lines or a part of one: "seed 5\nqu" runs "seed 5" and leaves
        // "qu" for the next read. A quit stops the loop, and the lines after it are dropped.
        for (std::size_t end = pending.find('\n');
             end != std::string::npos && !session_.QuitRequested(); end = pending.find('\n')) {
            // A copy, since the erase below would pull the text away from under the views that
            // RunLine makes.
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            ok = RunLine(line, ++number) && ok;
            // The time a command took is not made up with extra frames; the next one is due a full
            // interval after the command ends.
            next = Clock::now() + kInterval;
        }
    }
    // A last line without its line end runs as getline reads it.
    if (ended && !pending.empty() && !session_.QuitRequested()) {
        ok = RunLine(pending, ++number) && ok;
    }
    return ok;
}

// Comment and blank lines succeed silently. For the rest, the echo comes first, then the handler's
// output, then any error, so the printed text reads in the order of events.
bool ScriptRunner::RunLine(std::string_view line, std::size_t line_number) {
    // A comment begins at a '#' that starts the line or follows a blank; a '#' inside a word
    // ("Hold#3") is the word's own.
    for (std::size_t at = line.find('#'); at != std::string_view::npos;
         at = line.find('#', at + 1)) {
        if (at == 0 || line[at - 1] == ' ' || line[at - 1] == '\t') {
            line = line.substr(0, at);
            break;
        }
    }
    // The words are views into `line`, which must live until the handler returns; ArgumentText
    // also relies on them sharing one text.
    const ScriptArguments words = SplitWords(line);
    if (words.empty()) {
        return true;
    }
    // Built from the split words, so several blanks between arguments show as one in the echo.
    std::string echo("[sim] >");
    for (const std::string_view word : words) {
        echo.append(" ").append(EscapedText(word));
    }
    session_.Print(echo + "\n");

    std::string error;
    const ScriptArguments arguments(words.begin() + 1, words.end());
    // Stays false for an unknown command or a wrong argument count, so both reach the error line
    // below without a handler having run.
    bool ok = false;
    const ScriptCommand* found = nullptr;
    for (const ScriptCommand& command : ScriptCommands()) {
        if (command.name == words.front()) {
            found = &command;
            break;
        }
    }
    if (found == nullptr) {
        // The sentence is only stored here; escaping it happens once, where it is printed.
        error = "unknown command \"" + std::string(words.front()) + "\" (see --help).";
    } else if (arguments.size() < found->minArguments || arguments.size() > found->maxArguments) {
        error = "usage: " + std::string(found->name) +
                (found->usage.empty() ? std::string() : " " + std::string(found->usage)) + ".";
    } else {
        ok = found->run(session_, arguments, error);
        // What the command made the game show its clients, before its error if it had one.
        clientOutput_.Poll();
    }
    if (!ok) {
        // The error quotes the script's words: escaped like the echo.
        session_.Print("[sim] error: line " + std::to_string(line_number) + ": " +
                       EscapedText(error) + "\n");
    }
    return ok;
}

}  // namespace vorelix::sim::program
