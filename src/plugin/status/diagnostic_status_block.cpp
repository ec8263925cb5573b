/*
 * Updates the crash block through one routine, Write, which makes the sequence counter odd, stores
 * the words and makes it even again. EnterOperation saves the current marker and thread while
 * replacing them, and its guard puts them back through the same routine.
 */
#include "plugin/status/diagnostic_status_block.h"

#include <atomic>

#include "os/thread.h"
#include "runtime/fnv1a.h"

namespace vorelix::plugin {

// Constant initialization: the block is zero, its counter even, before any dynamic initializer
// runs.
constinit DiagnosticStatusBlock g_crash_context{};

template <class Store>
void DiagnosticStatusBlock::Write(Store&& store) noexcept {
    std::atomic_ref<std::uint64_t> counter(sequenceCounter);
    std::uint64_t seen = counter.load(std::memory_order_relaxed);
    for (;;) {
        // Odd means another writer is inside, so spin until it leaves. A write that finds 4 moves
        // the counter to 5 and leaves it at 6.
        if ((seen & 1U) != 0) {
            seen = counter.load(std::memory_order_relaxed);
            continue;
        }
        // A failed exchange reloads `seen`, so the parity is tested again. Acquire pairs with the
        // release below, which makes the previous writer's words visible.
        if (counter.compare_exchange_weak(seen, seen + 1, std::memory_order_acquire,
                                          std::memory_order_relaxed)) {
            break;
        }
    }
    // The callback must not call Write: it would wait forever on its own odd counter.
    store();
    counter.fetch_add(1, std::memory_order_release);
}

void DiagnosticStatusBlock::Initialize(std::uint64_t build_hash) noexcept {
    Write([&] {
        // sequenceCounter is left out on purpose of the stores: Write holds it odd here, and
        // clearing it would let a second writer in.
        magic = kStatusBlockMagic;
        layoutVersion = kStatusBlockLayoutVersion;
        lifecycleState = static_cast<std::uint64_t>(LifecycleState::kLoading);
        buildHash = build_hash;
        for (auto& word : reserved0) {
            word = 0;
        }
        operationMarker = 0;
        operationThread = 0;
        lastStatusCode = 0;
        for (auto& word : reserved1) {
            word = 0;
        }
    });
}

void DiagnosticStatusBlock::SetState(LifecycleState state) noexcept {
    Write([&] { lifecycleState = static_cast<std::uint64_t>(state); });
}

void DiagnosticStatusBlock::SetCode(std::uint64_t code) noexcept {
    Write([&] { lastStatusCode = code; });
}

DiagnosticStatusBlock::RestoreOperationMarker DiagnosticStatusBlock::EnterOperation(
    std::string_view operation_name) noexcept {
    const std::uint64_t marker = runtime::Fnv1a64(operation_name);
    const std::uint64_t thread = os::CurrentThreadId();
    std::uint64_t saved_marker = 0;
    std::uint64_t saved_thread = 0;
    // Saving and replacing in one write keeps another writer from slipping in between.
    Write([&] {
        saved_marker = operationMarker;
        saved_thread = operationThread;
        operationMarker = marker;
        operationThread = thread;
    });
    return RestoreOperationMarker(*this, saved_marker, saved_thread);
}

DiagnosticStatusBlock::RestoreOperationMarker::~RestoreOperationMarker() {
    // Nested operations on one thread unwind in reverse: the inner guard brings back the outer
    // marker, the outer guard what preceded it.
    block_.Write([&] {
        block_.operationMarker = savedMarker_;
        block_.operationThread = savedThread_;
    });
}

}  // namespace vorelix::plugin
