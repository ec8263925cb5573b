/*
 * Checks the status block's field values after initialization, its separate state and code writes,
 * and the operation marker that a scope guard sets and restores. Writes go through a sequence
 * counter that must be even again once they finish.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "os/thread.h"
#include "plugin/status/diagnostic_status_block.h"
#include "runtime/build_info.h"
#include "runtime/fnv1a.h"

namespace vorelix::plugin {
namespace {

TEST(DiagnosticStatusBlock, InitializeWritesTheFixedLayout) {
    DiagnosticStatusBlock block{};
    // Sets two fields beforehand to show that Initialize clears old values.
    block.lastStatusCode = 1201;
    block.reserved1[2] = 7;
    block.Initialize(build_info::kBuildHash);

    // Compares the bytes as they lie in memory, so the result depends on byte order as well as on
    // the value.
    EXPECT_EQ(std::memcmp(&block.magic, "1XILEROV", 8), 0);
    EXPECT_EQ(block.layoutVersion, 1U);
    EXPECT_EQ(block.lifecycleState, 1U);
    EXPECT_EQ(block.buildHash, runtime::Fnv1a64("7b1c5a90e2f6-dirty"));
    EXPECT_EQ(block.lastStatusCode, 0U);
    EXPECT_EQ(block.reserved1[2], 0U);
    EXPECT_EQ(block.sequenceCounter % 2, 0U);
}

TEST(DiagnosticStatusBlock, StateAndCodeAreSeparateWrites) {
    DiagnosticStatusBlock block{};
    block.Initialize(1);
    const auto before = block.sequenceCounter;
    block.SetState(LifecycleState::kFailed);
    block.SetCode(1001);
    EXPECT_EQ(block.lifecycleState, 5U);
    EXPECT_EQ(block.lastStatusCode, 1001U);
    // Each write adds two to the counter, so two writes add four.
    EXPECT_EQ(block.sequenceCounter, before + 4);
}

TEST(DiagnosticStatusBlock, OperationMarkerNestsAndRestoresOnThrow) {
    DiagnosticStatusBlock block{};
    block.Initialize(1);
    const std::uint64_t kv3 = runtime::Fnv1a64("tier0.LoadKV3FromFile.CKV3Arena");
    const std::uint64_t manifest =
        runtime::Fnv1a64("server.CGameRulesGameSystem.BuildGameSessionManifest");
    {
        auto outer = block.EnterOperation("tier0.LoadKV3FromFile.CKV3Arena");
        EXPECT_EQ(block.operationMarker, kv3);
        EXPECT_EQ(block.operationThread, os::CurrentThreadId());
        try {
            auto inner =
                block.EnterOperation("server.CGameRulesGameSystem.BuildGameSessionManifest");
            EXPECT_EQ(block.operationMarker, manifest);
            // Unwinding destroys the inner guard, which must put back the outer marker, not zero.
            // The marker goes from kv3 to manifest, back to kv3, then to 0.
            throw std::runtime_error("loader failed");
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(block.operationMarker, kv3);
    }
    EXPECT_EQ(block.operationMarker, 0U);
    EXPECT_EQ(block.operationThread, 0U);
    EXPECT_EQ(block.sequenceCounter % 2, 0U);
}

}  // namespace
}  // namespace vorelix::plugin
