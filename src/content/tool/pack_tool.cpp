#include "content/tool/pack_tool.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "content/content_key.h"
#include "content/packed_content_store.h"
#include "content/tool/pack_key_file.h"
#include "content/writer/content_pack_writer.h"
#include "os/file_write.h"
#include "os/secure_bytes.h"

namespace vorelix::content {
namespace {

namespace fs = std::filesystem;

constexpr int kFailed = 1;
constexpr int kUsage = 2;

// The largest pack the format allows: every record and every entry at its largest.
constexpr std::uint64_t kMaxPackBytes =
    kContentPackFixedSize +
    std::uint64_t{kContentPackMaxEntries} *
        (kContentPackIndexEntrySize + kContentPackEntryOverhead + kContentPackMaxEntryLength);

constexpr std::string_view kUsageText =
    "usage: vorelix_pack build INPUT PACK KEYS\n"
    "       vorelix_pack read PACK KEYS PATH\n";

int Fail(std::ostream& err, std::string_view sentence) {
    err << "vorelix_pack: " << sentence << '\n';
    return kFailed;
}

// Reads a whole regular file of at most `limit` bytes; a sentence naming `shown` on failure.
bool ReadWholeFile(const fs::path& path, std::string_view shown, std::uint64_t limit,
                   std::vector<std::uint8_t>& bytes, std::string& error) {
    std::error_code code;
    const fs::file_status status = fs::symlink_status(path, code);
    if (code) {
        error = std::string(shown) + ": " + code.message() + ".";
        return false;
    }
    if (!fs::is_regular_file(status)) {
        error = std::string(shown) + ": not a regular file.";
        return false;
    }
    const std::uintmax_t size = fs::file_size(path, code);
    if (code) {
        error = std::string(shown) + ": " + code.message() + ".";
        return false;
    }
    if (size > limit) {
        error = std::string(shown) + (limit == kContentPackMaxEntryLength
                                          ? ": the file is larger than 4 MiB."
                                          : ": the file is too large.");
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    bytes.resize(static_cast<std::size_t>(size));
    if (!file || !file.read(reinterpret_cast<char*>(bytes.data()),
                            static_cast<std::streamsize>(bytes.size()))) {
        error = std::string(shown) + ": the file cannot be read.";
        return false;
    }
    return true;
}

// Every file below `input`, by relative path ("/"-separated), sorted so that errors name the
// same file on every run. Links and other non-regular files are refused, not followed.
bool CollectSources(const fs::path& input, std::vector<ContentPackSource>& sources,
                    std::string& error) {
    std::error_code code;
    if (!fs::is_directory(fs::symlink_status(input, code))) {
        error = input.string() + ": not a folder.";
        return false;
    }
    std::vector<std::pair<std::string, fs::path>> files;
    fs::recursive_directory_iterator walk(input, code);
    for (; !code && walk != fs::recursive_directory_iterator(); walk.increment(code)) {
        const fs::directory_entry& entry = *walk;
        if (entry.is_directory(code) && !entry.is_symlink(code)) {
            continue;
        }
        // Lexically: fs::relative would resolve a link and name its target instead.
        files.emplace_back(entry.path().lexically_relative(input).generic_string(), entry.path());
    }
    if (code) {
        error = input.string() + ": the folder cannot be listed: " + code.message() + ".";
        return false;
    }
    std::sort(files.begin(), files.end());
    sources.reserve(files.size());
    for (const auto& [relative, path] : files) {
        ContentPackSource& source = sources.emplace_back();
        source.path = relative;
        if (!ReadWholeFile(path, relative, kContentPackMaxEntryLength, source.bytes, error)) {
            return false;
        }
    }
    return true;
}

void PrintListing(const ContentPackPlan& plan, std::ostream& out) {
    for (const ContentPackPlanEntry& entry : plan.entries) {
        const ContentPackIndexEntry& record = entry.record;
        char numbers[160];
        std::snprintf(numbers, sizeof(numbers),
                      " key=0x%016" PRIx64 " kind=%u codec=%u offset=%" PRIu64
                      " stored=%u content=%u",
                      record.key, unsigned{record.kind}, unsigned{record.codec}, record.offset,
                      record.stored_length, record.content_length);
        out << "path=" << entry.path << numbers << '\n';
    }
}

int Build(const fs::path& input, const fs::path& pack_path, const fs::path& keys_path,
          std::ostream& out, std::ostream& err) {
    std::string error;
    std::vector<ContentPackSource> sources;
    if (!CollectSources(input, sources, error)) {
        return Fail(err, error);
    }
    PackKeyFile keys;
    // The digest is rewritten below: a key file made by hand needs none.
    const PackKeyFileRead read = ReadPackKeyFile(keys_path, keys, error, PackKeyDigest::kOptional);
    if (read == PackKeyFileRead::kFailed) {
        return Fail(err, error);
    }
    if (read == PackKeyFileRead::kMissing && !GeneratePackKeyPieces(keys.pieces)) {
        return Fail(err, "The system's random source failed.");
    }
    ContentPackPlan plan;
    std::vector<std::uint8_t> pack;
    if (!WriteContentPack(sources, keys.pieces, plan, pack, keys.digest, error)) {
        return Fail(err, error);
    }
    // The key file first: a pack on disk is never without the pieces that open it.
    if (!WritePackKeyFile(keys_path, keys, read == PackKeyFileRead::kMissing, error)) {
        return Fail(err, error);
    }
    if (os::WriteFileThrough(pack_path, pack, os::FileMove::kReplace, error) !=
        os::FileWriteResult::kWritten) {
        return Fail(err, error);
    }
    PrintListing(plan, out);
    return out.flush() ? 0 : Fail(err, "The listing could not be written.");
}

int Read(const fs::path& pack_path, const fs::path& keys_path, std::string_view content_path,
         std::ostream& out, std::ostream& err) {
    const ContentKey key = MakeContentKey(content_path);
    if (key.status != ContentKeyStatus::kValid) {
        err << "vorelix_pack: "
            << (key.status == ContentKeyStatus::kNone ? "PATH is outside" : "PATH is not valid")
            << " the content tree (scripts/ai/_v/...).\n";
        return kUsage;
    }
    std::string error;
    PackKeyFile keys;
    switch (ReadPackKeyFile(keys_path, keys, error)) {
        case PackKeyFileRead::kRead:
            break;
        case PackKeyFileRead::kMissing:
            return Fail(err, "The key file " + keys_path.string() + " does not exist.");
        case PackKeyFileRead::kFailed:
            return Fail(err, error);
    }
    std::vector<std::uint8_t> pack;
    if (!ReadWholeFile(pack_path, pack_path.string(), kMaxPackBytes, pack, error)) {
        return Fail(err, error);
    }
    PackedContentStore store;
    if (!store.Open(pack, keys.digest, keys.pieces.mask, keys.pieces.material,
                    keys.pieces.context)) {
        return Fail(err, ContentPackStatusName(store.OpenStatus()));
    }
    ContentLease lease = store.ReadEntry(key.key);
    if (!lease.Ok()) {
        return Fail(err, ContentPackStatusName(lease.Status()));
    }
    out.write(lease.Text().data(), static_cast<std::streamsize>(lease.Text().size()));
    lease.Release();
    return out.flush() ? 0 : Fail(err, "The content could not be written.");
}

}  // namespace

int RunPackTool(std::span<const std::string_view> arguments, std::ostream& out,
                std::ostream& err) noexcept {
    try {
        if (arguments.size() == 4 && arguments[0] == "build") {
            return Build(fs::path(arguments[1]), fs::path(arguments[2]), fs::path(arguments[3]),
                         out, err);
        }
        if (arguments.size() == 4 && arguments[0] == "read") {
            return Read(fs::path(arguments[1]), fs::path(arguments[2]), arguments[3], out, err);
        }
        err << kUsageText;
        return kUsage;
    } catch (...) {
        // Only running out of memory (or a stream set to throw) gets here.
        try {
            err << "vorelix_pack: the tool ran out of memory.\n";
        } catch (...) {
        }
        return kFailed;
    }
}

}  // namespace vorelix::content
