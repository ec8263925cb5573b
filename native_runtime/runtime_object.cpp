#include "native_runtime/runtime_object.h"

#include <algorithm>
#include <array>
#include <utility>

#include "native_runtime/pe_view.h"
#include "native_runtime/rtti_scanner.h"
#include "sdk/metamod.h"

namespace vorelix::native_runtime {
namespace {

using sdk::NativeRuntimeStatus;
namespace slot = sdk::native_runtime_slot;

bool IsEmpty(const char* text) {
    return text == nullptr || *text == '\0';
}

// "server" means the image "server.dll"; a name with an extension stands as it is.
std::string ModuleFileName(const char* module) {
    std::string name(module);
    if (name.find('.') == std::string::npos) {
        name += ".dll";
    }
    return name;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

// Every slot body runs under this: a status out, nothing thrown across the game convention.
template <class Body>
std::int32_t Guarded(Body&& body) noexcept {
    try {
        return static_cast<std::int32_t>(body());
    } catch (...) {
        return static_cast<std::int32_t>(NativeRuntimeStatus::kOutOfMemory);
    }
}

template <std::size_t Slot>
std::int32_t VORELIX_GAME_CALL TrapSlot(void*) {
    sdk::TrapReservedSlot(sdk::kNativeRuntimeInterfaceName, static_cast<int>(Slot));
}

std::int32_t VORELIX_GAME_CALL SlotInitialize(void* self, const char* root, const char* game) {
    return Guarded([&] { return RuntimeObject::FromInterface(self).Initialize(root, game); });
}

std::int32_t VORELIX_GAME_CALL SlotFindVtable(void* self, const char* module,
                                              const char* class_name, void** out) {
    return Guarded(
        [&] { return RuntimeObject::FromInterface(self).FindVtable(module, class_name, out); });
}

std::int32_t VORELIX_GAME_CALL SlotBindModule(void* self, const char* module, const void* address) {
    return Guarded([&] { return RuntimeObject::FromInterface(self).BindModule(module, address); });
}

std::int32_t VORELIX_GAME_CALL SlotFindNestedVtable(void* self, const char* module,
                                                    const char* outer_class,
                                                    const char* nested_class, void** out) {
    return Guarded([&] {
        return RuntimeObject::FromInterface(self).FindNestedVtable(module, outer_class,
                                                                   nested_class, out);
    });
}

std::int32_t VORELIX_GAME_CALL SlotCacheCrossReferences(void* self, const char* module) {
    return Guarded([&] { return RuntimeObject::FromInterface(self).CacheCrossReferences(module); });
}

std::int32_t VORELIX_GAME_CALL SlotInstallTrampoline(void* self, void* slot_address, void** out) {
    return Guarded(
        [&] { return RuntimeObject::FromInterface(self).InstallTrampoline(slot_address, out); });
}

std::int32_t VORELIX_GAME_CALL SlotStateChangedIndex(void* self, const void* vtable,
                                                     std::uint64_t* out) {
    return Guarded(
        [&] { return RuntimeObject::FromInterface(self).StateChangedIndex(vtable, out); });
}

std::int32_t VORELIX_GAME_CALL SlotRelease(void* self) {
    RuntimeObject::FromInterface(self).Release();
    return 0;
}

template <std::size_t... Slots>
std::array<void*, sdk::kNativeRuntimeSlotCount> TrapTable(std::index_sequence<Slots...>) {
    return {reinterpret_cast<void*>(&TrapSlot<Slots>)...};
}

const std::array<void*, sdk::kNativeRuntimeSlotCount>& SlotTable() {
    static const auto table = [] {
        auto entries = TrapTable(std::make_index_sequence<sdk::kNativeRuntimeSlotCount>());
        entries[slot::kInitialize] = reinterpret_cast<void*>(&SlotInitialize);
        entries[slot::kFindVtable] = reinterpret_cast<void*>(&SlotFindVtable);
        entries[slot::kBindModule] = reinterpret_cast<void*>(&SlotBindModule);
        entries[slot::kFindNestedVtable] = reinterpret_cast<void*>(&SlotFindNestedVtable);
        entries[slot::kCacheCrossReferences] = reinterpret_cast<void*>(&SlotCacheCrossReferences);
        entries[slot::kInstallTrampoline] = reinterpret_cast<void*>(&SlotInstallTrampoline);
        entries[slot::kNetworkVarStateChangedIndex] =
            reinterpret_cast<void*>(&SlotStateChangedIndex);
        entries[slot::kRelease] = reinterpret_cast<void*>(&SlotRelease);
        return entries;
    }();
    return table;
}

}  // namespace

RuntimeObject::RuntimeObject() : interface_{SlotTable().data(), this} {}

RuntimeObject& RuntimeObject::FromInterface(void* self) noexcept {
    return *static_cast<InterfaceWords*>(self)->owner;
}

NativeRuntimeStatus RuntimeObject::Initialize(const char* game_root, const char* game_name) {
    if (IsEmpty(game_root) || IsEmpty(game_name)) {
        return NativeRuntimeStatus::kInvalidArgument;
    }
    std::lock_guard lock(mutex_);
    gameRoot_ = game_root;
    gameName_ = game_name;
    initialized_ = true;
    return NativeRuntimeStatus::kOk;
}

NativeRuntimeStatus RuntimeObject::FindVtable(const char* module, const char* class_name,
                                              void** out) {
    if (IsEmpty(class_name)) {
        return NativeRuntimeStatus::kInvalidArgument;
    }
    return FindByDecoratedName(module, sdk::DecoratedClassName(class_name), out);
}

NativeRuntimeStatus RuntimeObject::FindNestedVtable(const char* module, const char* outer_class,
                                                    const char* nested_class, void** out) {
    if (IsEmpty(outer_class) || IsEmpty(nested_class)) {
        return NativeRuntimeStatus::kInvalidArgument;
    }
    return FindByDecoratedName(module, sdk::DecoratedNestedClassName(outer_class, nested_class),
                               out);
}

NativeRuntimeStatus RuntimeObject::FindByDecoratedName(const char* module, const std::string& name,
                                                       void** out) const {
    if (IsEmpty(module) || out == nullptr) {
        return NativeRuntimeStatus::kInvalidArgument;
    }
    std::lock_guard lock(mutex_);
    if (!initialized_) {
        return NativeRuntimeStatus::kNotInitialized;
    }
    const auto info = ResolveModule(module);
    if (!info) {
        return NativeRuntimeStatus::kModuleNotFound;
    }
    const auto image = PeView::Open(*info);
    if (!image) {
        return NativeRuntimeStatus::kBadImage;
    }
    const auto table = RttiScanner(*image).FindVtable(name);
    if (!table) {
        return NativeRuntimeStatus::kNotFound;
    }
    *out = reinterpret_cast<void*>(*table);
    return NativeRuntimeStatus::kOk;
}

NativeRuntimeStatus RuntimeObject::BindModule(const char* module, const void* address) {
    if (IsEmpty(module) || address == nullptr) {
        return NativeRuntimeStatus::kInvalidArgument;
    }
    std::lock_guard lock(mutex_);
    if (!initialized_) {
        return NativeRuntimeStatus::kNotInitialized;
    }
    const std::string fileName = ModuleFileName(module);
    const auto info = os::FindModuleByAddress(address);
    if (!info || !EqualsIgnoringCase(info->name, fileName)) {
        return NativeRuntimeStatus::kModuleNotFound;
    }
    if (!PeView::Open(*info)) {
        return NativeRuntimeStatus::kBadImage;
    }
    boundModules_[fileName] = info->base;
    return NativeRuntimeStatus::kOk;
}

NativeRuntimeStatus RuntimeObject::CacheCrossReferences(const char* module) {
    if (IsEmpty(module)) {
        return NativeRuntimeStatus::kInvalidArgument;
    }
    std::lock_guard lock(mutex_);
    if (!initialized_) {
        return NativeRuntimeStatus::kNotInitialized;
    }
    // Look-ups scan the image afresh, so there is nothing to keep; what the caller relies on is
    // that the module is there and readable.
    const auto info = ResolveModule(module);
    if (!info) {
        return NativeRuntimeStatus::kModuleNotFound;
    }
    if (!PeView::Open(*info)) {
        return NativeRuntimeStatus::kBadImage;
    }
    return NativeRuntimeStatus::kOk;
}

NativeRuntimeStatus RuntimeObject::InstallTrampoline(void* slot_address, void** out) {
    std::lock_guard lock(mutex_);
    if (!initialized_) {
        return NativeRuntimeStatus::kNotInitialized;
    }
    return trampolines_.Install(static_cast<void**>(slot_address), out);
}

NativeRuntimeStatus RuntimeObject::StateChangedIndex(const void* vtable, std::uint64_t* out) {
    if (vtable == nullptr || out == nullptr) {
        return NativeRuntimeStatus::kInvalidArgument;
    }
    std::lock_guard lock(mutex_);
    if (!initialized_) {
        return NativeRuntimeStatus::kNotInitialized;
    }
    const auto info = os::FindModuleByAddress(vtable);
    const auto image = info ? PeView::Open(*info) : std::nullopt;
    if (!image) {
        return NativeRuntimeStatus::kModuleNotFound;
    }
    const auto table = reinterpret_cast<std::uintptr_t>(vtable);
    const auto name = RttiScanner::DecoratedNameOf(*image, table);
    if (!name) {
        return NativeRuntimeStatus::kNotFound;
    }
    // ".?AVNetworkVar_<field>@<outer>@@": a class nested in another.
    const std::string prefix = ".?AV" + std::string(sdk::kNetworkVarClassPrefix);
    if (!name->starts_with(prefix) || name->find('@') == std::string::npos ||
        name->find("@@") == name->find('@')) {
        return NativeRuntimeStatus::kNotNetworkVar;
    }
    const auto function = ReadValue<std::uint64_t>(table + 8 * sdk::kNetworkVarStateChangedIndex);
    if (!function || !image->IsCode(static_cast<std::uintptr_t>(*function))) {
        return NativeRuntimeStatus::kNotNetworkVar;
    }
    *out = sdk::kNetworkVarStateChangedIndex;
    return NativeRuntimeStatus::kOk;
}

void RuntimeObject::Release() noexcept {
    std::lock_guard lock(mutex_);
    trampolines_.Release();
    boundModules_.clear();
    gameRoot_.clear();
    gameName_.clear();
    initialized_ = false;
}

std::optional<os::ModuleInfo> RuntimeObject::ResolveModule(const char* module) const {
    const std::string fileName = ModuleFileName(module);
    if (const auto bound = boundModules_.find(fileName); bound != boundModules_.end()) {
        auto info = os::FindModuleByAddress(reinterpret_cast<const void*>(bound->second));
        if (info && info->base == bound->second && EqualsIgnoringCase(info->name, fileName)) {
            return info;
        }
    }
    return os::FindModuleByName(fileName);
}

}  // namespace vorelix::native_runtime
