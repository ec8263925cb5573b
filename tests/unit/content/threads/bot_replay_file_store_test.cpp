#include "content/bot_replay_file_store.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "content/bot_replay_request.h"
#include "content/local_sniper_replay.h"
#include "content/writer/content_pack_writer.h"
#include "json/json_value.h"
#include "runtime/text_trim.h"
#include "unit/content/replay_fixture.h"
#include "unit/content/scene_root.h"

namespace vorelix::training {
namespace {

namespace fs = std::filesystem;
using content::ContentPackStatus;
using content::OfficialReplayEntry;
using content::testing::Gzip;
using content::testing::SceneRootTest;
using content::testing::TestDocument;
using content::testing::ToBytes;

constexpr std::string_view kCtmid1Path = "scripts/ai/_v/10/sniper/de_dust2/replays/CTMID1.json.gz";
constexpr std::string_view kAdoorPath = "scripts/ai/_v/10/spray/de_dust2/replays/adoor.json.gz";

// Rows of a test catalogue, each naming one way an entry of the test pack fails (or loads).
constexpr std::string_view kBadHashPath = "scripts/ai/_v/10/sniper/de_dust2/replays/hash.json.gz";
constexpr std::string_view kMissingPath = "scripts/ai/_v/10/sniper/de_dust2/replays/gone.json.gz";
constexpr std::string_view kPlainPath = "scripts/ai/_v/10/sniper/de_dust2/replays/plain.json.gz";
constexpr std::string_view kBrokenPath = "scripts/ai/_v/10/sniper/de_dust2/replays/brace.json.gz";
constexpr std::string_view kEmptyPath = "scripts/ai/_v/10/sniper/de_dust2/replays/empty.json.gz";
constexpr std::string_view kMiragePath = "scripts/ai/_v/10/sniper/de_dust2/replays/other.json.gz";
constexpr std::string_view kOutsidePath = "scripts/ai/_v/10/sniper/de_dust2/../x.json.gz";

constexpr OfficialReplayEntry kTestCatalog[] = {
    {"de_dust2", "hash", kBadHashPath},    {"de_dust2", "gone", kMissingPath},
    {"de_dust2", "plain", kPlainPath},     {"de_dust2", "brace", kBrokenPath},
    {"de_dust2", "empty", kEmptyPath},     {"de_dust2", "other", kMiragePath},
    {"de_dust2", "outside", kOutsidePath}, {"de_dust2", "CTMID1", kCtmid1Path},
};

content::ContentPackKeyPieces TestPieces() {
    content::ContentPackKeyPieces pieces;
    for (std::size_t i = 0; i < pieces.material.size(); ++i) {
        pieces.material[i] = static_cast<std::uint8_t>(i * 5 + 1);
        pieces.mask[i] = static_cast<std::uint8_t>(0x5A ^ i);
    }
    pieces.context = "replay store test";
    return pieces;
}

std::string GzipError(std::string_view bytes) {
    std::string out;
    std::string error;
    engine::GzipCodec(bytes).Decompress(out, error);
    return error;
}

std::string JsonError(std::string_view text) {
    json::JsonValue root;
    std::string error;
    json::JsonValue::Parse(text, root, error);
    return error;
}

std::string DocumentError(std::string_view text) {
    json::JsonValue root;
    std::string error;
    EXPECT_TRUE(json::JsonValue::Parse(text, root, error)) << error;
    BotReplayRecording recording;
    BotReplayParseOptions options;
    options.allowMissingTickRate = true;
    ParseBotReplayRecordingJson(root, options, recording, error);
    return error;
}

// A gate the worker's hook waits at: the test sees it arrive and decides when it goes on.
class WorkerGate {
  public:
    void Arrive() {
        std::unique_lock lock(mutex_);
        arrived_ = true;
        signal_.notify_all();
        signal_.wait(lock, [this] { return open_; });
    }
    void WaitForArrival() {
        std::unique_lock lock(mutex_);
        signal_.wait(lock, [this] { return arrived_; });
    }
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        signal_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable signal_;
    bool arrived_ = false;
    bool open_ = false;
};

// Opens the gate when the last copy of it goes: held by callbacks that must be dropped uncalled,
// it lets a held worker finish exactly when the store drops them.
std::shared_ptr<void> OpenWhenDropped(WorkerGate& gate) {
    return {nullptr, [&gate](void*) { gate.Open(); }};
}

struct Delivery {
    int calls = 0;
    std::thread::id thread;
    BotReplayLoadResult result;
};

BotReplayLoadCallback Record(Delivery& delivery) {
    return [&delivery](BotReplayLoadResult result) {
        ++delivery.calls;
        delivery.thread = std::this_thread::get_id();
        delivery.result = std::move(result);
    };
}

class BotReplayFileStoreTest : public SceneRootTest {
  protected:
    void SetUp() override {
        const std::string good = Gzip(TestDocument("de_dust2"));
        const std::vector<content::ContentPackSource> sources = {
            {std::string(kCtmid1Path), ToBytes(good)},
            {std::string(kAdoorPath), ToBytes(Gzip(TestDocument("de_dust2", "spray")))},
            {std::string(kBadHashPath), ToBytes(good)},
            {std::string(kPlainPath), ToBytes(TestDocument("de_dust2"))},
            {std::string(kBrokenPath), ToBytes(Gzip("{"))},
            {std::string(kEmptyPath), ToBytes(Gzip("{}"))},
            {std::string(kMiragePath), ToBytes(Gzip(TestDocument("de_mirage")))},
        };
        content::ContentPackPlan plan;
        std::string error;
        ASSERT_TRUE(content::PlanContentPack(sources, plan, error)) << error;
        for (content::ContentPackPlanEntry& entry : plan.entries) {
            if (entry.path == kBadHashPath) {
                entry.record.digest[0] ^= 0x01;
            }
        }
        os::Sha256Digest digest{};
        ASSERT_TRUE(content::AssembleContentPack(plan, pieces_, pack_, digest, error)) << error;
        ASSERT_TRUE(
            pack_store_.Open(pack_, digest, pieces_.mask, pieces_.material, pieces_.context));
    }

    std::span<const OfficialReplayEntry> Sniper() const { return content::SniperReplayCatalog(); }

    content::ContentPackKeyPieces pieces_ = TestPieces();
    std::vector<std::uint8_t> pack_;
    content::PackedContentStore pack_store_;
    runtime::MainThreadDispatcher dispatcher_;
};

TEST(BotReplayNameRules, ComponentsAreCutAndRefusedAsThePathRulesSay) {
    const struct {
        std::string_view text;
        bool ok;
        std::string_view result;  // the cut text, or the refusal
    } cases[] = {
        {" \tctmid1\r\n", true, "ctmid1"},
        {"de_dust2", true, "de_dust2"},
        {".", true, "."},
        {"caf\xC3\xA9", true, "caf\xC3\xA9"},
        {"a.b", true, "a.b"},
        {"", false, "Sniper replay map cannot be empty."},
        {" \v\f ", false, "Sniper replay map cannot be empty."},
        {"..", false, "Sniper replay map contains invalid path characters: .."},
        {" ..x", false, "Sniper replay map contains invalid path characters:  ..x"},
        {"a..b", false, "Sniper replay map contains invalid path characters: a..b"},
        {"a/b", false, "Sniper replay map contains invalid path characters: a/b"},
        {"a\\b", false, "Sniper replay map contains invalid path characters: a\\b"},
        {"a\x01", false, "Sniper replay map contains invalid path characters: a\x01"},
        {"a\tb", false, "Sniper replay map contains invalid path characters: a\tb"},
    };
    for (const auto& c : cases) {
        std::string trimmed = "before";
        std::string error;
        EXPECT_EQ(ValidateReplayNameComponent(c.text, "Sniper", "map", trimmed, error), c.ok)
            << c.text;
        EXPECT_EQ(c.ok ? trimmed : error, c.result) << c.text;
    }
    for (const char forbidden : std::string_view("\"*/:<>?\\|")) {
        std::string trimmed;
        std::string error;
        EXPECT_FALSE(ValidateReplayNameComponent(std::string("a") + forbidden, "X", "replay",
                                                 trimmed, error))
            << forbidden;
        EXPECT_EQ(error,
                  std::string("X replay replay contains invalid path characters: a") + forbidden);
    }
}

TEST(BotReplayNameRules, OnlyAFinalJsonOrJsonGzEndingIsStrippedInAnyCase) {
    const struct {
        std::string_view text;
        std::string_view stripped;
    } cases[] = {
        {"CTMID1.JSON.GZ", "CTMID1"},
        {"CtMid1.Json", "CtMid1"},
        {".json", ""},
        {".json.gz", ""},
        {"a.gz", "a.gz"},
        {"a.json.gz.json", "a.json.gz"},
        {"json", "json"},
        {"a.jsonx", "a.jsonx"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StripReplayFileExtension(c.text), c.stripped) << c.text;
    }
    std::string out = "Key:";
    AppendLowercase(out, "De_DUST2-\xC3\x89");
    EXPECT_EQ(out, "Key:de_dust2-\xC3\x89");
}

TEST_F(BotReplayFileStoreTest, SpellingsOfOneReplayShareOneKeyAndFindItsOfficialRow) {
    BotReplayFileStore store;
    ASSERT_TRUE(store.Start(&pack_store_, nullptr));
    const struct {
        std::string_view map;
        std::string_view replay;
    } spellings[] = {
        {"de_dust2", "CTMID1.JSON.GZ"}, {"de_dust2", " ctmid1 "}, {"DE_DUST2", "ctmid1"}};
    std::shared_ptr<const BotReplayRecording> first;
    for (const auto& s : spellings) {
        BotReplayLoadRequest request;
        std::string error;
        ASSERT_TRUE(store.BuildLoadRequest(Sniper(), "Sniper", s.map, s.replay, request, error))
            << error;
        EXPECT_EQ(request.requestKey, "official\nsniper\nde_dust2\nctmid1");
        EXPECT_EQ(request.map, runtime::TrimWhitespace(s.map));
        EXPECT_EQ(request.replayName, runtime::TrimWhitespace(StripReplayFileExtension(s.replay)));
        std::shared_ptr<const BotReplayRecording> recording;
        ASSERT_TRUE(store.LoadRecording(recording, Sniper(), "Sniper", s.map, s.replay, error))
            << error;
        EXPECT_EQ(recording->map, "de_dust2");
        EXPECT_EQ(recording->frames.size(), 3U);
        if (!first) {
            first = recording;
        }
        EXPECT_EQ(recording, first) << "one cache entry for every spelling";
    }
    const BotReplayFileStoreDiagnostics diagnostics = store.Diagnostics();
    EXPECT_EQ(diagnostics.cacheLoads, 1U);
    EXPECT_EQ(diagnostics.cacheHits, 2U);
    EXPECT_EQ(pack_store_.RequestCount(), 1U);
}

TEST_F(BotReplayFileStoreTest, ALocalRootEntersTheKeyInItsNormalForm) {
    BotReplayFileStore store;
    store.SetLocalRoot("/srv/scenes/./a/../Mine", true);
    BotReplayLoadRequest request;
    std::string error;
    ASSERT_TRUE(
        store.BuildLoadRequest(Sniper(), "Sniper", "de_dust2", "Path1.json", request, error))
        << error;
    EXPECT_EQ(request.requestKey, "local\n/srv/scenes/Mine\nsniper\nde_dust2\npath1");
    EXPECT_EQ(request.replayName, "Path1");
    EXPECT_TRUE(request.useLocalSource);
    EXPECT_EQ(request.localRoot, fs::path("/srv/scenes/./a/../Mine"));
}

TEST_F(BotReplayFileStoreTest, InvalidNamesAreRefusedBeforeAnyRead) {
    const struct {
        std::string_view map;
        std::string_view replay;
        std::string_view error;
    } cases[] = {
        {"de_dust2", "..x", "Sniper replay replay contains invalid path characters: ..x"},
        {"de_dust2", "a/b", "Sniper replay replay contains invalid path characters: a/b"},
        {"de_dust2", ".json", "Sniper replay name cannot be empty."},
        {"de_dust2", " .JSON.GZ", "Sniper replay name cannot be empty."},
        {"de_dust2", "", "Sniper replay replay cannot be empty."},
        {"de:dust2", "CTMID1", "Sniper replay map contains invalid path characters: de:dust2"},
        {"  ", "CTMID1", "Sniper replay map cannot be empty."},
    };
    for (const bool local : {false, true}) {
        BotReplayFileStore store;
        ASSERT_TRUE(store.Start(&pack_store_, &dispatcher_));
        store.SetLocalRoot(root_, local);
        for (const auto& c : cases) {
            std::shared_ptr<const BotReplayRecording> recording;
            std::string error;
            EXPECT_FALSE(
                store.LoadRecording(recording, Sniper(), "Sniper", c.map, c.replay, error));
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(recording, nullptr);
            EXPECT_FALSE(
                store.TryGetCachedRecording(Sniper(), "Sniper", c.map, c.replay, recording, error));
            EXPECT_EQ(error, c.error);
            EXPECT_FALSE(store.QueueAsyncLoad(
                Sniper(), "Sniper", c.map, c.replay, [](BotReplayLoadResult) {}, error));
            EXPECT_EQ(error, c.error);
        }
        // Only the caller's text: nothing counted, nothing read.
        const BotReplayFileStoreDiagnostics diagnostics = store.Diagnostics();
        EXPECT_EQ(diagnostics.loadFailures, 0U);
        EXPECT_EQ(diagnostics.lastError, "");
        EXPECT_EQ(pack_store_.RequestCount(), 0U);
        EXPECT_EQ(dispatcher_.Drain(), 0U);
    }
    EXPECT_TRUE(Tree(root_).empty());
}

TEST_F(BotReplayFileStoreTest, OfficialFailuresAreRecordedWithTheEntryPathAndStatus) {
    const std::string plain = TestDocument("de_dust2");
    const struct {
        std::string_view replay;
        std::string error;
        std::uint64_t content_failures;
        ContentPackStatus status;
        std::string_view path;
    } cases[] = {
        {"hash",
         "Sniper replay content could not be opened: " + std::string(kBadHashPath) +
             " (content error=entry-hash-mismatch).",
         1, ContentPackStatus::kEntryHashMismatch, kBadHashPath},
        {"gone",
         "Sniper replay content could not be opened: " + std::string(kMissingPath) +
             " (content error=entry-missing).",
         1, ContentPackStatus::kEntryMissing, kMissingPath},
        {"plain", "Sniper replay gzip is invalid: " + GzipError(plain), 0, ContentPackStatus::kNone,
         kPlainPath},
        {"brace", "Sniper replay JSON is invalid: " + JsonError("{"), 0, ContentPackStatus::kNone,
         kBrokenPath},
        {"empty", "Sniper replay document is invalid: " + DocumentError("{}"), 0,
         ContentPackStatus::kNone, kEmptyPath},
        {"other",
         "Sniper replay map mismatch. Replay=de_mirage, Scenario=de_dust2, Content=" +
             std::string(kMiragePath),
         0, ContentPackStatus::kNone, kMiragePath},
        {"outside", "Sniper replay content path is invalid: " + std::string(kOutsidePath), 0,
         ContentPackStatus::kNone, kOutsidePath},
        {"nothere", "No embedded Sniper replay data exists for map/replay: de_dust2/nothere", 0,
         ContentPackStatus::kNone, ""},
    };
    for (const auto& c : cases) {
        BotReplayFileStore store;
        ASSERT_TRUE(store.Start(&pack_store_, nullptr));
        for (std::uint64_t attempt = 1; attempt <= 2; ++attempt) {
            std::shared_ptr<const BotReplayRecording> recording =
                std::make_shared<const BotReplayRecording>();
            std::string error;
            EXPECT_FALSE(store.LoadRecording(recording, kTestCatalog, "Sniper", "de_dust2",
                                             c.replay, error));
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(recording, nullptr);
            // A failure caches nothing: the second attempt fails the same way and counts again.
            const BotReplayFileStoreDiagnostics diagnostics = store.Diagnostics();
            EXPECT_EQ(diagnostics.loadFailures, attempt) << c.replay;
            EXPECT_EQ(diagnostics.contentFailures, c.content_failures * attempt) << c.replay;
            EXPECT_EQ(diagnostics.lastContentStatus, c.status) << c.replay;
            EXPECT_EQ(diagnostics.lastContentPath, c.path) << c.replay;
            EXPECT_EQ(diagnostics.lastError, c.error);
            EXPECT_EQ(diagnostics.cacheLoads, 0U);
        }
    }
}

TEST_F(BotReplayFileStoreTest, AnUnreadyContentStoreIsNamedWithoutTheLabel) {
    content::PackedContentStore closed;
    for (const content::PackedContentStore* pack :
         {static_cast<content::PackedContentStore*>(nullptr), &closed}) {
        BotReplayFileStore store;
        ASSERT_TRUE(store.Start(pack, nullptr));
        std::shared_ptr<const BotReplayRecording> recording;
        std::string error;
        EXPECT_FALSE(
            store.LoadRecording(recording, Sniper(), "Sniper", "de_dust2", "CTMID1", error));
        EXPECT_EQ(error, "Bot replay ContentStore is not ready.");
        EXPECT_EQ(store.Diagnostics().loadFailures, 1U);
    }
}

TEST_F(BotReplayFileStoreTest, EachModuleFindsOnlyTheRowsOfTheCatalogueItPasses) {
    BotReplayFileStore spray;
    ASSERT_TRUE(spray.Start(&pack_store_, nullptr));
    std::shared_ptr<const BotReplayRecording> recording;
    std::string error;
    EXPECT_FALSE(spray.LoadRecording(recording, content::SprayReplayCatalog(), "SprayControl",
                                     "de_dust2", "CTMID1", error));
    EXPECT_EQ(error, "No embedded SprayControl replay data exists for map/replay: de_dust2/CTMID1");
    EXPECT_EQ(spray.Diagnostics().lastError, error);
    EXPECT_EQ(pack_store_.RequestCount(), 0U);

    ASSERT_TRUE(spray.LoadRecording(recording, content::SprayReplayCatalog(), "SprayControl",
                                    "De_Dust2", "ADOOR", error))
        << error;
    EXPECT_EQ(recording->map, "de_dust2");
    EXPECT_EQ(spray.Diagnostics().lastContentPath, kAdoorPath);
}

TEST_F(BotReplayFileStoreTest, CachedRecordingsAreHitUntilTheLocalRootChanges) {
    BotReplayFileStore store;
    ASSERT_TRUE(store.Start(&pack_store_, nullptr));
    std::shared_ptr<const BotReplayRecording> cached;
    std::string error = "stale";
    EXPECT_FALSE(
        store.TryGetCachedRecording(Sniper(), "Sniper", "de_dust2", "CTMID1", cached, error));
    EXPECT_EQ(error, "") << "a miss is no error";

    std::shared_ptr<const BotReplayRecording> loaded;
    ASSERT_TRUE(store.LoadRecording(loaded, Sniper(), "Sniper", "de_dust2", "CTMID1", error));
    ASSERT_TRUE(
        store.TryGetCachedRecording(Sniper(), "Sniper", "de_dust2", "ctmid1.json", cached, error));
    EXPECT_EQ(cached, loaded);
    EXPECT_EQ(store.Diagnostics().cacheHits, 1U);

    store.SetLocalRoot(root_, false);
    EXPECT_FALSE(
        store.TryGetCachedRecording(Sniper(), "Sniper", "de_dust2", "CTMID1", cached, error));
    EXPECT_EQ(cached, nullptr);
    EXPECT_EQ(loaded->frames.size(), 3U) << "a recording in use outlives the cache";
    std::shared_ptr<const BotReplayRecording> reloaded;
    ASSERT_TRUE(store.LoadRecording(reloaded, Sniper(), "Sniper", "de_dust2", "CTMID1", error));
    EXPECT_NE(reloaded, loaded);
    EXPECT_EQ(pack_store_.RequestCount(), 2U);
    EXPECT_EQ(store.Diagnostics().cacheLoads, 2U);

    store.Reset();
    const BotReplayFileStoreDiagnostics cleared = store.Diagnostics();
    EXPECT_EQ(cleared.cacheLoads + cleared.cacheHits + cleared.loadFailures, 0U);
    EXPECT_EQ(cleared.lastContentPath, "");
    EXPECT_FALSE(
        store.TryGetCachedRecording(Sniper(), "Sniper", "de_dust2", "CTMID1", cached, error));
}

TEST_F(BotReplayFileStoreTest, LocalReplaysAreReadInTheLayoutOfTheirModule) {
    Put(root_ / "sniper" / "de_dust2" / "replays" / "mine.json", TestDocument("DE_DUST2"));
    Put(root_ / "sniper" / "de_dust2" / "replays" / "moved.json", TestDocument("de_mirage"));
    Put(root_ / "sniper" / "de_dust2" / "replays" / "junk.json", "[");
    Put(root_ / "sniper" / "de_dust2" / "replays" / "list.json", "[]");
    Put(root_ / "spray" / "de_dust2" / "adoor.json", TestDocument("de_dust2", "spray"));
    std::string missing_reason;
    std::string document;
    ASSERT_FALSE(
        content::ResolveLocalSniperReplay(root_, "de_dust2", "none", document, missing_reason));
    const struct {
        std::string_view label;
        std::string_view replay;
        std::string error;  // empty: loads
    } cases[] = {
        {"Sniper", "mine", ""},
        {"SprayControl", "adoor.json", ""},
        {"spraycontrol", "adoor", ""},
        {"Sniper", "moved",
         "Sniper Replay de_dust2/moved is invalid: Local replay map does not match the selected "
         "map."},
        {"Sniper", "junk", "Sniper Replay de_dust2/junk is invalid: " + JsonError("[")},
        {"Sniper", "list", "Sniper Replay de_dust2/list is invalid: " + DocumentError("[]")},
        {"Sniper", "none", "Sniper Replay de_dust2/none could not be loaded: " + missing_reason},
        {"Sniper", "adoor", "Sniper Replay de_dust2/adoor could not be loaded: " + missing_reason},
    };
    for (const auto& c : cases) {
        BotReplayFileStore store;
        ASSERT_TRUE(store.Start(nullptr, nullptr)) << "local loads need no pack";
        store.SetLocalRoot(root_, true);
        std::shared_ptr<const BotReplayRecording> recording;
        std::string error;
        EXPECT_EQ(store.LoadRecording(recording, Sniper(), c.label, "de_dust2", c.replay, error),
                  c.error.empty())
            << c.replay;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(store.Diagnostics().lastError, c.error);
        EXPECT_EQ(store.Diagnostics().loadFailures, c.error.empty() ? 0U : 1U);
        if (c.error.empty()) {
            EXPECT_EQ(recording->frames.size(), 3U);
            EXPECT_EQ(store.Diagnostics().cacheLoads, 1U);
        }
    }
}

TEST_F(BotReplayFileStoreTest, AnotherLocalRootReadsItsOwnFile) {
    const fs::path second = base_ / "second";
    Put(root_ / "sniper" / "de_dust2" / "replays" / "mine.json", TestDocument("de_dust2"));
    Put(second / "sniper" / "de_dust2" / "replays" / "mine.json", TestDocument("de_mirage"));
    BotReplayFileStore store;
    ASSERT_TRUE(store.Start(&pack_store_, nullptr));
    store.SetLocalRoot(root_, true);
    std::shared_ptr<const BotReplayRecording> recording;
    std::string error;
    ASSERT_TRUE(store.LoadRecording(recording, Sniper(), "Sniper", "de_dust2", "mine", error));
    store.SetLocalRoot(second, true);
    EXPECT_FALSE(store.LoadRecording(recording, Sniper(), "Sniper", "de_dust2", "mine", error));
    EXPECT_EQ(error,
              "Sniper Replay de_dust2/mine is invalid: Local replay map does not match the "
              "selected map.");
}

TEST_F(BotReplayFileStoreTest, AnAsyncLoadIsDeliveredOnceOnTheThreadThatDrains) {
    BotReplayFileStore store;
    ASSERT_TRUE(store.Start(&pack_store_, &dispatcher_));
    WorkerGate gate;
    gate.Open();
    store.SetWorkerLoadHook([&gate] { gate.Arrive(); });
    Delivery good;
    Delivery bad;
    std::string error;
    ASSERT_TRUE(
        store.QueueAsyncLoad(Sniper(), "Sniper", "de_dust2", "CTMID1.json.gz", Record(good), error))
        << error;
    ASSERT_TRUE(
        store.QueueAsyncLoad(kTestCatalog, "Sniper", "de_dust2", "nothere", Record(bad), error));
    EXPECT_EQ(error, "");
    // The worker posts both results; the test thread waits for them without draining.
    gate.WaitForArrival();
    while (dispatcher_.QueuedCount() < 2) {
        std::this_thread::yield();
    }
    EXPECT_EQ(good.calls + bad.calls, 0) << "nothing runs before the drain";
    EXPECT_EQ(dispatcher_.Drain(), 2U);
    EXPECT_EQ(dispatcher_.Drain(), 0U);

    EXPECT_EQ(good.calls, 1);
    EXPECT_EQ(good.thread, std::this_thread::get_id());
    EXPECT_TRUE(good.result.ok);
    EXPECT_EQ(good.result.map, "de_dust2");
    EXPECT_EQ(good.result.replayName, "CTMID1");
    EXPECT_EQ(good.result.error, "");
    ASSERT_NE(good.result.recording, nullptr);
    EXPECT_EQ(good.result.recording->frames.size(), 3U);

    EXPECT_EQ(bad.calls, 1);
    EXPECT_FALSE(bad.result.ok);
    EXPECT_EQ(bad.result.recording, nullptr);
    EXPECT_EQ(bad.result.error,
              "No embedded Sniper replay data exists for map/replay: de_dust2/nothere");
    EXPECT_EQ(store.Diagnostics().lastError, bad.result.error);

    std::shared_ptr<const BotReplayRecording> cached;
    EXPECT_TRUE(
        store.TryGetCachedRecording(Sniper(), "Sniper", "de_dust2", "ctmid1", cached, error));
    EXPECT_EQ(cached, good.result.recording);
}

TEST_F(BotReplayFileStoreTest, ResetDropsQueuedLoadsUncalledAndDeliversTheRunningOne) {
    BotReplayFileStore store;
    ASSERT_TRUE(store.Start(&pack_store_, &dispatcher_));
    WorkerGate gate;
    store.SetWorkerLoadHook([&gate] { gate.Arrive(); });
    Delivery running;
    std::string error;
    ASSERT_TRUE(
        store.QueueAsyncLoad(Sniper(), "Sniper", "de_dust2", "CTMID1", Record(running), error));
    gate.WaitForArrival();
    int dropped_calls = 0;
    {
        const std::shared_ptr<void> opener = OpenWhenDropped(gate);
        for (const std::string_view replay : {"CTMID2", "CTMID3"}) {
            ASSERT_TRUE(store.QueueAsyncLoad(
                Sniper(), "Sniper", "de_dust2", replay,
                [opener, &dropped_calls](BotReplayLoadResult) { ++dropped_calls; }, error));
        }
    }
    // Dropping the queue opens the gate, so the held load ends and the worker joins.
    store.Reset();
    EXPECT_EQ(dispatcher_.Drain(), 1U);
    EXPECT_EQ(running.calls, 1);
    EXPECT_EQ(dropped_calls, 0);
    EXPECT_EQ(dispatcher_.Drain(), 0U);

    // Reset unbound the dispatcher: asynchronous loads wait for the next Start.
    EXPECT_FALSE(
        store.QueueAsyncLoad(Sniper(), "Sniper", "de_dust2", "CTMID1", Record(running), error));
    EXPECT_EQ(error, "Sniper replay async load requires a main-thread dispatcher.");
}

TEST_F(BotReplayFileStoreTest, DestroyingTheStoreWaitsForItsBusyWorker) {
    auto store = std::make_unique<BotReplayFileStore>();
    ASSERT_TRUE(store->Start(&pack_store_, &dispatcher_));
    WorkerGate gate;
    store->SetWorkerLoadHook([&gate] { gate.Arrive(); });
    Delivery running;
    std::string error;
    ASSERT_TRUE(
        store->QueueAsyncLoad(Sniper(), "Sniper", "de_dust2", "CTMID1", Record(running), error));
    gate.WaitForArrival();
    ASSERT_TRUE(store->QueueAsyncLoad(
        Sniper(), "Sniper", "de_dust2", "CTMID2",
        [opener = OpenWhenDropped(gate)](BotReplayLoadResult) {}, error));
    store.reset();
    EXPECT_EQ(dispatcher_.Drain(), 1U);
    EXPECT_EQ(running.calls, 1);
    ASSERT_NE(running.result.recording, nullptr) << "the result owns its recording";
    EXPECT_EQ(running.result.recording->frames.size(), 3U);
}

TEST_F(BotReplayFileStoreTest, StopWorkerOnTheWorkerReturnsAndItsLoadStillArrives) {
    BotReplayFileStore store;
    ASSERT_TRUE(store.Start(&pack_store_, &dispatcher_));
    WorkerGate stopped;
    stopped.Open();
    std::atomic<bool> threw = false;
    store.SetWorkerLoadHook([&store, &stopped, &threw] {
        try {
            store.StopWorker();
        } catch (...) {
            threw = true;
        }
        stopped.Arrive();
    });
    Delivery running;
    std::string error;
    ASSERT_TRUE(
        store.QueueAsyncLoad(Sniper(), "Sniper", "de_dust2", "CTMID1", Record(running), error));
    stopped.WaitForArrival();
    EXPECT_FALSE(
        store.QueueAsyncLoad(Sniper(), "Sniper", "de_dust2", "CTMID2", Record(running), error));
    EXPECT_EQ(error, "Sniper replay async load worker is stopping.");
    EXPECT_FALSE(threw) << "the worker cannot join itself and must not try";

    store.StopWorker();  // joins the worker, which ended after posting
    WorkerGate taken;
    taken.Open();
    store.SetWorkerLoadHook([&taken] { taken.Arrive(); });
    EXPECT_EQ(dispatcher_.Drain(), 1U);
    EXPECT_EQ(running.calls, 1);
    EXPECT_TRUE(running.result.ok);

    // A later load starts a new worker.
    ASSERT_TRUE(
        store.QueueAsyncLoad(Sniper(), "Sniper", "de_dust2", "CTMID1", Record(running), error));
    taken.WaitForArrival();
    store.StopWorker();
    EXPECT_EQ(dispatcher_.Drain(), 1U);
    EXPECT_EQ(running.calls, 2);
}

TEST_F(BotReplayFileStoreTest, AsyncLoadsNeedACallbackAndADispatcher) {
    BotReplayFileStore spray;
    ASSERT_TRUE(spray.Start(&pack_store_, nullptr));
    std::string error;
    EXPECT_FALSE(spray.QueueAsyncLoad(
        content::SprayReplayCatalog(), "SprayControl", "de_dust2", "adoor",
        [](BotReplayLoadResult) {}, error));
    EXPECT_EQ(error, "SprayControl replay async load requires a main-thread dispatcher.");

    BotReplayFileStore sniper;
    ASSERT_TRUE(sniper.Start(&pack_store_, &dispatcher_));
    EXPECT_FALSE(sniper.QueueAsyncLoad(Sniper(), "Sniper", "de_dust2", "CTMID1", nullptr, error));
    EXPECT_EQ(error, "Sniper replay async load requires a callback.");
    EXPECT_EQ(sniper.Diagnostics().loadFailures + spray.Diagnostics().loadFailures, 0U);
}

}  // namespace
}  // namespace vorelix::training
