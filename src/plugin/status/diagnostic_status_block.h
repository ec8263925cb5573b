#pragma once
// The crash-visible status block `g_crash_context`: sixteen little-endian 64-bit words in the
// plug-in's writable data that a dump reader uses to see how far the plug-in got and which
// hooked engine operation was running. The layout is an external format.
//
// Every write is a sequence-counter write: the counter is odd while a writer is inside and
// even when the block is consistent. Writers may run on any thread (the game thread and engine
// threads inside hooked operations); they never allocate or take a lock besides the counter.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorelix::plugin {

enum class LifecycleState : std::uint64_t {
    kUnloaded = 0,
    kLoading = 1,
    kLoaded = 2,
    kReady = 3,
    kUnloading = 4,
    kFailed = 5,
};

// The eight bytes of "VORELIX1" read from the most significant byte down.
inline constexpr std::uint64_t kStatusBlockMagic = 0x564F52454C495831ULL;
inline constexpr std::uint64_t kStatusBlockLayoutVersion = 1;

struct alignas(8) DiagnosticStatusBlock {
    std::uint64_t magic;
    std::uint64_t layoutVersion;
    std::uint64_t lifecycleState;
    std::uint64_t buildHash;
    std::uint64_t reserved0[4];
    std::uint64_t operationMarker;
    std::uint64_t operationThread;
    std::uint64_t lastStatusCode;
    std::uint64_t sequenceCounter;
    std::uint64_t reserved1[4];

    // Scope guard of a hooked engine operation: restores, on every way out, the marker and
    // thread that were in place when the operation began.
    class [[nodiscard]] RestoreOperationMarker {
      public:
        RestoreOperationMarker(const RestoreOperationMarker&) = delete;
        RestoreOperationMarker& operator=(const RestoreOperationMarker&) = delete;
        ~RestoreOperationMarker();

      private:
        friend struct DiagnosticStatusBlock;
        RestoreOperationMarker(DiagnosticStatusBlock& block, std::uint64_t marker,
                               std::uint64_t thread) noexcept
            : block_(block), savedMarker_(marker), savedThread_(thread) {}

        DiagnosticStatusBlock& block_;
        std::uint64_t savedMarker_;
        std::uint64_t savedThread_;
    };

    // Magic, version 1, state loading, the build hash, every other word zero.
    void Initialize(std::uint64_t build_hash) noexcept;
    void SetState(LifecycleState state) noexcept;
    void SetCode(std::uint64_t code) noexcept;
    // Marks `operation_name` (by its FNV-1a 64 hash) as running on the calling thread.
    RestoreOperationMarker EnterOperation(std::string_view operation_name) noexcept;

  private:
    template <class Store>
    void Write(Store&& store) noexcept;
};

static_assert(sizeof(DiagnosticStatusBlock) == 128);
static_assert(offsetof(DiagnosticStatusBlock, magic) == 0x00);
static_assert(offsetof(DiagnosticStatusBlock, layoutVersion) == 0x08);
static_assert(offsetof(DiagnosticStatusBlock, lifecycleState) == 0x10);
static_assert(offsetof(DiagnosticStatusBlock, buildHash) == 0x18);
static_assert(offsetof(DiagnosticStatusBlock, operationMarker) == 0x40);
static_assert(offsetof(DiagnosticStatusBlock, operationThread) == 0x48);
static_assert(offsetof(DiagnosticStatusBlock, lastStatusCode) == 0x50);
static_assert(offsetof(DiagnosticStatusBlock, sequenceCounter) == 0x58);

extern DiagnosticStatusBlock g_crash_context;

}  // namespace vorelix::plugin
