// The Linux form's own cases: what only its calls can show.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include "os/file_write.h"

namespace vorelix::os {
namespace {

namespace fs = std::filesystem;

TEST(FileWritePosixTest, ALinkPlantedAtThePendingNameIsNotWrittenThrough) {
    const fs::path dir =
        fs::temp_directory_path() / ("vorelix_file_link_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path target = dir / "elsewhere.cfg";
    std::ofstream(target) << "precious";
    const fs::path destination = dir / "scene.json";
    fs::create_symlink(target, PendingPathFor(destination));

    std::string error;
    EXPECT_EQ(WriteFileThrough(destination, "bytes", FileMove::kReplace, error),
              FileWriteResult::kWriteFailed);
    EXPECT_NE(error.find("Cannot write the file"), std::string::npos) << error;
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              "precious");
    EXPECT_FALSE(fs::exists(destination));
    fs::remove_all(dir);
}

// A fresh folder of its own, removed with everything in it.
class FileLinkTest : public ::testing::Test {
  protected:
    FileLinkTest()
        : dir_(fs::temp_directory_path() / ("vorelix_file_links_" + std::to_string(::getpid()))) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    ~FileLinkTest() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    static std::string Get(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path dir_;
};

TEST_F(FileLinkTest, AHardLinkPlantedAtThePendingNameIsNotWrittenThrough) {
    // Truncating the planted name in place would rewrite the file it shares with another folder.
    const fs::path target = dir_ / "elsewhere.cfg";
    std::ofstream(target) << "precious";
    const fs::path destination = dir_ / "scene.json";
    fs::create_hard_link(target, PendingPathFor(destination));

    std::string error;
    EXPECT_EQ(WriteFileThrough(destination, "bytes", FileMove::kReplace, error),
              FileWriteResult::kWritten)
        << error;
    EXPECT_EQ(Get(target), "precious");
    EXPECT_EQ(Get(destination), "bytes");
    EXPECT_FALSE(fs::exists(PendingPathFor(destination)));
}

TEST_F(FileLinkTest, ALinkPlantedAtTheTmpNameIsNotFollowedAndTheSnapshotStays) {
    const fs::path target = dir_ / "elsewhere.cfg";
    std::ofstream(target) << "precious";
    const fs::path destination = dir_ / "compat-audit-runtime.json";
    std::ofstream(destination) << "earlier snapshot";
    fs::create_symlink(target, PendingPathFor(destination, ".tmp"));

    std::string error;
    EXPECT_EQ(WriteFileThrough(destination, "bytes", FileMove::kReplace, ".tmp", error),
              FileWriteResult::kWriteFailed);
    EXPECT_NE(error.find("Cannot write the file"), std::string::npos) << error;
    EXPECT_EQ(Get(target), "precious");
    EXPECT_EQ(Get(destination), "earlier snapshot");
    EXPECT_TRUE(fs::is_symlink(PendingPathFor(destination, ".tmp")));
}

TEST_F(FileLinkTest, AWriteThatFailsAfterTheCreateSaysSoAndLeavesNoPendingFile) {
    // The file size limit lets the create through and stops the bytes (EFBIG once the signal
    // is ignored); the superuser is held to it too.
    const fs::path destination = dir_ / "compat-audit-runtime.json";
    std::ofstream(destination) << "earlier snapshot";
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit tight = before;
    tight.rlim_cur = 1;
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    std::string error;
    FileWriteFailure failure = FileWriteFailure::kNone;
    const FileWriteResult result = WriteFileThrough(destination, "new snapshot", FileMove::kReplace,
                                                    ".tmp", FileAccess::kShared, failure, error);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(result, FileWriteResult::kWriteFailed);
    EXPECT_EQ(failure, FileWriteFailure::kWrite);
    EXPECT_NE(error.find("Cannot write the file"), std::string::npos) << error;
    EXPECT_EQ(Get(destination), "earlier snapshot");
    EXPECT_FALSE(fs::exists(PendingPathFor(destination, ".tmp")));
}

TEST_F(FileLinkTest, ReadingAndInspectingNeverFollowALinkOrOpenAPipe) {
    std::ofstream(dir_ / "real.txt") << "content";
    fs::create_symlink(dir_ / "real.txt", dir_ / "link.txt");
    fs::create_directories(dir_ / "folder");
    fs::create_directory_symlink(dir_ / "folder", dir_ / "folder_link");
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    const struct {
        const char* label;
        const char* name;
        FileEntryKind kind;
    } cases[] = {
        {"a link to a file", "link.txt", FileEntryKind::kLink},
        {"a link to a folder", "folder_link", FileEntryKind::kLink},
        {"a pipe", "pipe", FileEntryKind::kOther},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FileEntryKind kind = FileEntryKind::kMissing;
        std::error_code error;
        EXPECT_TRUE(InspectFileEntry(dir_ / c.name, kind, error)) << error.message();
        EXPECT_EQ(kind, c.kind);
        std::string bytes;
        EXPECT_EQ(ReadRegularFile(dir_ / c.name, 1024, bytes), FileReadResult::kNotRegularFile);
        EXPECT_TRUE(bytes.empty());
        EXPECT_EQ(ReadRegularFileTail(dir_ / c.name, 1024, bytes), FileReadResult::kNotRegularFile);
        EXPECT_TRUE(bytes.empty());
    }
}

TEST_F(FileLinkTest, AFolderIsPrivateOnlyWhenNoOtherAccountMayChangeIt) {
    using fs::perms;
    fs::create_directories(dir_ / "real");
    fs::permissions(dir_ / "real", perms::owner_all);
    fs::create_directory_symlink(dir_ / "real", dir_ / "link");
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    const struct {
        const char* label;
        perms mode;  // perms::unknown: not a folder made here
        const char* name;
        FolderPrivacy privacy;
    } cases[] = {
        {"owner alone", perms::owner_all, "a", FolderPrivacy::kPrivate},
        {"others may read and enter",
         perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
             perms::others_exec,
         "b", FolderPrivacy::kPrivate},
        {"its group may write", perms::owner_all | perms::group_write, "c",
         FolderPrivacy::kOpenToOthers},
        {"others may write", perms::owner_all | perms::others_write, "d",
         FolderPrivacy::kOpenToOthers},
        {"sticky and open to all", perms::all | perms::sticky_bit, "e",
         FolderPrivacy::kOpenToOthers},
        {"a link to a private folder", perms::unknown, "link", FolderPrivacy::kLink},
        {"the same with a trailing separator", perms::unknown, "link/", FolderPrivacy::kLink},
        {"the same with a trailing \".\"", perms::unknown, "link/./", FolderPrivacy::kLink},
        {"a pipe", perms::unknown, "pipe", FolderPrivacy::kNotFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.mode != perms::unknown) {
            fs::create_directories(dir_ / c.name);
            fs::permissions(dir_ / c.name, c.mode);
        }
        FolderPrivacy privacy = FolderPrivacy::kMissing;
        std::error_code error;
        EXPECT_TRUE(InspectFolderPrivacy(dir_ / c.name, privacy, error)) << error.message();
        EXPECT_EQ(privacy, c.privacy);
    }

    // Its owner may open it to anyone at will.
    fs::create_directories(dir_ / "theirs");
    fs::permissions(dir_ / "theirs", perms::owner_all);
    if (::chown((dir_ / "theirs").c_str(), ::geteuid() + 1, ::getegid()) != 0) {
        GTEST_SKIP() << "only the superuser can hand a folder to another account";
    }
    FolderPrivacy privacy = FolderPrivacy::kPrivate;
    std::error_code error;
    EXPECT_TRUE(InspectFolderPrivacy(dir_ / "theirs", privacy, error)) << error.message();
    EXPECT_EQ(privacy, FolderPrivacy::kOpenToOthers);
}

TEST_F(FileLinkTest, AFolderThatCannotBeSearchedIsAnErrorNotAMissingEntry) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "the superuser searches every folder";
    }
    fs::create_directories(dir_ / "locked" / "inside");
    fs::permissions(dir_ / "locked", fs::perms::none);
    FileEntryKind kind = FileEntryKind::kRegularFile;
    std::error_code error;
    EXPECT_FALSE(InspectFileEntry(dir_ / "locked" / "inside", kind, error));
    EXPECT_EQ(error, std::errc::permission_denied);
    fs::permissions(dir_ / "locked", fs::perms::owner_all);
}

TEST_F(FileLinkTest, OwnerOnlyFilesAndFoldersAreCreatedSoAndExistingFoldersStay) {
    const auto mode = [](const fs::path& path) {
        struct stat entry {};
        EXPECT_EQ(::lstat(path.c_str(), &entry), 0) << path;
        return entry.st_mode & 07777;
    };
    ::chmod(dir_.c_str(), 0755);
    std::error_code error;
    ASSERT_TRUE(CreateFolders(dir_ / "a" / "b", FileAccess::kOwnerOnly, error)) << error;
    EXPECT_EQ(mode(dir_), 0755u);
    EXPECT_EQ(mode(dir_ / "a"), 0700u);
    EXPECT_EQ(mode(dir_ / "a" / "b"), 0700u);
    EXPECT_TRUE(CreateFolders(dir_ / "a", FileAccess::kOwnerOnly, error));

    std::string sentence;
    ASSERT_EQ(WriteFileThrough(dir_ / "a" / "dump.json", "{}", FileMove::kReplace, ".tmp",
                               FileAccess::kOwnerOnly, sentence),
              FileWriteResult::kWritten)
        << sentence;
    EXPECT_EQ(mode(dir_ / "a" / "dump.json"), 0600u);

    // A file in the chain is no folder.
    std::ofstream(dir_ / "file") << "x";
    EXPECT_FALSE(CreateFolders(dir_ / "file" / "c", FileAccess::kOwnerOnly, error));
    EXPECT_EQ(error, std::errc::not_a_directory);
}

}  // namespace
}  // namespace vorelix::os
