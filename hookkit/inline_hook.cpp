#include "hookkit/inline_hook.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "hookkit/code_writer.h"
#include "hookkit/jump_encoding.h"
#include "hookkit/memory_map.h"
#include "hookkit/relocator.h"
#include "os/executable_memory.h"

namespace vorelix::hookkit {
namespace {

// Block layout: the detour stub first, so its place is known before the relocation runs,
// then the trampoline.
constexpr std::size_t kStubOffset = 0;
constexpr std::size_t kTrampolineOffset = 16;
constexpr std::size_t kBlockSize = 4096;
// Enough target bytes to decode every instruction that can be replaced.
constexpr std::size_t kReadLimit = InlineHook::kMaxReplaced + 15;

}  // namespace

Result<InlineHook> InlineHook::Create(void* target, void* detour, Start start) noexcept {
    const auto codeAddress = reinterpret_cast<std::uintptr_t>(target);
    if (target == nullptr || detour == nullptr) {
        return Failure{HookError::kNullArgument, codeAddress};
    }
    auto* const code = static_cast<std::uint8_t*>(target);
    const auto detourAddress = reinterpret_cast<std::uintptr_t>(detour);

    // A copy, so that what is decoded, saved and later compared is one snapshot, and so that
    // nothing past the end of the mapping is touched.
    const std::size_t readable =
        MemoryMap::Extent(codeAddress, kReadLimit, os::kReadAccess | os::kExecuteAccess);
    if (readable == 0) {
        return Failure{HookError::kBadTarget, codeAddress};
    }
    std::array<std::uint8_t, kReadLimit> snapshot{};
    std::memcpy(snapshot.data(), code, readable);

    InlineHook hook;
    hook.trampoline_ = ExecutableBlock::Allocate(codeAddress, kBlockSize);
    if (hook.trampoline_.Empty()) {
        return Failure{HookError::kAllocationFailed, codeAddress};
    }
    const std::uintptr_t stub = hook.trampoline_.Address() + kStubOffset;
    const std::uintptr_t trampoline = hook.trampoline_.Address() + kTrampolineOffset;

    std::array<std::uint8_t, kAbsoluteJumpSize> jump{};
    std::size_t jumpSize = kRel32JumpSize;
    if (const auto direct = Rel32(codeAddress + kRel32JumpSize, detourAddress)) {
        const auto bytes = Rel32Jump(*direct);
        std::copy(bytes.begin(), bytes.end(), jump.begin());
    } else if (const auto viaStub = Rel32(codeAddress + kRel32JumpSize, stub)) {
        const auto bytes = Rel32Jump(*viaStub);
        std::copy(bytes.begin(), bytes.end(), jump.begin());
        const auto stubBytes = AbsoluteJump(detourAddress);
        std::memcpy(hook.trampoline_.Data() + kStubOffset, stubBytes.data(), stubBytes.size());
    } else {
        jump = AbsoluteJump(detourAddress);
        jumpSize = kAbsoluteJumpSize;
    }

    auto relocated = Relocator::Relocate(std::span(snapshot.data(), readable), codeAddress,
                                         jumpSize, trampoline);
    if (!relocated) {
        return Failure{relocated.Error(), relocated.ErrorAddress()};
    }
    const Relocation& moved = relocated.Value();
    if (moved.consumed > kMaxReplaced ||
        kTrampolineOffset + moved.code.size() > hook.trampoline_.Size()) {
        return Failure{HookError::kUnsupportedInstruction, codeAddress};
    }
    std::memcpy(hook.trampoline_.Data() + kTrampolineOffset, moved.code.data(), moved.code.size());
    if (!hook.trampoline_.Seal()) {
        return Failure{HookError::kProtectionFailed, codeAddress};
    }

    hook.target_ = code;
    hook.detour_ = detour;
    hook.callThrough_ = reinterpret_cast<void*>(trampoline);
    hook.replaced_ = moved.consumed;
    std::copy_n(snapshot.begin(), moved.consumed, hook.original_.begin());
    // int3 over the remains of the last replaced instruction: a stray jump there traps at
    // once instead of running half an instruction.
    hook.patch_.fill(0xCC);
    std::copy_n(jump.begin(), jumpSize, hook.patch_.begin());

    if (start == Start::kEnabled) {
        if (const HookError error = hook.Enable(); error != HookError::kOk) {
            return Failure{error, codeAddress};
        }
    }
    return hook;
}

InlineHook::InlineHook(InlineHook&& other) noexcept
    : target_(std::exchange(other.target_, nullptr)),
      detour_(std::exchange(other.detour_, nullptr)),
      callThrough_(std::exchange(other.callThrough_, nullptr)),
      trampoline_(std::move(other.trampoline_)),
      original_(other.original_),
      patch_(other.patch_),
      replaced_(std::exchange(other.replaced_, 0)),
      enabled_(std::exchange(other.enabled_, false)) {}

InlineHook& InlineHook::operator=(InlineHook&& other) noexcept {
    if (this != &other) {
        Reset();
        target_ = std::exchange(other.target_, nullptr);
        detour_ = std::exchange(other.detour_, nullptr);
        callThrough_ = std::exchange(other.callThrough_, nullptr);
        trampoline_ = std::move(other.trampoline_);
        original_ = other.original_;
        patch_ = other.patch_;
        replaced_ = std::exchange(other.replaced_, 0);
        enabled_ = std::exchange(other.enabled_, false);
    }
    return *this;
}

InlineHook::~InlineHook() {
    Reset();
}

bool InlineHook::TargetHolds(const std::array<std::uint8_t, kMaxReplaced>& bytes) const noexcept {
    return std::memcmp(target_, bytes.data(), replaced_) == 0;
}

HookError InlineHook::Enable() noexcept {
    if (!Installed()) {
        return HookError::kNotInstalled;
    }
    if (enabled_) {
        return HookError::kOk;
    }
    // The trampoline was built from these bytes; over anything else it would be wrong.
    if (!TargetHolds(original_)) {
        return HookError::kTargetModified;
    }
    if (const HookError error = CodeWriter::Write(target_, std::span(patch_.data(), replaced_));
        error != HookError::kOk) {
        return error;
    }
    enabled_ = true;
    return HookError::kOk;
}

HookError InlineHook::Disable() noexcept {
    if (!enabled_) {
        return HookError::kOk;
    }
    // Someone patched over our jump (possibly chaining to it): restoring would cut them off.
    if (!TargetHolds(patch_)) {
        return HookError::kTargetModified;
    }
    if (const HookError error = CodeWriter::Write(target_, std::span(original_.data(), replaced_));
        error != HookError::kOk) {
        return error;
    }
    enabled_ = false;
    return HookError::kOk;
}

void InlineHook::Reset() noexcept {
    if (enabled_ && Disable() != HookError::kOk) {
        trampoline_.Abandon();
    }
    trampoline_ = ExecutableBlock();
    target_ = nullptr;
    detour_ = nullptr;
    callThrough_ = nullptr;
    replaced_ = 0;
    enabled_ = false;
}

}  // namespace vorelix::hookkit
