#include "crash_capture/debug_crash_platform.h"

#include <gtest/gtest.h>

#include <string>

#include "crash_capture/capture_text.h"

namespace vorelix::crash_capture {
namespace {

// The image path as the session sees it: the file name still matches when a folder above it is
// no UTF-8, while the path's text in the "ready" status is empty, as for invalid UTF-16.
TEST(DebugCrashPlatformTest, ImagePathBytesBecomeWideTextElementByElement) {
    const struct {
        std::string bytes;
        std::wstring wide;
        std::string utf8;  // WideToUtf8 of `wide`
        bool name_matches_cs2;
    } rows[] = {
        {"/srv/game/bin/cs2.exe", L"/srv/game/bin/cs2.exe", "/srv/game/bin/cs2.exe", true},
        {"/srv/caf\xc3\xa9/CS2.EXE", L"/srv/caf\u00e9/CS2.EXE", "/srv/caf\xc3\xa9/CS2.EXE", true},
        {"/srv/a\xff"
         "b/cs2.exe",
         L"/srv/a\xdcff"
         "b/cs2.exe",
         "", true},
        {"/srv/bin/cs2\xe9.exe", L"/srv/bin/cs2\xdce9.exe", "", false},
        {"/srv/bin/cs2.exe\xed\xa0\x80", L"/srv/bin/cs2.exe\xdced\xdca0\xdc80", "", false},
        {"", L"", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bytes);
        const std::wstring wide = PathBytesToWide(row.bytes);
        EXPECT_EQ(wide, row.wide);
        EXPECT_EQ(WideToUtf8(wide), row.utf8);
        EXPECT_EQ(ImageNameMatches(wide, L"cs2.exe"), row.name_matches_cs2);
    }
}

}  // namespace
}  // namespace vorelix::crash_capture
