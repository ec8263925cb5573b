// The plug-in's game-frame stage table: the work handed over from other threads, both
// schedulers and the desktop link, in the order the pipeline runs them. Each stage is one
// call into the part that owns the work, behind that part's lock-free test of whether it has
// any: defined here, beside the table, so that an idle stage costs the frame one test.

#include <cstdint>

#include "os/clock.h"
#include "plugin/frame/scheduler_stages.h"
#include "plugin/vorelix_plugin.h"

namespace vorelix::plugin {

constexpr std::array<GameFrameStage<VorelixPlugin>, 14> VorelixPlugin::kGameFrameStages = {{
    {"game-frame.dispatcher-drain", StageGate::kEveryFrame, &VorelixPlugin::RunDispatcherDrain},
    {"game-frame.entity-release-drain", StageGate::kEveryFrame,
     &VorelixPlugin::RunEntityReleaseDrain},
    {"game-frame.tick-scheduler", StageGate::kEveryFrame, &VorelixPlugin::RunTickScheduler},
    {"game-frame.main-scheduler", StageGate::kEveryFrame, &VorelixPlugin::RunMainScheduler},
    {"game-frame.menu-input-drain", StageGate::kEveryFrame, &VorelixPlugin::DrainMenuInput},
    {"game-frame.menu-service", StageGate::kEveryFrame, &VorelixPlugin::RunMenuService},
    {"game-frame.center-html", StageGate::kEveryFrame, &VorelixPlugin::RunCenterHtmlRefresh},
    // Steam user data.
    {"game-frame.user-data-sync", StageGate::kEveryFrame, &VorelixPlugin::RunUserDataSync},
    {"game-frame.plugin-bridge-drain", StageGate::kEveryFrame, &VorelixPlugin::RunBridgeDrain},
    {"game-frame.equipment-panel-refresh", StageGate::kEveryFrame,
     &VorelixPlugin::RunEquipmentPanelRefresh},
    {"game-frame.plugin-bridge-state-report", StageGate::kEvery16thFrame,
     &VorelixPlugin::RunBridgeStateReport},
    {"game-frame.movement-hook-install-probe", StageGate::kEvery64thFrame,
     &VorelixPlugin::RunMovementHookInstallProbe},
    // The verdict is no operation of its own: unnamed, it is not reported.
    {"", StageGate::kEveryFrame, &VorelixPlugin::RunUserCmdVerdict},
    // The content-pack verdict: no operation of its own either (its code is with the KV3 hook's
    // other steps).
    {"", StageGate::kEveryFrame, &VorelixPlugin::RunContentPackVerdict},
}};

void VorelixPlugin::OnGameFrame(bool simulating, bool, bool) noexcept {
    gameFrame_.RunFrame<kGameFrameStages>(*this, simulating);
}

bool VorelixPlugin::RunDispatcherDrain(FrameContext&, StageReportFields&) {
    if (scheduling_.dispatcher.HasQueued()) {
        scheduling_.dispatcher.Drain();
    }
    return true;
}

bool VorelixPlugin::RunEntityReleaseDrain(FrameContext&, StageReportFields&) {
    if (entities_.lifecycle.HasQueuedReleases()) {
        entities_.lifecycle.DrainReleaseQueue();
    }
    return true;
}

bool VorelixPlugin::RunTickScheduler(FrameContext& frame, StageReportFields& fields) {
    RunTickSchedulerStage(scheduling_.mainScheduler, scheduling_.tickScheduler, frame, fields);
    return true;
}

bool VorelixPlugin::RunMainScheduler(FrameContext& frame, StageReportFields& fields) {
    RunMainSchedulerStage(scheduling_.mainScheduler, frame, fields);
    return true;
}

// The keys pressed since the last frame act on the menus.
bool VorelixPlugin::DrainMenuInput(FrameContext& frame, StageReportFields&) {
    if (ui_.menuInput.PendingMask() == 0) {
        return true;
    }
    // The scheduler stages read the clock for this frame already.
    const std::int64_t now = frame.nowNs != 0 ? frame.nowNs : os::SteadyNowNs();
    trainingMenuHub_.DrainInput(static_cast<std::uint64_t>(now));
    return true;
}

// After the menu input drain, before the centre panels' refresh: a label scrolled here is sent
// in the same frame.
bool VorelixPlugin::RunMenuService(FrameContext&, StageReportFields&) {
    if (ui_.menus.HasOpenSessions()) {
        ui_.menus.Tick();
    }
    return true;
}

// The service checks the rest of its gate (prepared, its game thread, a map); per-slot errors
// are dropped, and the stage reports either way.
bool VorelixPlugin::RunCenterHtmlRefresh(FrameContext&, StageReportFields&) {
    if (ui_.centerHtml.Counters().activeSlots != 0) {
        ui_.centerHtml.RefreshActiveSlots();
    }
    return true;
}

// Steam user data: a fresh reading, not the frame's, as the stages before may have taken time.
bool VorelixPlugin::RunUserDataSync(FrameContext&, StageReportFields&) {
    engine_.serverSideClients.SyncUserData(os::SteadyNowNs());
    return true;
}

bool VorelixPlugin::RunBridgeDrain(FrameContext&, StageReportFields&) {
    // Parsed on the link's receive thread and freed on its worker: this stage only reports
    // and dispatches.
    if (!bridge_.HasInbound()) {
        return true;
    }
    std::vector<bridge::InboundEnvelope> taken = bridge_.TakeInbound();
    for (const bridge::InboundEnvelope& received : taken) {
        HandleBridgeEnvelope(received);
    }
    bridge_.ReleaseInbound(std::move(taken));
    return true;
}

// After the link's messages, which may have started, stopped or changed the session: the open
// equipment panel must still belong to the running session and a live player.
bool VorelixPlugin::RunEquipmentPanelRefresh(FrameContext&, StageReportFields&) {
    if (training_.equipmentHud.NeedsRefresh()) {
        training_.equipmentHud.Refresh();
    }
    return true;
}

bool VorelixPlugin::RunBridgeStateReport(FrameContext&, StageReportFields&) {
    ReportBridgeState();
    return true;
}

// Until the hook holds all four of its resolved pointers, while the capability is not given up
// and once a spawn gave a pawn.
bool VorelixPlugin::RunMovementHookInstallProbe(FrameContext&, StageReportFields&) {
    const std::int32_t pawn = playerSpawnProbe_.LastPawn();
    if (pawn == -1 || gameFrame_.Flags().userCmdCapabilityUnavailable) {
        return true;
    }
    const movement::MovementHookStatus status = engine_.movementHook.GetStatus();
    if (status.movementServices == nullptr || status.movementServicesTable == nullptr ||
        status.playerTarget == 0 || status.observerTarget == 0) {
        TryInstallMovementHook(pawn);
    }
    return true;
}

// Once per Load: the probe's verdict. A failed one ends the frame (the content-pack verdict
// waits for the next).
bool VorelixPlugin::RunUserCmdVerdict(FrameContext&, StageReportFields&) {
    const GameFrameFlags& flags = gameFrame_.Flags();
    if (flags.userCmdVerdictPassed || flags.userCmdVerdictFailed ||
        flags.userCmdCapabilityUnavailable || !engine_.movementHook.HasProbeVerdict()) {
        return true;
    }
    return GiveUserCmdVerdict();
}

// The probe's verdict from the hook's status; false when it failed closed.
bool VorelixPlugin::GiveUserCmdVerdict() {
    const movement::MovementHookStatus status = engine_.movementHook.GetStatus();
    const UserCmdProbeStatusView view{
        .failedClosed = status.failed,
        .passed = status.validated,
        .callbacks = status.calls,
        .loadThreadCallbacks = status.gameThreadCalls,
        .valid = status.validObservations,
        .rejected = status.rejectedObservations,
        .consecutiveRejected = status.consecutiveRejections,
        .lastResult = status.lastProbeResult,
        .samples = status.acceptedObservations,
        .commandChanges = status.commandNumberChanges,
        .buttonTransitions = status.buttonWordChanges,
        .command = static_cast<std::uint32_t>(status.lastCommandNumber),
        .buttons = status.lastButtons,
        .header = status.lastButtonStateHeader,
    };
    return gameFrame_.GiveUserCmdVerdict(
        view, [this] { engine_.movementHook.DisableAfterProbeFailure(); });
}

// Every frame until given: without a counted failure there is no verdict to give.
bool VorelixPlugin::RunContentPackVerdict(FrameContext&, StageReportFields&) {
    if (!gameFrame_.Flags().contentPackVerdictGiven && engine_.kv3Memory.HasFailure()) {
        GiveContentPackVerdict();
    }
    return true;
}

}  // namespace vorelix::plugin
