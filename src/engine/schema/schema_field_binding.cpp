/*
 * Finds one field of an engine class, checks its place and size, and works out how the engine can
 * be told that the field changed. FindServerTypeScope supplies the scope, ResolveSchemaField fills
 * a binding from it, and the binding then writes bytes and sends the notification as two separate
 * steps. NotifyNetworkStateChanged picks one of three routes from the data gathered at resolution:
 * the field's own virtual function, the entity named in a chain record, or the object itself.
 * Failures come back as false or an empty result, and exceptions from building strings are caught
 * here.
 */
#include "engine/schema/schema_field_binding.h"

#include <cstring>
#include <limits>
#include <new>

#include "engine/hooks/native_runtime.h"
#include "engine/pe/try_read_pointer.h"
#include "runtime/assign_error.h"
#include "runtime/fnv1a.h"
#include "sdk/game_abi.h"
#include "sdk/native_runtime.h"

namespace vorelix::engine {
namespace {

// 1,048,576 bytes. A class reporting a size above this or below 1 is treated as missing, so a
// damaged record is not used for the offset checks.
constexpr std::int32_t kMaxClassSize = 0x100000;
constexpr std::string_view kBindingChainEntityField = "__m_pChainEntity";
// Class graphs are the game's own and acyclic; the bound only keeps a damaged one from
// recursing without end.
constexpr int kMaxClassDepth = 256;

// Building a string_view from a null pointer is undefined, so a nameless field becomes an empty
// name that can be compared.
std::string_view NameOf(const char* name) noexcept {
    return name != nullptr ? std::string_view(name) : std::string_view();
}

// The text is built apart and moved in only when finished, so `error` never holds half a sentence.
// If memory runs out it is left empty, so callers must go by the returned bool and not by the
// text.
void AssignMessage(std::string& error, std::string_view prefix, std::string_view class_name,
                   std::string_view field_name, bool with_field) noexcept {
    try {
        std::string text;
        // The 2 extra characters are for "::".
        text.reserve(prefix.size() + class_name.size() + field_name.size() + 2);
        text.append(prefix).append(class_name);
        if (with_field) {
            text.append("::").append(field_name);
        }
        error = std::move(text);
    } catch (...) {
        error.clear();
    }
}

// Depth first: the class's own fields, then each base in order, and the first hit wins. `offset`
// is written only on success.
bool FindChainEntityOffsetAt(const sdk::SchemaClassInfo* info, std::int64_t& offset,
                             int depth) noexcept {
    if (info == nullptr || depth > kMaxClassDepth) {
        return false;
    }
    if (info->fields != nullptr) {
        for (std::uint16_t i = 0; i < info->fieldCount; ++i) {
            const sdk::SchemaClassField& field = info->fields[i];
            // An entry with a negative offset is passed over and the search goes on, so a true
            // result always comes with an offset of 0 or more.
            if (NameOf(field.name) == kBindingChainEntityField && field.offset >= 0) {
                offset = field.offset;
                return true;
            }
        }
    }
    if (info->baseClasses != nullptr) {
        for (std::uint8_t i = 0; i < info->baseClassCount; ++i) {
            if (FindChainEntityOffsetAt(info->baseClasses[i].classInfo, offset, depth + 1)) {
                return true;
            }
        }
    }
    return false;
}

// An empty C++ class still has size 1, so size 1 without fields counts as no data, while size 1
// with one field does count.
bool CarriesData(const sdk::SchemaClassInfo& info) noexcept {
    return info.size > 1 || info.fieldCount > 0;
}

// Two tests: at most one class along the chain of first bases may carry data, and each class
// embedded as a field must pass the same check. A class with fields over a base with fields gives
// 2 carriers and is not plain. A null class counts as plain.
bool IsPlainLayoutAt(const sdk::SchemaClassInfo* info, int depth) noexcept {
    if (info == nullptr) {
        return true;
    }
    if (depth > kMaxClassDepth) {
        return false;
    }
    int carriers = 0;
    const sdk::SchemaClassInfo* link = info;
    for (int steps = 0; link != nullptr; ++steps) {
        // This walk is a loop and not a recursion, so it needs its own bound; a chain that leads
        // back to itself ends here as not plain.
        if (steps > kMaxClassDepth) {
            return false;
        }
        if (CarriesData(*link) && ++carriers > 1) {
            return false;
        }
        link = link->baseClassCount > 0 && link->baseClasses != nullptr
                   ? link->baseClasses[0].classInfo
                   : nullptr;
    }
    if (info->fields == nullptr) {
        return true;
    }
    // Only fields whose type is itself a declared class are followed; a field without a type or of
    // another category does not affect the answer.
    for (std::uint16_t i = 0; i < info->fieldCount; ++i) {
        const sdk::SchemaType* type = info->fields[i].type;
        if (type != nullptr && type->category == sdk::kSchemaTypeCategoryDeclaredClass &&
            type->declaredClass != nullptr && !IsPlainLayoutAt(type->declaredClass, depth + 1)) {
            return false;
        }
    }
    return true;
}

// The record lives on the caller's stack; its list and strings go back to the engine's
// allocator whatever the callee did with them.
class ScopedChangeRecord {
  public:
    ScopedChangeRecord() = default;
    // A copy would hold the same list and strings, and both destructors would release them.
    ScopedChangeRecord(const ScopedChangeRecord&) = delete;
    ScopedChangeRecord& operator=(const ScopedChangeRecord&) = delete;
    ~ScopedChangeRecord() {
        sdk::EngineListRelease(record_.fieldOffsets);
        sdk::EngineStringRelease(record_.first);
        sdk::EngineStringRelease(record_.second);
    }

    // Call it once per record: a second call would replace the list pointer without releasing the
    // first list. On false the record has no list and must not be passed on.
    bool Fill(std::int64_t field_offset, std::int32_t path_index) noexcept {
        record_.pathIndex = path_index;
        // The game's record holds its list with room for exactly the one offset.
        auto* offsets =
            static_cast<std::int32_t*>(::operator new(sizeof(std::int32_t), std::nothrow));
        if (offsets == nullptr) {
            return false;
        }
        // The narrowing loses nothing because NotifyNetworkStateChanged lets only offsets that
        // pass IsUsableFieldOffset get this far.
        offsets[0] = static_cast<std::int32_t>(field_offset);
        record_.fieldOffsets = {1, 1, offsets};
        return true;
    }

    sdk::NetworkStateChangeRecord* Get() noexcept { return &record_; }

  private:
    sdk::NetworkStateChangeRecord record_;
};

// True means that the call was made; the virtual function returns nothing that could report more.
// The record lives only for the length of the call.
bool CallStateChanged(void* target, std::size_t slot, std::int64_t field_offset,
                      std::int32_t path_index) noexcept {
    ScopedChangeRecord record;
    if (!record.Fill(field_offset, path_index)) {
        return false;
    }
    sdk::CallVirtual<void>(target, slot, record.Get());
    return true;
}

// Offsets travel in the record as 32-bit values.
bool IsUsableFieldOffset(std::int64_t offset) noexcept {
    // 2147483647 passes and 2147483648 does not, since it would no longer fit the record's 32-bit
    // value.
    return offset >= 0 && offset <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

// The module is tried under both names, the first scope found wins, and the global scope is the
// last resort. A null result needs no special care before ResolveSchemaField, which reports it as
// a missing class.
void* FindServerTypeScope(void* schema_system) noexcept {
    if (schema_system == nullptr) {
        return nullptr;
    }
    namespace slot = sdk::schema_system_slot;
    for (const char* module : {"server.dll", "server"}) {
        if (void* scope =
                sdk::CallVirtual<void*>(schema_system, slot::kFindTypeScopeForModule, module)) {
            return scope;
        }
    }
    return sdk::CallVirtual<void*>(schema_system, slot::kGlobalTypeScope);
}

// Checks run in a fixed order: class, field name, place in the class, then type size. The first
// that fails sets the message, and the binding stays unresolved.
bool ResolveSchemaField(void* type_scope, const SchemaFieldRequest& request,
                        SchemaFieldBinding& binding, std::string& error) noexcept {
    // Cleared first, so a reused binding cannot keep an old offset after a failure. `size` is not
    // touched here, and Write and NotifyChanged refuse a binding whose size is 0.
    binding.offset = -1;
    binding.stateChangedIndex = -1;
    binding.resolved = false;
    binding.hasChainEntity = false;
    binding.plainLayout = false;
    binding.chainOffset = -1;
    error.clear();

    const sdk::SchemaClassInfo* info = nullptr;
    try {
        // The engine call needs a terminated string, which a string_view does not promise. Running
        // out of memory for the copy ends up as a missing class.
        const std::string className(request.className);
        if (type_scope != nullptr) {
            info = sdk::CallVirtual<sdk::SchemaClassInfo*>(
                type_scope, sdk::schema_type_scope_slot::kFindDeclaredClass, className.c_str());
        }
    } catch (...) {
        info = nullptr;
    }
    if (info == nullptr || info->size < 1 || info->size > kMaxClassSize ||
        info->fields == nullptr) {
        AssignMessage(error, request.classMissing, request.className, {}, false);
        return false;
    }

    // Must use the same layout as the request's nameKey: class hash above, field hash below.
    const std::uint64_t classKey = std::uint64_t{runtime::Fnv1a32(request.className)} << 32;
    const sdk::SchemaClassField* match = nullptr;
    // Searches only the class's own field list, not its bases, so the request must name the class
    // that lists the field. The first match in list order wins, whether by name or by key.
    for (std::uint16_t i = 0; i < info->fieldCount && match == nullptr; ++i) {
        const std::string_view name = NameOf(info->fields[i].name);
        if (name == request.fieldName ||
            (request.nameKey != 0 && (classKey | runtime::Fnv1a32(name)) == request.nameKey)) {
            match = &info->fields[i];
        }
    }
    if (match == nullptr) {
        AssignMessage(error, request.fieldMissing, request.className, request.fieldName, true);
        return false;
    }

    const std::uint64_t span = request.accessSize != 0 ? request.accessSize : request.expectedSize;
    const auto classSize = static_cast<std::uint64_t>(info->size);
    // The offset is compared before it is subtracted, because the unsigned difference would
    // otherwise wrap. In a class of 100 bytes, a 4-byte field at 96 fits exactly, while one at 98
    // has only 2 bytes left and is refused.
    if (match->offset < 0 || static_cast<std::uint64_t>(match->offset) > classSize ||
        span > classSize - static_cast<std::uint64_t>(match->offset) || match->type == nullptr) {
        AssignMessage(error, request.layoutInvalid, request.className, request.fieldName, true);
        return false;
    }

    std::int32_t typeSize = 0;
    std::uint8_t alignment = 0;
    const bool known = sdk::CallVirtual<bool>(
        match->type, sdk::schema_type_slot::kGetSizeAndAlignment, &typeSize, &alignment);
    // An access size reads or writes that many bytes from the field's start, so the field itself
    // must hold them: otherwise a write would run over the fields after it.
    const auto declared = static_cast<std::uint64_t>(typeSize);
    // With no access size the type must match exactly: 8 declared against 4 expected fails. With
    // an access size of 4, a declared 8 is accepted. A negative size is caught by the middle test
    // before its converted value matters.
    if (!known || typeSize <= 0 ||
        (request.accessSize == 0 ? declared != request.expectedSize
                                 : declared < request.accessSize)) {
        AssignMessage(error, request.sizeChanged, request.className, request.fieldName, true);
        return false;
    }

    binding.offset = match->offset;
    // Having no such function is not a failure: -1 makes the notification use one of the other
    // routes.
    binding.stateChangedIndex =
        ResolveNetworkVarStateChanged(request.className, request.fieldName).value_or(-1);
    binding.resolved = true;
    // Judges the class that holds the field, not the type of the field.
    binding.plainLayout = IsPlainLayout(info);
    std::int64_t chainOffset = -1;
    binding.hasChainEntity = FindChainEntityOffset(info, chainOffset);
    binding.chainOffset = chainOffset;
    return true;
}

// Asks the runtime for the vtable of the nested class named by the prefix plus the field name
// inside `class_name`, then for the index of the function in that table. A nonzero status from
// either call means not found.
std::optional<std::int32_t> ResolveNetworkVarStateChanged(std::string_view class_name,
                                                          std::string_view field_name) noexcept {
    try {
        void* runtime = NativeRuntime::Current();
        if (runtime == nullptr) {
            return std::nullopt;
        }
        namespace slot = sdk::native_runtime_slot;
        const std::string outer(class_name);
        std::string nested(sdk::kNetworkVarClassPrefix);
        nested.append(field_name);
        void* vtable = nullptr;
        if (sdk::CallVirtual<std::int32_t>(runtime, slot::kFindNestedVtable, "server",
                                           outer.c_str(), nested.c_str(), &vtable) != 0 ||
            vtable == nullptr) {
            return std::nullopt;
        }
        std::uint64_t index = 0;
        // Indexes above the 32-bit maximum are refused, so the value stays nonnegative and -1 is
        // free to mean none.
        if (sdk::CallVirtual<std::int32_t>(runtime, slot::kNetworkVarStateChangedIndex,
                                           static_cast<const void*>(vtable), &index) != 0 ||
            index > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int32_t>(index);
    } catch (...) {
        return std::nullopt;
    }
}

bool FindChainEntityOffset(const sdk::SchemaClassInfo* class_info, std::int64_t& offset) noexcept {
    offset = -1;
    return FindChainEntityOffsetAt(class_info, offset, 0);
}

bool IsPlainLayout(const sdk::SchemaClassInfo* class_info) noexcept {
    return IsPlainLayoutAt(class_info, 0);
}

// The first route whose condition holds decides alone: if it fails, the result is false and no
// other route is tried. A plain layout without index or chain also gives false here, while
// NotifyChanged answers that case with true beforehand.
bool NotifyNetworkStateChanged(void* object, std::int64_t field_offset, bool has_chain_entity,
                               bool plain_layout, std::int64_t chain_offset,
                               std::int32_t state_changed_index) noexcept {
    if (state_changed_index >= 0) {
        if (object == nullptr || !IsUsableFieldOffset(field_offset)) {
            return false;
        }
        // The first word of an object with virtual functions is its vtable pointer, so `object`
        // must be a live object of that kind.
        const auto* table = *static_cast<void* const* const*>(object);
        std::uintptr_t entry = 0;
        const auto entryAddress = reinterpret_cast<std::uintptr_t>(table) +
                                  static_cast<std::uintptr_t>(state_changed_index) * sizeof(void*);
        // The slot is read through the guarded read before the call: index 5 is the word 40 bytes
        // into the table. An unreadable or empty slot gives false instead of a jump through it.
        if (table == nullptr || !TryReadPointerQuiet(entryAddress, entry) || entry == 0) {
            return false;
        }
        return CallStateChanged(object, static_cast<std::size_t>(state_changed_index), field_offset,
                                -1);
    }
    if (has_chain_entity) {
        if (object == nullptr || !IsUsableFieldOffset(field_offset) || chain_offset < 0) {
            return false;
        }
        const auto base = reinterpret_cast<std::uintptr_t>(object);
        const auto member = base + static_cast<std::uintptr_t>(chain_offset);
        // Refuses a sum that wrapped and a place where a pointer cannot be aligned: 0x1000 + 0x34
        // is 0x1034, which leaves 4 when divided by 8.
        if (member < base || member % alignof(void*) != 0) {
            return false;
        }
        const auto* chain = reinterpret_cast<const sdk::NetworkChainRecord*>(member);
        // Without an entity in the chain record there is nobody to notify.
        if (chain->chainEntity == nullptr) {
            return false;
        }
        // The call goes to the owning entity and not to `object`; the record's path index goes
        // with it, where the other two routes pass -1.
        return CallStateChanged(chain->chainEntity, sdk::kEntityNetworkStateChangedSlot,
                                field_offset, chain->pathIndex);
    }
    if (!plain_layout) {
        if (object == nullptr || !IsUsableFieldOffset(field_offset)) {
            return false;
        }
        return CallStateChanged(object, sdk::kEntityNetworkStateChangedSlot, field_offset, -1);
    }
    return false;
}

// Changes memory only; the caller sends the notification afterwards through NotifyChanged. The
// span must be exactly `size` bytes long. An empty result means that nothing was written.
SchemaWriteResult SchemaFieldBinding::Write(void* object, std::span<const std::uint8_t> bytes,
                                            bool only_if_different) const noexcept {
    if (!resolved || offset < 0 || size == 0 || bytes.size() != size || object == nullptr) {
        return {};
    }
    const auto base = reinterpret_cast<std::uintptr_t>(object);
    const auto target = base + static_cast<std::uintptr_t>(offset);
    if (target < base || target + size < target) {
        return {};
    }
    auto* destination = reinterpret_cast<void*>(target);
    // Compares bytes, not values, so 0.0 and -0.0 count as different and are written. When equal,
    // only the first flag is set, which tells this case apart from a refusal.
    if (only_if_different && std::memcmp(destination, bytes.data(), bytes.size()) == 0) {
        return {true, false, false};
    }
    std::memcpy(destination, bytes.data(), bytes.size());
    return {true, true, true};
}

// Call it after the write, with the same object the bytes went into.
bool SchemaFieldBinding::NotifyChanged(void* object) const noexcept {
    if (!resolved || offset < 0 || size == 0 || object == nullptr) {
        return false;
    }
    // No index, no chain and a plain layout mean that there is nothing to call, which counts as
    // success.
    if (stateChangedIndex < 0 && !hasChainEntity && plainLayout) {
        return true;
    }
    return NotifyNetworkStateChanged(object, offset, hasChainEntity, plainLayout, chainOffset,
                                     stateChangedIndex);
}

}  // namespace vorelix::engine
