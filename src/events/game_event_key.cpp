#include "events/game_event_key.h"

#include <atomic>
#include <cstring>

namespace vorelix::events {
namespace {

std::atomic<sdk::RegisterStringTokenFn> g_registrar{nullptr};

constexpr std::uint8_t Lower(char c) noexcept {
    const auto byte = static_cast<std::uint8_t>(c);
    return byte >= 'A' && byte <= 'Z' ? static_cast<std::uint8_t>(byte + ('a' - 'A')) : byte;
}

}  // namespace

std::uint32_t GameEventKeyHash(std::string_view name) noexcept {
    constexpr std::uint32_t kMultiplier = 0x5bd1e995U;
    constexpr unsigned kShift = 24;
    std::uint32_t hash = sdk::kGameEventKeySeed ^ static_cast<std::uint32_t>(name.size());
    std::size_t i = 0;
    for (; i + 4 <= name.size(); i += 4) {
        std::uint32_t k = static_cast<std::uint32_t>(Lower(name[i])) |
                          (static_cast<std::uint32_t>(Lower(name[i + 1])) << 8U) |
                          (static_cast<std::uint32_t>(Lower(name[i + 2])) << 16U) |
                          (static_cast<std::uint32_t>(Lower(name[i + 3])) << 24U);
        k *= kMultiplier;
        k ^= k >> kShift;
        k *= kMultiplier;
        hash *= kMultiplier;
        hash ^= k;
    }
    switch (name.size() - i) {
        case 3:
            hash ^= static_cast<std::uint32_t>(Lower(name[i + 2])) << 16U;
            [[fallthrough]];
        case 2:
            hash ^= static_cast<std::uint32_t>(Lower(name[i + 1])) << 8U;
            [[fallthrough]];
        case 1:
            hash ^= Lower(name[i]);
            hash *= kMultiplier;
            break;
        default:
            break;
    }
    hash ^= hash >> 13U;
    hash *= kMultiplier;
    hash ^= hash >> 15U;
    return hash;
}

void SetStringTokenRegistrar(sdk::RegisterStringTokenFn registrar) noexcept {
    g_registrar.store(registrar, std::memory_order_release);
}

sdk::RegisterStringTokenFn StringTokenRegistrar() noexcept {
    return g_registrar.load(std::memory_order_acquire);
}

sdk::GameEventKeySymbol MakeGameEventKey(const char* name) noexcept {
    const sdk::GameEventKeySymbol symbol{GameEventKeyHash(name), name};
    if (const sdk::RegisterStringTokenFn registrar = StringTokenRegistrar()) {
        registrar(symbol.hash, name, 0, true);
    }
    return symbol;
}

}  // namespace vorelix::events
