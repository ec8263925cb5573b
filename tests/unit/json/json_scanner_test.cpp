/*
 * Checks how JsonScanner picks single members and values straight out of JSON text. FindMember
 * turns a key into a position, ReadString and ReadRawValue read from a position, and the
 * GetOptional calls go from text and key to a JsonFieldState plus a typed output. Tables drive the
 * tests, and outputs mostly start with a wrong value, so that a call which forgets to write them
 * is caught. ReadString is held against JsonValue::Parse, the others against written-out results.
 */
#include "json/json_scanner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "json/json_value.h"

namespace vorelix::json {
namespace {

using namespace std::string_literals;
constexpr std::size_t kNone = JsonScanner::kNoPosition;

// The search goes by text, not by nesting: in {"outer":{"id":1},"id":2} the inner id wins, with
// its value at 15. Only the first quoted match counts, so a value spelled like the key hides a
// later member. Vertical tab and form feed may stand around the colon, though JsonValue::Parse
// refuses both.
TEST(JsonScanner, FindMemberTakesTheFirstQuotedOccurrence) {
    const struct {
        std::string text;
        std::string key;
        std::size_t position;
    } cases[] = {
        {R"({"id":5})", "id", 6},
        {"{\"id\" \t\v\f\r\n: \n 5}", "id", 15},
        {R"({"name":"id","id":5})", "id", kNone},  // first occurrence is a value, no colon
        {R"({"outer":{"id":1},"id":2})", "id", 15},
        {R"({"i\u0064":5})", "id", kNone},  // keys are compared as written
        {R"({"id":)", "id", kNone},
        {R"({"id":  )", "id", kNone},
        {R"("id")", "id", kNone},
        {R"({"":1})", "", 4},
        {R"("i)", "id", kNone},  // shorter than the pattern
        {R"({"Id":5})", "id", kNone},
    };
    for (const auto& c : cases) {
        // Zero is neither a hit in the table nor kNone, so a miss has to write kNone itself.
        std::size_t position = 0;
        EXPECT_EQ(JsonScanner::FindMember(c.text, c.key, position), c.position != kNone) << c.text;
        EXPECT_EQ(position, c.position) << c.text;
    }
}

TEST(JsonScanner, ReadStringDecodesLikeTheTreeReader) {
    const std::string literals[] = {
        R"("plain")",
        R"("\"\\\/\b\f\n\r\t")",
        R"("a\u0000b\u00e9\u20ac")",
        R"("\ud800")",
        R"("\u12")",
        R"("\u12g4")",
        R"("\q")",
        "\"\\",
        "\"open",
        "\"tab\there\"",
        "\"\xFF\xFE\x7F\"",
        "\"0123456789abcdef0123\\n\"",
    };
    for (const auto& literal : literals) {
        JsonValue tree;
        std::string error;
        // The tree reader decides what is right here, so a new literal needs no expected value,
        // only a place in the list.
        const bool tree_ok = JsonValue::Parse(literal, tree, error);
        std::size_t position = 0;
        std::string scanned = "stale";
        EXPECT_EQ(JsonScanner::ReadString(literal, position, scanned), tree_ok) << literal;
        if (tree_ok) {
            EXPECT_EQ(scanned, tree.text) << literal;
            // On success the position ends just past the closing quote, where a caller can read
            // on.
            EXPECT_EQ(position, literal.size()) << literal;
        }
    }
    // The opening quote must stand exactly at the position: a leading space is not skipped, and a
    // position past the end is refused rather than read.
    std::size_t position = 0;
    std::string out;
    EXPECT_FALSE(JsonScanner::ReadString(R"( "x")", position, out));
    position = 99;
    EXPECT_FALSE(JsonScanner::ReadString(R"("x")", position, out));
}

// Brackets must pair by kind, so {"a":1] fails, but those inside strings do not count, and what
// stands between them is not checked as JSON: {bare words [ ]} passes. A bare token runs up to
// white space, a comma, a closing brace or the end of the text.
TEST(JsonScanner, ReadRawValueReturnsTheUndecodedValue) {
    const struct {
        std::string text;
        std::size_t position;
        bool ok;
        std::string raw;
    } cases[] = {
        {R"(  "a\"b" ,)", 0, true, R"("a\"b")"},
        {R"("bad\q")", 0, false, ""},
        {R"({"a":{"b":"}]{["},"c":"\"}"},tail)", 0, true, R"({"a":{"b":"}]{["},"c":"\"}"})"},
        {R"([1,[2,{"x":[]}],"]"]x)", 0, true, R"([1,[2,{"x":[]}],"]"])"},
        {R"({"a":1])", 0, false, ""},
        {R"([1,2)", 0, false, ""},
        {R"({"a":"\)", 0, false, ""},
        {R"({bare words [ ]})", 0, true, R"({bare words [ ]})"},
        {"-12.5e3, ", 0, true, "-12.5e3"},
        {"true}", 0, true, "true"},
        {"null]", 0, true, "null]"},  // "]" does not end a token
        {"word\vnext", 0, true, "word"},
        {"7", 0, true, "7"},
        {",", 0, false, ""},
        {"}", 0, false, ""},
        {" \t\n", 0, false, ""},
        {R"({"k": 42})", 5, true, "42"},
        {"x", 5, false, ""},
    };
    for (const auto& c : cases) {
        std::string raw = "stale";
        EXPECT_EQ(JsonScanner::ReadRawValue(c.text, c.position, raw), c.ok) << c.text;
        // The output after a refusal is left open; only the result is checked then.
        if (c.ok) {
            EXPECT_EQ(raw, c.raw) << c.text;
        }
    }
    std::string raw;
    EXPECT_TRUE(JsonScanner::SkipValue(R"({"a":[1]})", 5, raw));
    EXPECT_EQ(raw, "[1]");
}

// A million open brackets would exhaust the stack if each level took a call. Unclosed they are
// refused; closed, the whole text of two million characters comes back.
TEST(JsonScanner, ReadRawValueBalancesHostileDepthWithoutRecursion) {
    const std::string open(1'000'000, '[');
    std::string raw;
    EXPECT_FALSE(JsonScanner::ReadRawValue(open, 0, raw));
    EXPECT_TRUE(JsonScanner::ReadRawValue(open + std::string(1'000'000, ']'), 0, raw));
    EXPECT_EQ(raw.size(), 2'000'000u);
}

// Missing, Null and Invalid stay apart so that a caller can treat an absent field unlike a bad
// one; the output is emptied in all three. A value that merely begins with null counts as Null,
// while nul is Invalid.
TEST(JsonScanner, GetOptionalStringTellsTheFourStates) {
    const struct {
        std::string text;
        JsonFieldState state;
        std::string value;
    } cases[] = {
        {R"({"s":"a\nb"})", JsonFieldState::Valid, "a\nb"},
        {R"({"s" : "" })", JsonFieldState::Valid, ""},
        {R"({"t":"x"})", JsonFieldState::Missing, ""},
        {R"({"name":"s","s":"x"})", JsonFieldState::Missing, ""},
        {R"({"s":null})", JsonFieldState::Null, ""},
        {R"({"s":nullx})", JsonFieldState::Null, ""},
        {R"({"s":nul})", JsonFieldState::Invalid, ""},
        {R"({"s":5})", JsonFieldState::Invalid, ""},
        {R"({"s":"\ud83d\ude00"})", JsonFieldState::Invalid, ""},
        {R"({"s":"ab)", JsonFieldState::Invalid, ""},
    };
    for (const auto& c : cases) {
        std::string out = "stale";
        EXPECT_EQ(JsonScanner::GetOptionalString(c.text, "s", out), c.state) << c.text;
        EXPECT_EQ(out, c.value) << c.text;
        // ReadStringMember folds the four states into one bool, true for Valid alone.
        std::string member = "stale";
        EXPECT_EQ(JsonScanner::ReadStringMember(c.text, "s", member),
                  c.state == JsonFieldState::Valid)
            << c.text;
    }
}

// The digits are read as an integer, not through a double, so both ends of the int64 range come
// out exact and one past the maximum is Invalid. Leading zeros pass, a plus sign, fraction or
// exponent does not. "12]" fails because a closing bracket does not end a token.
TEST(JsonScanner, GetOptionalIntegerAcceptsOnlyPlainDecimalInt64) {
    const struct {
        std::string value;
        JsonFieldState state;
        std::int64_t out;
    } cases[] = {
        {"12", JsonFieldState::Valid, 12},
        {"007", JsonFieldState::Valid, 7},
        {"-0", JsonFieldState::Valid, 0},
        {"9223372036854775807", JsonFieldState::Valid, std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", JsonFieldState::Valid, std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", JsonFieldState::Invalid, 0},
        {"12345678901234567890", JsonFieldState::Invalid, 0},
        {"12.0", JsonFieldState::Invalid, 0},
        {"1e3", JsonFieldState::Invalid, 0},
        {"\"12\"", JsonFieldState::Invalid, 0},
        {"+12", JsonFieldState::Invalid, 0},
        {"-", JsonFieldState::Invalid, 0},
        {"12]", JsonFieldState::Invalid, 0},
        {"0x1F", JsonFieldState::Invalid, 0},
        {"[1]", JsonFieldState::Invalid, 0},
        {"null", JsonFieldState::Null, 0},
    };
    for (const auto& c : cases) {
        const std::string text = R"({"n":)" + c.value + "}";
        std::int64_t out = 99;
        EXPECT_EQ(JsonScanner::GetOptionalInteger(text, "n", out), c.state) << text;
        EXPECT_EQ(out, c.out) << text;
    }
    std::int64_t out = 99;
    EXPECT_EQ(JsonScanner::GetOptionalInteger(R"({"m":1})", "n", out), JsonFieldState::Missing);
    EXPECT_EQ(out, 0);
    // The key is there but no value follows it, which is Invalid, not Missing.
    EXPECT_EQ(JsonScanner::GetOptionalInteger(R"({"n":,"x":1})", "n", out),
              JsonFieldState::Invalid);
}

TEST(JsonScanner, GetOptionalBoolAcceptsOnlyTheLiterals) {
    const struct {
        std::string value;
        JsonFieldState state;
        bool out;
    } cases[] = {
        {"true", JsonFieldState::Valid, true},        {"false ", JsonFieldState::Valid, false},
        {"True", JsonFieldState::Invalid, false},     {"1", JsonFieldState::Invalid, false},
        {"\"true\"", JsonFieldState::Invalid, false}, {"truex", JsonFieldState::Invalid, false},
        {"null", JsonFieldState::Null, false},
    };
    for (const auto& c : cases) {
        const std::string text = R"({"b":)" + c.value + "}";
        // Starting from the opposite of the expected value shows that the call wrote the output,
        // for the refused rows too.
        bool out = !c.out;
        EXPECT_EQ(JsonScanner::GetOptionalBool(text, "b", out), c.state) << text;
        EXPECT_EQ(out, c.out) << text;
    }
    bool out = true;
    EXPECT_EQ(JsonScanner::GetOptionalBool("{}", "b", out), JsonFieldState::Missing);
    EXPECT_FALSE(out);
}

}  // namespace
}  // namespace vorelix::json
