#include "content/tool/pack_tool.h"

#include <sys/stat.h>

#include <cinttypes>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "content/content_key.h"
#include "content/tool/pack_key_file.h"
#include "os/random_source.h"

namespace vorelix::content {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

ToolRun RunTool(std::vector<std::string> arguments) {
    const std::vector<std::string_view> views(arguments.begin(), arguments.end());
    std::ostringstream out;
    std::ostringstream err;
    ToolRun run;
    run.status = RunPackTool(views, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

std::string Hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

// One line of build's listing, when it is exactly in the listing's format.
struct ListingLine {
    std::string path;
    std::uint64_t key = 0;
    unsigned kind = 0;
    unsigned codec = 0;
    std::uint64_t offset = 0;
    std::uint64_t stored = 0;
    std::uint64_t content = 0;
};

std::optional<ListingLine> ParseListingLine(const std::string& text) {
    char path[600] = {};
    ListingLine line;
    int consumed = -1;
    const int fields = std::sscanf(text.c_str(),
                                   "path=%599s key=0x%" SCNx64 " kind=%u codec=%u offset=%" SCNu64
                                   " stored=%" SCNu64 " content=%" SCNu64 "%n",
                                   path, &line.key, &line.kind, &line.codec, &line.offset,
                                   &line.stored, &line.content, &consumed);
    if (fields != 7 || consumed != static_cast<int>(text.size())) {
        return std::nullopt;
    }
    line.path = path;
    char again[800];
    std::snprintf(again, sizeof again,
                  "path=%s key=0x%016" PRIx64 " kind=%u codec=%u offset=%" PRIu64 " stored=%" PRIu64
                  " content=%" PRIu64,
                  path, line.key, line.kind, line.codec, line.offset, line.stored, line.content);
    if (text != again) {
        return std::nullopt;
    }
    return line;
}

// The key file's four lines in order, each value of its shape.
bool IsKeyFileText(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    const auto hex64 = [](std::string_view value) {
        return value.size() == 64 &&
               value.find_first_not_of("0123456789abcdef") == std::string_view::npos;
    };
    for (const std::string_view name : {"digest=", "material=", "mask="}) {
        if (!std::getline(lines, line) || line.rfind(name, 0) != 0 ||
            !hex64(std::string_view(line).substr(name.size()))) {
            return false;
        }
    }
    if (!std::getline(lines, line) || line.rfind("context=", 0) != 0 || line.size() == 8) {
        return false;
    }
    return !std::getline(lines, line) && text.back() == '\n';
}

// A fresh folder of its own under the system's temporary folder: the input tree in input/, the
// pack and key file beside it.
class PackToolTest : public ::testing::Test {
  protected:
    PackToolTest() { fs::create_directories(input_); }
    ~PackToolTest() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    void Put(const std::string& relative, std::string_view bytes) const {
        const fs::path path = input_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    static std::string Get(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    ToolRun Build() const { return RunTool({"build", input_, pack_, keys_}); }
    ToolRun Read(const std::string& path) const { return RunTool({"read", pack_, keys_, path}); }

    // Every text a key piece shows as: both hex cases of material and mask, and the context.
    std::vector<std::string> KeyPieceTexts() const {
        PackKeyFile keys;
        std::string error;
        EXPECT_EQ(ReadPackKeyFile(keys_, keys, error), PackKeyFileRead::kRead) << error;
        std::vector<std::string> texts = {Hex(keys.pieces.material), Hex(keys.pieces.mask),
                                          keys.pieces.context};
        for (std::size_t i = 0; i < 2; ++i) {
            std::string upper = texts[i];
            for (char& c : upper) {
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            texts.push_back(upper);
        }
        return texts;
    }

    static fs::path FreshFolder() {
        std::array<std::uint8_t, 8> bytes{};
        EXPECT_TRUE(os::FillRandomBytes(bytes));
        return fs::temp_directory_path() / ("vorelix_pack_tool_" + Hex(bytes));
    }

    fs::path dir_ = FreshFolder();
    fs::path input_ = dir_ / "input";
    fs::path pack_ = dir_ / "content.pack";
    fs::path keys_ = dir_ / "content.keys";
};

const std::map<std::string, std::string> kFiles = {
    {"scripts/ai/_v/00/0000000000000101.jsonc", "{\"greeting\": \"hello\"}\n"},
    {"scripts/ai/_v/10/nades/command-walls.json", std::string(3000, 'w')},
    {"scripts/ai/_v/20/bots/trees/patrol.kv3", "<!-- kv3 -->\n{ }\n"},
    {"scripts/ai/_v/10/sniper/de_dust2/replays/one.json.gz", std::string("\x1f\x8b\x08\x00", 4)},
    {"scripts/ai/_v/10/branding/logo.png", std::string(1, '\0')},
};

TEST_F(PackToolTest, BuildsAPackWhoseEveryFileReadsBackAndListsEachEntry) {
    for (const auto& [path, bytes] : kFiles) {
        Put(path, bytes);
    }
    const ToolRun built = Build();
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(built.err, "");

    const std::map<std::string, unsigned> kinds = {
        {"scripts/ai/_v/00/0000000000000101.jsonc", 1},
        {"scripts/ai/_v/10/nades/command-walls.json", 1},
        {"scripts/ai/_v/20/bots/trees/patrol.kv3", 2},
        {"scripts/ai/_v/10/sniper/de_dust2/replays/one.json.gz", 3},
        {"scripts/ai/_v/10/branding/logo.png", 4}};
    std::istringstream listing(built.out);
    std::string text;
    std::size_t lines = 0;
    std::uint64_t next_offset = 0;
    while (std::getline(listing, text)) {
        const std::optional<ListingLine> line = ParseListingLine(text);
        ASSERT_TRUE(line.has_value()) << text;
        ++lines;
        const std::string& path = line->path;
        EXPECT_EQ(line->key, MakeContentKey(path).key) << path;
        EXPECT_EQ(line->kind, kinds.at(path)) << path;
        EXPECT_EQ(line->content, kFiles.at(path).size()) << path;
        if (line->codec == 0) {
            EXPECT_EQ(line->stored, line->content) << path;
        } else {
            EXPECT_EQ(line->codec, 1u) << path;
            EXPECT_LT(line->stored, line->content) << path;
        }
        // Spans touch: nonce, ciphertext, tag.
        EXPECT_EQ(line->offset, next_offset) << path;
        next_offset = line->offset + 12 + line->stored + 16;
    }
    EXPECT_EQ(lines, kFiles.size());

    for (const auto& [path, bytes] : kFiles) {
        const ToolRun read = Read(path);
        EXPECT_EQ(read.status, 0) << path << ": " << read.err;
        EXPECT_EQ(read.out, bytes) << path;
    }
    // A path differing only by capitals and separators names the same entry.
    EXPECT_EQ(Read("Scripts\\AI//_v/20/bots/trees/PATROL.kv3").out,
              kFiles.at("scripts/ai/_v/20/bots/trees/patrol.kv3"));
}

TEST_F(PackToolTest, CreatesTheKeyFileOwnerOnlyAndReusesItsPiecesOnTheNextBuild) {
    Put("scripts/ai/_v/00/a.json", "[1]");
    ASSERT_EQ(Build().status, 0);
    struct stat status {};
    ASSERT_EQ(::stat(keys_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const std::string first_keys = Get(keys_);
    const std::string first_pack = Get(pack_);
    EXPECT_TRUE(IsKeyFileText(first_keys)) << first_keys;

    Put("scripts/ai/_v/00/b.json", "[2]");
    ASSERT_EQ(Build().status, 0);
    const std::string second_keys = Get(keys_);
    // The pieces stay; the digest is the new pack's.
    EXPECT_EQ(second_keys.substr(72), first_keys.substr(72));
    EXPECT_NE(second_keys.substr(0, 72), first_keys.substr(0, 72));
    ASSERT_EQ(::stat(keys_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(dir_ / "content.keys.pending"));
    EXPECT_EQ(Read("scripts/ai/_v/00/a.json").out, "[1]");
    EXPECT_EQ(Read("scripts/ai/_v/00/b.json").out, "[2]");

    // Two packs of the same files differ: fresh id, salt and nonces each time.
    ASSERT_EQ(Build().status, 0);
    EXPECT_NE(Get(pack_), first_pack);
}

TEST_F(PackToolTest, AKeyFileMadeByHandNeedsNoDigestToBuildButReadNeedsOne) {
    Put("scripts/ai/_v/a.json", "{}");
    const std::string pieces = "material=" + std::string(64, 'a') +
                               "\nmask=" + std::string(64, '5') + "\ncontext=by-hand\n";
    std::ofstream(keys_) << pieces;
    ToolRun run = Read("scripts/ai/_v/a.json");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "vorelix_pack: The key file " + keys_.string() + " lacks its digest line.\n");

    run = Build();
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string keys = Get(keys_);
    EXPECT_EQ(keys.substr(0, 7), "digest=");
    EXPECT_EQ(keys.substr(72), pieces);
    struct stat status {};
    ASSERT_EQ(::stat(keys_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(Read("scripts/ai/_v/a.json").out, "{}");
}

TEST_F(PackToolTest, AnInputFileThatCannotBePackedFailsTheBuildNamingItAndWritesNothing) {
    const std::string limit(4 * 1024 * 1024, 'x');
    const struct {
        const char* label;
        std::vector<std::pair<std::string, std::string>> files;
        const char* error;
    } cases[] = {
        {"outside the content tree",
         {{"scripts/ai/_v/ok.json", "{}"}, {"readme.txt", "hi"}},
         "vorelix_pack: readme.txt: not a valid content path"},
        {"a drive-like colon",
         {{"scripts/ai/_v/c:x.json", "{}"}},
         "vorelix_pack: scripts/ai/_v/c:x.json: not a valid content path"},
        {"a repeated key",
         {{"scripts/ai/_v/A.json", "{}"}, {"scripts/ai/_v/a.json", "[]"}},
         "vorelix_pack: scripts/ai/_v/a.json: repeats the content key of scripts/ai/_v/A.json."},
        {"an empty file",
         {{"scripts/ai/_v/empty.json", ""}},
         "vorelix_pack: scripts/ai/_v/empty.json: the file is empty."},
        {"4 MiB and one byte",
         {{"scripts/ai/_v/big.bin", limit + "y"}},
         "vorelix_pack: scripts/ai/_v/big.bin: the file is larger than 4 MiB."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(input_);
        fs::create_directories(input_);
        for (const auto& [path, bytes] : c.files) {
            Put(path, bytes);
        }
        const ToolRun run = Build();
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(fs::exists(pack_));
        EXPECT_FALSE(fs::exists(keys_));
    }

    // The limit itself packs.
    fs::remove_all(input_);
    Put("scripts/ai/_v/big.bin", limit);
    ASSERT_EQ(Build().status, 0);
    EXPECT_EQ(Read("scripts/ai/_v/big.bin").out, limit);
}

TEST_F(PackToolTest, NeverFollowsALinkInTheInputOrAtTheKeyFile) {
    Put("scripts/ai/_v/a.json", "{}");
    const fs::path outside = dir_ / "outside.json";
    std::ofstream(outside) << "secret";
    fs::create_symlink(outside, input_ / "scripts/ai/_v/link.json");
    ToolRun run = Build();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "vorelix_pack: scripts/ai/_v/link.json: not a regular file.\n");

    fs::remove(input_ / "scripts/ai/_v/link.json");
    // A dangling link planted at the key file's name: nothing is created through it.
    const fs::path target = dir_ / "planted.keys";
    fs::create_symlink(target, keys_);
    run = Build();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("content.keys"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(pack_));

    // A link to a real key file is refused too, and the file stays as it was.
    std::ofstream(target) << "digest=00\n";
    run = Build();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Get(target), "digest=00\n");
}

TEST_F(PackToolTest, ReadReportsTheStoreStatusAndUsageErrorsByTheirExitStatus) {
    Put("scripts/ai/_v/a.json", "{\"a\": 1}");
    ASSERT_EQ(Build().status, 0);
    const std::string pack = Get(pack_);

    EXPECT_EQ(Read("scripts/ai/_v/missing.json").err, "vorelix_pack: entry-missing\n");

    std::string flipped = pack;
    flipped[flipped.size() - 1] = static_cast<char>(flipped.back() ^ 1);
    std::ofstream(pack_, std::ios::binary | std::ios::trunc) << flipped;
    ToolRun run = Read("scripts/ai/_v/a.json");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "vorelix_pack: pack-hash-mismatch\n");
    EXPECT_EQ(run.out, "");

    // Other pieces (same digest): the index does not authenticate.
    std::ofstream(pack_, std::ios::binary | std::ios::trunc) << pack;
    std::string keys = Get(keys_);
    keys[81] = keys[81] == '0' ? '1' : '0';  // a digit of the material
    const fs::path other_keys = dir_ / "other.keys";
    std::ofstream(other_keys) << keys;
    run = RunTool({"read", pack_, other_keys, "scripts/ai/_v/a.json"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "vorelix_pack: index-authentication-failed\n");

    const struct {
        std::vector<std::string> arguments;
        int status;
    } usage[] = {
        {{}, 2},
        {{"build", input_, pack_}, 2},
        {{"read", pack_, keys_}, 2},
        {{"list", pack_, keys_, "x"}, 2},
        {{"read", pack_, keys_, "maps/de_dust2.vpk"}, 2},
        {{"read", pack_, keys_, "scripts/ai/_v/../a.json"}, 2},
        {{"read", pack_, dir_ / "absent.keys", "scripts/ai/_v/a.json"}, 1},
        {{"read", dir_ / "absent.pack", keys_, "scripts/ai/_v/a.json"}, 1},
    };
    for (const auto& c : usage) {
        run = RunTool(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(run.err.empty());
    }
}

TEST_F(PackToolTest, NoCommandEverPrintsAKeyPiece) {
    for (const auto& [path, bytes] : kFiles) {
        Put(path, bytes);
    }
    std::vector<ToolRun> runs = {Build(), Build()};
    for (const auto& [path, bytes] : kFiles) {
        runs.push_back(Read(path));
    }
    runs.push_back(Read("scripts/ai/_v/none.json"));
    std::string keys = Get(keys_);
    std::string broken = keys;
    broken.insert(keys.find("mask=") + 5, "zz");  // a malformed mask line
    std::ofstream(dir_ / "broken.keys") << broken;
    runs.push_back(RunTool({"read", pack_, dir_ / "broken.keys", "scripts/ai/_v/a.json"}));
    runs.push_back(RunTool({"build", input_, pack_, dir_ / "broken.keys"}));
    Put("scripts/ai/_v/empty.json", "");
    runs.push_back(Build());

    const std::vector<std::string> pieces = KeyPieceTexts();
    ASSERT_EQ(pieces.size(), 5u);
    for (const ToolRun& run : runs) {
        for (const std::string& piece : pieces) {
            EXPECT_EQ(run.out.find(piece), std::string::npos);
            EXPECT_EQ(run.err.find(piece), std::string::npos) << run.err;
        }
    }
    // The malformed line is named, not shown.
    EXPECT_NE(runs[runs.size() - 3].err.find("has a malformed mask line"), std::string::npos)
        << runs[runs.size() - 3].err;
}

}  // namespace
}  // namespace vorelix::content
