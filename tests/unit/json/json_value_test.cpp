/*
 * Holds JsonValue::Parse to its exact results: the message for each refused text, the tree for
 * accepted ones, decoded strings, numbers down to the last bit, and the nesting bound. The lookups
 * on a parsed tree, AsInteger, AsString, FindMember and FindMemberAnyCase, are tested on small
 * documents, and IsBlankText on its own. Parse reports through its bool, an output value and an
 * error string, and it must overwrite both outputs whichever way it ends. The table of refusals
 * also runs against JsonDocument, so the two readers cannot drift apart in grammar or wording.
 */
#include "json/json_value.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>

#include "json/json_document.h"
#include "unit/param_names.h"

namespace vorelix::json {
namespace {

using namespace std::string_literals;

// A text that must be refused, with the whole message expected for it; the comparison is exact, so
// rewording a message in the parser means changing its rows here.
struct ErrorCase {
    std::string text;
    std::string error;
};

// Readable test names: the text in angle brackets, control and non-ASCII bytes as \xNN.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    // GoogleTest finds PrintTo by argument-dependent lookup, so it must stay in the same namespace
    // as ErrorCase. Without it a failure would show the raw bytes of the struct.
    param_names::PrintExcerpt(c.text, os);
}

// Each row of the table runs through every TEST_P of this fixture, so a new row tests JsonValue
// and JsonDocument at once.
class JsonValueErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(JsonValueErrors, FailsWithExactText) {
    JsonValue out;
    // A type other than Null, like the stale error below, proves that a failing Parse resets what
    // it was given instead of leaving it alone.
    out.type = JsonType::Array;
    std::string error = "stale";
    EXPECT_FALSE(JsonValue::Parse(GetParam().text, out, error));
    EXPECT_EQ(error, GetParam().error);
    EXPECT_EQ(out.type, JsonType::Null);
}

// The document reads with the same grammar: the same refusal, and no tree.
TEST_P(JsonValueErrors, JsonDocumentFailsWithTheSameText) {
    JsonDocument document;
    std::string error = "stale";
    // A first parse that succeeds gives the document a tree to lose; otherwise the Null root at
    // the end would prove nothing.
    ASSERT_TRUE(document.Parse("[\"a tree from before that fills the arena\"]", error));
    EXPECT_FALSE(document.Parse(GetParam().text, error));
    EXPECT_EQ(error, GetParam().error);
    EXPECT_EQ(document.Root().type, JsonType::Null);
}

// Some rows depend on the order of the parser's checks. Literals and numbers stop at the first
// character that does not fit, so 012 reads as 0 and the rest is trailing content, or a missing
// comma inside a list. "[1," lacks its bracket, but "[1, " lacks a value: the end of the text is
// noticed right after the comma, not after the space. A byte order mark is skipped only at the
// very start. Nonzero numbers that overflow or round to zero are refused. The s suffix on the last
// row keeps its NUL, which a plain literal would lose.
INSTANTIATE_TEST_SUITE_P(
    Table, JsonValueErrors,
    ::testing::Values(ErrorCase{"", "JSON value is missing."},
                      ErrorCase{"   ", "JSON value is missing."},
                      ErrorCase{"\xEF\xBB\xBF", "JSON value is missing."},
                      ErrorCase{"{\"a\":", "JSON value is missing."},
                      ErrorCase{" \xEF\xBB\xBF{}", "JSON value has an unexpected token."},
                      ErrorCase{"+1", "JSON value has an unexpected token."},
                      ErrorCase{".5", "JSON value has an unexpected token."},
                      ErrorCase{"]", "JSON value has an unexpected token."},
                      ErrorCase{"tru", "JSON value has an unexpected token."},
                      ErrorCase{"nul", "JSON value has an unexpected token."},
                      ErrorCase{"True", "JSON value has an unexpected token."},
                      ErrorCase{"[1,]", "JSON value has an unexpected token."},
                      ErrorCase{"{\"a\":1,}", "JSON string is missing an opening quote."},
                      ErrorCase{"{a:1}", "JSON string is missing an opening quote."},
                      ErrorCase{"\"abc", "JSON string is missing a closing quote."},
                      ErrorCase{"\"a\nb\"", "JSON string contains a control character."},
                      ErrorCase{"\"a\x1f\"", "JSON string contains a control character."},
                      ErrorCase{"\"\\", "JSON string escape is incomplete."},
                      ErrorCase{"\"\\x\"", "JSON string escape is invalid."},
                      ErrorCase{"\"\\U0041\"", "JSON string escape is invalid."},
                      ErrorCase{"\"\\u12\"", "JSON unicode escape is incomplete."},
                      ErrorCase{"\"\\u004g\"", "JSON unicode escape contains a non-hex digit."},
                      ErrorCase{"\"\\ud83d\\ude00\"",
                                "JSON unicode surrogate pairs are not supported."},
                      ErrorCase{"\"\\uDFFF\"", "JSON unicode surrogate pairs are not supported."},
                      ErrorCase{"-", "JSON number is incomplete."},
                      ErrorCase{"-a", "JSON number integer part is invalid."},
                      ErrorCase{"- 1", "JSON number integer part is invalid."},
                      ErrorCase{"1.", "JSON number fraction is invalid."},
                      ErrorCase{"1.e5", "JSON number fraction is invalid."},
                      ErrorCase{"1e", "JSON number exponent is invalid."},
                      ErrorCase{"1e+", "JSON number exponent is invalid."},
                      ErrorCase{"1E-x", "JSON number exponent is invalid."},
                      ErrorCase{"1e309", "JSON number could not be parsed."},
                      ErrorCase{"-1e309", "JSON number could not be parsed."},
                      ErrorCase{"1e-400", "JSON number could not be parsed."},
                      ErrorCase{"2.4703282292062327e-324", "JSON number could not be parsed."},
                      ErrorCase{"1" + std::string(400, '0'), "JSON number could not be parsed."},
                      ErrorCase{"[", "JSON array is missing a closing bracket."},
                      ErrorCase{"[1", "JSON array is missing a closing bracket."},
                      ErrorCase{"[1,", "JSON array is missing a closing bracket."},
                      ErrorCase{"[1, ", "JSON value is missing."},
                      ErrorCase{"[1 2]", "JSON array expected ',' or ']'."},
                      ErrorCase{"[1}", "JSON array expected ',' or ']'."},
                      ErrorCase{"[012]", "JSON array expected ',' or ']'."},
                      ErrorCase{"[truex]", "JSON array expected ',' or ']'."},
                      ErrorCase{"{", "JSON object is missing a closing brace."},
                      ErrorCase{"{\"a\":1", "JSON object is missing a closing brace."},
                      ErrorCase{"{\"a\":1,", "JSON object is missing a closing brace."},
                      ErrorCase{"{\"a\":1, ", "JSON object is missing a closing brace."},
                      ErrorCase{"{\"a\"", "JSON object expected ':'."},
                      ErrorCase{"{\"a\" 1}", "JSON object expected ':'."},
                      ErrorCase{"{\"a\":1 \"b\":2}", "JSON object expected ',' or '}'."},
                      ErrorCase{"{\"a\":1]", "JSON object expected ',' or '}'."},
                      ErrorCase{"012", "JSON contains trailing content."},
                      ErrorCase{"truex", "JSON contains trailing content."},
                      ErrorCase{"{} {}", "JSON contains trailing content."},
                      ErrorCase{"1\v", "JSON contains trailing content."},
                      ErrorCase{"[1,\f2]", "JSON value has an unexpected token."},
                      ErrorCase{"\"a\"\0"s, "JSON contains trailing content."}),
    [](const auto& test) { return param_names::Name(test.index, test.param.text); });

// Both members named "a" stay in the list in document order, and FindMember returns the first, so
// the lookup gives 1 although members[2] holds 2. The text also mixes in a byte order mark, tabs
// and line breaks, which must leave no trace in the tree.
TEST(JsonValue, ParsesStructureInDocumentOrderAndKeepsDuplicateKeys) {
    const std::string text =
        "\xEF\xBB\xBF\t{\"a\" :\r\n1, "
        "\"list\":[true,false,null,\"x\",{},[]],\"a\":2,\"\":{\"n\":-0}}\n";
    JsonValue root;
    std::string error;
    ASSERT_TRUE(JsonValue::Parse(text, root, error)) << error;
    EXPECT_TRUE(error.empty());
    ASSERT_EQ(root.type, JsonType::Object);
    ASSERT_EQ(root.members.size(), 4u);
    EXPECT_EQ(root.members[0].key, "a");
    EXPECT_EQ(root.members[2].key, "a");
    EXPECT_EQ(root.members[2].value.number, 2.0);
    EXPECT_EQ(root.FindMember("a")->number, 1.0);

    // An empty object and an empty array look alike in their contents, so only the type tells
    // items 4 and 5 apart.
    const JsonValue* list = root.FindMember("list");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->items.size(), 6u);
    EXPECT_EQ(list->items[0].type, JsonType::Boolean);
    EXPECT_TRUE(list->items[0].boolean);
    EXPECT_EQ(list->items[1].type, JsonType::Boolean);
    EXPECT_FALSE(list->items[1].boolean);
    EXPECT_EQ(list->items[2].type, JsonType::Null);
    EXPECT_EQ(list->items[3].AsString(), "x");
    EXPECT_EQ(list->items[4].type, JsonType::Object);
    EXPECT_EQ(list->items[5].type, JsonType::Array);
    // Fields that do not belong to a value's tag stay empty.
    EXPECT_TRUE(list->members.empty());
    EXPECT_TRUE(list->text.empty());

    const JsonValue* empty_key = root.FindMember("");
    ASSERT_NE(empty_key, nullptr);
    // Negative zero compares equal to zero, so the sign bit has to be looked at directly.
    EXPECT_TRUE(std::signbit(empty_key->FindMember("n")->number));
}

// The same output is used twice: the items of the first parse must be gone once the second has
// made it a string, and success must clear an old error.
TEST(JsonValue, ParseResetsOutputAndError) {
    JsonValue out;
    std::string error;
    ASSERT_TRUE(JsonValue::Parse("[1,2]", out, error));
    error = "previous";
    ASSERT_TRUE(JsonValue::Parse("\"s\"", out, error));
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(out.type, JsonType::String);
    EXPECT_TRUE(out.items.empty());
}

// The literal includes its quotes and is what the parser reads; decoded holds the bytes expected
// in text.
struct StringCase {
    std::string literal;
    std::string decoded;
};

TEST(JsonValue, DecodesStrings) {
    const StringCase cases[] = {
        {R"("")", ""},
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("a\u0000b")", "a\0b"s},
        {R"("\u0041\u00e9\u20AC\uFFFF")", "A\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBF"},
        {R"("\u007f\u0080\u07FF\u0800")", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80"},
        // Raw bytes, DEL and invalid UTF-8 included, are copied unchanged.
        {"\"\xF0\x9F\x98\x80\x7F\xFF\"", "\xF0\x9F\x98\x80\x7F\xFF"},
        // Long enough for the wide scan, with escapes on both sides of a block boundary.
        {"\"0123456789abcde\\n0123456789abcdef\\\"0123456789abcdef\"",
         "0123456789abcde\n0123456789abcdef\"0123456789abcdef"},
    };
    for (const auto& c : cases) {
        JsonValue out;
        std::string error;
        ASSERT_TRUE(JsonValue::Parse(c.literal, out, error)) << c.literal << ": " << error;
        EXPECT_EQ(out.type, JsonType::String);
        EXPECT_EQ(out.text, c.decoded) << c.literal;
    }
}

// A scan that takes many bytes at a time can miss a byte at one place in its block and find it at
// all others, so the stop byte is moved through offsets 0 to 39. The y's after it make sure that
// text still follows the stop.
TEST(JsonValue, FindsControlBytesAndQuotesAtEveryOffsetOfTheWideScan) {
    for (std::size_t offset = 0; offset < 40; ++offset) {
        for (const char stop : {'\x01', '\x1f', '"'}) {
            const std::string body = std::string(offset, 'x') + stop + std::string(20, 'y');
            JsonValue out;
            std::string error;
            const bool ok = JsonValue::Parse("\"" + body + "\"", out, error);
            // A bare quote ends the string early and leaves the y's behind it. At offset 3 the
            // parser reads "xxx" and then meets y, which is trailing content rather than a fault
            // in the string.
            if (stop == '"') {
                EXPECT_EQ(error, "JSON contains trailing content.") << offset;
            } else {
                EXPECT_FALSE(ok);
                EXPECT_EQ(error, "JSON string contains a control character.") << offset;
            }
        }
    }
}

struct NumberCase {
    std::string text;
    double value;
};

// Rounding is to nearest, ties to even: 9007199254740993 is 2^53 + 1, halfway between two doubles,
// and goes down to 2^53. 18446744073709551615 is 2^64 - 1 and goes up to 2^64. A zero mantissa
// takes any exponent, so 0e400 is 0, whereas 1e309 is refused in the table of errors.
TEST(JsonValue, ConvertsNumbersToTheNearestDouble) {
    const NumberCase cases[] = {
        {"0", 0.0},
        {"-0", -0.0},
        {"-0.0e5", -0.0},
        {"0e400", 0.0},
        {"123", 123.0},
        {"-9223372036854775808", -9223372036854775808.0},
        {"9007199254740993", 9007199254740992.0},
        {"18446744073709551615", 18446744073709551616.0},
        {"1.5", 1.5},
        {"1e2", 100.0},
        {"1E+2", 100.0},
        {"0.1", 0.1},
        {"-2.5e-3", -0.0025},
        {"1.7976931348623157e308", std::numeric_limits<double>::max()},
        {"5e-324", std::numeric_limits<double>::denorm_min()},
        {"2.2250738585072014e-308", std::numeric_limits<double>::min()},
        {"9007199254740993.0", 9007199254740992.0},
        {"0.30000000000000004", 0.30000000000000004},
    };
    for (const auto& c : cases) {
        JsonValue out;
        std::string error;
        ASSERT_TRUE(JsonValue::Parse(c.text, out, error)) << c.text << ": " << error;
        ASSERT_EQ(out.type, JsonType::Number);
        // Comparing bits instead of values tells -0.0 from 0.0, which == would let pass.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(out.number), std::bit_cast<std::uint64_t>(c.value))
            << c.text;
    }
}

// The reader takes shortcuts for short mantissas; every result must still be from_chars's.
TEST(JsonValue, NumberShortcutsAgreeWithFromChars) {
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937_64 random(20261214);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        if (random() % 2 == 0) {
            text.push_back('-');
        }
        // The integer part is a lone 0 or starts with 1 to 9, because the grammar does not allow
        // leading zeros and Parse would stop after the first.
        if (random() % 4 == 0) {
            text.push_back('0');
        } else {
            // One to twenty digits here and as many in the fraction give mantissas both short
            // enough for a shortcut and far too long for one.
            const int int_digits = 1 + static_cast<int>(random() % 20);
            text.push_back(static_cast<char>('1' + random() % 9));
            for (int i = 1; i < int_digits; ++i) {
                text.push_back(static_cast<char>('0' + random() % 10));
            }
        }
        if (random() % 2 == 0) {
            text.push_back('.');
            const int fraction_digits = 1 + static_cast<int>(random() % 20);
            for (int i = 0; i < fraction_digits; ++i) {
                text.push_back(static_cast<char>('0' + random() % 10));
            }
        }
        if (random() % 2 == 0) {
            // The exponent lies between -40 and 39. With at most 20 digits on either side of the
            // point, every nonzero value stays between about 1e-60 and 1e59, well inside the range
            // of a double, so no text may be refused and from_chars needs no check of its result.
            text += "e" + std::to_string(static_cast<int>(random() % 80) - 40);
        }
        double expected = 0.0;
        std::from_chars(text.data(), text.data() + text.size(), expected);
        JsonValue out;
        std::string error;
        ASSERT_TRUE(JsonValue::Parse(text, out, error)) << text << ": " << error;
        // ASSERT stops at the first mismatch, where EXPECT could print thousands of lines.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(out.number), std::bit_cast<std::uint64_t>(expected))
            << text;
    }
}

// The integer comes from the stored double, not from the digits, so 1e2 counts as whole and
// 9007199254740993 has already become ...992. The largest int64 is refused although it would fit,
// because its double is 2^63, one past the range; -2^63 is exact and passes.
// JsonScanner::GetOptionalInteger differs on both points: it takes the largest int64 and refuses
// 1e3.
TEST(JsonValue, AsIntegerTakesOnlyWholeNumbersInRange) {
    const struct {
        std::string text;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"-0", 0},
        {"100", 100},
        {"1e2", 100},
        {"9007199254740993", 9007199254740992},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775807", std::nullopt},  // rounds to 2^63
        {"9223372036854775808", std::nullopt},
        {"-9223372036854777856", std::nullopt},  // the next double below -2^63
        {"1.5", std::nullopt},
        {"1e-300", std::nullopt},
        {"\"1\"", std::nullopt},
        {"true", std::nullopt},
    };
    for (const auto& c : cases) {
        JsonValue out;
        std::string error;
        ASSERT_TRUE(JsonValue::Parse(c.text, out, error)) << c.text;
        EXPECT_EQ(out.AsInteger(), c.value) << c.text;
    }
}

// A default value is Null and gives no string at all, whereas a String with empty text gives an
// empty one; callers can tell the two apart.
TEST(JsonValue, AsStringOnlyForStrings) {
    JsonValue value;
    EXPECT_FALSE(value.AsString().has_value());
    value.type = JsonType::String;
    EXPECT_EQ(value.AsString(), "");
}

// An exact match wins even when it comes later, so "Name" finds 2 in {"name":1,"Name":2}. Without
// one, the first key that matches apart from case is taken. The whole key must match, and a value
// that is no object has no members to find.
TEST(JsonValue, FindMemberAnyCasePrefersTheExactKey) {
    const struct {
        std::string text;
        std::string key;
        // A negative number marks a member that is found but null. Because 0 means no member, a
        // row cannot expect a member whose number is 0.
        double expected;  // 0 for no member
    } cases[] = {
        {R"({"name":1,"Name":2})", "Name", 2},
        {R"({"NAME":1,"name":2})", "Name", 1},
        {R"({"nam":1,"names":2})", "Name", 0},
        {R"({"n\u00c4me":1})", "n\xC3\x84me", 1},
        {R"({"n\u00c4me":1})", "N\xC3\x84ME", 1},
        {R"({"n\u00c4me":1})", "n\xC3\xA5me", 0},  // only ASCII letters fold
        {R"({"a":null})", "A", -1},
        {R"([{"name":1}])", "name", 0},
    };
    for (const auto& c : cases) {
        JsonValue root;
        std::string error;
        ASSERT_TRUE(JsonValue::Parse(c.text, root, error)) << c.text;
        const JsonValue* found = root.FindMemberAnyCase(c.key);
        if (c.expected == 0) {
            EXPECT_EQ(found, nullptr) << c.text;
        } else if (c.expected < 0) {
            ASSERT_NE(found, nullptr) << c.text;
            EXPECT_EQ(found->type, JsonType::Null);
        } else {
            ASSERT_NE(found, nullptr) << c.text;
            EXPECT_EQ(found->number, c.expected) << c.text;
        }
    }
    // FindMember, by contrast, minds case and does not accept a mere beginning of the key.
    JsonValue root;
    std::string error;
    ASSERT_TRUE(JsonValue::Parse(R"({"Name":1})", root, error));
    EXPECT_EQ(root.FindMember("name"), nullptr);
    EXPECT_EQ(root.FindMember("Nam"), nullptr);
}

// Repeats open and close the same number of times around one inner text: two levels of "[" and "]"
// around "0" give [[0]].
std::string Nested(std::size_t levels, std::string_view open, std::string_view close,
                   std::string_view inner = "") {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) {
        text += open;
    }
    text += inner;
    for (std::size_t i = 0; i < levels; ++i) {
        text += close;
    }
    return text;
}

// Lists and objects count toward one bound, and a scalar adds no level. Each "[{" pair opens two
// levels, so half of kMaxJsonDepth reaches the bound exactly and one more list goes over it. That
// holds only while kMaxJsonDepth is even; with an odd one, the row with the extra list would be
// accepted and the test would fail.
TEST(JsonValue, BoundsNesting) {
    const struct {
        std::string text;
        bool ok;
    } cases[] = {
        {Nested(kMaxJsonDepth, "[", "]"), true},
        {Nested(kMaxJsonDepth + 1, "[", "]"), false},
        {Nested(kMaxJsonDepth / 2, "[{\"k\":", "}]", "0"), true},
        {"[" + Nested(kMaxJsonDepth / 2, "[{\"k\":", "}]", "0") + "]", false},
        {"{\"k\":" + Nested(kMaxJsonDepth, "[", "]") + "}", false},
        // Hostile depth, unclosed: refused at the bound, never by running off the stack.
        {std::string(1'000'000, '['), false},
        {Nested(200'000, "{\"a\":", "}"), false},
    };
    for (const auto& c : cases) {
        JsonValue out;
        std::string error;
        // Failures print the size, since some of these texts are a megabyte or more.
        EXPECT_EQ(JsonValue::Parse(c.text, out, error), c.ok) << c.text.size();
        EXPECT_EQ(error, c.ok ? "" : "JSON nesting is too deep.") << c.text.size();
    }
}

// Builds the deepest tree allowed, where every list but the innermost also has a number beside its
// child; a bound of 3 would give [1,[1,[1]]]. Freeing it is part of the test and happens when out
// goes out of scope.
TEST(JsonValue, DeepTreeBuildsAndFrees) {
    JsonValue out;
    std::string error;
    std::string text;
    for (std::size_t i = 1; i < kMaxJsonDepth; ++i) {
        text += "[1,";
    }
    text += "[1]" + std::string(kMaxJsonDepth - 1, ']');
    ASSERT_TRUE(JsonValue::Parse(text, out, error)) << error;
    const JsonValue* node = &out;
    std::size_t depth = 0;
    while (node->type == JsonType::Array) {
        ASSERT_EQ(node->items.size(), depth + 1 < kMaxJsonDepth ? 2u : 1u);
        ++depth;
        // The last item leads one level down. In the innermost list it is the number 1, which ends
        // the loop with depth equal to the count of lists.
        node = &node->items.back();
    }
    EXPECT_EQ(depth, kMaxJsonDepth);
}

// Blank is wider than the white space Parse skips: vertical tab and form feed count here but are
// refused between JSON tokens. Empty text is blank, a NUL is not, and its row needs the s suffix,
// or the text would be empty and so blank.
TEST(IsBlankText, AcceptsOnlyCLocaleWhiteSpace) {
    const struct {
        std::string text;
        bool blank;
    } cases[] = {
        {"", true},     {" \t\n\v\f\r", true}, {" x ", false},
        {"\0"s, false}, {"\xA0", false},       {"\x1C", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsBlankText(c.text), c.blank) << c.text;
    }
}

}  // namespace
}  // namespace vorelix::json
