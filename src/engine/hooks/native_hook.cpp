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

// "<prefix><kind>." with the kit's error as a decimal number; the status keeps the number as
// its code and the address the kit's failure concerns.
runtime::Status KitFailure(std::string_view prefix, HookError kind, std::uintptr_t address) {
    char digits[8];
    const auto written =
        std::to_chars(digits, digits + sizeof digits, hookkit::ErrorNumber(kind)).ptr;
    std::string sentence;
    runtime::AssignErrorJoined(sentence, prefix,
                               std::string_view(digits, static_cast<std::size_t>(written - digits)),
                               ".");
    return runtime::Status(runtime::StatusKind::kRefused, sentence)
        .WithCode(hookkit::ErrorNumber(kind))
        .AtAddress(address);
}

std::uintptr_t AddressOf(const void* pointer) noexcept {
    return reinterpret_cast<std::uintptr_t>(pointer);
}

}  // namespace

bool NativeHook::Fail(std::string& error, runtime::Status status) noexcept {
    failure_ = std::move(status);
    runtime::AssignErrorView(error, failure_.Message());
    return false;
}

bool NativeHook::Create(void* target, void* detour, std::string& error) {
    Reset();
    if (target == nullptr || detour == nullptr) {
        return Fail(error, runtime::Status(runtime::StatusKind::kInvalidArgument,
                                           "Function hook received a null target or callback.")
                               .AtAddress(target));
    }
    auto created = InlineHook::Create(target, detour, InlineHook::Start::kDisabled);
    if (!created) {
        return Fail(error, KitFailure("SafetyHook could not create the function hook; error=",
                                      created.Error(), created.ErrorAddress()));
    }
    hook_ = std::move(created).TakeValue();
    target_ = target;
    failure_ = {};
    error.clear();
    return true;
}

bool NativeHook::Enable(std::string& error) {
    try {
        if (!IsInstalled()) {
            return Fail(error, runtime::Status(runtime::StatusKind::kInvalidArgument,
                                               "Function hook is not installed."));
        }
        if (IsEnabled()) {
            return true;
        }
        if (const HookError kind = hook_.Enable(); kind != HookError::kOk) {
            return Fail(error, KitFailure("SafetyHook could not enable the function hook; error=",
                                          kind, AddressOf(hook_.Target())));
        }
        failure_ = {};
        return true;
    } catch (const std::exception& exception) {
        runtime::AssignErrorJoined(error,
                                   "Function hook enable raised an exception: ", exception.what());
        failure_ = runtime::Status(runtime::StatusKind::kInternal, error);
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
            return Fail(error, runtime::Status(runtime::StatusKind::kInvalidArgument,
                                               "VFunction hook received a null slot or callback.")
                                   .AtAddress(slot));
        }
        void* trampoline = nullptr;
        // No runtime means no trampoline: the same failure as the runtime refusing.
        const std::int32_t status = runtime == nullptr ? -1
                                                       : sdk::CallVirtual<std::int32_t>(
                                                             runtime, kInstallTrampolineSlot,
                                                             static_cast<void*>(slot), &trampoline);
        if (status != 0 || trampoline == nullptr) {
            // The runtime's own status is its code; the sentence stays the caller's.
            return Fail(error, runtime::Status(runtime::StatusKind::kRefused,
                                               "S2BINLIB004::InstallTrampoline failed for a "
                                               "vtable slot.")
                                   .WithCode(status)
                                   .AtAddress(slot));
        }
        auto created = InlineHook::Create(trampoline, detour, InlineHook::Start::kDisabled);
        if (!created) {
            return Fail(error,
                        KitFailure("SafetyHook could not create the VFunction inline hook; error=",
                                   created.Error(), created.ErrorAddress()));
        }
        hook_ = std::move(created).TakeValue();
        target_ = static_cast<void*>(slot);
        runtimeTrampoline_ = trampoline;
        if (const HookError kind = hook_.Enable(); kind != HookError::kOk) {
            Fail(error, KitFailure("SafetyHook could not enable the VFunction hook; error=", kind,
                                   AddressOf(trampoline)));
            Remove();
            return false;
        }
        failure_ = {};
        error.clear();
        return true;
    } catch (const std::exception& exception) {
        runtime::AssignErrorJoined(
            error, "VFunction hook installation raised an exception: ", exception.what());
    } catch (...) {
        runtime::AssignErrorView(error, "VFunction hook installation raised an unknown exception.");
    }
    failure_ = runtime::Status(runtime::StatusKind::kInternal, error);
    Remove();
    return false;
}

bool NativeHook::InstallOnInstance(void* runtime, void* object, std::size_t index, void* detour,
                                   std::string& error) {
    if (object == nullptr) {
        return Fail(error, runtime::Status(runtime::StatusKind::kInvalidArgument,
                                           "VFunction hook received a null instance."));
    }
    return InstallOnTable(runtime, *static_cast<void***>(object), index, detour, error);
}

bool NativeHook::InstallOnTable(void* runtime, void** table, std::size_t index, void* detour,
                                std::string& error) {
    if (table == nullptr) {
        return Fail(error, runtime::Status(runtime::StatusKind::kInvalidArgument,
                                           "VFunction hook received an invalid vtable or index."));
    }
    return InstallVirtual(runtime, table + index, detour, error);
}

void NativeHook::Remove() noexcept {
    hook_.Reset();
    target_ = nullptr;
    runtimeTrampoline_ = nullptr;
}

}  // namespace vorelix::engine
