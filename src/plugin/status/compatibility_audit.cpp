/*
 * Has the server add a bot on a running map and writes a report file beside the configuration.
 * Schedule queues two delayed tasks on the map's group: RunBotCommand records whether the server
 * took the command, and WriteSnapshot puts that flag into the report with what the ports supply.
 * Schedule does nothing until Prepare has given a task group and Configure has enabled the audit.
 * Failures end as console lines, not exceptions.
 */
#include "plugin/status/compatibility_audit.h"

#include <system_error>
#include <utility>

#include "os/file_write.h"
#include "plugin/status/compatibility_audit_report.h"
#include "runtime/console_safe_text.h"

namespace vorelix::plugin {
namespace {

constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::string_view kReportFileName = "compat-audit-runtime.json";

}  // namespace

// Ports that include mapTasks must include the map, command and report ports too, because the
// tasks call those without testing them.
void CompatibilityAudit::Prepare(CompatibilityAuditPorts ports) noexcept {
    ports_ = std::move(ports);
}

// Only the folder of `config_path` is used: "cfg/core.json" gives "cfg/compat-audit-runtime.json".
void CompatibilityAudit::Configure(bool enabled, const std::filesystem::path& config_path) {
    enabled_ = enabled;
    if (enabled_) {
        reportPath_ = config_path.parent_path() / kReportFileName;
    } else {
        reportPath_.clear();
    }
}

// The ports stay in place, so Configure alone can turn the audit on again.
void CompatibilityAudit::Reset() noexcept {
    enabled_ = false;
    reportPath_.clear();
    botCommandAccepted_ = false;
}

void CompatibilityAudit::Print(std::string_view line) const noexcept {
    if (ports_.print) {
        ports_.print(line);
    }
}

void CompatibilityAudit::Schedule(std::uint64_t generation) noexcept {
    if (!enabled_ || reportPath_.empty() || ports_.mapTasks == nullptr) {
        return;
    }
    // The flag belongs to one map; without this, a bot accepted on the last map would show in this
    // map's report.
    botCommandAccepted_ = false;
    // The ids are not kept: a level change drops both tasks with the map's group, and each task
    // checks its generation again.
    std::uint64_t botTask = 0;
    // Each task has its own try block, so a bot command that cannot be queued does not stop the
    // snapshot, which then reports it as not accepted. A throw and a refusal both end as id 0.
    try {
        botTask = ports_.mapTasks->ScheduleAfter(kBotCommandDelayNs,
                                                 [this, generation] { RunBotCommand(generation); });
    } catch (...) {
        botTask = 0;
    }
    if (botTask == 0) {
        Print("[VORELIX] compatibility audit Bot command could not be scheduled.\n");
    }
    std::uint64_t snapshotTask = 0;
    try {
        snapshotTask = ports_.mapTasks->ScheduleAfter(
            kSnapshotDelayNs, [this, generation] { WriteSnapshot(generation); });
    } catch (...) {
        snapshotTask = 0;
    }
    if (snapshotTask == 0) {
        Print("[VORELIX] compatibility audit report could not be scheduled.\n");
    }
}

void CompatibilityAudit::RunBotCommand(std::uint64_t generation) noexcept {
    // A task queued for generation 4 does nothing once 5 is current, so the command cannot land on
    // the next map.
    if (!ports_.isCurrentMap(generation)) {
        return;
    }
    try {
        std::string error;
        // Accepted only says the server took the command, not that a bot joined.
        botCommandAccepted_ = ports_.executeCommand("bot_add_ct", error);
        if (!botCommandAccepted_) {
            const std::string text = error.empty() ? std::string("unknown engine command error")
                                                   : runtime::ConsoleSafeText(error);
            Print("[VORELIX] compatibility audit Bot command failed: " + text + "\n");
        }
    } catch (...) {
        // Out of memory for the reason: the result stands as the server gave it.
    }
}

void CompatibilityAudit::WriteSnapshot(std::uint64_t generation) noexcept {
    // Tested again because the audit may have been reset or disabled between scheduling and this
    // run.
    if (!enabled_ || reportPath_.empty() || ports_.mapTasks == nullptr ||
        !ports_.isCurrentMap(generation)) {
        return;
    }
    try {
        // The whole text is built before the disk is touched, so a throw here leaves the earlier
        // report as it was.
        const std::string snapshot = BuildCompatibilityAuditSnapshot(
            ports_.mapName(), generation, {botCommandAccepted_, ports_.playerProbeSuccesses()},
            ports_.reportText());

        std::error_code folderError;
        // A folder that already exists is no error. The error_code form gives a failure its own
        // line and reason instead of sending it to the catch below.
        std::filesystem::create_directories(reportPath_.parent_path(), folderError);
        if (folderError) {
            const std::string text = runtime::ConsoleSafeText(folderError.message());
            Print("[VORELIX] compatibility audit report directory failed: " + text + "\n");
            return;
        }
        // Through "<name>.tmp", created exclusively and never through a link, flushed, then
        // renamed over the snapshot: the earlier snapshot stays until the new one replaces it.
        std::string error;
        os::FileWriteFailure failure = os::FileWriteFailure::kNone;
        os::WriteFileThrough(reportPath_, snapshot, os::FileMove::kReplace, kTemporarySuffix,
                             os::FileAccess::kShared, failure, error);
        // The outcome is read from `failure`, which tells apart the step that failed; only the
        // move failure prints the `error` text.
        switch (failure) {
            case os::FileWriteFailure::kNone:
                Print("[VORELIX] compatibility audit runtime snapshot written.\n");
                return;
            case os::FileWriteFailure::kCreate:
                Print("[VORELIX] compatibility audit report could not be opened.\n");
                return;
            case os::FileWriteFailure::kWrite:
                Print("[VORELIX] compatibility audit report could not be written.\n");
                return;
            case os::FileWriteFailure::kMove:
                Print("[VORELIX] compatibility audit report could not be published: " +
                      runtime::ConsoleSafeText(error) + "\n");
                return;
        }
    } catch (...) {
        // Reached for any exception above, such as a throwing port or exhausted memory; one
        // leaving this noexcept task would end the process.
        Print("[VORELIX] compatibility audit report serialization failed.\n");
    }
}

}  // namespace vorelix::plugin
