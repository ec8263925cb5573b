// The ".prefire" chat line's words: which lines are the command, the split into at most eight
// words, route numbers and other bounded numbers, bot weapon choices (with the words that name
// no weapon), on/off words and the map a typed name means.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "preaim/preaim_chat.h"

namespace vorelix::preaim {
namespace {

TEST(PreAimChatTest, AliasesMatchWithEachPrefixOrNone) {
    struct Case {
        std::string_view text;
        bool matches;
    };
    const Case kCases[] = {
        {".prefire", true},
        {"!prefire", true},
        {"/prefire", true},
        {"prefire", true},
        {"  .PF status", true},
        {"!PreAim 3", true},
        {"/css_prefire", true},
        {"VORELIX_PREAIM_SESSION stop", true},
        {"pf", true},
        {"", false},
        {"   ", false},
        {".", false},
        {"!", false},
        {". prefire", false},      // the word follows the prefix at once
        {"..prefire", false},      // one prefix only
        {"#prefire", false},       // not a prefix
        {".prefires", false},      // whole word
        {".prefire_x", false},     // whole word
        {"hello prefire", false},  // first word only
        {".nades", false},
        {"\tprefire", false},         // spaces only are skipped
        {".prefire\tstatus", false},  // the word runs to the next space
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(MatchPreAimModuleAlias(c.text), c.matches) << '"' << c.text << '"';
    }
}

TEST(PreAimChatTest, SplitKeepsAtMostEightWordsInsideTheText) {
    struct Case {
        std::string_view text;
        std::vector<std::string_view> words;
    };
    const Case kCases[] = {
        {"", {}},
        {"   ", {}},
        {".", {}},
        {"  !  ", {}},
        {".prefire", {"prefire"}},
        {"/pf map  Mirage   3 ", {"pf", "map", "Mirage", "3"}},
        {"prefire bot MP5 SD", {"prefire", "bot", "MP5", "SD"}},
        {". prefire help", {"prefire", "help"}},
        {"..pf", {".pf"}},
        {".pf 1 2 3 4 5 6 7", {"pf", "1", "2", "3", "4", "5", "6", "7"}},
        {".pf 1 2 3 4 5 6 7 8 9 10", {"pf", "1", "2", "3", "4", "5", "6", "7"}},
        {"a\tb c", {"a\tb", "c"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.text));
        const std::string owned(c.text);
        const ChatArguments arguments = SplitChatArguments(owned);
        ASSERT_EQ(arguments.count, c.words.size());
        for (std::size_t i = 0; i < arguments.count; ++i) {
            const std::string_view word = arguments.words[i];
            EXPECT_EQ(word, c.words[i]);
            EXPECT_GE(word.data(), owned.data());
            EXPECT_LE(word.data() + word.size(), owned.data() + owned.size());
        }
        EXPECT_TRUE(arguments.Word(arguments.count).empty());
        EXPECT_TRUE(arguments.Word(ChatArguments::kMaxWords + 3).empty());
    }
}

TEST(PreAimChatTest, IntegersInRange) {
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::string_view text;
        std::int64_t min;
        std::int64_t max;
        std::optional<std::int64_t> value;
    };
    const Case kCases[] = {
        // Route numbers.
        {"0", 1, 4096, std::nullopt},
        {"1", 1, 4096, 1},
        {"4096", 1, 4096, 4096},
        {"4097", 1, 4096, std::nullopt},
        {"0004", 1, 4096, 4},
        {"-1", 1, 4096, std::nullopt},
        // The form of the number.
        {"", kMin, kMax, std::nullopt},
        {"-", kMin, kMax, std::nullopt},
        {"+3", kMin, kMax, std::nullopt},
        {" 3", kMin, kMax, std::nullopt},
        {"3 ", kMin, kMax, std::nullopt},
        {"12x", kMin, kMax, std::nullopt},
        {"--3", kMin, kMax, std::nullopt},
        {"-0", kMin, kMax, 0},
        {"-5", -5, 5, -5},
        {"9223372036854775807", kMin, kMax, kMax},
        {"9223372036854775808", kMin, kMax, std::nullopt},
        {"-9223372036854775808", kMin, kMax, kMin},
        {"-9223372036854775809", kMin, kMax, std::nullopt},
        {"99999999999999999999999", kMin, kMax, std::nullopt},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(ParseIntegerInRange(c.text, c.min, c.max), c.value) << '"' << c.text << '"';
    }
}

TEST(PreAimChatTest, BotWeaponChoices) {
    struct Case {
        std::string_view text;
        std::optional<std::uint64_t> row;
    };
    const Case kCases[] = {
        {"random", 0},
        {"RaNdOm", 0},
        {"0", 0},
        {"18", 18},
        {"19", std::nullopt},
        {"-3", std::nullopt},
        {"ak-47", 2},
        {"AK47", 2},
        {"weapon_ak47", 2},
        {"WEAPON_AK47", 2},
        {"m4a1", 8},
        {"m4a1_silencer", 9},
        {"M4A1 Silencer", 9},
        {"mp5sd", 12},
        {"MP5", std::nullopt},  // ".prefire bot MP5 SD" takes the word MP5 alone
        {"sg556", 10},
        {"bizon", 16},
        {"scar-20", 18},
        // The display name whose letters are its class's.
        {"Galil AR", 7},
        // Display names that name no class.
        {"M4A4", std::nullopt},
        {"SG 553", std::nullopt},
        {"PP Bison", std::nullopt},
        {"PP-Bizon", std::nullopt},
        {"", std::nullopt},
        {"weapon_", std::nullopt},
        {"- _ -", std::nullopt},
        {"weaponak47", std::nullopt},
        {"ak47 ", 2},
        {"--A w P__", 4},
        {std::string_view("ak\0"
                          "47",
                          5),
         std::nullopt},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(ParseBotWeaponChoice(c.text), c.row) << '"' << c.text << '"';
    }
}

TEST(PreAimChatTest, OnOffWords) {
    struct Case {
        std::string_view text;
        std::optional<bool> value;
    };
    const Case kCases[] = {
        {"on", true},          {"ON", true},         {"1", true},         {"true", true},
        {"Yes", true},         {"off", false},       {"OFF", false},      {"0", false},
        {"FALSE", false},      {"no", false},        {"", std::nullopt},  {"onn", std::nullopt},
        {" on", std::nullopt}, {"01", std::nullopt}, {"y", std::nullopt}, {"enable", std::nullopt},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(ParseOnOff(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(PreAimChatTest, TypedMapNames) {
    struct Case {
        std::string_view typed;
        std::string_view rule;  // ApplyPreAimMapRule
        bool valid;             // and IsValidMapName of that
    };
    const Case kCases[] = {
        {"mirage", "de_mirage", true},
        {"Mirage", "de_mirage", true},
        {"nuke", "de_nuke", true},
        {"de_dust2", "de_dust2", true},
        {"CS_Office", "cs_office", true},
        {"ar_baggage", "ar_baggage", true},
        {"ab", "de_ab", true},
        {"workshop/123/de_x", "workshop/123/de_x", true},
        {"de-mirage", "de_de-mirage", true},
        {"de_a+b", "de_a+b", false},
        {"a+b", "de_a+b", false},
        {" mirage", "de_ mirage", false},  // nothing is trimmed
        {"..\\x", "de_..\\x", false},
        {"x;quit", "de_x;quit", false},
        {std::string_view("de_\0x", 5), std::string_view("de_\0x", 5), false},
        {"M\xC3\x84P", "de_m\xC3\x84p", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.typed));
        EXPECT_EQ(ApplyPreAimMapRule(c.typed), c.rule);
        std::string map = "stale";
        std::string error = "stale";
        EXPECT_EQ(ResolvePreAimMapName(c.typed, map, error), c.valid);
        EXPECT_EQ(map, c.valid ? c.rule : std::string_view());
        EXPECT_EQ(error, c.valid ? std::string_view() : "Prefire map name is invalid.");
    }
    // 64 characters pass, 65 do not.
    std::string map;
    std::string error;
    EXPECT_TRUE(ResolvePreAimMapName("de_" + std::string(61, 'x'), map, error));
    EXPECT_FALSE(ResolvePreAimMapName(std::string(62, 'x'), map, error));
    EXPECT_EQ(error, kPreAimMapNameInvalid);
}

}  // namespace
}  // namespace vorelix::preaim
