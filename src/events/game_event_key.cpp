/*
 * Builds event key symbols from names and registers each one through a shared function pointer
 * when one is set.
 */
#include "events/game_event_key.h"

#include <atomic>
#include <cstring>

namespace vorelix::events {
namespace {

std::atomic<sdk::RegisterStringTokenFn> g_registrar{nullptr};

}  // namespace

void SetStringTokenRegistrar(sdk::RegisterStringTokenFn registrar) noexcept {
    // The release store pairs with the acquire load in StringTokenRegistrar.
    g_registrar.store(registrar, std::memory_order_release);
}

sdk::RegisterStringTokenFn StringTokenRegistrar() noexcept {
    return g_registrar.load(std::memory_order_acquire);
}

sdk::GameEventKeySymbol MakeGameEventKey(const char* name) noexcept {
    const sdk::GameEventKeySymbol symbol{sdk::StringTokenHash(name), name};
    // Loaded once into a local, so the pointer tested is the pointer called.
    if (const sdk::RegisterStringTokenFn registrar = StringTokenRegistrar()) {
        registrar(symbol.hash, name, 0, true);
    }
    return symbol;
}

}  // namespace vorelix::events
