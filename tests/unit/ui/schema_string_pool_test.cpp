// SchemaStringPool over a recording engine allocator: one copy per text, copies cut from
// 8192-byte chunks up to 4096 bytes with the NUL and a chunk of their own past that, a new chunk
// when the rest is too short, and the refusals (no allocator, an allocation refused).

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sdk/game_abi.h"
#include "ui/schema_string_pool.h"

namespace vorelix::ui {
namespace {

// What the recording allocator handed out; blocks stay until the process ends, as the pool
// never gives any back.
struct Allocations {
    std::vector<std::size_t> sizes;
    std::vector<std::unique_ptr<char[]>> blocks;
    bool refuse = false;
};

Allocations& Recorded() {
    static Allocations allocations;
    return allocations;
}

VORELIX_GAME_CALL void* Allocate(std::size_t size) {
    if (Recorded().refuse) {
        return nullptr;
    }
    Recorded().sizes.push_back(size);
    Recorded().blocks.push_back(std::make_unique<char[]>(size));
    return Recorded().blocks.back().get();
}

VORELIX_GAME_CALL void Free(void*) {
    ADD_FAILURE() << "the pool never frees";
}

class SchemaStringPoolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Recorded().sizes.clear();
        Recorded().refuse = false;
    }

    const char* Intern(std::string_view text) {
        std::string error;
        const char* pooled = pool_.Intern(text, engine_, error);
        EXPECT_NE(pooled, nullptr) << error;
        EXPECT_EQ(error, "");
        return pooled;
    }

    entities::EngineBlockFunctions engine_{&Allocate, &Free};
    SchemaStringPool pool_;
};

TEST_F(SchemaStringPoolTest, EachTextIsPooledOnceAsANulTerminatedCopy) {
    const std::string text = "panorama/layout/custom_game/vorelix/menu.xml";
    const char* first = Intern(text);
    EXPECT_NE(first, text.data());
    EXPECT_STREQ(first, text.c_str());
    EXPECT_EQ(Intern(std::string(text)), first);
    const char* other = Intern("panorama/layout/custom_game/vorelix/other.xml");
    EXPECT_NE(other, first);
    // The empty text is a text too.
    EXPECT_STREQ(Intern(""), "");
    EXPECT_EQ(pool_.Size(), 3U);
    // All three cut from one chunk, back to back.
    EXPECT_EQ(Recorded().sizes, std::vector<std::size_t>{SchemaStringPool::kChunkSize});
    EXPECT_EQ(other, first + text.size() + 1);
}

TEST_F(SchemaStringPoolTest, CopiesUpTo4096BytesShareChunksAndLongerOnesTakeTheirOwn) {
    struct Case {
        const char* what;
        std::size_t length;  // without the NUL
        std::vector<std::size_t> allocations;
    };
    const Case cases[] = {
        {"4096 with the NUL: from a chunk", 4095, {SchemaStringPool::kChunkSize}},
        {"4097 with the NUL: its own", 4096, {4097}},
        {"far past: its own", 20000, {20001}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemaStringPool pool;
        Recorded().sizes.clear();
        std::string error;
        const std::string text(c.length, 'a');
        const char* pooled = pool.Intern(text, engine_, error);
        ASSERT_NE(pooled, nullptr) << error;
        EXPECT_EQ(std::strlen(pooled), c.length);
        EXPECT_EQ(Recorded().sizes, c.allocations);
    }
}

TEST_F(SchemaStringPoolTest, ACopyThatDoesNotFitTheRestTakesANewChunk) {
    const char* a = Intern(std::string(4095, 'a'));  // 4096 of 8192
    const char* b = Intern(std::string(4000, 'b'));  // 4001: 95 left
    EXPECT_EQ(b, a + 4096);
    EXPECT_EQ(Recorded().sizes.size(), 1U);
    const char* c = Intern(std::string(95, 'c'));  // 96 bytes: one more than is left
    EXPECT_EQ(Recorded().sizes.size(), 2U);
    const char* d = Intern(std::string(10, 'd'));  // after c in the new chunk
    EXPECT_EQ(d, c + 96);
    EXPECT_EQ(std::string(a), std::string(4095, 'a'));
    EXPECT_EQ(std::string(b), std::string(4000, 'b'));
}

TEST_F(SchemaStringPoolTest, RefusalsLeaveNothingPooled) {
    std::string error;
    EXPECT_EQ(pool_.Intern("a", entities::EngineBlockFunctions{}, error), nullptr);
    EXPECT_EQ(error, "Schema string pool requires the engine allocator.");
    Recorded().refuse = true;
    EXPECT_EQ(pool_.Intern("a", engine_, error), nullptr);
    EXPECT_EQ(error, "Schema string pool allocation failed.");
    EXPECT_EQ(pool_.Size(), 0U);
    // A later success clears the sentence.
    Recorded().refuse = false;
    EXPECT_STREQ(pool_.Intern("a", engine_, error), "a");
    EXPECT_EQ(error, "");
}

}  // namespace
}  // namespace vorelix::ui
