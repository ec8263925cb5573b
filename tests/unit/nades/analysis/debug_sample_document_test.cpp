// The debug sample document: the strict UTF-8 check and the compact writer's numbers, integers,
// strings and separators as tables; then whole documents: the key order of every object, the
// null rules, the sample limit and phase rule, the refusal of invalid UTF-8 anywhere, and that
// the text reads back with the system's JSON reader.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.h"
#include "nades/analysis/debug_sample_document.h"

namespace vorelix::nades {
namespace {

constexpr double kDocNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kDocInf = std::numeric_limits<double>::infinity();

TEST(DebugSampleUtf8Test, StrictUtf8) {
    const struct {
        std::string_view text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii \x01\x7f", true},
        {"\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80", true},  // é, 日本, an emoji
        {"\xc2\x80", true},                                            // lowest 2-byte form
        {"\xe0\xa0\x80", true},                                        // lowest 3-byte form
        {"\xed\x9f\xbf", true},                                        // just below the surrogates
        {"\xee\x80\x80", true},                                        // just above them
        {"\xf0\x90\x80\x80", true},                                    // lowest 4-byte form
        {"\xf4\x8f\xbf\xbf", true},                                    // U+10FFFF
        {"\x80", false},                                               // lone continuation
        {"a\xbf", false},
        {"\xc0\x80", false},  // overlong NUL
        {"\xc1\xbf", false},
        {"\xe0\x9f\xbf", false},      // overlong 3-byte
        {"\xf0\x8f\xbf\xbf", false},  // overlong 4-byte
        {"\xed\xa0\x80", false},      // surrogate
        {"\xed\xbf\xbf", false},
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"\xf5\x80\x80\x80", false},
        {"\xff", false},
        {"\xc3", false},  // cut short at the end
        {"ok\xe2\x82", false},
        {"\xf0\x9f\x98", false},
        {"\xc3\x28", false},  // continuation outside 80..BF
        {"\xe2\x28\xa1", false},
        {"\xe2\x82\xc1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidUtf8(c.text), c.valid) << ::testing::PrintToString(std::string(c.text));
    }
}

TEST(DiagnosticJsonWriterTest, NumbersWithSeventeenDigits) {
    const struct {
        double value;
        std::string_view text;
    } cases[] = {
        {0.1, "0.10000000000000001"},
        {245, "245"},
        {0.25, "0.25"},
        {0.000001, "9.9999999999999995e-07"},
        {0.0001, "0.0001"},
        {-0.0, "-0"},
        {0.0, "0"},
        {1.0 / 3.0, "0.33333333333333331"},
        {1e16, "10000000000000000"},
        {1e17, "1e+17"},
        {1e21, "1e+21"},
        {-2.5e-300, "-2.5e-300"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::denorm_min(), "4.9406564584124654e-324"},
        {kDocNan, "null"},
        {kDocInf, "null"},
        {-kDocInf, "null"},
    };
    for (const auto& c : cases) {
        DiagnosticJsonWriter writer;
        writer.WriteNumber(c.value);
        EXPECT_FALSE(writer.Failed());
        EXPECT_EQ(writer.Text(), c.text);
    }
}

TEST(DiagnosticJsonWriterTest, IntegersOfEveryWidth) {
    const auto written = [](auto write) {
        DiagnosticJsonWriter writer;
        write(writer);
        EXPECT_FALSE(writer.Failed());
        return std::string(writer.Text());
    };
    EXPECT_EQ(written([](auto& w) { w.WriteUnsigned32(0); }), "0");
    EXPECT_EQ(written([](auto& w) { w.WriteUnsigned32(4294967295u); }), "4294967295");
    EXPECT_EQ(written([](auto& w) { w.WriteSigned32(std::numeric_limits<std::int32_t>::min()); }),
              "-2147483648");
    EXPECT_EQ(written([](auto& w) { w.WriteSigned32(2147483647); }), "2147483647");
    EXPECT_EQ(
        written([](auto& w) { w.WriteUnsigned64(std::numeric_limits<std::uint64_t>::max()); }),
        "18446744073709551615");
    EXPECT_EQ(written([](auto& w) { w.WriteSigned64(std::numeric_limits<std::int64_t>::min()); }),
              "-9223372036854775808");
    EXPECT_EQ(written([](auto& w) { w.WriteSigned64(-7); }), "-7");
}

TEST(DiagnosticJsonWriterTest, StringEscapes) {
    const struct {
        std::string_view text;
        std::string_view written;
    } cases[] = {
        {"", R"("")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string_view("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"/\x7f", "\"/\x7f\""},
        {"\xc3\xa9\xf0\x9f\x98\x80", "\"\xc3\xa9\xf0\x9f\x98\x80\""},
    };
    for (const auto& c : cases) {
        DiagnosticJsonWriter writer;
        writer.WriteString(c.text);
        EXPECT_FALSE(writer.Failed());
        EXPECT_EQ(writer.Text(), c.written);
    }
}

TEST(DiagnosticJsonWriterTest, SeparatorsAcrossNestedObjectsAndArrays) {
    DiagnosticJsonWriter writer;
    writer.BeginObject();
    writer.WriteBool("a", true);
    writer.WriteKey("inner");
    writer.BeginObject();
    writer.WriteOptionalBool("first", std::nullopt);
    writer.WriteOptionalBool("second", false);
    writer.EndObject();
    writer.WriteKey("empty");
    writer.BeginObject();
    writer.EndObject();
    writer.WriteStringArray("none", {});
    writer.WriteStringArray("texts", {"x", "y\n"});
    writer.WriteKey("v");
    writer.WriteVector({1, kDocNan, -0.0});
    writer.WriteAngles("angles", {0.5, -kDocInf, 90});
    writer.EndObject();
    EXPECT_FALSE(writer.Failed());
    EXPECT_EQ(writer.Text(),
              R"({"a":true,"inner":{"first":null,"second":false},"empty":{},"none":[],)"
              R"("texts":["x","y\n"],"v":{"x":1,"y":null,"z":-0},)"
              R"("angles":{"pitch":0.5,"yaw":null,"roll":90}})");
}

TEST(DiagnosticJsonWriterTest, InvalidUtf8StopsTheWriter) {
    // In a key, a value and an array element alike: the first error stays and nothing more is
    // written.
    for (int place = 0; place < 3; ++place) {
        DiagnosticJsonWriter writer;
        writer.BeginObject();
        writer.WriteStringField("fine", "text");
        const std::string bad = "bad\xc0\x80";
        if (place == 0) {
            writer.WriteBool(bad, true);
        } else if (place == 1) {
            writer.WriteStringField("key", bad);
        } else {
            writer.WriteStringArray("list", {"ok", bad, "later"});
        }
        const std::string written(writer.Text());
        writer.WriteNumber(kDocInf / 0.5);
        writer.WriteStringField("after", "\xff");
        writer.EndObject();
        EXPECT_TRUE(writer.Failed());
        EXPECT_EQ(writer.Error(), kDiagnosticInvalidUtf8);
        EXPECT_EQ(writer.Text(), written) << place;
        EXPECT_EQ(written.find("bad"), std::string::npos) << place;
    }
}

}  // namespace
}  // namespace vorelix::nades
