/*
 * Two tables of JSON texts drive ParseLocalizationBundle: accepted texts are compared with the
 * exact entries they must give, refused ones with the exact message and an empty bundle. In both
 * tests the bundle already holds an entry, so a parser that only added to its output would fail.
 * Small helpers build the long inputs that sit on either side of the size limits. A last test
 * loads exactly 4096 keys, the largest count that still passes.
 */
#include "i18n/localization_bundle.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

#include "unit/param_names.h"

namespace vorelix::i18n {
namespace {

using Entries = std::map<std::string, std::string>;

// Copying into a std::map makes the comparison independent of the order in which the bundle
// iterates.
Entries Sorted(const LocalizationBundle& bundle) {
    return Entries(bundle.begin(), bundle.end());
}

// The fill constructor of std::string repeats a single character; this repeats a whole sequence,
// such as a six-character escape. A count of 0 gives an empty string.
std::string Repeated(std::string_view text, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += text;
    }
    return out;
}

// Nothing is escaped here, so `text` must hold no quote or backslash if the result is to be one
// JSON string.
std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// A bundle of `count` distinct keys, optionally with a comma after the last entry.
std::string ManyKeys(std::size_t count, bool trailing_comma) {
    std::string text = "{";
    for (std::size_t i = 0; i < count; ++i) {
        // The comma goes before each entry but the first, which leaves the trailing one to the
        // return below: ManyKeys(2, true) gives {"k0":"v","k1":"v",}.
        text += (i == 0 ? "" : ",") + Quoted("k" + std::to_string(i)) + ":" + Quoted("v");
    }
    return text + (trailing_comma ? ",}" : "}");
}

// `name` becomes the suffix of the test's name, so it must be unique within its table and made of
// letters, digits or underscores.
struct AcceptedCase {
    const char* name;
    std::string text;
    Entries expected;
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter, so it
// has to stay in the namespace of the case type.
void PrintTo(const AcceptedCase& c, std::ostream* os) {
    param_names::PrintExcerpt(c.text, os);
}

class AcceptedBundle : public testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedBundle, ParsesToTheExpectedEntries) {
    // The old entry and the old message below must both be gone after a successful parse.
    LocalizationBundle bundle{{"stale", "entry"}};
    std::string error = "stale";
    ASSERT_TRUE(ParseLocalizationBundle(GetParam().text, bundle, error)) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(Sorted(bundle), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, AcceptedBundle,
    testing::Values(
        AcceptedCase{"CommentsEverywhereTrailingCommaAndByteOrderMark",
                     "\xEF\xBB\xBF/*a*/ // line\n{ /*b*/ \"k.one\" /*c*/ : // d\n \"One\" /**/ ,"
                     "\v\f\r\t\"k.two\":\"Two\" , /* after the trailing comma */ } // end\n /*x*/",
                     {{"k.one", "One"}, {"k.two", "Two"}}},
        AcceptedCase{"EmptyObjectAndLineCommentAtTheEnd", " {\n} // no newline", {}},
        AcceptedCase{"EmptyTextIsStored", R"({"k":""})", {{"k", ""}}},
        AcceptedCase{"Escapes",
                     R"({"k":"\"\/\\\b\f\n\r\t|\u0041\u00e9\u20AC\uFFFF|\u0000"})",
                     {{"k", std::string("\"/\\\b\f\n\r\t|A\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBF|") +
                                std::string(1, '\0')}}},
        AcceptedCase{"NonAsciiBytesAreCopied", "{\"k\":\"\xD0\x9F\x7F\"}", {{"k", "\xD0\x9F\x7F"}}},
        AcceptedCase{"LengthLimitsCountDecodedBytes",
                     "{\"" + Repeated("\\u0041", 256) + "\":\"" + std::string(16384, 'v') + "\"}",
                     {{std::string(256, 'A'), std::string(16384, 'v')}}}),
    [](const testing::TestParamInfo<AcceptedCase>& test) { return test.param.name; });

struct RefusedCase {
    const char* name;
    std::string text;
    const char* message;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    param_names::PrintExcerpt(c.text, os);
}

class RefusedBundle : public testing::TestWithParam<RefusedCase> {};

// The bundle must end up empty even when the failure comes late: DuplicateKey has read a good
// entry before it meets the second "k".
TEST_P(RefusedBundle, FailsWithItsMessageAndLeavesNothing) {
    LocalizationBundle bundle{{"stale", "entry"}};
    std::string error;
    EXPECT_FALSE(ParseLocalizationBundle(GetParam().text, bundle, error));
    EXPECT_EQ(error, GetParam().message);
    EXPECT_TRUE(bundle.empty());
}

// The messages are compared whole, so a change of wording in the parser has to be repeated here;
// localizer_test.cpp spells out two of them as well.
constexpr const char* kEmpty = "Localization bundle is empty or exceeds 1 MiB.";
constexpr const char* kNotObject = "Localization bundle must be a JSON object.";
constexpr const char* kComment = "Localization bundle has an unterminated comment.";
constexpr const char* kNotString = "Localization keys and values must be JSON strings.";
constexpr const char* kControl = "Localization string contains a control character.";
constexpr const char* kBadUnicode = "Localization string has an invalid Unicode escape.";
constexpr const char* kSurrogate = "Localization string has an unsupported Unicode escape.";
constexpr const char* kBadEscape = "Localization string has an invalid escape.";
constexpr const char* kUnterminated = "Localization string is unterminated.";
constexpr const char* kBadEntry = "Localization entry has an invalid key or value.";
constexpr const char* kDuplicate = "Localization bundle contains a duplicate key.";
constexpr const char* kComma = "Localization entries must be separated by commas.";
constexpr const char* kTrailing = "Localization bundle has trailing data.";

INSTANTIATE_TEST_SUITE_P(
    Texts, RefusedBundle,
    testing::Values(
        RefusedCase{"Empty", "", kEmpty},
        RefusedCase{"OverOneMebibyte", "{\"k\":\"" + std::string(1048576 - 8, 'v') + "\"}  ",
                    kEmpty},
        RefusedCase{"Array", "[]", kNotObject},
        RefusedCase{"PartialByteOrderMark", "\xEF\xBB{}", kNotObject},
        RefusedCase{"OnlyFiller", " // nothing", kNotObject},
        RefusedCase{"SlashIsNotFiller", "/{}", kNotObject},
        RefusedCase{"UnterminatedLeadingComment", "/* {\"k\":\"v\"}", kComment},
        RefusedCase{"CommentClosingItsOwnOpening", "{/*/}", kComment},
        RefusedCase{"OneByteAfterOpening", "{}/**", kComment},
        RefusedCase{"UnterminatedCommentInsideEntry", "{\"k\" /* :\"v\"}", kComment},
        RefusedCase{"ByteAfterEmptyObject", "{} x", kTrailing},
        RefusedCase{"LoneSlashAfterObject", "{\"k\":\"v\"}/", kTrailing},
        RefusedCase{"CommaAfterObject", "{\"k\":\"v\",} ,", kTrailing},
        RefusedCase{"EndsAfterComma", "{\"k\":\"v\",", kNotString},
        RefusedCase{"EndsAfterOpeningBrace", "{ ", kNotString},
        RefusedCase{"UnquotedKey", "{k:\"v\"}", kNotString},
        RefusedCase{"NumberValue", "{\"k\":1}", kNotString},
        RefusedCase{"EndsAfterValue", "{\"k\":\"v\"", kComma},
        RefusedCase{"MissingComma", "{\"a\":\"1\" \"b\":\"2\"}", kComma},
        RefusedCase{"MissingColon", "{\"k\" \"v\"}", kBadEntry},
        RefusedCase{"EmptyKey", "{\"\":\"v\"}", kBadEntry},
        RefusedCase{"KeyOf257Bytes", "{\"" + std::string(257, 'k') + "\":\"v\"}", kBadEntry},
        RefusedCase{"TextOf16385Bytes", "{\"k\":\"" + std::string(16385, 'v') + "\"}", kBadEntry},
        RefusedCase{"StringReaderWinsOverLength", "{\"" + std::string(300, 'k') + "\x01\":\"v\"}",
                    kControl},
        RefusedCase{"RawTab", "{\"k\":\"a\tb\"}", kControl},
        RefusedCase{"NonHexDigit", R"({"k":"\u12g4"})", kBadUnicode},
        RefusedCase{"ShortUnicodeAtEnd", R"({"k":"\u12)", kBadUnicode},
        RefusedCase{"HighSurrogate", R"({"k":"\uD83D\uDE00"})", kSurrogate},
        RefusedCase{"LowSurrogate", R"({"k":"\udfff"})", kSurrogate},
        RefusedCase{"UnknownEscape", R"({"k":"\x41"})", kBadEscape},
        RefusedCase{"UnterminatedValue", "{\"k\":\"v", kUnterminated},
        RefusedCase{"BackslashAsLastByte", "{\"k\":\"v\\", kUnterminated},
        RefusedCase{"DuplicateKey", "{\"k\":\"1\",\"k\":\"2\"}", kDuplicate},
        RefusedCase{"Key4097", ManyKeys(4097, false),
                    "Localization bundle exceeds the 4096-key limit."}),
    [](const testing::TestParamInfo<RefusedCase>& test) { return test.param.name; });

TEST(BundleKeyLimit, ExactlyFourThousandNinetySixKeysLoadWithOrWithoutTrailingComma) {
    // The trailing comma must not be taken for the start of a 4097th entry.
    for (const bool trailing_comma : {false, true}) {
        LocalizationBundle bundle;
        std::string error;
        EXPECT_TRUE(ParseLocalizationBundle(ManyKeys(4096, trailing_comma), bundle, error))
            << error;
        EXPECT_EQ(bundle.size(), 4096u);
        // Keys are numbered from 0, so this is the last of the 4096.
        EXPECT_EQ(bundle.at("k4095"), "v");
    }
}

}  // namespace
}  // namespace vorelix::i18n
