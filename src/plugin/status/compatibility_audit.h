#pragma once
// CompatibilityAudit: while the link's configuration turns it on, every map start schedules the
// live fixture ("bot_add_ct" after 2 s) and the runtime snapshot after 10 s, written to
// "compat-audit-runtime.json" beside the configuration. It owns its switch, path and the bot
// command's result; what it acts through (the map's task group, the map record, the engine's
// command line, the spawn probe, the report over the plug-in's services, the console) comes at
// Prepare. Unprepared it schedules nothing.
//
// Game thread only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/scheduled_task_group.h"

namespace vorelix::plugin {

struct CompatibilityAuditPorts {
    // The current map's tasks: a level change drops them.
    runtime::ScheduledTaskGroup* mapTasks = nullptr;
    // Whether `generation` is still the active map's, and that map's name.
    std::function<bool(std::uint64_t generation)> isCurrentMap;
    std::function<std::string()> mapName;
    // Runs a server command; false with a reason when the server refused it.
    std::function<bool(std::string_view command, std::string& error)> executeCommand;
    std::function<std::uint64_t()> playerProbeSuccesses;
    // The report (BuildCompatibilityAuditReport) over the services as they are now.
    std::function<std::string()> reportText;
    // One console line, printed as it stands.
    std::function<void(std::string_view line)> print;
};

class CompatibilityAudit {
  public:
    static constexpr std::int64_t kBotCommandDelayNs = 2'000'000'000;
    static constexpr std::int64_t kSnapshotDelayNs = 10'000'000'000;

    void Prepare(CompatibilityAuditPorts ports) noexcept;
    // From the link's configuration at `config_path`: on writes beside it, off forgets the path.
    void Configure(bool enabled, const std::filesystem::path& config_path);
    // Off, no path, no bot result: a fresh load.
    void Reset() noexcept;

    // The map `generation`'s bot command and snapshot, when on.
    void Schedule(std::uint64_t generation) noexcept;
    // The snapshot for `generation`, when on and that map is still the active one.
    void WriteSnapshot(std::uint64_t generation) noexcept;

    bool Enabled() const noexcept { return enabled_; }
    const std::filesystem::path& ReportPath() const noexcept { return reportPath_; }
    bool BotCommandAccepted() const noexcept { return botCommandAccepted_; }

  private:
    void Print(std::string_view line) const noexcept;
    void RunBotCommand(std::uint64_t generation) noexcept;

    CompatibilityAuditPorts ports_;
    bool enabled_ = false;
    std::filesystem::path reportPath_;
    // The fixture's result: whether its "bot_add_ct" was accepted.
    bool botCommandAccepted_ = false;
};

}  // namespace vorelix::plugin
