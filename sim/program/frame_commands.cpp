// Game frames and time: how many frames run and on which thread, frames run until the desk has
// heard enough, real-time pauses, the virtual wall clock, the seeded random stream, and the
// process's memory over them.
#include "sim/program/script_command.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include "bridge/envelope.h"
#include "sim/program/escaped_text.h"

namespace vorelix::sim::program {
namespace {

static_assert(kMaxFramesPerCommand == 230400, "the frames help names the bound");

bool Frames(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    const std::string_view text = arguments.front();
    std::uint64_t frames = 0;
    if (!ParseWholeNumber(text, &frames)) {
        error = "frames needs a whole number of frames, not \"" + std::string(text) + "\".";
        return false;
    }
    if (frames > kMaxFramesPerCommand) {
        error = "frames runs at most " + std::to_string(kMaxFramesPerCommand) +
                " frames (one hour of game time) at a time, not " + std::string(text) + ".";
        return false;
    }
    if (session.Pacing() == ScriptPacing::kRealtime) {
        session.World().host.Loop().RunRealtime(frames);
    } else {
        session.World().host.Loop().Run(frames);
    }
    session.Print("[sim] tick " + std::to_string(session.World().host.Loop().Tick()) + "\n");
    return true;
}

bool SetFrameThread(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    const std::string_view mode = arguments.front();
    if (mode != "on" && mode != "off") {
        error = "framethread takes \"on\" or \"off\", not \"" + std::string(mode) + "\".";
        return false;
    }
    session.World().host.Loop().SetFrameThread(mode == "on");
    session.Print(mode == "on" ? "[sim] game frames run on a dedicated frame thread\n"
                               : "[sim] game frames run on the script's thread\n");
    return true;
}

// How long `await` runs frames, in real time, before it gives up, and the real time between them.
constexpr std::chrono::seconds kAwaitLimit{10};
constexpr std::chrono::milliseconds kAwaitFrameGap{1};
// The longest `sleep`, so that a slip of the keyboard cannot stall the script for long.
constexpr std::uint32_t kMaxSleepMilliseconds = 60000;

bool Await(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    const std::string_view name = arguments.front();
    std::size_t count = 1;
    if (arguments.size() == 2 && (!ParseWholeNumber(arguments[1], &count) || count == 0)) {
        error = "await needs a count of at least 1, not \"" + std::string(arguments[1]) + "\".";
        return false;
    }
    if (session.Desk() == nullptr) {
        error = "await needs the running desk: start it with desk first.";
        return false;
    }
    // Received texts only grow: each is parsed once, under the desk's lock, as it arrives.
    std::size_t scanned = 0;
    std::size_t matched = 0;
    const auto enough = [&](const std::vector<sim::desk::DeskEvent>& events) {
        for (; scanned < events.size(); ++scanned) {
            bridge::Envelope envelope;
            std::string ignored;
            if (events[scanned].kind == sim::desk::DeskEventKind::kText &&
                bridge::Envelope::Parse(events[scanned].text, envelope, ignored) &&
                envelope.name == name) {
                ++matched;
            }
        }
        return matched >= count;
    };
    const sim::desk::DeskServer& desk = session.Desk()->Desk();
    const auto deadline = std::chrono::steady_clock::now() + kAwaitLimit;
    while (!desk.WaitFor(enough, kAwaitFrameGap)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            error = "await " + EscapedText(name) + " gave up after 10 s of real time: the desk " +
                    "received " + std::to_string(matched) + " of " + std::to_string(count) + ".";
            return false;
        }
        session.World().host.Loop().Step();
    }
    session.Print("[sim] desk received " + std::to_string(count) + " " + EscapedText(name) + "\n");
    return true;
}

bool Sleep(ScriptSession&, const ScriptArguments& arguments, std::string& error) {
    std::uint32_t milliseconds = 0;
    if (!ParseWholeNumber(arguments.front(), &milliseconds) ||
        milliseconds > kMaxSleepMilliseconds) {
        error = "sleep needs a whole number of milliseconds up to " +
                std::to_string(kMaxSleepMilliseconds) + ", not \"" +
                std::string(arguments.front()) + "\".";
        return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return true;
}

bool WallClock(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    std::int64_t unix_ms = 0;
    if (!ParseWholeNumber(arguments.front(), &unix_ms) || unix_ms < 0) {
        error = "wallclock needs Unix milliseconds (a whole number from 0), not \"" +
                std::string(arguments.front()) + "\".";
        return false;
    }
    os::ManualClock* clock = session.World().host.Loop().VirtualClock();
    if (clock == nullptr) {
        error =
            "wallclock needs the virtual clock, and this run keeps the system's time "
            "(--realtime).";
        return false;
    }
    clock->SetWallUnixMilliseconds(unix_ms);
    session.Print("[sim] wall clock set to " + std::to_string(unix_ms) + " ms\n");
    return true;
}

bool Seed(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    std::uint64_t seed = 0;
    if (!ParseWholeNumber(arguments.front(), &seed)) {
        error = "seed needs a whole decimal number from 0 to 18446744073709551615, not \"" +
                std::string(arguments.front()) + "\".";
        return false;
    }
    session.Seed(seed);
    return true;
}

// The value of `key` ("VmRSS") in /proc/self/status as the kernel writes it ("1234 kB"), or
// empty.
std::string ProcessStatusValue(std::string_view key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ':') {
            const std::size_t value = line.find_first_not_of(" \t", key.size() + 1);
            return value == std::string::npos ? std::string() : line.substr(value);
        }
    }
    return {};
}

bool Memory(ScriptSession& session, const ScriptArguments&, std::string& error) {
    const std::string resident = ProcessStatusValue("VmRSS");
    const std::string peak = ProcessStatusValue("VmHWM");
    if (resident.empty() || peak.empty()) {
        error = "memory could not read VmRSS and VmHWM from /proc/self/status.";
        return false;
    }
    session.Print("[sim] memory rss=" + resident + " peak=" + peak + "\n");
    return true;
}

}  // namespace

std::span<const ScriptCommand> FrameCommands() {
    static constexpr std::array kRows = {
        ScriptCommand{
            "frames", "N",
            "Runs N game frames (64 a second with --realtime); N is at most 230400, one hour "
            "of game time, so that a slip of the keyboard cannot run the script for days.",
            1, 1, &Frames},
        ScriptCommand{"framethread", "on|off",
                      "Runs later game frames on a dedicated frame thread (on) or on the script's "
                      "thread (off).",
                      1, 1, &SetFrameThread},
        ScriptCommand{
            "await", "NAME [COUNT]",
            "Runs game frames, about 1 ms of real time apart, until the desk has received "
            "COUNT envelopes (default 1) named NAME in all since it started; a script error "
            "after 10 s of real time.",
            1, 2, &Await},
        ScriptCommand{"sleep", "MS",
                      "Waits MS milliseconds of real time (at most 60000) without running frames: "
                      "time for the desk and the plug-in's link threads.",
                      1, 1, &Sleep},
        ScriptCommand{
            "wallclock", "UNIX_MS",
            "Sets the virtual clock's wall time to UNIX_MS (Unix milliseconds); later frames "
            "move it on. A script error with --realtime, which keeps the system's time.",
            1, 1, &WallClock},
        ScriptCommand{"seed", "N",
                      "Makes the stream of seed N (0 to 18446744073709551615) the process random "
                      "source from its beginning, for the server and the plug-in alike (as "
                      "--seed does), so that what they draw (orders, drops, weapons, ids) repeats "
                      "between runs with the same seed.",
                      1, 1, &Seed},
        ScriptCommand{"memory", "",
                      "Prints the whole process's resident memory and its peak, as "
                      "/proc/self/status has them (\"[sim] memory rss=N kB peak=N kB\"): run "
                      "between many frames, it shows whether the server's memory stays flat.",
                      0, 0, &Memory},
    };
    return kRows;
}

}  // namespace vorelix::sim::program
