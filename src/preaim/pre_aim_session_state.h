#pragma once
// PreAimSessionState: the Prefire module's per-session block (session flags, ids, counts, the
// training player's binding and the texts kept for diagnosis). Its fields are the runtime
// status the module host copies whole into its snapshot (training/host/pre_aim_status_snapshot.h
// holds them, since the host never includes a module). ResetRuntime resets it whole, Stop part
// of it.

#include "training/host/pre_aim_status_snapshot.h"

namespace vorelix::preaim {

using PreAimSessionState = training::PreAimRuntimeStatus;

}  // namespace vorelix::preaim
