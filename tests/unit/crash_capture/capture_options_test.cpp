#include "crash_capture/capture_options.h"

#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace vorelix::crash_capture {
namespace {

struct OptionsCase {
    const char* name;
    std::vector<std::string_view> arguments;
    bool valid;
    std::uint32_t pid = 0;
};

TEST(ParseCaptureOptionsTest, AcceptsPairsAndRefusesEveryBadCommandLine) {
    const std::vector<OptionsCase> cases = {
        {"minimal", {"--pid", "1234", "--output-dir", "out"}, true, 1234},
        {"largest pid", {"--pid", "4294967295", "--output-dir", "out"}, true, 4294967295u},
        {"last value wins", {"--pid", "1", "--output-dir", "out", "--pid", "77"}, true, 77},
        {"pid 0", {"--pid", "0", "--output-dir", "out"}, false},
        {"pid beyond 32 bits", {"--pid", "4294967296", "--output-dir", "out"}, false},
        {"pid far beyond 64 bits",
         {"--pid", "99999999999999999999999", "--output-dir", "o"},
         false},
        {"letters after digits", {"--pid", "12ab", "--output-dir", "out"}, false},
        {"empty pid", {"--pid", "", "--output-dir", "out"}, false},
        // The C conversion would accept these and land on another process.
        {"minus one", {"--pid", "-1", "--output-dir", "out"}, false},
        {"negative wrap", {"--pid", "-4294967290", "--output-dir", "out"}, false},
        {"plus sign", {"--pid", "+5", "--output-dir", "out"}, false},
        {"leading blank", {"--pid", " 5", "--output-dir", "out"}, false},
        {"trailing blank", {"--pid", "5 ", "--output-dir", "out"}, false},
        {"non-ASCII digit", {"--pid", "\xd9\xa1", "--output-dir", "out"}, false},
        {"pid last argument", {"--output-dir", "out", "--pid"}, false},
        {"no pid", {"--output-dir", "out"}, false},
        {"no output dir", {"--pid", "5"}, false},
        {"empty output dir", {"--pid", "5", "--output-dir", ""}, false},
        {"empty expected image",
         {"--pid", "5", "--output-dir", "o", "--expected-image", ""},
         false},
        {"image not UTF-8", {"--pid", "5", "--output-dir", "o", "--expected-image", "\xff"}, false},
        {"unknown option after valid ones", {"--pid", "5", "--output-dir", "o", "--x", "1"}, false},
        {"names are case-sensitive", {"--PID", "5", "--output-dir", "o"}, false},
        {"no arguments", {}, false},
    };
    for (const OptionsCase& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureOptions options;
        EXPECT_EQ(ParseCaptureOptions(c.arguments, options), c.valid);
        if (c.valid) {
            EXPECT_EQ(options.serverPid, c.pid);
        }
    }
}

TEST(ParseCaptureOptionsTest, FillsEveryFieldAndDefaultsTheImage) {
    CaptureOptions options;
    const std::vector<std::string_view> defaults = {"--output-dir", "/srv/cap", "--pid", "9"};
    ASSERT_TRUE(ParseCaptureOptions(defaults, options));
    EXPECT_EQ(options.outputDir, "/srv/cap");
    EXPECT_EQ(options.expectedImage, L"cs2.exe");
    EXPECT_FALSE(options.serverLog);

    const std::vector<std::string_view> all = {"--pid",
                                               "9",
                                               "--output-dir",
                                               "/srv/cap",
                                               "--expected-image",
                                               "Sérveur.EXE",
                                               "--server-log",
                                               "/srv/log/console.log"};
    ASSERT_TRUE(ParseCaptureOptions(all, options));
    EXPECT_EQ(options.expectedImage, L"S\u00e9rveur.EXE");
    ASSERT_TRUE(options.serverLog);
    EXPECT_EQ(*options.serverLog, "/srv/log/console.log");
}

}  // namespace
}  // namespace vorelix::crash_capture
