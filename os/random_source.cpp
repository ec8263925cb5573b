#include "os/random_source.h"

namespace vorelix::os {
namespace {

constinit SystemRandomSource g_system_random;
// Null means the system source; kept separate so that no static-initialisation order matters.
std::atomic<RandomSource*> g_process_random{nullptr};

}  // namespace

RandomSource& ProcessRandomSource() noexcept {
    RandomSource* source = g_process_random.load(std::memory_order_acquire);
    return source != nullptr ? *source : g_system_random;
}

RandomSource* SetProcessRandomSource(RandomSource* source) noexcept {
    RandomSource* previous = g_process_random.exchange(source, std::memory_order_acq_rel);
    return previous != nullptr ? previous : &g_system_random;
}

}  // namespace vorelix::os
