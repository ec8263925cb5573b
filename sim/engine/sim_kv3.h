#pragma once
// SimKv3: tier0.dll's KV3 loaders and the CUtlBuffer operations behind their exports.
//
// LoadKV3 parses the KV3 text document in a text-mode CUtlBuffer (from the get position to the
// put position; the byte after it must be zero); LoadKV3FromFile, the game's own loader, reads
// the named file below the game folder's "game/csgo" and parses it the same way; a file put in
// memory (PutMemoryFile, the exact name) is read from there and never from the disk. A document is
// its "<!-- kv3 ... -->" header line followed by one object in braces, with quoted strings and
// balanced braces and brackets. A success stores the document's text in the arena (a
// SimKv3Arena); a failure writes a sentence into the error string (a SimUtlString) when there
// is one. Tests can make every parse fail.
//
// Load runs the engine's side of a load: it calls the loaded tier0 image's LoadKV3FromFile
// export (so a hook on it is in the way) and reports which of the two loaders ran on the
// calling thread. Any thread: the loaders keep their counts atomic and their record under a
// lock; SetParsesFail and the counts may be used while loads run.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/game_abi.h"
#include "sdk/kv3.h"
#include "sim/game/game_import_table.h"
#include "sim/game/import_target.h"

namespace vorelix::sim::engine {

// The game's arena and error string as the simulated loaders use them.
struct SimKv3Arena {
    std::string document;
};
struct SimUtlString {
    std::string text;
};

enum class SimKv3Loader : std::uint8_t { kNone, kMemory, kFile };

// "none", "memory" or "file".
std::string_view SimKv3LoaderName(SimKv3Loader loader) noexcept;

struct SimKv3Load {
    bool result = false;
    SimKv3Loader loader = SimKv3Loader::kNone;
    std::string document;  // the arena's text after a success
    std::string error;     // the error string after a failure
};

class SimKv3 {
  public:
    static void BindImports(game::GameImportTable& imports);

    explicit SimKv3(std::filesystem::path game_folder);
    SimKv3(const SimKv3&) = delete;
    SimKv3& operator=(const SimKv3&) = delete;

    // Calls `load_from_file` (tier0's LoadKV3FromFile export, null when the image lacks it:
    // nothing runs) with `path`, path id "GAME" and a fresh arena and error string.
    SimKv3Load Load(void* load_from_file, const std::string& path) const;

    // LoadKV3FromFile reads `file_name` from `text` from now on (benches measure the loader
    // without the disk). Put files while no load runs.
    void PutMemoryFile(std::string file_name, std::string text) {
        memoryFiles_.insert_or_assign(std::move(file_name), std::move(text));
    }

    void SetParsesFail(bool fail) noexcept { parsesFail_.store(fail, std::memory_order_relaxed); }
    // Runs inside every LoadKV3 call, on its thread, before the parse (tests read what the
    // caller holds while its load runs). Set it while no load runs.
    void SetMemoryLoadObserver(std::function<void()> observer) {
        memoryLoadObserver_ = std::move(observer);
    }
    std::uint64_t MemoryLoads() const noexcept {
        return memoryLoads_.load(std::memory_order_relaxed);
    }
    std::uint64_t FileLoads() const noexcept { return fileLoads_.load(std::memory_order_relaxed); }
    // The file names LoadKV3 was given, in call order.
    std::vector<std::string> MemoryFileNames() const;

    // The KV3 text rule above: empty when `text` is a document, else why not.
    static std::string CheckDocument(std::string_view text);

  private:
    static VORELIX_GAME_CALL bool LoadKV3(sdk::CKV3Arena* arena, sdk::CUtlString* error,
                                          sdk::CUtlBuffer* input, const sdk::KV3ID_t& format,
                                          const char* file_name, unsigned int flags);
    static VORELIX_GAME_CALL bool LoadKV3FromFile(sdk::CKV3Arena* arena, sdk::CUtlString* error,
                                                  const char* file_name, const char* path_id,
                                                  const sdk::KV3ID_t& format, unsigned int flags);
    static VORELIX_GAME_CALL void BufferConstruct(sdk::CUtlBuffer* self, int grow_size,
                                                  int initial_size, int flags);
    static VORELIX_GAME_CALL void BufferDestruct(sdk::CUtlBuffer* self);
    static VORELIX_GAME_CALL void BufferPut(sdk::CUtlBuffer* self, const void* data, int size);
    static VORELIX_GAME_CALL void* BufferBase(sdk::CUtlBuffer* self);

    // Parses `text` into the arena, or writes why not into the error string.
    bool Parse(std::string_view text, sdk::CKV3Arena* arena, sdk::CUtlString* error) const;

    std::filesystem::path gameFolder_;
    std::atomic<bool> parsesFail_{false};
    std::function<void()> memoryLoadObserver_;
    std::map<std::string, std::string, std::less<>> memoryFiles_;
    mutable std::atomic<std::uint64_t> memoryLoads_{0};
    mutable std::atomic<std::uint64_t> fileLoads_{0};
    mutable std::mutex mutex_;
    mutable std::vector<std::string> memoryFileNames_;
    game::ImportTarget<SimKv3> imports_{*this, "Another simulated tier0 KV3 loader is running."};
};

}  // namespace vorelix::sim::engine
