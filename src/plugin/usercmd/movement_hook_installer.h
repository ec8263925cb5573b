#pragma once
// MovementHookInstaller: the install probe of the user-command hook. The hook's targets live on
// a live object only (the virtual table of a pawn's movement services), so Load merely prepares
// the MovementHookService; this probe installs its two RunCommand detours once a spawned pawn
// has movement services, and fails closed for the rest of the Load when they do not match the
// audited server.dll.
//
// Try(pawn) checks, in order (status byte and sentence of a failure):
//   the service prepared with status 0                   5 "RunCommand hook is not prepared or
//                                                           the player Pawn is missing."
//   CBasePlayerPawn::m_pMovementServices resolved         5 "... is unavailable."
//   and readable in the pawn                              5 "... is unreadable."
//   (a null pointer is no failure: one deferral line per Load, tried again later)
//   the services' table inside server.dll, 26 slots       6
//   its RunCommand slot an audited target                 7
//   the native runtime present                            8
//   CCSObserver_MovementServices' table found by it        6
//   its slot inside server.dll, audited, not the player's
//   target and not the base implementation               7
//   both detours installed                                8 (the installer's sentence)
// A failure is final until the per-Load reset: "core.movement_usercmd" unavailable with the
// status's code (5-7 -> 1705, 8 -> 1706), the status block failed with it, one line.
//
// Lines:
//   "[VORELIX] movement RunCommand hooks installed."
//   "[VORELIX] movement RunCommand hook deferred: m_pMovementServices is not ready yet."
//   "[VORELIX] movement RunCommand hook failed closed: <sentence>"
//
// A Prepare that failed at Load settles the probe at once (SettleUnprepared): it then never
// runs, so a spawn on an unaudited server.dll cannot turn Load's code (1701-1704) into 1705 or
// fail the status block of a healthy core.
//
// Game thread only. Reads of game memory are fault-tolerant. Nothing here throws beyond
// std::bad_alloc of a sentence.

#include <cstdint>
#include <string>

#include "engine/entities/entity_system.h"
#include "engine/schema/player_schema.h"
#include "engine/usercmd/movement_hook_service.h"
#include "plugin/console/console_printf.h"
#include "plugin/status/capability_list.h"

namespace vorelix::plugin {

class MovementHookInstaller {
  public:
    static constexpr const char* kNotPreparedText =
        "RunCommand hook is not prepared or the player Pawn is missing.";
    static constexpr const char* kFieldUnavailableText =
        "CBasePlayerPawn::m_pMovementServices is unavailable.";
    static constexpr const char* kFieldUnreadableText =
        "CBasePlayerPawn::m_pMovementServices is unreadable.";
    static constexpr const char* kPlayerTableText =
        "CPlayer_MovementServices vtable is unreadable or outside server.dll.";
    static constexpr const char* kPlayerTargetText =
        "CPlayer_MovementServices::RunCommand vtable slot does not match an audited server.dll "
        "base or concrete target.";
    static constexpr const char* kNoRuntimeText =
        "RunCommand requires the initialized S2BinLib service.";
    static constexpr const char* kObserverTableText =
        "S2BinLib could not resolve the CCSObserver_MovementServices vtable.";
    static constexpr const char* kObserverTargetText =
        "CCSObserver_MovementServices::RunCommand does not match a distinct audited concrete "
        "target.";

    enum class Outcome : std::uint8_t {
        kSkipped,       // installed, failed closed, settled, or no live pawn: nothing changed
        kDeferred,      // the pawn has no movement services yet
        kInstalled,     // both detours live
        kFailedClosed,  // a check failed; final until the per-Load reset
    };

    // Every argument must outlive the installer.
    MovementHookInstaller(movement::MovementHookService& service,
                          const entities::EntitySystem& entities,
                          const engine::PlayerSchema& schema, CapabilityList& capabilities,
                          ConsolePrintf print) noexcept
        : service_(service),
          entities_(entities),
          schema_(schema),
          capabilities_(capabilities),
          print_(print) {}

    // One attempt with the pawn `pawn_handle` (-1 for none) and the native runtime's interface
    // (null when none).
    Outcome Try(std::int32_t pawn_handle, void* native_runtime);

    // Load's Prepare failed: no attempt runs until the per-Load reset, and nothing is recorded.
    void SettleUnprepared() noexcept { failedClosed_ = true; }
    // Load and the framework reset.
    void ResetPerLoad() noexcept {
        failedClosed_ = false;
        deferredLogged_ = false;
    }

    bool FailedClosed() const noexcept { return failedClosed_; }
    bool DeferredLogged() const noexcept { return deferredLogged_; }

  private:
    // The checks after the pawn resolved; the failure's status and sentence in the outs.
    Outcome Install(const void* pawn, void* native_runtime, movement::MovementHookCode& code,
                    std::string& error);
    Outcome FailClosed(movement::MovementHookCode code, const std::string& error);

    movement::MovementHookService& service_;
    const entities::EntitySystem& entities_;
    const engine::PlayerSchema& schema_;
    CapabilityList& capabilities_;
    ConsolePrintf print_;
    bool failedClosed_ = false;
    bool deferredLogged_ = false;
};

}  // namespace vorelix::plugin
