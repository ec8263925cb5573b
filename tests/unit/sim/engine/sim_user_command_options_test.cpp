// The simulated engine's user-command options: one image built unaudited by name (only its
// digest differs from the audited build) and the observer movement services' RunCommand slot
// holding the player target in memory (the files, and so the digests, unchanged).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/audit/audited_game_build.h"
#include "engine/pe/compatibility_hash.h"
#include "sim/engine/sim_engine.h"

namespace vorelix::sim::engine {
namespace {

namespace audited = vorelix::engine::audited;

std::string Digest(const SimEngine& engine, const std::string& module) {
    std::string error;
    const auto digest =
        vorelix::engine::CompatibilityHash::ComputeModuleDigest(engine.Image(module).Path(), error);
    EXPECT_TRUE(digest.has_value()) << error;
    return digest.value_or("");
}

std::uintptr_t RunCommandSlot(const SimEngine& engine, std::string_view game_class) {
    return reinterpret_cast<std::uintptr_t>(engine.EntityTable(game_class)[25]);
}

TEST(SimUserCommandOptions, AnUnauditedModuleChangesThatImagesDigestAlone) {
    struct Case {
        const char* unaudited;
        bool serverAudited;
        bool engine2Audited;
    };
    const Case cases[] = {
        {"", true, true}, {"server.dll", false, true}, {"engine2.dll", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unaudited);
        SimEngineOptions options;
        options.unauditedModule = c.unaudited;
        const SimEngine engine(std::move(options));
        EXPECT_EQ(Digest(engine, "server.dll") == audited::kServerDigest, c.serverAudited);
        EXPECT_EQ(Digest(engine, "engine2.dll") == audited::kEngine2Digest, c.engine2Audited);
        EXPECT_EQ(Digest(engine, "tier0.dll"), audited::kTier0Digest);
        // The code stays where the audit says.
        EXPECT_EQ(RunCommandSlot(engine, "CCSObserver_MovementServices"),
                  engine.Image("server.dll").Base() + audited::kRunCommandRvas[2]);
    }
}

TEST(SimUserCommandOptions, ASharedObserverRunCommandHoldsThePlayerTargetOnTheAuditedFile) {
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared);
        SimEngineOptions options;
        options.sharedObserverRunCommand = shared;
        const SimEngine engine(std::move(options));
        const std::uintptr_t base = engine.Image("server.dll").Base();
        EXPECT_EQ(RunCommandSlot(engine, "CCSPlayer_MovementServices"),
                  base + audited::kRunCommandRvas[1]);
        EXPECT_EQ(RunCommandSlot(engine, "CCSObserver_MovementServices"),
                  base + audited::kRunCommandRvas[shared ? 1 : 2]);
        EXPECT_EQ(Digest(engine, "server.dll"), audited::kServerDigest);
    }
}

}  // namespace
}  // namespace vorelix::sim::engine
