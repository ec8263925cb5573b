/*
 * Loads bot replay recordings from a local folder or the packed content store and shares them,
 * read-only, through one cache. Label, map and replay name become a request with a cache key; a
 * load looks there first, then reads, parses and caches. It runs on the caller's thread or on a
 * single worker, which posts the callback to the dispatcher. stateMutex_ guards the cache, source
 * settings and diagnostics, queueMutex_ the queue, worker and stop flag, and neither is taken
 * while the other is held. Start must precede a queued load, since it supplies the dispatcher.
 */
#include "content/bot_replay_file_store.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

#include "content/bot_replay_request.h"
#include "content/content_key.h"
#include "content/local_scene_store.h"
#include "content/local_sniper_replay.h"
#include "content/replay_store_document.h"
#include "engine/codec/gzip_codec.h"
#include "runtime/text_trim.h"

namespace vorelix::training {
namespace {

constexpr std::string_view kSprayLabel = "SprayControl";
constexpr std::string_view kSprayLocalModule = "spray";
constexpr std::string_view kSprayLocalExtension = ".json";
constexpr std::string_view kContentStoreNotReady = "Bot replay ContentStore is not ready.";
constexpr std::string_view kWorkerNotStarted = "Bot replay async load worker could not be started.";
constexpr std::string_view kLocalNotCached = "Local replay could not be cached.";

// Adds up the sizes first so the text is reserved once. It can throw std::bad_alloc, which the
// callers in this class catch.
std::string Concat(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (const std::string_view part : parts) {
        size += part.size();
    }
    std::string text;
    text.reserve(size);
    for (const std::string_view part : parts) {
        text.append(part);
    }
    return text;
}

// The root as the key carries it: lexically normal, UTF-8, forward slashes, case kept.
std::string RootKeyText(const std::filesystem::path& root) {
    const std::u8string utf8 = root.lexically_normal().u8string();
    std::string text(utf8.begin(), utf8.end());
    // On Windows the normal form has backslashes, so a root given as C:\a\..\b ends up in the key
    // as C:/b.
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

}  // namespace

BotReplayFileStore::~BotReplayFileStore() {
    {
        // QueueAsyncLoad refuses a null dispatcher, so a call that begins after this cannot start
        // a new worker while StopWorker joins the old one.
        std::lock_guard lock(stateMutex_);
        dispatcher_ = nullptr;
    }
    StopWorker();
}

bool BotReplayFileStore::Start(const content::PackedContentStore* content_store,
                               runtime::MainThreadDispatcher* dispatcher) {
    // Reset also forgets the local root and switches back to the official source, so SetLocalRoot
    // has to follow Start. The two pointers taken below are not owned: the store and dispatcher
    // must outlive the loads that use them.
    Reset();
    {
        std::lock_guard lock(stateMutex_);
        contentStore_ = content_store;
        dispatcher_ = dispatcher;
        diagnostics_.lastError.clear();
    }
    // The worker starts with the first queued load (QueueAsyncLoad), not here: a store nobody
    // asks holds no thread.
    return true;
}

void BotReplayFileStore::Reset() {
    // The worker goes first. Called from another thread, this waits for the running load, which
    // could otherwise put its recording into the cache after it was emptied.
    StopWorker();
    Cache dropped;
    {
        std::lock_guard lock(stateMutex_);
        dropped.swap(cache_);
        contentStore_ = nullptr;
        dispatcher_ = nullptr;
        localRoot_.clear();
        useLocalSource_ = false;
        diagnostics_ = BotReplayFileStoreDiagnostics{};
    }
}

void BotReplayFileStore::ClearCache() {
    // Declared before the lock and therefore destroyed after it, so recordings are freed without
    // holding stateMutex_. Those a caller still holds live on through their shared_ptr.
    Cache dropped;
    std::lock_guard lock(stateMutex_);
    dropped.swap(cache_);
}

void BotReplayFileStore::SetLocalRoot(std::filesystem::path root, bool use_local) {
    // ClearCache takes and drops stateMutex_ itself, so it runs before the lock below. A load
    // built earlier keeps the root it copied; if it finishes after the switch, its recording lies
    // under the old root's key and is not found for the new one.
    ClearCache();
    std::lock_guard lock(stateMutex_);
    localRoot_ = std::move(root);
    useLocalSource_ = use_local;
}

bool BotReplayFileStore::TryGetCachedRecording(
    std::span<const content::OfficialReplayEntry> catalog, std::string_view label,
    std::string_view map, std::string_view replay, std::shared_ptr<const BotReplayRecording>& out,
    std::string& error) {
    out.reset();
    BotReplayLoadRequest request;
    if (!BuildLoadRequest(catalog, label, map, replay, request, error)) {
        return false;
    }
    // Emptied so a plain miss can be told from a bad request: both return false, but an empty
    // replay name, for example, leaves a message.
    error.clear();
    std::lock_guard lock(stateMutex_);
    const auto found = cache_.find(request.requestKey);
    if (found == cache_.end()) {
        return false;
    }
    ++diagnostics_.cacheHits;
    out = found->second;
    return true;
}

bool BotReplayFileStore::LoadRecording(std::shared_ptr<const BotReplayRecording>& out,
                                       std::span<const content::OfficialReplayEntry> catalog,
                                       std::string_view label, std::string_view map,
                                       std::string_view replay, std::string& error) {
    out.reset();
    BotReplayLoadRequest request;
    if (!BuildLoadRequest(catalog, label, map, replay, request, error)) {
        return false;
    }
    // Reads and parses on the calling thread, which waits for the result unless the recording is
    // already cached.
    return LoadFromSource(out, request, error);
}

// True means only that the load is queued; whether it worked arrives later in the callback's
// result. On false the callback is not called. The dispatcher pointer travels with the queued
// item, so a later Reset does not take it away from a load that is already running.
bool BotReplayFileStore::QueueAsyncLoad(std::span<const content::OfficialReplayEntry> catalog,
                                        std::string_view label, std::string_view map,
                                        std::string_view replay, BotReplayLoadCallback callback,
                                        std::string& error) {
    try {
        if (!callback) {
            error = Concat({label, " replay async load requires a callback."});
            return false;
        }
        runtime::MainThreadDispatcher* dispatcher = nullptr;
        {
            std::lock_guard lock(stateMutex_);
            dispatcher = dispatcher_;
        }
        if (dispatcher == nullptr) {
            error = Concat({label, " replay async load requires a main-thread dispatcher."});
            return false;
        }
        BotReplayLoadRequest request;
        if (!BuildLoadRequest(catalog, label, map, replay, request, error) || !StartWorker(error)) {
            return false;
        }
        bool stopping = false;
        bool queued = false;
        {
            std::lock_guard lock(queueMutex_);
            // StartWorker has let go of queueMutex_, so a stop may have come in between. After a
            // stop asked for on the worker itself, worker_ is still joinable and StartWorker
            // reports true; this flag is then what turns the load away.
            stopping = stopping_;
            if (!stopping) {
                try {
                    queue_.push_back(
                        QueuedReplayLoad{std::move(request), std::move(callback), dispatcher});
                    queued = true;
                } catch (const std::bad_alloc&) {
                }
            }
        }
        if (stopping) {
            error = Concat({label, " replay async load worker is stopping."});
            return false;
        }
        if (!queued) {
            error = Concat({label, " replay async load queue allocation failed."});
            return false;
        }
        queueSignal_.notify_one();
        error.clear();
        return true;
    } catch (const std::bad_alloc&) {
        // Writing a message could run out of memory again, so this failure is reported as false
        // with an empty error.
        error.clear();
        return false;
    }
}

bool BotReplayFileStore::BuildLoadRequest(std::span<const content::OfficialReplayEntry> catalog,
                                          std::string_view label, std::string_view map,
                                          std::string_view replay, BotReplayLoadRequest& out,
                                          std::string& error) {
    try {
        std::string checked_map;
        std::string checked_replay;
        if (!ValidateReplayNameComponent(map, label, "map", checked_map, error) ||
            !ValidateReplayNameComponent(replay, label, "replay", checked_replay, error)) {
            return false;
        }
        // The stripped name is used as it stands: "x .json" names "x ".
        const std::string_view name = StripReplayFileExtension(checked_replay);
        if (runtime::TrimWhitespace(name).empty()) {
            error = Concat({label, " replay name cannot be empty."});
            return false;
        }
        // The key ignores case, while the request keeps the names as given. Label SprayControl,
        // map Map1 and replay Run.json yield the lines official, spraycontrol, map1 and run. The
        // newlines keep neighbouring parts from running together.
        std::string body;
        AppendLowercase(body, label);
        body.push_back('\n');
        AppendLowercase(body, checked_map);
        body.push_back('\n');
        AppendLowercase(body, name);

        BotReplayLoadRequest request;
        {
            // Root and flag are copied under one lock so they belong together, and a later
            // SetLocalRoot cannot change this request.
            std::lock_guard lock(stateMutex_);
            request.localRoot = localRoot_;
            request.useLocalSource = useLocalSource_;
        }
        // The prefix keeps a local and an official recording of the same name apart in the shared
        // cache.
        request.requestKey = request.useLocalSource
                                 ? Concat({"local\n", RootKeyText(request.localRoot), "\n", body})
                                 : Concat({"official\n", body});
        request.map = std::move(checked_map);
        request.replayName.assign(name);
        request.moduleLabel.assign(label);
        // The catalog is passed as a view, not copied: its entries must stay alive and unchanged
        // until a queued load has run.
        request.officialCatalog = catalog;
        out = std::move(request);
        error.clear();
        return true;
    } catch (const std::bad_alloc&) {
        error.clear();
        return false;
    }
}

bool BotReplayFileStore::LoadFromSource(std::shared_ptr<const BotReplayRecording>& out,
                                        const BotReplayLoadRequest& request, std::string& error) {
    out.reset();
    error.clear();
    try {
        {
            // The lock covers the lookup only, not the read that follows, so two threads can load
            // the same key at once; LoadLocal and LoadOfficial settle that when they insert.
            std::lock_guard lock(stateMutex_);
            diagnostics_.lastContentStatus = content::ContentPackStatus::kNone;
            diagnostics_.lastContentPath.clear();
            const auto found = cache_.find(request.requestKey);
            if (found != cache_.end()) {
                ++diagnostics_.cacheHits;
                out = found->second;
                return true;
            }
        }
        return request.useLocalSource ? LoadLocal(out, request, error)
                                      : LoadOfficial(out, request, error);
    } catch (const std::bad_alloc&) {
        if (request.useLocalSource) {
            return Fail(out, kLocalNotCached, error);
        }
        // Building this message allocates as well. If that fails too, the load is still counted as
        // failed, with an empty text. The local message above is a constant and needs no such
        // step.
        try {
            return Fail(out, Concat({request.moduleLabel, " replay recording allocation failed."}),
                        error);
        } catch (const std::bad_alloc&) {
            return Fail(out, {}, error);
        }
    }
}

bool BotReplayFileStore::LoadLocal(std::shared_ptr<const BotReplayRecording>& out,
                                   const BotReplayLoadRequest& request, std::string& error) {
    const std::string_view label = request.moduleLabel;
    const std::string_view map = request.map;
    const std::string_view name = request.replayName;
    std::string text;
    std::string reason;
    // The label picks the reader, ignoring case: spraycontrol goes to ReadScene too, and a label
    // other than that goes to the sniper lookup.
    const bool read =
        runtime::EqualsIgnoreCase(label, kSprayLabel)
            ? content::LocalSceneStore::ReadScene(request.localRoot, kSprayLocalModule, map, name,
                                                  kSprayLocalExtension, "", text, reason,
                                                  content::kLocalReplayByteLimit)
            : content::ResolveLocalSniperReplay(request.localRoot, map, name, text, reason);
    if (!read) {
        return Fail(out,
                    Concat({label, " Replay ", map, "/", name, " could not be loaded: ", reason}),
                    error);
    }
    BotReplayRecording recording;
    if (!ParseLocalReplayDocument(text, map, name, recording, reason)) {
        return Fail(out, Concat({label, " Replay ", map, "/", name, " is invalid: ", reason}),
                    error);
    }
    std::shared_ptr<const BotReplayRecording> shared;
    // A recording that cannot be cached counts as a failed load, even though it parsed. The lock
    // is inside the try block, so it is gone before Fail, which takes stateMutex_ again.
    try {
        shared = std::make_shared<const BotReplayRecording>(std::move(recording));
        std::lock_guard lock(stateMutex_);
        // The last local load of a key wins.
        cache_.insert_or_assign(request.requestKey, shared);
        ++diagnostics_.cacheLoads;
    } catch (const std::bad_alloc&) {
        return Fail(out, kLocalNotCached, error);
    }
    out = std::move(shared);
    return true;
}

// Goes from catalog row to content path, key, decrypted entry, unzipped text and parsed recording,
// and caches it only after the map check. A failing step ends the load through Fail, with nothing
// cached.
bool BotReplayFileStore::LoadOfficial(std::shared_ptr<const BotReplayRecording>& out,
                                      const BotReplayLoadRequest& request, std::string& error) {
    const std::string_view label = request.moduleLabel;
    const std::string_view map = request.map;
    const std::string_view name = request.replayName;
    const content::PackedContentStore* store = nullptr;
    {
        std::lock_guard lock(stateMutex_);
        store = contentStore_;
    }
    if (store == nullptr || !store->IsOpen()) {
        return Fail(out, kContentStoreNotReady, error);
    }
    // Searches in catalog order, so of two rows with the same map and replay the first is used.
    const auto row = std::find_if(request.officialCatalog.begin(), request.officialCatalog.end(),
                                  [&](const content::OfficialReplayEntry& entry) {
                                      return runtime::EqualsIgnoreCase(entry.map, map) &&
                                             runtime::EqualsIgnoreCase(entry.replay, name);
                                  });
    if (row == request.officialCatalog.end()) {
        return Fail(
            out,
            Concat({"No embedded ", label, " replay data exists for map/replay: ", map, "/", name}),
            error);
    }
    const std::string_view path = row->contentPath;
    {
        // Noted before the path is checked or opened, so diagnostics name the entry even when a
        // later step fails.
        std::lock_guard lock(stateMutex_);
        diagnostics_.lastContentPath.assign(path);
        diagnostics_.lastContentStatus = content::ContentPackStatus::kNone;
    }
    const content::ContentKey key = content::MakeContentKey(path);
    if (key.status != content::ContentKeyStatus::kValid) {
        return Fail(out, Concat({label, " replay content path is invalid: ", path}), error);
    }

    std::string text;
    std::string reason;
    {
        // The lease wipes the decrypted entry when it goes, on every path.
        content::ContentLease lease = store->ReadEntry(key.key);
        // An entry that opens but holds no bytes is refused here as well, before it reaches the
        // gzip codec.
        if (!lease.Ok() || lease.Bytes().empty()) {
            const content::ContentPackStatus status = lease.Status();
            {
                std::lock_guard lock(stateMutex_);
                ++diagnostics_.contentFailures;
                diagnostics_.lastContentStatus = status;
            }
            return Fail(out,
                        Concat({label, " replay content could not be opened: ", path,
                                " (content error=", content::ContentPackStatusName(status), ")."}),
                        error);
        }
        // Must run while the lease is alive, since it reads the lease's text; the unzipped copy in
        // text outlasts it.
        if (!engine::GzipCodec(lease.Text()).Decompress(text, reason)) {
            return Fail(out, Concat({label, " replay gzip is invalid: ", reason}), error);
        }
    }
    BotReplayRecording recording;
    switch (ParseStoredReplayDocument(text, name, recording, reason)) {
        case ReplayDocumentFault::kJson:
            return Fail(out, Concat({label, " replay JSON is invalid: ", reason}), error);
        case ReplayDocumentFault::kDocument:
            return Fail(out, Concat({label, " replay document is invalid: ", reason}), error);
        case ReplayDocumentFault::kNone:
            break;
    }
    // The parser above is given the name but not the map, so a catalog row that leads to another
    // map's recording is caught here, before it can be cached.
    if (!runtime::EqualsIgnoreCase(recording.map, map)) {
        return Fail(out,
                    Concat({label, " replay map mismatch. Replay=", recording.map,
                            ", Scenario=", map, ", Content=", path}),
                    error);
    }
    std::shared_ptr<const BotReplayRecording> shared;
    try {
        shared = std::make_shared<const BotReplayRecording>(std::move(recording));
    } catch (const std::bad_alloc&) {
        return Fail(out, Concat({label, " replay recording allocation failed."}), error);
    }
    // Carries the outcome out of the locked block, because Fail takes stateMutex_ itself and must
    // be called without it.
    bool inserted = false;
    {
        std::lock_guard lock(stateMutex_);
        try {
            // The first load of a key to arrive wins; a later one hands out the cached one.
            const auto [entry, added] = cache_.try_emplace(request.requestKey, shared);
            if (added) {
                ++diagnostics_.cacheLoads;
            } else {
                // If two threads load one key together, the first counts a load and the second a
                // hit. The second drops its own copy, so both callers share one object.
                ++diagnostics_.cacheHits;
                shared = entry->second;
            }
            inserted = true;
        } catch (const std::bad_alloc&) {
        }
    }
    if (!inserted) {
        return Fail(out, Concat({label, " replay cache allocation failed."}), error);
    }
    out = std::move(shared);
    return true;
}

// Returns false in every case, so callers can return its result directly. Call it without
// stateMutex_ held. If the message cannot be copied, error is left empty and nothing is thrown.
bool BotReplayFileStore::Fail(std::shared_ptr<const BotReplayRecording>& out,
                              std::string_view message, std::string& error) {
    out.reset();
    RecordLastError(message);
    try {
        error.assign(message);
    } catch (const std::bad_alloc&) {
        error.clear();
    }
    return false;
}

void BotReplayFileStore::RecordLastError(std::string_view message) {
    std::lock_guard lock(stateMutex_);
    // Counted before the text is copied, so the count holds even when memory for the message runs
    // out. Requests turned down in BuildLoadRequest do not come through here.
    ++diagnostics_.loadFailures;
    try {
        diagnostics_.lastError.assign(message);
    } catch (const std::bad_alloc&) {
        diagnostics_.lastError.clear();
    }
}

BotReplayFileStoreDiagnostics BotReplayFileStore::Diagnostics() const {
    std::lock_guard lock(stateMutex_);
    return diagnostics_;
}

bool BotReplayFileStore::StartWorker(std::string& error) {
    {
        std::lock_guard lock(queueMutex_);
        // A thread stays joinable until it is joined or moved away, so this keeps the store to one
        // worker.
        if (worker_.joinable()) {
            return true;
        }
        // Lowered before the thread starts: with the flag up and the queue empty, WorkerLoop would
        // return at once.
        stopping_ = false;
        try {
            worker_ = std::thread([this] { WorkerLoop(); });
            return true;
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        }
    }
    try {
        error.assign(kWorkerNotStarted);
    } catch (const std::bad_alloc&) {
        error.clear();
    }
    return false;
}

// Drops the loads still waiting, then waits for the worker. A load already taken from the queue is
// not interrupted: it runs to its end and still posts its result.
void BotReplayFileStore::StopWorker() {
    std::deque<QueuedReplayLoad> dropped;
    std::thread worker;
    bool on_worker = false;
    {
        std::lock_guard lock(queueMutex_);
        stopping_ = true;
        dropped.swap(queue_);
        // True when the stop comes from code the worker runs, such as its load hook. The thread
        // then stays in worker_ for a later join.
        on_worker = worker_.joinable() && worker_.get_id() == std::this_thread::get_id();
        if (!on_worker) {
            worker = std::move(worker_);
        }
    }
    queueSignal_.notify_all();
    // Their callbacks go uncalled, destroyed outside the lock.
    dropped.clear();
    if (on_worker) {
        // The worker cannot join itself: it ends once the load it runs is posted, and the
        // flag stays up until the game thread's StopWorker joins it.
        return;
    }
    if (worker.joinable()) {
        // Joined without queueMutex_, which the worker needs to see the flag and leave; holding it
        // here would deadlock.
        worker.join();
    }
    std::lock_guard lock(queueMutex_);
    stopping_ = false;
}

void BotReplayFileStore::SetWorkerLoadHook(std::function<void()> hook) {
    std::lock_guard lock(queueMutex_);
    workerLoadHook_ = std::move(hook);
}

void BotReplayFileStore::WorkerLoop() {
    for (;;) {
        try {
            QueuedReplayLoad item;
            std::function<void()> hook;
            {
                std::unique_lock lock(queueMutex_);
                queueSignal_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                // Testing the queue is enough: the wait ends with an empty queue only on a stop,
                // and StopWorker empties the queue under the same lock that raises the flag.
                if (queue_.empty()) {
                    return;
                }
                item = std::move(queue_.front());
                queue_.pop_front();
                // Copied so it runs without the lock and may itself call SetWorkerLoadHook; a
                // replaced hook takes effect with the next item. If it throws, this load is
                // dropped.
                hook = workerLoadHook_;
            }
            if (hook) {
                hook();
            }
            BotReplayLoadResult result;
            std::shared_ptr<const BotReplayRecording> recording;
            LoadFromSource(recording, item.request, result.error);
            // Success is read from the recording, which LoadFromSource leaves null on failure.
            result.ok = recording != nullptr;
            result.map = item.request.map;
            result.replayName = item.request.replayName;
            result.recording = std::move(recording);
            // A refused post drops the result: the module times its loads out.
            item.dispatcher->Post([callback = std::move(item.callback),
                                   result = std::move(result)] { callback(result); });
        } catch (...) {
            // The load is dropped; the worker stays for the next one.
        }
    }
}

}  // namespace vorelix::training
