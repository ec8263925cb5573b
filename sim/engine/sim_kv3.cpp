#include "sim/engine/sim_kv3.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <new>
#include <utility>

#include "sdk/tier0_memory.h"

namespace vorelix::sim::engine {
namespace {

// The simulated CUtlBuffer, built in the caller's storage.
struct SimUtlBuffer {
    std::vector<std::uint8_t> memory;
    std::size_t put = 0;
    std::size_t get = 0;
    int flags = 0;
};
static_assert(sizeof(SimUtlBuffer) <= sizeof(sdk::CUtlBufferStorage));
static_assert(alignof(SimUtlBuffer) <= alignof(sdk::CUtlBufferStorage));

SimUtlBuffer* AsBuffer(sdk::CUtlBuffer* self) {
    return std::launder(reinterpret_cast<SimUtlBuffer*>(self));
}

// Which loader ran last on this thread: Load reads it after the export returns.
thread_local SimKv3Loader t_loader = SimKv3Loader::kNone;

constexpr std::string_view kHeaderStart = "<!-- kv3 ";

}  // namespace

std::string_view SimKv3LoaderName(SimKv3Loader loader) noexcept {
    switch (loader) {
        case SimKv3Loader::kMemory:
            return "memory";
        case SimKv3Loader::kFile:
            return "file";
        case SimKv3Loader::kNone:
            break;
    }
    return "none";
}

void SimKv3::BindImports(game::GameImportTable& imports) {
    imports.Bind(sdk::kTier0Module, "LoadKV3", &LoadKV3);
    imports.Bind(sdk::kTier0Module, "LoadKV3FromFile", &LoadKV3FromFile);
    imports.Bind(sdk::kTier0Module, "CUtlBuffer_Construct", &BufferConstruct);
    imports.Bind(sdk::kTier0Module, "CUtlBuffer_Destruct", &BufferDestruct);
    imports.Bind(sdk::kTier0Module, "CUtlBuffer_Put", &BufferPut);
    imports.Bind(sdk::kTier0Module, "CUtlBuffer_Base", &BufferBase);
}

SimKv3::SimKv3(std::filesystem::path game_folder) : gameFolder_(std::move(game_folder)) {}

SimKv3Load SimKv3::Load(void* load_from_file, const std::string& path) const {
    SimKv3Load load;
    if (load_from_file == nullptr) {
        return load;
    }
    SimKv3Arena arena;
    SimUtlString error;
    const std::uint64_t format = 0;
    t_loader = SimKv3Loader::kNone;
    load.result = reinterpret_cast<sdk::LoadKV3FromFileFn>(load_from_file)(
        reinterpret_cast<sdk::CKV3Arena*>(&arena), reinterpret_cast<sdk::CUtlString*>(&error),
        path.c_str(), "GAME", *reinterpret_cast<const sdk::KV3ID_t*>(&format), 0);
    load.loader = t_loader;
    load.document = std::move(arena.document);
    load.error = std::move(error.text);
    return load;
}

std::vector<std::string> SimKv3::MemoryFileNames() const {
    const std::lock_guard lock(mutex_);
    return memoryFileNames_;
}

std::string SimKv3::CheckDocument(std::string_view text) {
    if (!text.starts_with(kHeaderStart)) {
        return "The KV3 document has no header.";
    }
    const std::size_t headerEnd = text.find("-->");
    const std::size_t lineEnd = text.find('\n');
    if (headerEnd == std::string_view::npos || lineEnd == std::string_view::npos ||
        headerEnd > lineEnd) {
        return "The KV3 header is not one line.";
    }
    std::vector<char> open;
    bool sawObject = false;
    bool inString = false;
    for (std::size_t i = lineEnd + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            } else if (c == '\n') {
                return "A KV3 string runs past its line.";
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (open.empty() && (sawObject || c != '{')) {
                return "The KV3 document holds more than one object.";
            }
            open.push_back(c == '{' ? '}' : ']');
            sawObject = true;
        } else if (c == '}' || c == ']') {
            if (open.empty() || open.back() != c) {
                return "The KV3 document's braces do not match.";
            }
            open.pop_back();
        } else if (c == '\0') {
            return "The KV3 document holds a zero byte.";
        } else if (open.empty() && c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            return "The KV3 document has text outside its object.";
        }
    }
    if (inString || !open.empty() || !sawObject) {
        return "The KV3 document ends inside its object.";
    }
    return {};
}

bool SimKv3::Parse(std::string_view text, sdk::CKV3Arena* arena, sdk::CUtlString* error) const {
    std::string problem = parsesFail_.load(std::memory_order_relaxed)
                              ? std::string("The KV3 parser was told to fail.")
                              : CheckDocument(text);
    if (problem.empty() && arena == nullptr) {
        problem = "No KV3 arena.";
    }
    if (!problem.empty()) {
        if (error != nullptr) {
            reinterpret_cast<SimUtlString*>(error)->text = std::move(problem);
        }
        return false;
    }
    reinterpret_cast<SimKv3Arena*>(arena)->document.assign(text);
    return true;
}

bool SimKv3::LoadKV3(sdk::CKV3Arena* arena, sdk::CUtlString* error, sdk::CUtlBuffer* input,
                     const sdk::KV3ID_t&, const char* file_name, unsigned int) {
    t_loader = SimKv3Loader::kMemory;
    const SimKv3* self = game::ImportTarget<SimKv3>::Current();
    if (self == nullptr || input == nullptr) {
        return false;
    }
    self->memoryLoads_.fetch_add(1, std::memory_order_relaxed);
    {
        const std::lock_guard lock(self->mutex_);
        self->memoryFileNames_.emplace_back(file_name != nullptr ? file_name : "");
    }
    if (self->memoryLoadObserver_) {
        self->memoryLoadObserver_();
    }
    const SimUtlBuffer& buffer = *AsBuffer(input);
    // A text-mode buffer ends in a zero byte just past what was put.
    if ((buffer.flags & sdk::kUtlBufferText) == 0 || buffer.put >= buffer.memory.size() ||
        buffer.memory[buffer.put] != 0 || buffer.get > buffer.put) {
        if (error != nullptr) {
            reinterpret_cast<SimUtlString*>(error)->text =
                "The KV3 input is not a terminated text buffer.";
        }
        return false;
    }
    const std::string_view text(reinterpret_cast<const char*>(buffer.memory.data()) + buffer.get,
                                buffer.put - buffer.get);
    return self->Parse(text, arena, error);
}

bool SimKv3::LoadKV3FromFile(sdk::CKV3Arena* arena, sdk::CUtlString* error, const char* file_name,
                             const char*, const sdk::KV3ID_t&, unsigned int) {
    t_loader = SimKv3Loader::kFile;
    const SimKv3* self = game::ImportTarget<SimKv3>::Current();
    if (self == nullptr || file_name == nullptr) {
        return false;
    }
    self->fileLoads_.fetch_add(1, std::memory_order_relaxed);
    if (const auto held = self->memoryFiles_.find(std::string_view(file_name));
        held != self->memoryFiles_.end()) {
        return self->Parse(held->second, arena, error);
    }
    std::ifstream file(self->gameFolder_ / "game" / "csgo" / file_name, std::ios::binary);
    if (!file) {
        if (error != nullptr) {
            reinterpret_cast<SimUtlString*>(error)->text = "The KV3 file could not be opened.";
        }
        return false;
    }
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return self->Parse(text, arena, error);
}

void SimKv3::BufferConstruct(sdk::CUtlBuffer* self, int, int initial_size, int flags) {
    auto* buffer = new (self) SimUtlBuffer();
    // Fresh memory holds no zero, as the game's allocator gives no zeroed memory: the caller
    // must end its text itself.
    buffer->memory.resize(initial_size > 0 ? static_cast<std::size_t>(initial_size) : 0, 0xCD);
    buffer->flags = flags;
}

void SimKv3::BufferDestruct(sdk::CUtlBuffer* self) {
    AsBuffer(self)->~SimUtlBuffer();
}

void SimKv3::BufferPut(sdk::CUtlBuffer* self, const void* data, int size) {
    SimUtlBuffer& buffer = *AsBuffer(self);
    if (size <= 0) {
        return;
    }
    const auto length = static_cast<std::size_t>(size);
    if (buffer.memory.size() < buffer.put + length) {
        buffer.memory.resize(buffer.put + length, 0xCD);
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::copy(bytes, bytes + length,
              buffer.memory.begin() + static_cast<std::ptrdiff_t>(buffer.put));
    buffer.put += length;
}

void* SimKv3::BufferBase(sdk::CUtlBuffer* self) {
    return AsBuffer(self)->memory.data();
}

}  // namespace vorelix::sim::engine
