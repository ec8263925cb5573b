#pragma once
// EmbeddedPackTest: a test with the plug-in's embedded content pack opened in a store, as Load
// opens it; a pack that does not open fails the test in SetUp with the store's status.

#include <gtest/gtest.h>

#include "content/embedded/embedded_content_pack.h"
#include "content/packed_content_store.h"

namespace vorelix::content::testing {

class EmbeddedPackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const EmbeddedContentPack pack = GetEmbeddedContentPack();
        ASSERT_TRUE(
            store_.Open(pack.bytes, pack.digest, pack.key_mask, pack.key_material, pack.context))
            << ContentPackStatusName(store_.OpenStatus());
    }

    PackedContentStore store_;
};

}  // namespace vorelix::content::testing
