#include "plugin/usercmd/movement_hook_installer.h"

#include "engine/audit/audited_game_build.h"
#include "engine/pe/module_image.h"
#include "engine/pe/try_read_pointer.h"
#include "players/player_entities.h"
#include "plugin/status/capability_status_codes.h"
#include "plugin/status/diagnostic_status_block.h"
#include "sdk/game_abi.h"
#include "sdk/native_runtime.h"

namespace vorelix::plugin {
namespace {

using movement::MovementHookCode;
using movement::MovementHookService;

constexpr std::uint64_t kTableBytes = (MovementHookService::kRunCommandSlot + 1) * sizeof(void*);

// The table's first 26 slots lie inside the image.
bool TableInsideImage(const engine::ModuleImage& image, std::uintptr_t table) noexcept {
    return image.size >= kTableBytes && table >= image.base &&
           table - image.base <= image.size - kTableBytes;
}

// Slot 25 of `table` when the table lies inside the image and the slot reads; else 0.
std::uintptr_t RunCommandTarget(const engine::ModuleImage& image, std::uintptr_t table) noexcept {
    std::uintptr_t target = 0;
    if (!TableInsideImage(image, table) ||
        !engine::TryReadPointer(table + MovementHookService::kRunCommandSlotOffset, target)) {
        return 0;
    }
    return target;
}

bool IsAuditedTarget(const engine::ModuleImage& image, std::uintptr_t target) noexcept {
    return target != 0 && engine::ModuleImage::MatchesAuditedOffsets(
                              image, engine::audited::kRunCommandRvas, target);
}

// The class's table as the native runtime finds it in "server"; null on any refusal.
void** FindServerTable(void* runtime, const char* class_name) noexcept {
    void* found = nullptr;
    const auto code = sdk::CallVirtual<std::int32_t>(runtime, sdk::native_runtime_slot::kFindVtable,
                                                     "server", class_name, &found);
    return code == 0 ? static_cast<void**>(found) : nullptr;
}

}  // namespace

MovementHookInstaller::Outcome MovementHookInstaller::Try(std::int32_t pawn_handle,
                                                          void* native_runtime) {
    if (service_.HooksInstalled() || failedClosed_ || !entities_.IsReady() || pawn_handle == -1) {
        return Outcome::kSkipped;
    }
    const void* pawn = entities_.LookupHandle(static_cast<entities::EntityHandle>(pawn_handle));
    if (pawn == nullptr) {
        return Outcome::kSkipped;
    }
    MovementHookCode code = MovementHookCode::kReady;
    std::string error;
    const Outcome outcome = Install(pawn, native_runtime, code, error);
    return outcome == Outcome::kFailedClosed ? FailClosed(code, error) : outcome;
}

MovementHookInstaller::Outcome MovementHookInstaller::Install(const void* pawn,
                                                              void* native_runtime,
                                                              MovementHookCode& code,
                                                              std::string& error) {
    const auto fail = [&](MovementHookCode status, const char* text) {
        code = status;
        error = text;
        return Outcome::kFailedClosed;
    };
    if (!service_.IsReadyToInstall() || !service_.ServerImage()) {
        return fail(MovementHookCode::kPawnMissing, kNotPreparedText);
    }
    const engine::ModuleImage& image = *service_.ServerImage();
    const engine::PlayerSchemaEntry* field =
        schema_.Entry(players::player_field::kMovementServices);
    if (field == nullptr || !field->resolved || field->offset < 0) {
        return fail(MovementHookCode::kPawnMissing, kFieldUnavailableText);
    }
    const auto pawnAddress = reinterpret_cast<std::uintptr_t>(pawn);
    const auto offset = static_cast<std::uintptr_t>(field->offset);
    std::uintptr_t services = 0;
    if (pawnAddress + offset < pawnAddress ||
        !engine::TryReadPointer(pawnAddress + offset, services)) {
        return fail(MovementHookCode::kPawnMissing, kFieldUnreadableText);
    }
    if (services == 0) {
        if (!deferredLogged_) {
            deferredLogged_ = true;
            print_(
                "[VORELIX] movement RunCommand hook deferred: m_pMovementServices is not ready "
                "yet.\n");
        }
        return Outcome::kDeferred;
    }
    service_.RecordMovementServices(reinterpret_cast<const void*>(services));
    std::uintptr_t playerTable = 0;
    if (!engine::TryReadPointer(services, playerTable) || !TableInsideImage(image, playerTable)) {
        return fail(MovementHookCode::kTableInvalid, kPlayerTableText);
    }
    service_.RecordPlayerTable(reinterpret_cast<const void*>(playerTable));
    const std::uintptr_t playerTarget = RunCommandTarget(image, playerTable);
    if (!IsAuditedTarget(image, playerTarget)) {
        return fail(MovementHookCode::kTargetNotAudited, kPlayerTargetText);
    }
    if (native_runtime == nullptr) {
        return fail(MovementHookCode::kInstallFailed, kNoRuntimeText);
    }
    void** observerTable = FindServerTable(native_runtime, "CCSObserver_MovementServices");
    if (observerTable == nullptr) {
        return fail(MovementHookCode::kTableInvalid, kObserverTableText);
    }
    const std::uintptr_t observerTarget =
        RunCommandTarget(image, reinterpret_cast<std::uintptr_t>(observerTable));
    // The base implementation is the first audited offset: a class that does not override it
    // would send players' and observers' commands through one detour.
    const std::uintptr_t base = image.base + engine::audited::kRunCommandRvas[0];
    if (!IsAuditedTarget(image, observerTarget) || observerTarget == playerTarget ||
        observerTarget == base) {
        return fail(MovementHookCode::kTargetNotAudited, kObserverTargetText);
    }
    service_.RecordTargets(playerTarget, observerTarget);
    if (!service_.InstallHooks(native_runtime, reinterpret_cast<void**>(playerTable), observerTable,
                               error)) {
        code = MovementHookCode::kInstallFailed;
        return Outcome::kFailedClosed;
    }
    print_("[VORELIX] movement RunCommand hooks installed.\n");
    return Outcome::kInstalled;
}

MovementHookInstaller::Outcome MovementHookInstaller::FailClosed(MovementHookCode code,
                                                                 const std::string& error) {
    failedClosed_ = true;
    service_.SetStatusCode(code);
    const std::uint64_t status = MovementUserCmdStatusCode(static_cast<std::uint8_t>(code));
    capabilities_.SetState(capability::kMovementUserCmd, CapabilityState::kUnavailable, status);
    g_crash_context.SetState(LifecycleState::kFailed);
    g_crash_context.SetCode(status);
    print_("[VORELIX] movement RunCommand hook failed closed: %s\n", error.c_str());
    return Outcome::kFailedClosed;
}

}  // namespace vorelix::plugin
