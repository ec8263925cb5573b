#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "os/debug/debug_api.h"

namespace vorelix::os::debug {
namespace {

TEST(SystemServicesTest, ErrnoValuesBecomeWindowsErrors) {
    const struct {
        int error;
        WinError windows;
    } cases[] = {{0, 0},        {ENOENT, 2},  {EACCES, 5},   {EPERM, 5},       {ESRCH, 87},
                 {ENOSPC, 112}, {ENOMEM, 8},  {EBADF, 6},    {ETIMEDOUT, 121}, {EEXIST, 80},
                 {EROFS, 19},   {EFBIG, 223}, {ELOOP, 1921}, {EXDEV, 31}};
    for (const auto& c : cases) {
        EXPECT_EQ(WindowsErrorFromErrno(c.error), c.windows) << c.error;
    }
}

TEST(SystemServicesTest, PathsThatAreNotUtf8GiveNoText) {
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"/srv/cs2/game/bin/linuxsteamrt64/cs2", "/srv/cs2/game/bin/linuxsteamrt64/cs2"},
        {"/srv/s\xC3\xA9rver/\xF0\x9F\x8E\xAE", "/srv/s\xC3\xA9rver/\xF0\x9F\x8E\xAE"},
        {"/srv/\xFF", ""},              // not a lead byte
        {"/srv/\xC3", ""},              // cut short
        {"/srv/\xC0\xAF", ""},          // overlong
        {"/srv/\xED\xA0\x80", ""},      // a surrogate
        {"/srv/\xF4\x90\x80\x80", ""},  // past U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathToUtf8(std::filesystem::path(c.bytes)), c.text) << c.bytes;
    }
}

TEST(SystemServicesTest, FreeSpaceOfAFolderAndOfAMissingOne) {
    std::uint64_t free = 0;
    EXPECT_EQ(GetDiskFreeSpaceExW(std::filesystem::temp_directory_path(), free), 0u);
    EXPECT_GT(free, 0u);
    EXPECT_EQ(GetDiskFreeSpaceExW("/nonexistent/vorelix/folder", free), 2u);
    EXPECT_EQ(free, 0u);
}

}  // namespace
}  // namespace vorelix::os::debug
