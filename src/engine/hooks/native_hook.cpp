#include "engine/hooks/native_hook.h"

#include <charconv>
#include <cstdint>
#include <exception>
#include <string_view>
#include <utility>

#include "runtime/assign_error.h"
#include "sdk/game_abi.h"

namespace vorelix::engine {
namespace {

using hookkit::HookError;
using hookkit::InlineHook;

// "<prefix><kind>." with the kit's error as a decimal number.
void SetKindError(std::string& error, std::string_view prefix, HookError kind) noexcept {
    char digits[8];
    const auto written =
        std::to_chars(digits, digits + sizeof digits, hookkit::ErrorNumber(kind)).ptr;
    runtime::AssignErrorJoined(error, prefix,
                      std::string_view(digits, static_cast<std::size_t>(written - digits)), ".");
}

}  // namespace

bool NativeHook::Create(void* target, void* detour, std::string& error) {
    Reset();
    if (target == nullptr || detour == nullptr) {
        runtime::AssignErrorView(error, "Function hook received a null target or callback.");
        return false;
    }
    auto created = InlineHook::Create(target, detour, InlineHook::Start::kDisabled);
    if (!created) {
        SetKindError(error,
                     "SafetyHook could not create the function hook; error=", created.Error());
        return false;
    }
    hook_ = std::move(created).TakeValue();
    target_ = target;
    error.clear();
    return true;
}

bool NativeHook::Enable(std::string& error) {
    try {
        if (!IsInstalled()) {
            runtime::AssignErrorView(error, "Function hook is not installed.");
            return false;
        }
        if (IsEnabled()) {
            return true;
        }
        if (const HookError kind = hook_.Enable(); kind != HookError::kOk) {
            SetKindError(error, "SafetyHook could not enable the function hook; error=", kind);
            return false;
        }
        return true;
    } catch (const std::exception& exception) {
        runtime::AssignErrorJoined(error, "Function hook enable raised an exception: ", exception.what());
        return false;
    }
}

void NativeHook::Reset() noexcept {
    hook_.Reset();
    target_ = nullptr;
}

bool NativeHook::InstallVirtual(void* runtime, void** slot, void* detour, std::string& error) {
    try {
        Remove();
        if (slot == nullptr || detour == nullptr) {
            runtime::AssignErrorView(error, "VFunction hook received a null slot or callback.");
            return false;
        }
        void* trampoline = nullptr;
        // No runtime means no trampoline: the same failure as the runtime refusing.
        const std::int32_t status = runtime == nullptr ? -1
                                                       : sdk::CallVirtual<std::int32_t>(
                                                             runtime, kInstallTrampolineSlot,
                                                             static_cast<void*>(slot), &trampoline);
        if (status != 0 || trampoline == nullptr) {
            runtime::AssignErrorView(error, "S2BINLIB004::InstallTrampoline failed for a vtable slot.");
            return false;
        }
        auto created = InlineHook::Create(trampoline, detour, InlineHook::Start::kDisabled);
        if (!created) {
            SetKindError(error, "SafetyHook could not create the VFunction inline hook; error=",
                         created.Error());
            return false;
        }
        hook_ = std::move(created).TakeValue();
        target_ = static_cast<void*>(slot);
        runtimeTrampoline_ = trampoline;
        if (const HookError kind = hook_.Enable(); kind != HookError::kOk) {
            SetKindError(error, "SafetyHook could not enable the VFunction hook; error=", kind);
            Remove();
            return false;
        }
        error.clear();
        return true;
    } catch (const std::exception& exception) {
        runtime::AssignErrorJoined(error,
                          "VFunction hook installation raised an exception: ", exception.what());
    } catch (...) {
        runtime::AssignErrorView(error, "VFunction hook installation raised an unknown exception.");
    }
    Remove();
    return false;
}

bool NativeHook::InstallOnInstance(void* runtime, void* object, std::size_t index, void* detour,
                                   std::string& error) {
    if (object == nullptr) {
        runtime::AssignErrorView(error, "VFunction hook received a null instance.");
        return false;
    }
    return InstallOnTable(runtime, *static_cast<void***>(object), index, detour, error);
}

bool NativeHook::InstallOnTable(void* runtime, void** table, std::size_t index, void* detour,
                                std::string& error) {
    if (table == nullptr) {
        runtime::AssignErrorView(error, "VFunction hook received an invalid vtable or index.");
        return false;
    }
    return InstallVirtual(runtime, table + index, detour, error);
}

void NativeHook::Remove() noexcept {
    hook_.Reset();
    target_ = nullptr;
    runtimeTrampoline_ = nullptr;
}

}  // namespace vorelix::engine
