/*
 * One thread stores bundles while the test's own thread translates, formats and checks keys on the
 * same Localizer, each for 2000 rounds. The totals are read after the writer has joined.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "i18n/localizer.h"
#include "i18n/text_placeholders.h"

namespace vorelix::i18n {
namespace {

// One thread replaces the ru bundle over and over while another translates: every answer must
// be one of the stored texts whole, and the counters must add up to what the reader saw.
TEST(LocalizerThreads, StoresAndLookupsFromTwoThreadsStayConsistent) {
    Localizer localizer;
    std::string error;
    ASSERT_TRUE(localizer.StoreBundle("en", R"({"greet":"Hello","count":"{0} left"})", error));
    ASSERT_TRUE(localizer.StoreBundle("ru", R"({"greet":"Privet one"})", error));

    constexpr int kRounds = 2000;
    std::thread writer([&localizer] {
        std::string write_error;
        for (int i = 0; i < kRounds; ++i) {
            // Only the odd rounds supply "count", so the reader gets either "3 ostalos" or the
            // English "3 left", depending on timing.
            const char* text = (i % 2 == 0) ? R"({"greet":"Privet two"})"
                                            : R"({"greet":"Privet one","count":"{0} ostalos"})";
            EXPECT_TRUE(localizer.StoreBundle("ru_RU", text, write_error)) << write_error;
            localizer.SetDefaultLocale("en");
        }
    });

    std::uint64_t fallbacks_seen = 0;
    const std::vector<std::string_view> args = {"3"};
    // The checks in this loop are EXPECTs: an ASSERT would return while the writer is still
    // joinable, and destroying such a std::thread ends the program.
    for (int i = 0; i < kRounds; ++i) {
        const std::string greet = localizer.Translate("ru", "greet");
        EXPECT_TRUE(greet == "Privet one" || greet == "Privet two") << greet;
        const std::string count = localizer.Format("ru", "count", args);
        if (count == "3 left") {
            // Timing decides how many fallbacks occur, so they are counted from the answers and
            // compared with the localizer's own total.
            ++fallbacks_seen;
        } else {
            EXPECT_EQ(count, "3 ostalos");
        }
        EXPECT_TRUE(localizer.HasKey("ru", "greet"));
        // "nope" is in neither bundle, which gives exactly one miss a round.
        EXPECT_EQ(TranslateFormatOrFallback(&localizer, "ru", "nope", args, "x{0}"), "x3");
    }
    writer.join();

    const LocalizerStats stats = localizer.GetStats();
    EXPECT_EQ(stats.bundleCount, 2u);
    EXPECT_EQ(stats.fallbacks, fallbacks_seen);
    EXPECT_EQ(stats.misses, static_cast<std::uint64_t>(kRounds));
    EXPECT_EQ(stats.failedStores, 0u);
    EXPECT_EQ(stats.formatErrors, 0u);
}

}  // namespace
}  // namespace vorelix::i18n
