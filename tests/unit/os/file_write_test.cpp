#include "os/file_write.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "os/random_source.h"

namespace vorelix::os {
namespace {

namespace fs = std::filesystem;

// A fresh folder of its own under the system's temporary folder, removed with everything in it.
class FileWriteTest : public ::testing::Test {
  protected:
    FileWriteTest() {
        std::array<std::uint8_t, 8> bytes{};
        EXPECT_TRUE(FillRandomBytes(bytes));
        std::string name = "vorelix_file_write_";
        for (const std::uint8_t byte : bytes) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", byte);
            name += pair;
        }
        dir_ = fs::temp_directory_path() / name;
        fs::create_directories(dir_);
    }
    ~FileWriteTest() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    static void Put(const fs::path& path, std::string_view text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    static std::string Get(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The names in the folder, sorted.
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    fs::path dir_;
};

TEST_F(FileWriteTest, ReplacesOrRefusesAnExistingDestinationAndLeavesNoPendingFile) {
    const struct {
        const char* label;
        FileMove move;
        const char* earlier;  // null: no destination yet
        std::string_view bytes;
        FileWriteResult result;
        const char* after;  // the destination's content afterwards
    } cases[] = {
        {"replace, none yet", FileMove::kReplace, nullptr, "new", FileWriteResult::kWritten, "new"},
        {"replace an existing one", FileMove::kReplace, "earlier and longer", "new",
         FileWriteResult::kWritten, "new"},
        {"replace with nothing", FileMove::kReplace, "earlier", "", FileWriteResult::kWritten, ""},
        {"must be new, none yet", FileMove::kMustBeNew, nullptr, "new", FileWriteResult::kWritten,
         "new"},
        {"must be new, one exists", FileMove::kMustBeNew, "earlier", "new",
         FileWriteResult::kMoveFailed, "earlier"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path destination = dir_ / "scene.json";
        fs::remove(destination);
        if (c.earlier != nullptr) {
            Put(destination, c.earlier);
        }
        std::string error = "stale";
        EXPECT_EQ(WriteFileThrough(destination, c.bytes, c.move, error), c.result);
        EXPECT_EQ(error.empty(), c.result == FileWriteResult::kWritten) << error;
        EXPECT_EQ(Get(destination), c.after);
        EXPECT_EQ(Names(), std::set<std::string>{"scene.json"});
    }
}

TEST_F(FileWriteTest, BinaryBytesArriveUnchanged) {
    // Every byte value, line ends in both forms and a NUL: no text translation on the way.
    std::string bytes = "a\r\nb\nc\0d";
    for (int value = 0; value < 256; ++value) {
        bytes += static_cast<char>(value);
    }
    std::string error;
    ASSERT_EQ(WriteFileThrough(dir_ / "replay.json.gz", bytes, FileMove::kMustBeNew, error),
              FileWriteResult::kWritten)
        << error;
    EXPECT_EQ(Get(dir_ / "replay.json.gz"), bytes);
}

TEST_F(FileWriteTest, AStalePendingFileIsOverwrittenWhole) {
    // A write that failed earlier may have left its pending file; the next write truncates it.
    const fs::path destination = dir_ / "route.txt";
    Put(PendingPathFor(destination), "stale bytes from an earlier, longer write");
    std::string error;
    ASSERT_EQ(WriteFileThrough(destination, "fresh", FileMove::kReplace, error),
              FileWriteResult::kWritten)
        << error;
    EXPECT_EQ(Get(destination), "fresh");
    EXPECT_EQ(Names(), std::set<std::string>{"route.txt"});
}

TEST_F(FileWriteTest, FailuresSayWhatFailedAndLeaveNothingBehind) {
    fs::create_directories(dir_ / "a_folder" / "inside");
    const struct {
        const char* label;
        fs::path destination;
        FileMove move;
        FileWriteResult result;
        std::string_view error_part;
    } cases[] = {
        {"the folder does not exist", dir_ / "missing" / "scene.json", FileMove::kReplace,
         FileWriteResult::kWriteFailed, "Cannot write the file"},
        {"the destination is a folder", dir_ / "a_folder", FileMove::kReplace,
         FileWriteResult::kMoveFailed, "Cannot move the pending file onto"},
        {"the destination is a folder, must be new", dir_ / "a_folder", FileMove::kMustBeNew,
         FileWriteResult::kMoveFailed, "Cannot move the pending file onto"},
        {"no file name", fs::path(), FileMove::kReplace, FileWriteResult::kWriteFailed,
         "Cannot write a file without a name."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string error;
        EXPECT_EQ(WriteFileThrough(c.destination, "bytes", c.move, error), c.result);
        EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
        EXPECT_EQ(Names(), std::set<std::string>{"a_folder"});
        EXPECT_TRUE(fs::exists(dir_ / "a_folder" / "inside"));
    }
}

TEST_F(FileWriteTest, APendingNameHoldingAFolderFailsTheWriteAndIsLeftAlone) {
    // Only a stale regular file is removed; a folder at the name is not ours to delete.
    const fs::path destination = dir_ / "scene.json";
    fs::create_directories(PendingPathFor(destination) / "inside");
    std::string error;
    EXPECT_EQ(WriteFileThrough(destination, "bytes", FileMove::kReplace, error),
              FileWriteResult::kWriteFailed);
    EXPECT_NE(error.find("Cannot write the file"), std::string::npos) << error;
    EXPECT_TRUE(fs::exists(PendingPathFor(destination) / "inside"));
    EXPECT_FALSE(fs::exists(destination));
}

TEST_F(FileWriteTest, ANamedPendingSuffixIsUsedAndAFailureKeepsTheEarlierFile) {
    // The earlier file is never deleted ahead of the move: whatever fails, it stays as it was.
    const fs::path destination = dir_ / "compat-audit-runtime.json";
    const fs::path tmp = PendingPathFor(destination, ".tmp");
    EXPECT_EQ(tmp.filename(), "compat-audit-runtime.json.tmp");
    const struct {
        const char* label;
        std::string_view suffix;
        bool folder_at_tmp;  // a folder planted at the ".tmp" name
        FileWriteResult result;
        FileWriteFailure failure;
        const char* after;
    } cases[] = {
        {"replaced through .tmp", ".tmp", false, FileWriteResult::kWritten, FileWriteFailure::kNone,
         "new"},
        {"a folder at the .tmp name", ".tmp", true, FileWriteResult::kWriteFailed,
         FileWriteFailure::kCreate, "earlier"},
        {"an empty suffix", "", false, FileWriteResult::kWriteFailed, FileWriteFailure::kCreate,
         "earlier"},
        {"a suffix that names a folder", "/x", false, FileWriteResult::kWriteFailed,
         FileWriteFailure::kCreate, "earlier"},
        {"a suffix that climbs up", "/../x", false, FileWriteResult::kWriteFailed,
         FileWriteFailure::kCreate, "earlier"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Put(destination, "earlier");
        if (c.folder_at_tmp) {
            fs::create_directories(tmp / "inside");
        }
        std::string error;
        FileWriteFailure failure = FileWriteFailure::kMove;
        EXPECT_EQ(WriteFileThrough(destination, "new", FileMove::kReplace, c.suffix,
                                   FileAccess::kShared, failure, error),
                  c.result);
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(error.empty(), c.result == FileWriteResult::kWritten) << error;
        EXPECT_EQ(Get(destination), c.after);
        if (c.folder_at_tmp) {
            EXPECT_TRUE(fs::exists(tmp / "inside"));
            fs::remove_all(tmp);
        }
        EXPECT_EQ(Names(), std::set<std::string>{"compat-audit-runtime.json"});
    }
}

TEST_F(FileWriteTest, AFailedMoveThroughTmpKeepsWhatHoldsTheDestinationName) {
    // A folder with content at the destination's name: the rename fails, the folder and its
    // content stay, and the ".tmp" file goes.
    const fs::path destination = dir_ / "compat-audit-runtime.json";
    fs::create_directories(destination);
    Put(destination / "kept.txt", "kept");
    std::string error;
    FileWriteFailure failure = FileWriteFailure::kNone;
    EXPECT_EQ(WriteFileThrough(destination, "new", FileMove::kReplace, ".tmp", FileAccess::kShared,
                               failure, error),
              FileWriteResult::kMoveFailed);
    EXPECT_EQ(failure, FileWriteFailure::kMove);
    EXPECT_NE(error.find("Cannot move the pending file onto"), std::string::npos) << error;
    EXPECT_EQ(Get(destination / "kept.txt"), "kept");
    EXPECT_EQ(Names(), std::set<std::string>{"compat-audit-runtime.json"});
}

TEST_F(FileWriteTest, InspectingAnEntryTellsItsKindAndAMissingOneIsNoError) {
    Put(dir_ / "file.txt", "x");
    fs::create_directories(dir_ / "folder");
    const struct {
        const char* label;
        fs::path path;
        FileEntryKind kind;
    } cases[] = {
        {"a regular file", dir_ / "file.txt", FileEntryKind::kRegularFile},
        {"a folder", dir_ / "folder", FileEntryKind::kDirectory},
        {"nothing there", dir_ / "absent", FileEntryKind::kMissing},
        {"below a missing folder", dir_ / "absent" / "deeper", FileEntryKind::kMissing},
        {"below a file", dir_ / "file.txt" / "deeper", FileEntryKind::kMissing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FileEntryKind kind = FileEntryKind::kOther;
        std::error_code error = std::make_error_code(std::errc::io_error);
        EXPECT_TRUE(InspectFileEntry(c.path, kind, error)) << error.message();
        EXPECT_FALSE(error);
        EXPECT_EQ(kind, c.kind);
    }
}

TEST_F(FileWriteTest, ReadingAWholeFileKeepsToItsSizeLimitAndRefusesWhatIsNoFile) {
    constexpr std::uint64_t kLimit = 16;
    Put(dir_ / "empty", "");
    Put(dir_ / "one", "1");
    Put(dir_ / "at_limit", std::string(kLimit, 'a'));
    Put(dir_ / "above_limit", std::string(kLimit + 1, 'a'));
    fs::create_directories(dir_ / "folder");
    const struct {
        const char* label;
        fs::path path;
        FileReadResult result;
        std::size_t size;
    } cases[] = {
        {"one byte", dir_ / "one", FileReadResult::kRead, 1},
        {"exactly the limit", dir_ / "at_limit", FileReadResult::kRead, kLimit},
        {"empty", dir_ / "empty", FileReadResult::kSizeOutOfRange, 0},
        {"one above the limit", dir_ / "above_limit", FileReadResult::kSizeOutOfRange, 0},
        {"missing", dir_ / "absent", FileReadResult::kNotRegularFile, 0},
        {"a folder", dir_ / "folder", FileReadResult::kNotRegularFile, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string bytes = "stale";
        EXPECT_EQ(ReadRegularFile(c.path, kLimit, bytes), c.result);
        EXPECT_EQ(bytes.size(), c.size);
        if (c.result == FileReadResult::kRead) {
            EXPECT_EQ(bytes, Get(c.path));
        }
    }
}

TEST_F(FileWriteTest, ReadingATailTakesTheLastBytesOfAFileOfAnySize) {
    constexpr std::uint64_t kLimit = 16;
    Put(dir_ / "empty", "");
    Put(dir_ / "short", "short");
    Put(dir_ / "at_limit", "0123456789abcdef");
    Put(dir_ / "long", "the head, then 0123456789abcdef");
    fs::create_directories(dir_ / "folder");
    const struct {
        const char* label;
        fs::path path;
        FileReadResult result;
        std::string bytes;
    } cases[] = {
        {"empty", dir_ / "empty", FileReadResult::kRead, ""},
        {"shorter than the limit", dir_ / "short", FileReadResult::kRead, "short"},
        {"exactly the limit", dir_ / "at_limit", FileReadResult::kRead, "0123456789abcdef"},
        {"longer than the limit", dir_ / "long", FileReadResult::kRead, "0123456789abcdef"},
        {"missing", dir_ / "absent", FileReadResult::kNotRegularFile, ""},
        {"a folder", dir_ / "folder", FileReadResult::kNotRegularFile, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string bytes = "stale";
        EXPECT_EQ(ReadRegularFileTail(c.path, kLimit, bytes), c.result);
        EXPECT_EQ(bytes, c.bytes);
    }

    // A log its writer holds open is read all the same.
    std::ofstream writer(dir_ / "long", std::ios::binary | std::ios::app);
    writer << "!" << std::flush;
    std::string bytes;
    EXPECT_EQ(ReadRegularFileTail(dir_ / "long", kLimit, bytes), FileReadResult::kRead);
    EXPECT_EQ(bytes, "123456789abcdef!");
}

TEST_F(FileWriteTest, MovingAPendingFileReplacesTheDestinationOrRemovesItself) {
    const fs::path destination = dir_ / "crash.dmp";
    const fs::path pending = PendingPathFor(destination, ".tmp");
    Put(destination, "older");
    Put(pending, "newer");
    std::string error;
    ASSERT_TRUE(MovePendingFile(pending, destination, FileMove::kReplace, error)) << error;
    EXPECT_EQ(Get(destination), "newer");
    EXPECT_EQ(Names(), std::set<std::string>{"crash.dmp"});

    Put(pending, "newest");
    EXPECT_FALSE(MovePendingFile(pending, destination, FileMove::kMustBeNew, error));
    EXPECT_NE(error.find("Cannot move the pending file onto"), std::string::npos) << error;
    EXPECT_EQ(Get(destination), "newer");
    EXPECT_EQ(Names(), std::set<std::string>{"crash.dmp"});
}

TEST_F(FileWriteTest, AFolderIsPrivateOnlyWhenItIsAFolder) {
    fs::create_directories(dir_ / "folder");
    fs::permissions(dir_ / "folder", fs::perms::owner_all);
    Put(dir_ / "file.txt", "x");
    const struct {
        const char* label;
        fs::path path;
        FolderPrivacy privacy;
    } cases[] = {
        {"a folder of this account alone", dir_ / "folder", FolderPrivacy::kPrivate},
        {"the same named with a trailing \".\"", dir_ / "folder" / "." / "",
         FolderPrivacy::kPrivate},
        {"a file", dir_ / "file.txt", FolderPrivacy::kNotFolder},
        {"nothing there", dir_ / "absent", FolderPrivacy::kMissing},
        {"below a file", dir_ / "file.txt" / "deeper", FolderPrivacy::kMissing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FolderPrivacy privacy = FolderPrivacy::kOpenToOthers;
        std::error_code error = std::make_error_code(std::errc::io_error);
        EXPECT_TRUE(InspectFolderPrivacy(c.path, privacy, error)) << error.message();
        EXPECT_FALSE(error);
        EXPECT_EQ(privacy, c.privacy);
    }
}

}  // namespace
}  // namespace vorelix::os
