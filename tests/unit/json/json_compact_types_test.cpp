// The tree's compact containers: JsonText's inline and heap forms around the 15-byte boundary,
// and JsonList's vector behaviour where a pointer-sized list is easiest to get wrong (growth
// with an argument that lives in the list, erase, deep copies); their arena-held forms, whose
// copies must be owned, and the arena under them.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "json/json_arena.h"
#include "json/json_list.h"
#include "json/json_text.h"

namespace vorelix::json {
namespace {

TEST(JsonText, HoldsEveryLengthAroundTheInlineLimitThroughCopiesAndMoves) {
    for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{14},
                                     std::size_t{15}, std::size_t{16}, std::size_t{300}}) {
        SCOPED_TRACE(length);
        std::string bytes(length, 'k');
        if (length > 0) {
            bytes[length / 2] = '\0';  // NUL bytes are text like any other
        }
        const JsonText text(bytes);
        EXPECT_EQ(text.size(), length);
        EXPECT_EQ(text.empty(), length == 0);
        EXPECT_EQ(text.view(), bytes);
        EXPECT_EQ(std::string(text), bytes);

        JsonText copy = text;
        EXPECT_EQ(copy, text);
        JsonText moved = std::move(copy);
        EXPECT_EQ(moved, bytes);
        EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from text is empty

        JsonText reused("an earlier text that lives on the heap");
        reused = moved;
        EXPECT_EQ(reused, bytes);
        reused.assign(reused.view().substr(length / 2));  // from its own bytes
        EXPECT_EQ(reused, bytes.substr(length / 2));
        reused.clear();
        EXPECT_TRUE(reused.empty());
    }
}

TEST(JsonText, ComparesWithEveryKindOfText) {
    const JsonText text("position");
    EXPECT_TRUE(text == "position");
    EXPECT_TRUE(text == std::string("position"));
    EXPECT_TRUE(text == std::string_view("position"));
    EXPECT_FALSE(text == "positio");
    EXPECT_FALSE(text == JsonText("positions"));
    std::string assigned;
    assigned = text;
    EXPECT_EQ(assigned, "position");
}

TEST(JsonList, GrowsErasesAndCopiesLikeAVector) {
    JsonList<JsonText> list;
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.begin(), list.end());
    for (int i = 0; i < 40; ++i) {
        list.push_back(JsonText("element number " + std::to_string(i)));
    }
    ASSERT_EQ(list.size(), 40u);
    // At capacity the new element is built from an element that is about to move.
    while (list.size() < list.capacity()) {
        list.push_back(list.front());
    }
    const std::size_t full = list.size();
    list.push_back(list[3]);
    ASSERT_EQ(list.size(), full + 1);
    EXPECT_EQ(list.back(), "element number 3");

    const JsonList<JsonText> copy = list;
    list.erase(list.begin() + 1);
    list.erase(list.end() - 1);
    EXPECT_EQ(list.size(), full - 1);
    EXPECT_EQ(list[0], "element number 0");
    EXPECT_EQ(list[1], "element number 2");
    EXPECT_EQ(copy.size(), full + 1);
    EXPECT_EQ(copy[1], "element number 1");
    EXPECT_THROW(static_cast<void>(list.at(list.size())), std::out_of_range);

    JsonList<JsonText> assigned;
    assigned.assign(copy.begin() + 2, copy.begin() + 5);
    ASSERT_EQ(assigned.size(), 3u);
    EXPECT_EQ(assigned.capacity(), 3u);
    EXPECT_EQ(assigned.at(2), "element number 4");
    assigned = std::move(list);
    EXPECT_EQ(assigned.size(), full - 1);
    EXPECT_TRUE(list.empty());  // NOLINT: a moved-from list is empty
    assigned.clear();
    EXPECT_TRUE(assigned.empty());
}

TEST(JsonArena, AlignsEveryBlockAndKeepsThemThroughAMove) {
    std::optional<JsonArena> arena(std::in_place);
    char* blocks[5] = {};
    const std::size_t sizes[] = {1, 3, 700, 100'000, 9};  // the fourth outgrows any chunk
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        blocks[i] = static_cast<char*>(arena->Allocate(sizes[i]));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(blocks[i]) % JsonArena::kAlignment, 0u);
        std::memset(blocks[i], static_cast<int>('a' + i), sizes[i]);
    }
    EXPECT_GE(arena->ReservedBytes(), 100'000u + 700u);
    JsonArena moved(std::move(*arena));
    arena.reset();  // the moved-from arena frees nothing of what moved
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        EXPECT_EQ(blocks[i][0], static_cast<char>('a' + i));
        EXPECT_EQ(blocks[i][sizes[i] - 1], static_cast<char>('a' + i));
    }
    moved.Clear();
    EXPECT_EQ(moved.ReservedBytes(), 0u);
}

TEST(JsonArena, HeldTextsAndListsCopyOutAsOwnedOnes) {
    const std::string long_text(300, 'L');
    JsonText copies[3];
    JsonList<JsonText> list_copy;
    {
        JsonArena arena;
        JsonText held[3];
        held[0].AssignInArena("fifteen bytes!!", arena);
        held[1].AssignInArena("sixteen bytes!!!", arena);
        held[2].AssignInArena(long_text, arena);
        EXPECT_EQ(held[1], "sixteen bytes!!!");
        // Re-assigned from its own bytes, in both directions across the inline limit.
        held[2].AssignInArena(held[2].view().substr(1, 20), arena);
        EXPECT_EQ(held[2], long_text.substr(1, 20));
        held[2].AssignInArena(held[2].view().substr(2, 5), arena);
        EXPECT_EQ(held[2], long_text.substr(3, 5));
        held[2].AssignInArena(long_text, arena);

        JsonList<JsonText> list;
        list.AssignInArena(std::make_move_iterator(std::begin(held)),
                           std::make_move_iterator(std::end(held)), arena);
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list.capacity(), 3u);
        EXPECT_EQ(list[2], long_text);
        for (std::size_t i = 0; i < 3; ++i) {
            copies[i] = list[i];
        }
        list_copy = list;
    }
    // The arena is gone: any copy that still pointed into it would read freed memory.
    EXPECT_EQ(copies[0], "fifteen bytes!!");
    EXPECT_EQ(copies[1], "sixteen bytes!!!");
    EXPECT_EQ(copies[2], long_text);
    ASSERT_EQ(list_copy.size(), 3u);
    EXPECT_EQ(list_copy[2], long_text);
    list_copy.push_back(JsonText("owned lists grow"));
    EXPECT_EQ(list_copy.back(), "owned lists grow");
}

}  // namespace
}  // namespace vorelix::json
