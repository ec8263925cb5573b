#pragma once
// BotReplayFileStore: a map name and a replay name in, a shared read-only BotReplayRecording out,
// from the official replays of the content pack (one gzip'd document per catalogue row) or from
// the replay files under a local root, cached by request key.
//
// Each module owns one store and passes its label ("Sniper", "SprayControl") and its official
// catalogue with every request. The label starts every message (except "Bot replay
// ContentStore is not ready.", "Bot replay async load worker could not be started." and "Local
// replay could not be cached.") and picks the local layout: SprayControl reads
// root/spray/MAP/NAME.json, every other label ResolveLocalSniperReplay's files. Names are
// checked (bot_replay_request.h) before anything is read; messages quote them as given.
//
// The cache key is "official\n" or "local\n" + root + "\n", then the label, map and replay name
// in ASCII lower case, each followed by a newline but the last. SetLocalRoot empties the cache;
// recordings handed out survive that. A failed load caches nothing and goes through
// RecordLastError (loadFailures, lastError); request-building refusals only fill `error`.
//
// Threads: the game thread runs every operation and receives the callbacks; a store started
// with a dispatcher runs, from its first queued load on, one worker that takes queued loads first
// in first out and posts each result with MainThreadDispatcher::Post (a refused post drops it
// unannounced). stateMutex_ guards bindings, root, flag, cache and diagnostics; queueMutex_ the
// queue, stop flag and worker. No operation holds both, and no file, pack, gzip or parse work runs
// under either. StopWorker (Reset, the destructor) drops queued loads without calling them and
// joins the worker, which first finishes and posts the load it is running; called on the worker
// itself it only stops the queue and returns. Nothing throws out of the store.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "content/packed_content_store.h"
#include "content/replay/bot_replay_recording.h"
#include "content/scenario/replay_catalogs.h"
#include "runtime/main_thread_dispatcher.h"

namespace vorelix::training {

struct BotReplayLoadRequest {
    std::string map;         // checked, cut, letter case kept
    std::string replayName;  // checked, without .json/.json.gz, letter case kept
    std::string requestKey;
    std::string moduleLabel;
    std::span<const content::OfficialReplayEntry> officialCatalog;
    std::filesystem::path localRoot;  // the store's, when the request was built
    bool useLocalSource = false;
};

struct BotReplayLoadResult {
    bool ok = false;  // a recording is present
    std::string map;
    std::string replayName;
    std::string error;  // empty on success
    std::shared_ptr<const BotReplayRecording> recording;
};

// Runs on the game thread, from the dispatcher's drain.
using BotReplayLoadCallback = std::function<void(BotReplayLoadResult)>;

struct QueuedReplayLoad {
    BotReplayLoadRequest request;
    BotReplayLoadCallback callback;
    runtime::MainThreadDispatcher* dispatcher = nullptr;  // bound when the load was queued
};

struct BotReplayFileStoreDiagnostics {
    std::uint64_t cacheHits = 0;
    std::uint64_t cacheLoads = 0;
    std::uint64_t loadFailures = 0;
    std::uint64_t contentFailures = 0;
    content::ContentPackStatus lastContentStatus = content::ContentPackStatus::kNone;
    std::string lastContentPath;
    std::string lastError;
};

class BotReplayFileStore {
  public:
    BotReplayFileStore() = default;
    ~BotReplayFileStore();
    BotReplayFileStore(const BotReplayFileStore&) = delete;
    BotReplayFileStore& operator=(const BotReplayFileStore&) = delete;

    // Reset, then binds both (not owned). The worker starts lazily, with the first queued load
    // (a store without a dispatcher queues nothing). Always true.
    bool Start(const content::PackedContentStore* content_store,
               runtime::MainThreadDispatcher* dispatcher);
    // Stops the worker, empties the cache, unbinds, clears root, flag and diagnostics.
    void Reset();
    // Empties the cache, then takes the root and the flag for the requests built after it.
    void SetLocalRoot(std::filesystem::path root, bool use_local);

    // True with the cached recording on a hit (counted); false with an empty `error` on a miss.
    bool TryGetCachedRecording(std::span<const content::OfficialReplayEntry> catalog,
                               std::string_view label, std::string_view map,
                               std::string_view replay,
                               std::shared_ptr<const BotReplayRecording>& out, std::string& error);
    // Loads on the calling thread (the SprayControl module: the game thread).
    bool LoadRecording(std::shared_ptr<const BotReplayRecording>& out,
                       std::span<const content::OfficialReplayEntry> catalog,
                       std::string_view label, std::string_view map, std::string_view replay,
                       std::string& error);
    // Queues a load for the worker; `callback` later gets its result on the game thread. On
    // false the callback is dropped uncalled.
    bool QueueAsyncLoad(std::span<const content::OfficialReplayEntry> catalog,
                        std::string_view label, std::string_view map, std::string_view replay,
                        BotReplayLoadCallback callback, std::string& error);

    bool BuildLoadRequest(std::span<const content::OfficialReplayEntry> catalog,
                          std::string_view label, std::string_view map, std::string_view replay,
                          BotReplayLoadRequest& out, std::string& error);
    // The load itself; on false `out` is empty and the failure recorded.
    bool LoadFromSource(std::shared_ptr<const BotReplayRecording>& out,
                        const BotReplayLoadRequest& request, std::string& error);

    bool StartWorker(std::string& error);
    void StopWorker();
    // Counts a load failure and keeps `message` as the last error.
    void RecordLastError(std::string_view message);

    BotReplayFileStoreDiagnostics Diagnostics() const;

    // Runs on the worker before each load it takes, outside both locks; none by default. A test
    // holds the worker at a known point with it.
    void SetWorkerLoadHook(std::function<void()> hook);

  private:
    bool LoadLocal(std::shared_ptr<const BotReplayRecording>& out,
                   const BotReplayLoadRequest& request, std::string& error);
    bool LoadOfficial(std::shared_ptr<const BotReplayRecording>& out,
                      const BotReplayLoadRequest& request, std::string& error);
    bool Fail(std::shared_ptr<const BotReplayRecording>& out, std::string_view message,
              std::string& error);
    void WorkerLoop();
    void ClearCache();

    using Cache = std::unordered_map<std::string, std::shared_ptr<const BotReplayRecording>>;

    mutable std::mutex stateMutex_;
    const content::PackedContentStore* contentStore_ = nullptr;
    std::filesystem::path localRoot_;
    bool useLocalSource_ = false;
    runtime::MainThreadDispatcher* dispatcher_ = nullptr;
    Cache cache_;
    BotReplayFileStoreDiagnostics diagnostics_;

    std::mutex queueMutex_;
    std::condition_variable queueSignal_;
    std::deque<QueuedReplayLoad> queue_;
    bool stopping_ = false;
    std::thread worker_;  // its id tells a call from the worker itself
    std::function<void()> workerLoadHook_;
};

}  // namespace vorelix::training
