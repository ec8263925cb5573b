// The compatibility audit's report over the plug-in's services, and the ports the audit
// (status/compatibility_audit.h) acts through.

#include <string>
#include <string_view>
#include <utility>

#include "plugin/host/host_api.h"
#include "plugin/status/capability_status_codes.h"
#include "plugin/status/compatibility_audit_report.h"
#include "plugin/vorelix_plugin.h"
#include "runtime/build_info.h"

namespace vorelix::plugin {
namespace {

// The code the capability list records for `id`; 0 when it records none.
std::uint64_t RecordedCode(const CapabilityList& capabilities, std::uint64_t id) noexcept {
    // A caller cannot tell a missing record from one whose code is 0, as both give 0.
    const CapabilityRecord* record = capabilities.Find(id);
    return record != nullptr ? record->errorCode : 0;
}

// A virtual-slot row: one target, found and validated or not.
AuditResolverState SlotRow(bool verified, bool validated, std::uint64_t code) noexcept {
    // A slot row has no pattern scan to count, so its match count is made from the validation: 1
    // when validated, otherwise 0. For example, SlotRow(true, false, 7) gives {0, true, false, 7}:
    // build verified, no target, code 7.
    return {validated ? 1U : 0U, verified, validated, code};
}

}  // namespace

// The report (BuildCompatibilityAuditReport) over the services as they are now. Fails only
// by std::bad_alloc.
std::string VorelixPlugin::CompatibilityAuditReportText() const {
    CompatibilityAuditInput input;
    input.buildId = build_info::kBuildId;
    input.interfaces = engine_.interfaces.Entries();
    input.capabilities = capabilities_.Records();
    // A reference, so that the rows land in the input handed to the report. A row carries no name:
    // its index, 0 to 14, is all that ties it to its target, so the order here must stay in step
    // with the report's reader.
    auto& rows = input.resolvers;

    // The manager is kept as resolved only once its pattern target was read and its virtual
    // table validated.
    const bool managerValidated = events_.service.ManagerResolved();
    rows[0] = {events_.service.PatternMatchCount(), events_.service.AuditedBuild(),
               managerValidated,
               managerValidated ? 0 : RecordedCode(capabilities_, capability::kGameEvents)};

    const ui::CenterHtmlResolution& html = ui_.centerHtml.Resolution();
    // This code comes from the service's own status rather than from the capability list.
    rows[1] = {
        html.patternMatches, html.serverBuildAudited, html.ready,
        html.ready ? 0 : CenterHtmlStatusCode(static_cast<std::uint8_t>(ui_.centerHtml.Status()))};

    // Teleport checks each call's slot against the audited implementations of the build whose
    // digest Prepare matched: that mapping is its validated target.
    const bool teleportValidated =
        entities_.teleport.ServerLibraryLocated() && entities_.teleport.BuildDigestMatched();
    // The build match alone makes the row verified; validation also needs the server library
    // located. With the digest matched but no library, the row is {0, true, false, recorded code}.
    rows[2] =
        SlotRow(entities_.teleport.BuildDigestMatched(), teleportValidated,
                teleportValidated ? 0 : RecordedCode(capabilities_, capability::kEntityTeleport));

    const bool weaponsVerified = entities_.playerWeapons.BuildDigestMatched();
    // One capability covers all four weapon calls, so rows 3 to 6 share its code, and a validated
    // target does not clear it: a recorded 7 shows in each of them, whichever calls were
    // validated.
    const std::uint64_t weaponsCode = RecordedCode(capabilities_, capability::kPlayerWeapons);
    using entities::WeaponCall;
    rows[3] =
        SlotRow(weaponsVerified,
                entities_.playerWeapons.TargetValidated(WeaponCall::kRemoveWeapons), weaponsCode);
    rows[4] =
        SlotRow(weaponsVerified,
                entities_.playerWeapons.TargetValidated(WeaponCall::kGiveNamedItem), weaponsCode);
    rows[5] =
        SlotRow(weaponsVerified, entities_.playerWeapons.TargetValidated(WeaponCall::kDropWeapon),
                weaponsCode);
    rows[6] =
        SlotRow(weaponsVerified, entities_.playerWeapons.TargetValidated(WeaponCall::kSelectWeapon),
                weaponsCode);

    const entities::EntityLifecycleBinding& lifecycle = entities_.lifecycle.Binding();
    const std::uint64_t lifecycleCode = RecordedCode(capabilities_, capability::kEntityLifecycle);
    // The three lifecycle rows differ in match count and bound flag; the digest result and the
    // code are common to them, and the code stays even when the target is bound.
    rows[7] = {lifecycle.createMatches, lifecycle.buildDigestMatched, lifecycle.createBound,
               lifecycleCode};
    rows[8] = {lifecycle.spawnMatches, lifecycle.buildDigestMatched, lifecycle.spawnBound,
               lifecycleCode};
    rows[9] = {lifecycle.removeMatches, lifecycle.buildDigestMatched, lifecycle.removeBound,
               lifecycleCode};

    rows[10] = {entities_.outputs.PatternMatchCount(), entities_.outputs.BuildDigestMatched(),
                entities_.outputs.Resolved(),
                RecordedCode(capabilities_, capability::kEntityOutput)};

    const engine::TraceStatus trace = entities_.trace.GetStatus();
    rows[11] = SlotRow(trace.serverAudited, trace.slotAudited,
                       RecordedCode(capabilities_, capability::kTrace));

    const movement::MovementHookStatus movementStatus = engine_.movementHook.GetStatus();
    rows[12] = SlotRow(movementStatus.serverAudited, movementStatus.hookTargetsAudited,
                       movementStatus.hookTargetsAudited
                           ? 0
                           : RecordedCode(capabilities_, capability::kMovementUserCmd));

    const engine::KV3MemoryStatus kv3 = engine_.kv3Memory.GetStatus();
    // Depends on the detour alone, not on either function. With the detour live and only the first
    // function resolved, row 14 is not validated yet shows code 0.
    const std::uint64_t kv3Code =
        kv3.detourLive ? 0 : RecordedCode(capabilities_, capability::kKv3Memory);
    rows[13] = {kv3.loadKv3Resolved ? 1U : 0U, kv3.tier0Verified,
                kv3.loadKv3Resolved && kv3.detourLive, kv3Code};
    rows[14] = {kv3.loadKv3FromFileResolved ? 1U : 0U, kv3.tier0Verified,
                kv3.loadKv3FromFileResolved && kv3.detourLive, kv3Code};

    return BuildCompatibilityAuditReport(input);
}

bool VorelixPlugin::PrepareCompatibilityAudit() {
    // The callbacks capture this and mapTasks points into the plug-in, so the plug-in must stay
    // alive and in place for as long as the audit can use them.
    CompatibilityAuditPorts ports;
    ports.mapTasks = &scheduling_.mapTaskGroup;
    ports.isCurrentMap = [this](std::uint64_t generation) {
        return scheduling_.mapLifecycle.IsCurrent(generation);
    };
    // Read at each call, so the name follows a map change made after this step.
    ports.mapName = [this] { return scheduling_.mapLifecycle.mapName; };
    ports.executeCommand = [this](std::string_view command, std::string& error) {
        return engine_.service.ExecuteCommand(command, error);
    };
    ports.playerProbeSuccesses = [this] { return playerSpawnProbe_.GetCounters().successes; };
    // The report is built when the audit asks for it, so it shows the services at that moment, not
    // as they were here.
    ports.reportText = [this] { return CompatibilityAuditReportText(); };
    ports.print = [](std::string_view line) {
        // A view need not end in a null, so the length bounds the print; the fixed format keeps a
        // percent sign in the line from being read as a directive. No line break is added.
        host::Print("%.*s", static_cast<int>(line.size()), line.data());
    };
    // The ports are moved from here, so each one has to be set before this call.
    compatibilityAudit_.Prepare(std::move(ports));
    return true;
}

}  // namespace vorelix::plugin
