// The plug-in's game-frame stage table: the work handed over from other threads, both
// schedulers and the desktop link, in the order the pipeline runs them. Each stage is one
// call into the part that owns the work.

#include "plugin/frame/scheduler_stages.h"
#include "plugin/vorelix_plugin.h"

namespace vorelix::plugin {

// Still to join, each with its owner: the menu input drain before the menu service and the
// user-data sync after the centre HTML; the user-command hook's install retry (every 64th frame)
// and the two verdicts after the link's state report.
const std::array<GameFrameStage<VorelixPlugin>, 8> VorelixPlugin::kGameFrameStages = {{
    {"game-frame.dispatcher-drain", StageGate::kEveryFrame, &VorelixPlugin::RunDispatcherDrain},
    {"game-frame.entity-release-drain", StageGate::kEveryFrame,
     &VorelixPlugin::RunEntityReleaseDrain},
    {"game-frame.tick-scheduler", StageGate::kEveryFrame, &VorelixPlugin::RunTickScheduler},
    {"game-frame.main-scheduler", StageGate::kEveryFrame, &VorelixPlugin::RunMainScheduler},
    {"game-frame.menu-service", StageGate::kEveryFrame, &VorelixPlugin::RunMenuService},
    {"game-frame.center-html", StageGate::kEveryFrame, &VorelixPlugin::RunCenterHtmlRefresh},
    {"game-frame.plugin-bridge-drain", StageGate::kEveryFrame, &VorelixPlugin::RunBridgeDrain},
    {"game-frame.plugin-bridge-state-report", StageGate::kEvery16thFrame,
     &VorelixPlugin::RunBridgeStateReport},
}};

void VorelixPlugin::OnGameFrame(bool simulating, bool, bool) noexcept {
    gameFrame_.RunFrame(*this, kGameFrameStages, simulating);
}

bool VorelixPlugin::RunDispatcherDrain(FrameContext&, StageReportFields&) {
    dispatcher_.Drain();
    return true;
}

bool VorelixPlugin::RunTickScheduler(FrameContext& frame, StageReportFields& fields) {
    RunTickSchedulerStage(mainScheduler_, tickScheduler_, frame, fields);
    return true;
}

bool VorelixPlugin::RunMainScheduler(FrameContext& frame, StageReportFields& fields) {
    RunMainSchedulerStage(mainScheduler_, frame, fields);
    return true;
}

bool VorelixPlugin::RunBridgeDrain(FrameContext&, StageReportFields&) {
    // Parsed on the link's receive thread and freed on its worker: this stage only reports
    // and dispatches.
    std::vector<bridge::InboundEnvelope> taken = bridge_.TakeInbound();
    for (const bridge::InboundEnvelope& received : taken) {
        HandleBridgeEnvelope(received);
    }
    bridge_.ReleaseInbound(std::move(taken));
    // The equipment HUD refreshes here, with its owner.
    return true;
}

bool VorelixPlugin::RunBridgeStateReport(FrameContext&, StageReportFields&) {
    ReportBridgeState();
    return true;
}

}  // namespace vorelix::plugin
