// The arena-held document against the owned tree: the same trees and refusals, copies that
// outlive the document, views that survive a move of it.

#include "json/json_document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "json/json_value.h"

namespace vorelix::json {
namespace {

using namespace std::string_literals;

void ExpectSameTree(const JsonValue& actual, const JsonValue& expected, const std::string& path) {
    ASSERT_EQ(actual.type, expected.type) << path;
    EXPECT_EQ(actual.boolean, expected.boolean) << path;
    EXPECT_EQ(std::signbit(actual.number), std::signbit(expected.number)) << path;
    EXPECT_EQ(actual.number, expected.number) << path;
    EXPECT_EQ(actual.text, expected.text) << path;
    ASSERT_EQ(actual.items.size(), expected.items.size()) << path;
    for (std::size_t i = 0; i < actual.items.size(); ++i) {
        ExpectSameTree(actual.items[i], expected.items[i], path + "[" + std::to_string(i) + "]");
    }
    ASSERT_EQ(actual.members.size(), expected.members.size()) << path;
    for (std::size_t i = 0; i < actual.members.size(); ++i) {
        EXPECT_EQ(actual.members[i].key, expected.members[i].key) << path;
        ExpectSameTree(actual.members[i].value, expected.members[i].value,
                       path + "." + std::string(actual.members[i].key));
    }
}

JsonValue OwnedTree(std::string_view text) {
    JsonValue tree;
    std::string error;
    EXPECT_TRUE(JsonValue::Parse(text, tree, error)) << error;
    return tree;
}

std::string Enclosed(std::size_t depth, std::string_view open, std::string_view close) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) {
        text += open;
    }
    for (std::size_t i = 0; i < depth; ++i) {
        text += close;
    }
    return text;
}

// A document whose texts and lists outgrow the arena's first chunk several times over.
std::string LargeDocument() {
    std::string text = "{\"records\":[";
    for (int i = 0; i < 300; ++i) {
        text += i == 0 ? "" : ",";
        text += "{\"id\":" + std::to_string(i) + ",\"a key long enough for the heap\":\"" +
                std::string(static_cast<std::size_t>(i % 40), 'x') + "\\n\",\"at\":[1.5,-2e3," +
                std::to_string(i) + "],\"id\":null}";
    }
    return text + "],\"note\":\"" + std::string(5000, 'n') + "\"}";
}

// The refusals' own table (json_value_test.cpp) runs against the document too; these add the
// shapes that exercise the arena: long texts and keys, big and deep lists, and failures late in a
// document that has already built much of its tree.
TEST(JsonDocument, GivesTheTreesAndRefusalsOfJsonValue) {
    const std::string texts[] = {
        "\xEF\xBB\xBF\t{\"a\" :\r\n1, \"list\":[true,false,null,\"x\",{},[]],\"a\":2,"
        "\"\":{\"n\":-0}}\n",
        "\"short\"",
        "\"a text of exactly 16\"",
        "\"with \\u00e9scapes \\\" and \\\\ and a NUL \\u0000 in the middle of it\"",
        "\"\0 raw NUL is refused\""s,
        "-12.5e-3",
        "[]",
        "{}",
        LargeDocument(),
        LargeDocument() + " x",
        LargeDocument().substr(0, 9000),
        Enclosed(kMaxJsonDepth, "[", "]"),
        Enclosed(kMaxJsonDepth + 1, "[", "]"),
        "[" + Enclosed(kMaxJsonDepth - 1, "{\"k\":[", "]}") + "]",
        "[1,2,{\"k\":\"" + std::string(100, 'v') + "\"},[1e400]]",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        JsonValue owned;
        std::string owned_error;
        const bool owned_ok = JsonValue::Parse(text, owned, owned_error);
        JsonDocument document;
        std::string error = "stale";
        EXPECT_EQ(document.Parse(text, error), owned_ok);
        EXPECT_EQ(error, owned_error);
        if (owned_ok) {
            ExpectSameTree(document.Root(), owned, "root");
        } else {
            EXPECT_EQ(document.Root().type, JsonType::Null);
        }
    }
}

TEST(JsonDocument, CopiesOutliveTheDocument) {
    const std::string text = LargeDocument();
    JsonValue whole;
    JsonValue member;
    JsonValue assigned = OwnedTree("[\"an earlier owned text on the heap\",[1,2,3]]");
    {
        JsonDocument document;
        std::string error;
        ASSERT_TRUE(document.Parse(text, error)) << error;
        whole = document.Root();
        const JsonValue* records = document.Root().FindMember("records");
        ASSERT_NE(records, nullptr);
        member = records->items[123];
        assigned.items[1] = records->items[7];
    }
    // The document and its arena are gone: any view into them would read freed memory.
    ExpectSameTree(whole, OwnedTree(text), "root");
    ExpectSameTree(member, OwnedTree(text).FindMember("records")->items[123], "member");
    ExpectSameTree(assigned.items[1], OwnedTree(text).FindMember("records")->items[7], "item");
    EXPECT_EQ(assigned.items[0].text, "an earlier owned text on the heap");
    // The copies are owned: they move and grow like any tree.
    JsonValue moved = std::move(whole);
    moved.members.emplace_back().key = "added";
    EXPECT_EQ(moved.members.size(), 3u);
}

TEST(JsonDocument, MovingKeepsTheTreeWhereItIs) {
    JsonDocument short_root;
    std::string error;
    ASSERT_TRUE(short_root.Parse("\"inline\"", error));
    const std::string_view inline_view = *short_root.Root().AsString();

    JsonDocument large;
    ASSERT_TRUE(large.Parse(LargeDocument(), error)) << error;
    const JsonValue* note = large.Root().FindMember("note");
    ASSERT_NE(note, nullptr);
    const std::string_view note_view = note->text;

    JsonDocument moved(std::move(short_root));
    EXPECT_EQ(short_root.Root().type, JsonType::Null);  // NOLINT: a moved-from document is empty
    EXPECT_EQ(moved.Root().AsString()->data(), inline_view.data());
    EXPECT_EQ(inline_view, "inline");

    moved = std::move(large);                      // drops the short tree, takes the large one
    EXPECT_EQ(large.Root().type, JsonType::Null);  // NOLINT
    EXPECT_EQ(moved.Root().FindMember("note"), note);
    EXPECT_EQ(note_view, std::string(5000, 'n'));

    // Parsing again replaces the tree; a refusal leaves Null.
    ASSERT_TRUE(moved.Parse("[1]", error));
    EXPECT_EQ(moved.Root().items.size(), 1u);
    EXPECT_FALSE(moved.Parse("[1", error));
    EXPECT_EQ(error, "JSON array is missing a closing bracket.");
    EXPECT_EQ(moved.Root().type, JsonType::Null);
}

}  // namespace
}  // namespace vorelix::json
