// The compatibility audit: a bot after 2 s and the runtime snapshot after 10 s of every map,
// while the link's configuration turns it on.

#include <filesystem>
#include <string>
#include <system_error>

#include "os/file_write.h"
#include "plugin/host/host_api.h"
#include "plugin/status/capability_status_codes.h"
#include "plugin/status/compatibility_audit_report.h"
#include "plugin/vorelix_plugin.h"
#include "runtime/build_info.h"
#include "runtime/console_safe_text.h"

namespace vorelix::plugin {
namespace {

constexpr std::int64_t kBotCommandDelayNs = 2'000'000'000;
constexpr std::int64_t kSnapshotDelayNs = 10'000'000'000;
constexpr std::string_view kTemporarySuffix = ".tmp";

// The code the capability list records for `id`; 0 when it records none.
std::uint64_t RecordedCode(const CapabilityList& capabilities, std::uint64_t id) noexcept {
    const CapabilityRecord* record = capabilities.Find(id);
    return record != nullptr ? record->errorCode : 0;
}

// A virtual-slot row: one target, found and validated or not.
AuditResolverState SlotRow(bool verified, bool validated, std::uint64_t code) noexcept {
    return {validated ? 1U : 0U, verified, validated, code};
}

}  // namespace

std::string VorelixPlugin::CompatibilityAuditReportText() const {
    CompatibilityAuditInput input;
    input.buildId = build_info::kBuildId;
    input.interfaces = engineInterfaces_.Entries();
    input.capabilities = capabilities_.Records();
    auto& rows = input.resolvers;

    // The manager is kept as resolved only once its pattern target was read and its virtual
    // table validated.
    const bool managerValidated = gameEvents_.ManagerResolved();
    rows[0] = {gameEvents_.PatternMatchCount(), gameEvents_.AuditedBuild(), managerValidated,
               managerValidated ? 0 : RecordedCode(capabilities_, capability::kGameEvents)};

    const ui::CenterHtmlResolution& html = centerHtml_.Resolution();
    rows[1] = {
        html.patternMatches, html.serverBuildAudited, html.ready,
        html.ready ? 0 : CenterHtmlStatusCode(static_cast<std::uint8_t>(centerHtml_.Status()))};

    // Teleport checks each call's slot against the audited implementations of the build whose
    // digest Prepare matched: that mapping is its validated target.
    const bool teleportValidated =
        entityTeleport_.ServerLibraryLocated() && entityTeleport_.BuildDigestMatched();
    rows[2] =
        SlotRow(entityTeleport_.BuildDigestMatched(), teleportValidated,
                teleportValidated ? 0 : RecordedCode(capabilities_, capability::kEntityTeleport));

    const bool weaponsVerified = playerWeapons_.BuildDigestMatched();
    const std::uint64_t weaponsCode = RecordedCode(capabilities_, capability::kPlayerWeapons);
    using entities::WeaponCall;
    rows[3] = SlotRow(weaponsVerified, playerWeapons_.TargetValidated(WeaponCall::kRemoveWeapons),
                      weaponsCode);
    rows[4] = SlotRow(weaponsVerified, playerWeapons_.TargetValidated(WeaponCall::kGiveNamedItem),
                      weaponsCode);
    rows[5] = SlotRow(weaponsVerified, playerWeapons_.TargetValidated(WeaponCall::kDropWeapon),
                      weaponsCode);
    rows[6] = SlotRow(weaponsVerified, playerWeapons_.TargetValidated(WeaponCall::kSelectWeapon),
                      weaponsCode);

    const entities::EntityLifecycleBinding& lifecycle = entityLifecycle_.Binding();
    const std::uint64_t lifecycleCode = RecordedCode(capabilities_, capability::kEntityLifecycle);
    rows[7] = {lifecycle.createMatches, lifecycle.buildDigestMatched, lifecycle.createBound,
               lifecycleCode};
    rows[8] = {lifecycle.spawnMatches, lifecycle.buildDigestMatched, lifecycle.spawnBound,
               lifecycleCode};
    rows[9] = {lifecycle.removeMatches, lifecycle.buildDigestMatched, lifecycle.removeBound,
               lifecycleCode};

    rows[10] = {entityOutputs_.PatternMatchCount(), entityOutputs_.BuildDigestMatched(),
                entityOutputs_.Resolved(), RecordedCode(capabilities_, capability::kEntityOutput)};

    const engine::TraceStatus trace = trace_.GetStatus();
    rows[11] = SlotRow(trace.serverAudited, trace.slotAudited,
                       RecordedCode(capabilities_, capability::kTrace));

    const movement::MovementHookStatus movementStatus = movementHook_.GetStatus();
    rows[12] = SlotRow(movementStatus.serverAudited, movementStatus.hookTargetsAudited,
                       movementStatus.hookTargetsAudited
                           ? 0
                           : RecordedCode(capabilities_, capability::kMovementUserCmd));

    const engine::KV3MemoryStatus kv3 = kv3Memory_.GetStatus();
    const std::uint64_t kv3Code =
        kv3.detourLive ? 0 : RecordedCode(capabilities_, capability::kKv3Memory);
    rows[13] = {kv3.loadKv3Resolved ? 1U : 0U, kv3.tier0Verified,
                kv3.loadKv3Resolved && kv3.detourLive, kv3Code};
    rows[14] = {kv3.loadKv3FromFileResolved ? 1U : 0U, kv3.tier0Verified,
                kv3.loadKv3FromFileResolved && kv3.detourLive, kv3Code};

    return BuildCompatibilityAuditReport(input);
}

void VorelixPlugin::ScheduleCompatibilityAuditReport(std::uint64_t generation) noexcept {
    if (!compatibilityAuditEnabled_ || compatibilityAuditReportPath_.empty()) {
        return;
    }
    compatibilityAuditBotCommandAccepted_ = false;
    // The ids are not kept: a level change drops both tasks with the map's group, and each task
    // checks its generation again.
    std::uint64_t botTask = 0;
    try {
        botTask = mapTaskGroup_.ScheduleAfter(kBotCommandDelayNs, [this, generation] {
            if (!mapLifecycle_.IsCurrent(generation)) {
                return;
            }
            std::string error;
            // Accepted only says the server took the command, not that a bot joined.
            compatibilityAuditBotCommandAccepted_ =
                engineService_.ExecuteCommand("bot_add_ct", error);
            if (!compatibilityAuditBotCommandAccepted_) {
                const std::string text = error.empty() ? std::string("unknown engine command error")
                                                       : runtime::ConsoleSafeText(error);
                host::Print("[VORELIX] compatibility audit Bot command failed: %s\n", text.c_str());
            }
        });
    } catch (...) {
        botTask = 0;
    }
    if (botTask == 0) {
        host::Print("[VORELIX] compatibility audit Bot command could not be scheduled.\n");
    }
    std::uint64_t snapshotTask = 0;
    try {
        snapshotTask = mapTaskGroup_.ScheduleAfter(
            kSnapshotDelayNs, [this, generation] { WriteCompatibilityAuditSnapshot(generation); });
    } catch (...) {
        snapshotTask = 0;
    }
    if (snapshotTask == 0) {
        host::Print("[VORELIX] compatibility audit report could not be scheduled.\n");
    }
}

void VorelixPlugin::WriteCompatibilityAuditSnapshot(std::uint64_t generation) noexcept {
    if (!compatibilityAuditEnabled_ || compatibilityAuditReportPath_.empty() ||
        !mapLifecycle_.IsCurrent(generation)) {
        return;
    }
    try {
        const std::string snapshot = BuildCompatibilityAuditSnapshot(
            mapLifecycle_.mapName, generation,
            {compatibilityAuditBotCommandAccepted_, playerSpawnProbe_.GetCounters().successes},
            CompatibilityAuditReportText());

        std::error_code folderError;
        std::filesystem::create_directories(compatibilityAuditReportPath_.parent_path(),
                                            folderError);
        if (folderError) {
            const std::string text = runtime::ConsoleSafeText(folderError.message());
            host::Print("[VORELIX] compatibility audit report directory failed: %s\n",
                        text.c_str());
            return;
        }
        // Through "<name>.tmp", created exclusively and never through a link, flushed, then
        // renamed over the snapshot: the earlier snapshot stays until the new one replaces it.
        std::string error;
        os::FileWriteFailure failure = os::FileWriteFailure::kNone;
        os::WriteFileThrough(compatibilityAuditReportPath_, snapshot, os::FileMove::kReplace,
                             kTemporarySuffix, os::FileAccess::kShared, failure, error);
        switch (failure) {
            case os::FileWriteFailure::kNone:
                host::Print("[VORELIX] compatibility audit runtime snapshot written.\n");
                return;
            case os::FileWriteFailure::kCreate:
                host::Print("[VORELIX] compatibility audit report could not be opened.\n");
                return;
            case os::FileWriteFailure::kWrite:
                host::Print("[VORELIX] compatibility audit report could not be written.\n");
                return;
            case os::FileWriteFailure::kMove: {
                const std::string text = runtime::ConsoleSafeText(error);
                host::Print("[VORELIX] compatibility audit report could not be published: %s\n",
                            text.c_str());
                return;
            }
        }
    } catch (...) {
        host::Print("[VORELIX] compatibility audit report serialization failed.\n");
    }
}

}  // namespace vorelix::plugin
