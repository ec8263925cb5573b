#include "engine/trace/trace_filter.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "engine/entities/entity_system.h"
#include "sdk/game_abi.h"

namespace vorelix::engine {
namespace {

template <class T>
void Put(std::uint8_t* bytes, std::size_t at, T value) noexcept {
    std::memcpy(bytes + at, &value, sizeof(value));
}

std::int32_t EntityId(const void* entity, const entities::EntitySystem* entity_system) noexcept {
    if (entity == nullptr || entity_system == nullptr) {
        return -1;
    }
    const std::optional<entities::EntityHandle> handle = entity_system->ReadHandle(entity);
    return handle ? static_cast<std::int32_t>(*handle) : -1;
}

bool Listed(const void* const* list, std::size_t count, const void* entity) noexcept {
    return list != nullptr && std::find(list, list + count, entity) != list + count;
}

char Fold(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameFolded(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Fold(x) == Fold(y); });
}

VORELIX_GAME_CALL void Destroy(void*) {}

VORELIX_GAME_CALL bool ShouldHit(void* self, void* entity) {
    return static_cast<const TraceFilter*>(self)->ShouldHitEntity(entity);
}

const void* const kVirtualTable[2] = {reinterpret_cast<const void*>(&Destroy),
                                      reinterpret_cast<const void*>(&ShouldHit)};

}  // namespace

static_assert(sizeof(TraceFilter) == kTraceFilterSize);

TraceFilter::TraceFilter(const TraceOptions& options,
                         const entities::EntitySystem* entity_system) noexcept
    : ignore(options.ignore.data()),
      ignoreCount(options.ignore.size()),
      excludedNames(options.excludedNames.data()),
      excludedNameCount(options.excludedNames.size()),
      only(options.only.data()),
      onlyCount(options.only.size()),
      onlyListed(options.onlyListed),
      entities(entity_system) {
    const bool solid = options.solidOnly;
    Put<const void*>(game, 0, kVirtualTable);
    Put<std::uint64_t>(game, 8, solid ? 0x1 : 0xC0002);
    Put<std::uint64_t>(game, 24, solid ? 0 : 0x40000);
    Put<std::int32_t>(game, 32, EntityId(options.ignoreFirst, entity_system));
    Put<std::int32_t>(game, 36, EntityId(options.ignoreSecond, entity_system));
    Put<std::int32_t>(game, 40, -1);
    Put<std::int32_t>(game, 44, -1);
    Put<std::uint16_t>(game, 52, 0xFFFF);
    game[55] = solid ? 0xF : 0xE;
    game[57] = solid ? 0x49 : 0x69;
    game[64] = 1;
}

bool TraceFilter::ShouldHitEntity(const void* entity) const noexcept {
    if (entity == nullptr || Listed(ignore, ignoreCount, entity)) {
        return false;
    }
    if (entities != nullptr && excludedNameCount != 0) {
        const std::optional<entities::EntityHandle> handle = entities->HandleOf(entity);
        if (handle && entities->Resolve(*handle) == entity) {
            std::optional<std::string> name = entities->GetDesignerName(*handle);
            if (name && !name->empty()) {
                if (name->size() > kMaxDesignerNameLength) {
                    name->resize(kMaxDesignerNameLength);
                }
                for (std::size_t i = 0; i < excludedNameCount; ++i) {
                    if (SameFolded(*name, excludedNames[i])) {
                        return false;
                    }
                }
            }
        }
    }
    if (onlyListed && onlyCount != 0) {
        return Listed(only, onlyCount, entity);
    }
    return true;
}

const void* const* TraceFilter::VirtualTable() noexcept {
    return kVirtualTable;
}

}  // namespace vorelix::engine
