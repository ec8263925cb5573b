#pragma once
// ScriptSession: what the script commands share while a ScriptRunner runs: the host and the
// engine that the script drives, the pacing of its frames, the desk that `desk` started, the
// seeded random stream that `seed` installed, the quit request with its exit code, and the output
// that every "[sim]" line goes to. Game thread
// only, except Print and PrintDeskLine, which console and desk lines reach from other threads
// (each text is printed whole).
//
// While a desk runs and frames run as fast as possible, each frame waits until the link carries
// nothing (DeskStandIn::LinkQuiet): once the plug-in's link has begun to write a message, no
// frame runs until the desk has read it and the answers it queued have reached the plug-in, so
// the game's clock does not run ahead of a desk that answers. What the link sees begins at its
// write: an envelope the plug-in has queued but its link thread has not yet taken up (a thread
// wake) is not waited for.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "os/random_source.h"
#include "os/seeded_random_source.h"
#include "sim/engine/sim_engine.h"
#include "sim/host/plugin_host.h"
#include "sim/host/plugin_install.h"
#include "sim/program/desk_stand_in.h"

namespace vorelix::sim::program {

enum class ScriptPacing { kAsFastAsPossible, kRealtime };

// What the engine keeps of its records while a script runs. kKeepAll: every record, for those
// who read them after the run's commands (the tests). kBounded, for a server that runs long
// (vorelix_sim): what the clients were shown is forgotten once it is printed, and of the Steam
// user-data updates that `steam` has not printed yet the newest kKeptUserDataCalls stay.
enum class ScriptRecords { kKeepAll, kBounded };
inline constexpr std::size_t kKeptUserDataCalls = 1024;

// The most frames one `frames` command runs: one hour of game time at 64 frames a second.
inline constexpr std::uint64_t kMaxFramesPerCommand = 64 * 60 * 60;

// What a script drives: the host and the engine joined (InstalledServer). Without an install,
// `desk` is refused (it writes the install's configuration). Everything must outlive the run.
struct ScriptWorld {
    host::PluginHost& host;
    engine::SimEngine& engine;
    const host::PluginInstall* install = nullptr;
};

class ScriptSession {
  public:
    ScriptSession(ScriptWorld world, std::ostream& out, ScriptPacing pacing)
        : world_(world), out_(out), pacing_(pacing) {}
    // Stops a desk still held, and with it the pacing of the frames.
    ~ScriptSession() { SetDesk(nullptr); }
    ScriptSession(const ScriptSession&) = delete;
    ScriptSession& operator=(const ScriptSession&) = delete;

    ScriptWorld& World() noexcept { return world_; }
    ScriptPacing Pacing() const noexcept { return pacing_; }
    // Writes `text` (whole lines) to the output at once and flushes it; any thread.
    void Print(std::string_view text);
    // Where the desk's own lines go (its thread's, without their newline): the output unless
    // set. Set before the desk starts.
    void SetDeskOutput(DeskStandIn::Output output) { deskOutput_ = std::move(output); }
    // One line of the desk's; any thread.
    void PrintDeskLine(std::string_view line);

    // The desk that `desk` started, or null.
    DeskStandIn* Desk() noexcept { return desk_.get(); }
    // Holds `desk` from now on, with the frames paced by its link; null stops the desk held.
    void SetDesk(std::unique_ptr<DeskStandIn> desk);
    // Makes the stream of `seed` the process random source, which the plug-in draws from too,
    // from its beginning; prints "[sim] seed N". Installed at the first call and reseeded at later
    // ones, so that a thread drawing meanwhile never reads a stream that has gone; the system
    // source is back when the session ends (after the runner has unloaded the plug-in).
    void Seed(std::uint64_t seed);
    // Ends the script; with `exit_code`, the program then exits with it.
    void RequestQuit(std::optional<int> exit_code = std::nullopt) noexcept {
        quit_ = true;
        exitCode_ = exit_code;
    }
    bool QuitRequested() const noexcept { return quit_; }
    std::optional<int> RequestedExitCode() const noexcept { return exitCode_; }

    // How long a frame waits for the link before it runs regardless (a hang guard: a link that
    // works goes quiet within milliseconds).
    static constexpr std::chrono::seconds kQuietLinkLimit{30};

  private:
    void AwaitQuietLink();

    ScriptWorld world_;
    std::ostream& out_;
    std::mutex outMutex_;
    ScriptPacing pacing_;
    bool quit_ = false;
    std::optional<int> exitCode_;
    DeskStandIn::Output deskOutput_;
    std::unique_ptr<DeskStandIn> desk_;
    // Declared in this order so that the override goes before the stream it installed.
    std::optional<os::SeededRandomSource> seeded_;
    std::optional<os::ScopedRandomOverride> seededOverride_;
};

}  // namespace vorelix::sim::program
