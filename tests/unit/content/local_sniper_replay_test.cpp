#include "content/local_sniper_replay.h"
#include "content/local_sniper_replay_folder.h"

#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "content/bot_replay_file_store.h"
#include "engine/codec/gzip_codec.h"
#include "unit/content/gzip_member.h"
#include "unit/content/replay_fixture.h"
#include "unit/content/scene_root.h"

namespace vorelix::content {
namespace {

namespace fs = std::filesystem;
using Entries = std::map<std::string, std::string>;
using testing::Gunzip;
using testing::Gzip;
using testing::TestDocument;

// `text` with its first `from` replaced by `to`.
std::string Replaced(std::string text, std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

class LocalSniperReplayTest : public testing::SceneRootTest {
  protected:
    fs::path Replays() const { return root_ / "sniper" / "de_vertigo" / "replays"; }
    fs::path Compressed() const { return Replays() / "peek.json.gz"; }
    fs::path Plain() const { return Replays() / "peek.json"; }
    fs::path Shared() const { return root_ / "replays" / "sniper" / "de_vertigo" / "peek.json"; }

    bool Resolve(std::string& document, std::string& error) const {
        return ResolveLocalSniperReplay(root_, "de_vertigo", "peek", document, error);
    }
    bool Save(std::string_view document, std::string& error) const {
        return SaveLocalSniperReplay(root_, "de_vertigo", "peek", document, error);
    }
    // de_vertigo/peek loaded as the Sniper module's store loads a local replay.
    bool Load(std::string& error) const {
        training::BotReplayFileStore store;
        store.Start(nullptr, nullptr);
        store.SetLocalRoot(root_, true);
        std::shared_ptr<const training::BotReplayRecording> recording;
        return store.LoadRecording(recording, {}, "Sniper", "de_vertigo", "peek", error);
    }

    const std::string document_ = TestDocument("de_vertigo");
};

TEST_F(LocalSniperReplayTest, TheCompressedFileComesBeforeThePlainOneBeforeTheSharedFolder) {
    const struct {
        const char* label;
        bool compressed;
        bool plain;
        bool shared;
        bool found;
        const char* result;  // the document, or the sentence
    } cases[] = {
        {"all three", true, true, true, true, "{\"from\":\"gz\"}"},
        {"compressed only", true, false, false, true, "{\"from\":\"gz\"}"},
        {"plain and shared", false, true, true, true, "{\"from\":\"json\"}"},
        {"shared only", false, false, true, true, "{\"from\":\"shared\"}"},
        {"none", false, false, false, false,
         "Local scene file is missing or is not a regular file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(root_);
        fs::create_directories(root_);
        if (c.compressed) {
            Put(Compressed(), Gzip("{\"from\":\"gz\"}"));
        }
        if (c.plain) {
            Put(Plain(), "{\"from\":\"json\"}");
        }
        if (c.shared) {
            Put(Shared(), "{\"from\":\"shared\"}");
        }
        std::string document = "stale";
        std::string error = "stale";
        EXPECT_EQ(Resolve(document, error), c.found);
        EXPECT_EQ(c.found ? document : error, c.result);
        EXPECT_EQ(c.found ? error : document, "");
    }
}

TEST_F(LocalSniperReplayTest,
       ACorruptCompressedFileGivesTheDecompressorsMessageWithoutFallingBack) {
    std::string member = Gzip("{\"from\":\"gz\"}");
    member[member.size() - 1] ^= 0x01;  // the trailer's stored size no longer matches
    Put(Compressed(), member);
    Put(Plain(), "{\"from\":\"json\"}");
    std::string expected;
    std::string decompressor_error;
    ASSERT_FALSE(engine::GzipCodec(member).Decompress(expected, decompressor_error));
    ASSERT_FALSE(decompressor_error.empty());

    std::string document;
    std::string error;
    EXPECT_FALSE(Resolve(document, error));
    EXPECT_EQ(error, decompressor_error);
    EXPECT_EQ(document, "");
}

TEST_F(LocalSniperReplayTest,
       AReplayFileThatIsNoRegularFileOrHasNoBytesIsRefusedWithoutFallingBack) {
    const struct {
        const char* label;
        bool compressed;  // NAME.json.gz, else NAME.json
        bool folder;      // a folder at the name, else an empty file
        const char* error;
    } cases[] = {
        {"a compressed file that is a folder", true, true,
         "Local Sniper Replay is missing or is not a regular file."},
        {"a plain file that is a folder", false, true,
         "Local Sniper Replay is missing or is not a regular file."},
        {"an empty compressed file", true, false,
         "Local Sniper Replay is empty or exceeds its size limit."},
        {"an empty plain file", false, false,
         "Local Sniper Replay is empty or exceeds its size limit."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(root_);
        fs::create_directories(Replays());
        Put(Shared(), "{\"from\":\"shared\"}");
        const fs::path file = c.compressed ? Compressed() : Plain();
        if (c.folder) {
            fs::create_directories(file);
        } else {
            Put(file, "");
        }
        std::string document;
        std::string error;
        EXPECT_FALSE(Resolve(document, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(document, "");
    }
}

TEST_F(LocalSniperReplayTest, AFileIsReadWholeUpToSixtyFourMebibytes) {
    const fs::path file = root_ / "replay.json.gz";
    const struct {
        const char* label;
        std::uintmax_t size;
        bool read;
        const char* error;
    } cases[] = {
        {"one byte", 1, true, ""},
        {"the limit", kLocalSniperReplayMaxBytes, true, ""},
        {"one byte over the limit", kLocalSniperReplayMaxBytes + 1, false,
         "Local Sniper Replay is empty or exceeds its size limit."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Put(file, "x");
        fs::resize_file(file, c.size);
        std::string bytes;
        std::string error = "stale";
        EXPECT_EQ(ReadLocalSniperReplayFile(file, bytes, error), c.read);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(bytes.size(), c.read ? c.size : 0U);
    }
    std::string bytes;
    std::string error;
    EXPECT_FALSE(ReadLocalSniperReplayFile(root_ / "absent.json", bytes, error));
    EXPECT_EQ(error, "Local Sniper Replay is missing or is not a regular file.");
}

TEST_F(LocalSniperReplayTest, BadRootsAndNamesAreRefusedBeforeAnyFileIsTouched) {
    const struct {
        const char* label;
        fs::path root;
        std::string map;
        std::string name;
    } cases[] = {
        {"a name with a dot", root_, "de_vertigo", "peek.v2"},
        {"a name with a space", root_, "de_vertigo", "peek two"},
        {"a name of 65 characters", root_, "de_vertigo", std::string(65, 'p')},
        {"an empty name", root_, "de_vertigo", ""},
        {"a map that climbs out", root_, "..", "peek"},
        {"a map with a separator", root_, "de/vertigo", "peek"},
        {"a relative root", "scenes", "de_vertigo", "peek"},
        {"an empty root", fs::path(), "de_vertigo", "peek"},
    };
    Put(Shared(), "{\"from\":\"shared\"}");
    const Entries before = Tree(root_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string document = "stale";
        std::string error;
        EXPECT_FALSE(ResolveLocalSniperReplay(c.root, c.map, c.name, document, error));
        EXPECT_EQ(error, "Local Sniper Replay path is invalid.");
        EXPECT_EQ(document, "");
        EXPECT_FALSE(SaveLocalSniperReplay(c.root, c.map, c.name, "{}", error));
        EXPECT_EQ(error, "Local Sniper Replay name or content is invalid.");
        EXPECT_EQ(Tree(root_), before);
    }
}

TEST_F(LocalSniperReplayTest, ASaveTakesOneByteToSixtyFourMebibytesOfDocument) {
    // A replay document padded with white space to `size` bytes (fewer: its first bytes alone).
    const auto document_of = [this](std::size_t size) {
        std::string document = document_.substr(0, size);
        document.resize(size, ' ');
        return document;
    };
    const struct {
        const char* label;
        std::string name;
        std::size_t size;
        const char* error;  // empty: saved
    } cases[] = {
        {"an empty document", "empty", 0, "Local Sniper Replay name or content is invalid."},
        // Past the size check, a byte of a document is no replay.
        {"one byte", "one", 1, "JSON object is missing a closing brace."},
        {"a name of 64 characters", std::string(64, 'n'), document_.size(), ""},
        {"the limit", "limit", kLocalSniperReplayMaxBytes, ""},
        {"one byte over the limit", "over", kLocalSniperReplayMaxBytes + 1,
         "Local Sniper Replay name or content is invalid."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string error = "stale";
        EXPECT_EQ(SaveLocalSniperReplay(root_, "de_vertigo", c.name, document_of(c.size), error),
                  *c.error == '\0');
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(fs::exists(Replays() / (c.name + ".json.gz")), *c.error == '\0');
    }
}

TEST_F(LocalSniperReplayTest,
       ASaveRefusesWhatTheLoadRefusesWithTheReadersSentenceAndWritesNothing) {
    const struct {
        const char* label;
        std::string document;
        const char* error;
    } cases[] = {
        {"no JSON", "{\"version\":1,", "JSON object is missing a closing brace."},
        {"JSON that is no replay", "{\"frames\":[]}", "Replay document is missing field: version"},
        {"a tick rate of 0", Replaced(document_, "\"tickRate\":64", "\"tickRate\":0"),
         "Replay document tickRate is unsupported."},
        {"a negative duration",
         Replaced(document_, "\"durationSeconds\":0.046875", "\"durationSeconds\":-1"),
         "Replay document durationSeconds is invalid."},
        {"a map the engine refuses", TestDocument("de vertigo"), "Replay document map is invalid."},
        {"a replay of another map", TestDocument("de_mirage"),
         "Local replay map does not match the selected map."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string error;
        EXPECT_FALSE(Save(c.document, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(Tree(root_), Entries{});
        // Stored by other means, the load refuses it in the same words.
        Put(Compressed(), Gzip(c.document));
        EXPECT_FALSE(Load(error));
        EXPECT_EQ(error, std::string("Sniper Replay de_vertigo/peek is invalid: ") + c.error);
        fs::remove_all(root_ / "sniper");
    }
    // No refusal took the name.
    std::string error;
    ASSERT_TRUE(Save(document_, error)) << error;
    EXPECT_TRUE(Load(error)) << error;
}

TEST_F(LocalSniperReplayTest, ASaveCreatesTheThreeFoldersAndStoresOneGzipMemberThatReadsBack) {
    std::string error = "stale";
    ASSERT_TRUE(Save(document_, error)) << error;
    EXPECT_EQ(error, "");
    const Entries tree = Tree(root_);
    EXPECT_EQ(tree.size(), 4U);
    EXPECT_EQ(tree.at("sniper"), "<dir>");
    EXPECT_EQ(tree.at("sniper/de_vertigo"), "<dir>");
    EXPECT_EQ(tree.at("sniper/de_vertigo/replays"), "<dir>");
    EXPECT_EQ(Gunzip(tree.at("sniper/de_vertigo/replays/peek.json.gz")), document_);

    std::string document;
    ASSERT_TRUE(Resolve(document, error)) << error;
    EXPECT_EQ(document, document_);
}

TEST_F(LocalSniperReplayTest, ASecondSaveOfTheSameNameIsRefusedAndLeavesNoPendingFile) {
    std::string error;
    ASSERT_TRUE(Save(document_, error)) << error;
    EXPECT_FALSE(Save(TestDocument("de_vertigo", "spray"), error));
    EXPECT_EQ(error, "Local Sniper Replay already exists or could not be saved.");
    const Entries files = Tree(Replays());
    ASSERT_EQ(files.size(), 1U);
    EXPECT_EQ(Gunzip(files.at("peek.json.gz")), document_);
}

TEST_F(LocalSniperReplayTest, AStaleRegularPendingFileIsReplaced) {
    Put(Replays() / "peek.json.gz.pending", "a longer stale pending write than the replay");
    std::string error;
    ASSERT_TRUE(Save(document_, error)) << error;
    const Entries files = Tree(Replays());
    ASSERT_EQ(files.size(), 1U);
    EXPECT_EQ(Gunzip(files.at("peek.json.gz")), document_);
}

TEST_F(LocalSniperReplayTest, APendingNameHeldByAFolderFailsTheSaveAndIsLeftAsItIs) {
    fs::create_directories(Replays() / "peek.json.gz.pending" / "inside");
    const Entries before = Tree(Replays());
    std::string error;
    EXPECT_FALSE(Save(document_, error));
    EXPECT_EQ(error, "Local Sniper Replay temporary file is invalid.");
    EXPECT_EQ(Tree(Replays()), before);
}

TEST_F(LocalSniperReplayTest, AFolderLevelThatIsAFileStopsTheSaveWithTheSystemsReason) {
    Put(root_ / "sniper", "not a folder");
    std::string error;
    EXPECT_FALSE(Save(document_, error));
    constexpr std::string_view kPrefix = "Local Sniper Replay directory could not be created: ";
    EXPECT_EQ(error.substr(0, kPrefix.size()), kPrefix);
    EXPECT_GT(error.size(), kPrefix.size());
    EXPECT_EQ(Get(root_ / "sniper"), "not a folder");
}

// A save killed between its write and its move left its pending file; the next opening of the
// folder removes every such file and nothing else, and a save goes on as before.
TEST_F(LocalSniperReplayTest, OpeningTheFolderRemovesThePendingFilesKilledSavesLeft) {
    const fs::path nuke = root_ / "sniper" / "de_nuke" / "replays";
    Put(Replays() / "peek.json.gz.pending", "killed");
    Put(Replays() / "other.json.gz.pending", "");
    Put(nuke / "ramp.json.gz.pending", "killed");
    // What is not a pending replay stays.
    const Entries kept = {
        {"de_vertigo/replays/kept.json.gz", "replay"},
        {"de_vertigo/replays/notes.json.pending", "a scene's"},
        {"de_vertigo/replays/two words.json.gz.pending", "not a replay name"},
        {"de_vertigo/replays/.json.gz.pending", "no name"},
        {"de_vertigo/replays/peek.json.gz.pending.bak", "another ending"},
        {"de_vertigo/peek.json.gz.pending", "not in replays"},
        {"bad map/replays/peek.json.gz.pending", "not a map name"},
    };
    for (const auto& [name, text] : kept) {
        Put(root_ / "sniper" / name, text);
    }
    fs::create_directories(Replays() / "folder.json.gz.pending");
    // A root outside the layout: nothing is looked at.
    LocalSniperReplayFolder relative;
    EXPECT_EQ(relative.Open("relative/root"), 0U);

    LocalSniperReplayFolder folder;
    EXPECT_EQ(folder.Open(root_), 3U);
    Entries left;
    for (const auto& [name, text] : Tree(root_ / "sniper")) {
        if (text != "<dir>") {
            left.emplace(name, text);
        }
    }
    EXPECT_EQ(left, kept);
    EXPECT_TRUE(fs::is_directory(Replays() / "folder.json.gz.pending"));
    EXPECT_EQ(folder.Open(root_), 0U);

    std::string error;
    ASSERT_TRUE(folder.Save("de_vertigo", "peek", document_, error)) << error;
    EXPECT_EQ(Gunzip(Get(Compressed())), document_);
    EXPECT_FALSE(fs::exists(Replays() / "peek.json.gz.pending"));
    EXPECT_FALSE(folder.Save("de_vertigo", "peek", document_, error));
    EXPECT_EQ(error, "Local Sniper Replay already exists or could not be saved.");
    EXPECT_FALSE(relative.Save("de_vertigo", "peek", document_, error));
    EXPECT_EQ(error, "Local Sniper Replay name or content is invalid.");
}

}  // namespace
}  // namespace vorelix::content
