// ReplaceLineBreaks: paragraph separators, LF and CR each become one space, in texts of any
// length (the short ones too); everything else, broken UTF-8 and the separator's neighbours in
// the same block (U+2028, U+202A) among it, passes untouched.

#include <gtest/gtest.h>

#include <string>

#include "training/drills/line_breaks.h"

namespace vorelix::training {
namespace {

TEST(LineBreaksTest, ParagraphSeparatorsAndLineEndsBecomeSpaces) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"one LF", "\n", " "},
        {"one CR", "\r", " "},
        {"CR LF", "\r\n", "  "},
        {"separator alone", "\xE2\x80\xA9", " "},
        {"countdown fallback",
         "Starting Prefire training\xE2\x80\xA9"
         "3",
         "Starting Prefire training 3"},
        {"separators back to back",
         "a\xE2\x80\xA9\xE2\x80\xA9"
         "b",
         "a  b"},
        {"separator then line ends", "\xE2\x80\xA9\n\r\xE2\x80\xA9", "    "},
        {"plain text", "3", "3"},
        {"multibyte text stays", "\xD0\x97\xD0\xB0\xD0\xBF\xD1\x83\xD1\x81\xD0\xBA 2",
         "\xD0\x97\xD0\xB0\xD0\xBF\xD1\x83\xD1\x81\xD0\xBA 2"},
        // Other characters of the block and cut separators are not line breaks.
        {"line separator stays",
         "a\xE2\x80\xA8"
         "b",
         "a\xE2\x80\xA8"
         "b"},
        {"U+202A stays", "\xE2\x80\xAA", "\xE2\x80\xAA"},
        {"cut separator at end", "a\xE2\x80", "a\xE2\x80"},
        {"cut separator before LF", "\xE2\x80\n", "\xE2\x80 "},
        {"lead byte twice", "\xE2\xE2\x80\xA9", "\xE2 "},
        {"tab and NUL stay", std::string("\t\0x", 3), std::string("\t\0x", 3)},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        ReplaceLineBreaks(text);
        EXPECT_EQ(text, c.expected) << c.name;
    }
}

TEST(LineBreaksTest, LongTextKeepsEveryOtherByteInPlace) {
    // Many separators in a long text: the bytes between them shift left, none is lost.
    std::string text;
    std::string expected;
    for (int i = 0; i < 500; ++i) {
        const std::string word = "w" + std::to_string(i);
        text += word + "\xE2\x80\xA9";
        expected += word + " ";
        if (i % 7 == 0) {
            text += "\r\n";
            expected += "  ";
        }
    }
    ReplaceLineBreaks(text);
    EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace vorelix::training
