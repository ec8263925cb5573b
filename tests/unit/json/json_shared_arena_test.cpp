// A parsed JsonValue keeps its tree in an arena that the tree owns. To its users it must stay an
// ordinary value: what is moved out outlives the tree, what is put in is freed with it, and
// subtrees of one tree may go their ways on different threads. The sanitizers see the faults
// these tests would otherwise miss (a read of a freed chunk, an arena or a block never freed).

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "json/json_value.h"

namespace vorelix::json {
namespace {

const std::string kSharedArenaLongText(200, 'q');

// Objects, arrays and texts past the inline limit at every level, so that every kind of
// arena-held storage is in the tree.
std::string SharedArenaDocument(int records) {
    std::string text = "{\"records\":[";
    for (int i = 0; i < records; ++i) {
        text += (i == 0 ? "" : ",");
        text += "{\"id\":" + std::to_string(i) + ",\"name\":\"" + kSharedArenaLongText +
                std::to_string(i) + "\",\"point\":[" + std::to_string(i) + ",2,3],\"tags\":[\"" +
                kSharedArenaLongText + "\"]}";
    }
    return text + "],\"title\":\"" + kSharedArenaLongText + "\"}";
}

JsonValue ParseSharedArenaDocument(int records) {
    JsonValue root;
    std::string error;
    EXPECT_TRUE(JsonValue::Parse(SharedArenaDocument(records), root, error)) << error;
    return root;
}

void ExpectSharedArenaRecord(const JsonValue& record, int id) {
    ASSERT_EQ(record.type, JsonType::Object);
    EXPECT_EQ(record.FindMember("id")->AsInteger(), id);
    EXPECT_EQ(record.FindMember("name")->text, kSharedArenaLongText + std::to_string(id));
    ASSERT_EQ(record.FindMember("point")->items.size(), 3u);
    EXPECT_EQ(record.FindMember("point")->items[0].number, id);
    EXPECT_EQ(record.FindMember("tags")->items[0].text, kSharedArenaLongText);
}

TEST(JsonSharedArena, WhatIsMovedOrCopiedOutOutlivesTheTree) {
    std::optional<JsonValue> root(ParseSharedArenaDocument(4));
    JsonValue& records = root->members[0].value;
    JsonValue moved_record = std::move(records.items[1]);
    JsonList<JsonValue> moved_point = std::move(records.items[2].members[2].value.items);
    JsonText moved_title = std::move(root->members[1].value.text);
    JsonMember moved_member = std::move(records.items[3].members[1]);
    const JsonValue copied_record = records.items[0];
    // The whole tree moved, as a reader hands it over, and the place it came from dropped.
    std::optional<JsonValue> handed(std::move(*root));
    root.reset();
    JsonValue last_record = std::move(handed->members[0].value.items[3]);
    handed.reset();

    ExpectSharedArenaRecord(moved_record, 1);
    ExpectSharedArenaRecord(copied_record, 0);
    ASSERT_EQ(moved_point.size(), 3u);
    EXPECT_EQ(moved_point[0].number, 2.0);
    EXPECT_EQ(moved_title, kSharedArenaLongText);
    EXPECT_EQ(moved_member.key, "name");
    EXPECT_EQ(moved_member.value.text, kSharedArenaLongText + "3");
    EXPECT_EQ(last_record.FindMember("id")->AsInteger(), 3);
    EXPECT_EQ(last_record.FindMember("name"), nullptr);  // it was moved out before
}

TEST(JsonSharedArena, WhatIsPutIntoTheTreeIsFreedWithIt) {
    JsonValue root = ParseSharedArenaDocument(5);
    JsonList<JsonValue>& records = root.members[0].value.items;

    JsonValue built;
    built.type = JsonType::Array;
    built.items.push_back(
        JsonValue{JsonType::String, false, 0.0, JsonText(kSharedArenaLongText), {}, {}});
    records[0] = std::move(built);       // an owned subtree in an arena-held slot
    std::swap(records[1], records[2]);   // arena-held subtrees trade places
    records.erase(records.begin() + 3);  // the later ones move down
    records[1].members[1].value.text = "a short name";
    records[1].members.push_back(JsonMember{"added", JsonValue{}});  // grows out of the arena
    records.push_back(records[1]);  // a copy, the list grown out of the arena too
    root.members[1].value.text.assign(kSharedArenaLongText + "!");

    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].items[0].text, kSharedArenaLongText);
    ExpectSharedArenaRecord(records[2], 1);
    ExpectSharedArenaRecord(records[3], 4);
    EXPECT_EQ(records[1].FindMember("name")->text, "a short name");
    EXPECT_EQ(records[4].FindMember("id")->AsInteger(), 2);
    ASSERT_NE(records[4].FindMember("added"), nullptr);
    EXPECT_EQ(root.members[1].value.text, kSharedArenaLongText + "!");

    // Parsing again into the same value drops the changed tree, arena and all.
    std::string error;
    ASSERT_TRUE(JsonValue::Parse(SharedArenaDocument(1), root, error)) << error;
    ExpectSharedArenaRecord(root.members[0].value.items[0], 0);
}

TEST(JsonSharedArena, SubtreesOfOneTreeGoTheirWaysOnOtherThreads) {
    constexpr int kRecords = 8;
    JsonValue root = ParseSharedArenaDocument(kRecords);
    std::vector<int> seen(kRecords, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRecords; ++i) {
        threads.emplace_back(
            [record = std::move(root.members[0].value.items[i]), &seen, i]() mutable {
                seen[i] = static_cast<int>(record.FindMember("id")->AsInteger().value_or(-2));
                const JsonValue last = std::move(record);
                (void)last;  // dropped here, while the others and the root drop theirs
            });
    }
    root = JsonValue();
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < kRecords; ++i) {
        EXPECT_EQ(seen[i], i);
    }
}

}  // namespace
}  // namespace vorelix::json
