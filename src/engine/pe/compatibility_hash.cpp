#include "engine/pe/compatibility_hash.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <memory>

#include "engine/pe/module_image.h"
#include "os/sha256.h"

namespace vorelix::engine {
namespace {

constexpr std::string_view kReasonPrefix = "PE compatibility: ";
constexpr std::uint64_t kMinFileSize = 64;
constexpr std::uint64_t kDebugEntrySize = 28;
constexpr std::uint64_t kMaxDebugEntries = 128;
constexpr std::uint32_t kSectionAccessMask = 0xE0000000;
constexpr std::uint32_t kSectionReadOnly = 0x40000000;

struct Range {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;

    std::uint64_t end() const { return offset + length; }
    bool Overlaps(const Range& other) const { return offset < other.end() && other.offset < end(); }
};

struct Section {
    std::uint32_t virtualAddress = 0;
    std::uint32_t virtualSize = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t rawPointer = 0;
    std::uint32_t characteristics = 0;
};

// The file as the normaliser reads it: a few bytes at a time, anywhere in it. Offsets and
// lengths are checked against size() before Read is called.
class FileBytes {
  public:
    virtual ~FileBytes() = default;
    virtual std::uint64_t size() const = 0;
    // Copies out.size() bytes from `offset`; false when they could not be read.
    virtual bool Read(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

class BufferBytes final : public FileBytes {
  public:
    explicit BufferBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    bool Read(std::uint64_t offset, std::span<std::uint8_t> out) override {
        std::memcpy(out.data(), bytes_.data() + offset, out.size());
        return true;
    }

  private:
    std::span<const std::uint8_t> bytes_;
};

// Reads through a small window, so that the headers, the debug records and the certificate
// records cost a handful of reads of the stream.
class StreamBytes final : public FileBytes {
  public:
    StreamBytes(std::ifstream& file, std::uint64_t size) : file_(file), size_(size) {}
    std::uint64_t size() const override { return size_; }
    bool Read(std::uint64_t offset, std::span<std::uint8_t> out) override {
        if (offset < windowOffset_ || offset + out.size() > windowOffset_ + windowLength_) {
            if (!Fill(offset) || out.size() > windowLength_) {
                return false;
            }
        }
        std::memcpy(out.data(), window_.data() + (offset - windowOffset_), out.size());
        return true;
    }
    bool Failed() const { return failed_; }

  private:
    bool Fill(std::uint64_t offset) {
        windowOffset_ = offset;
        windowLength_ =
            static_cast<std::size_t>(std::min<std::uint64_t>(window_.size(), size_ - offset));
        file_.clear();
        file_.seekg(static_cast<std::streamoff>(offset));
        file_.read(reinterpret_cast<char*>(window_.data()),
                   static_cast<std::streamsize>(windowLength_));
        if (!file_ || static_cast<std::size_t>(file_.gcount()) != windowLength_) {
            windowLength_ = 0;
            failed_ = true;
            return false;
        }
        return true;
    }

    std::ifstream& file_;
    std::uint64_t size_ = 0;
    std::array<std::uint8_t, 4096> window_{};
    std::uint64_t windowOffset_ = 0;
    std::size_t windowLength_ = 0;
    bool failed_ = false;
};

// Every step answers null when it passes, else the reason; all reads are bounds-checked.
class Normalizer {
  public:
    explicit Normalizer(FileBytes& file) : file_(file), fileSize_(file.size()) {}

    // Validates the file and finds what is hashed: its first NormalizedLength() bytes with the
    // ranges to clear set to zero (Clear).
    const char* Plan();
    std::uint64_t NormalizedLength() const { return normalizedLength_; }
    // `chunk` holds the bytes of the file from `offset` on, inside the first NormalizedLength();
    // whatever of the ranges to clear falls inside it is set to zero.
    void Clear(std::uint64_t offset, std::span<std::uint8_t> chunk) const {
        const std::uint64_t end = offset + chunk.size();
        for (const Range& range : clear_) {
            const std::uint64_t from = std::max(range.offset, offset);
            const std::uint64_t to = std::min(range.end(), end);
            if (from < to) {
                std::fill_n(chunk.data() + (from - offset), to - from, std::uint8_t{0});
            }
        }
    }

  private:
    static constexpr const char* kUnreadable = "unreadable file";

    const char* Bytes(std::uint64_t offset, std::span<std::uint8_t> out) {
        return file_.Read(offset, out) ? nullptr : kUnreadable;
    }

    const char* U16(std::uint64_t offset, std::uint16_t& value) {
        std::array<std::uint8_t, 2> bytes{};
        if (offset > fileSize_ || fileSize_ - offset < 2) {
            return "truncated uint16";
        }
        if (const char* failed = Bytes(offset, bytes)) {
            return failed;
        }
        value = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
        return nullptr;
    }

    const char* U32(std::uint64_t offset, std::uint32_t& value) {
        std::array<std::uint8_t, 4> bytes{};
        if (offset > fileSize_ || fileSize_ - offset < 4) {
            return "truncated uint32";
        }
        if (const char* failed = Bytes(offset, bytes)) {
            return failed;
        }
        value = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                static_cast<std::uint32_t>(bytes[2]) << 16 |
                static_cast<std::uint32_t>(bytes[3]) << 24;
        return nullptr;
    }

    bool InsideFile(const Range& range) const {
        return range.offset <= fileSize_ && range.length <= fileSize_ - range.offset;
    }

    const char* ReadHeaders();
    const char* ReadSections();
    const char* ReadCertificates();
    const char* ReadDebugDirectory();
    const char* Translate(std::uint32_t address, std::uint32_t length, std::uint64_t& offset) const;

    FileBytes& file_;
    std::uint64_t fileSize_ = 0;
    std::uint64_t ntOffset_ = 0;
    std::uint64_t optionalOffset_ = 0;
    std::uint16_t sectionCount_ = 0;
    std::uint16_t optionalSize_ = 0;
    std::uint32_t sizeOfHeaders_ = 0;
    std::uint32_t sizeOfImage_ = 0;
    std::vector<Section> sections_;
    std::vector<Range> clear_;
    std::uint64_t normalizedLength_ = 0;
};

#define VORELIX_TRY_STEP(expression)           \
    do {                                       \
        if (const char* failed = (expression)) \
            return failed;                     \
    } while (false)

const char* Normalizer::Plan() {
    if (fileSize_ < kMinFileSize || fileSize_ > CompatibilityHash::kMaxFileSize) {
        return "invalid file size";
    }
    VORELIX_TRY_STEP(ReadHeaders());
    VORELIX_TRY_STEP(ReadSections());
    clear_.push_back({64, ntOffset_ - 64});
    clear_.push_back({ntOffset_ + 8, 4});
    clear_.push_back({ntOffset_ + 88, 4});
    VORELIX_TRY_STEP(ReadCertificates());
    clear_.push_back({ntOffset_ + 168, 8});
    VORELIX_TRY_STEP(ReadDebugDirectory());

    for (const Range& range : clear_) {
        if (range.offset > normalizedLength_ || range.length > normalizedLength_ - range.offset) {
            return "metadata range exceeds normalized image";
        }
    }
    return nullptr;
}

const char* Normalizer::ReadHeaders() {
    std::array<std::uint8_t, 4> signature{};
    VORELIX_TRY_STEP(Bytes(0, std::span(signature).first(2)));
    if (signature[0] != 'M' || signature[1] != 'Z') {
        return "invalid DOS signature";
    }
    std::uint32_t lfanew = 0;
    VORELIX_TRY_STEP(U32(60, lfanew));
    ntOffset_ = lfanew;
    if (ntOffset_ < 64 || ntOffset_ > fileSize_ || fileSize_ - ntOffset_ < 24) {
        return "invalid PE signature";
    }
    VORELIX_TRY_STEP(Bytes(ntOffset_, signature));
    if (signature != std::array<std::uint8_t, 4>{'P', 'E', 0, 0}) {
        return "invalid PE signature";
    }
    std::uint16_t machine = 0;
    VORELIX_TRY_STEP(U16(ntOffset_ + 4, machine));
    VORELIX_TRY_STEP(U16(ntOffset_ + 6, sectionCount_));
    if (machine != 0x8664 || sectionCount_ < 1 || sectionCount_ > 96) {
        return "unsupported machine or section count";
    }
    VORELIX_TRY_STEP(U16(ntOffset_ + 20, optionalSize_));
    optionalOffset_ = ntOffset_ + 24;
    if (optionalSize_ < 168 || optionalSize_ > 4096 ||
        fileSize_ - optionalOffset_ < optionalSize_) {
        return "unsupported optional header";
    }
    std::uint16_t magic = 0;
    VORELIX_TRY_STEP(U16(optionalOffset_, magic));
    if (magic != 0x20B) {
        return "unsupported optional header";
    }
    std::uint32_t directoryCount = 0;
    VORELIX_TRY_STEP(U32(optionalOffset_ + 108, directoryCount));
    if (directoryCount < 7 || directoryCount > 16 ||
        optionalSize_ < 112 + 8 * static_cast<std::uint64_t>(directoryCount)) {
        return "invalid data directory count";
    }
    VORELIX_TRY_STEP(U32(optionalOffset_ + 56, sizeOfImage_));
    VORELIX_TRY_STEP(U32(optionalOffset_ + 60, sizeOfHeaders_));
    const std::uint64_t tableEnd = optionalOffset_ + optionalSize_ + 40ull * sectionCount_;
    if (tableEnd > sizeOfHeaders_ || sizeOfHeaders_ > fileSize_ || sizeOfHeaders_ > sizeOfImage_) {
        return "invalid image headers";
    }
    return nullptr;
}

const char* Normalizer::ReadSections() {
    const std::uint64_t table = optionalOffset_ + optionalSize_;
    std::vector<Range> raws;
    std::vector<Range> virtuals;
    for (std::uint16_t i = 0; i < sectionCount_; ++i) {
        const std::uint64_t header = table + 40ull * i;
        Section section;
        VORELIX_TRY_STEP(U32(header + 8, section.virtualSize));
        VORELIX_TRY_STEP(U32(header + 12, section.virtualAddress));
        VORELIX_TRY_STEP(U32(header + 16, section.rawSize));
        VORELIX_TRY_STEP(U32(header + 20, section.rawPointer));
        VORELIX_TRY_STEP(U32(header + 36, section.characteristics));
        const std::uint64_t extent = std::max(section.virtualSize, section.rawSize);
        const Range raw{section.rawPointer, section.rawSize};
        if (section.virtualAddress < sizeOfHeaders_ || section.virtualAddress > sizeOfImage_ ||
            extent > sizeOfImage_ - section.virtualAddress ||
            (section.rawSize != 0 && (section.rawPointer < sizeOfHeaders_ || !InsideFile(raw)))) {
            return "invalid section bounds";
        }
        const Range virtualRange{section.virtualAddress, extent};
        for (std::size_t j = 0; j < raws.size(); ++j) {
            if ((raw.length != 0 && raws[j].length != 0 && raw.Overlaps(raws[j])) ||
                (extent != 0 && virtuals[j].length != 0 && virtualRange.Overlaps(virtuals[j]))) {
                return "overlapping sections";
            }
        }
        raws.push_back(raw);
        virtuals.push_back(virtualRange);
        sections_.push_back(section);
    }
    return nullptr;
}

const char* Normalizer::ReadCertificates() {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    VORELIX_TRY_STEP(U32(ntOffset_ + 168, offset));
    VORELIX_TRY_STEP(U32(ntOffset_ + 172, size));
    normalizedLength_ = fileSize_;
    if (offset == 0 && size == 0) {
        return nullptr;
    }
    std::uint64_t contentEnd = sizeOfHeaders_;
    for (const Section& section : sections_) {
        if (section.rawSize != 0) {
            contentEnd = std::max<std::uint64_t>(
                contentEnd, std::uint64_t{section.rawPointer} + section.rawSize);
        }
    }
    if (offset % 8 != 0 || offset < contentEnd || size < 8 ||
        std::uint64_t{offset} + size != fileSize_) {
        return "certificate table is not a bounded file suffix";
    }
    std::uint64_t record = offset;
    while (record < fileSize_) {
        const std::uint64_t left = fileSize_ - record;
        if (left < 8) {
            return "truncated certificate";
        }
        std::uint32_t length = 0;
        std::uint16_t revision = 0;
        std::uint16_t type = 0;
        VORELIX_TRY_STEP(U32(record, length));
        VORELIX_TRY_STEP(U16(record + 4, revision));
        VORELIX_TRY_STEP(U16(record + 6, type));
        if (length < 8 || length > left || revision != 0x0200 || type != 2) {
            return "unsupported certificate record";
        }
        record += (std::uint64_t{length} + 7) & ~std::uint64_t{7};
        if (record > fileSize_) {
            return "certificate alignment exceeds file";
        }
    }
    normalizedLength_ = offset;
    return nullptr;
}

const char* Normalizer::Translate(std::uint32_t address, std::uint32_t length,
                                  std::uint64_t& offset) const {
    const Range wanted{address, length};
    for (const Section& section : sections_) {
        const Range raw{section.virtualAddress, section.rawSize};
        if (wanted.offset < raw.offset || wanted.end() > raw.end()) {
            continue;
        }
        if ((section.characteristics & kSectionAccessMask) != kSectionReadOnly) {
            return "metadata is not in read-only, non-executable section data";
        }
        offset = std::uint64_t{address} - section.virtualAddress + section.rawPointer;
        return nullptr;
    }
    return "metadata RVA is outside section data";
}

const char* Normalizer::ReadDebugDirectory() {
    std::uint32_t address = 0;
    std::uint32_t size = 0;
    VORELIX_TRY_STEP(U32(ntOffset_ + 184, address));
    VORELIX_TRY_STEP(U32(ntOffset_ + 188, size));
    if (address == 0 && size == 0) {
        return nullptr;
    }
    if (address == 0 || size == 0 || size % kDebugEntrySize != 0 ||
        size / kDebugEntrySize > kMaxDebugEntries) {
        return "invalid debug directory";
    }
    std::uint64_t directory = 0;
    VORELIX_TRY_STEP(Translate(address, size, directory));
    std::vector<Range> payloads{{directory, size}};

    for (std::uint64_t entry = directory; entry < directory + size; entry += kDebugEntrySize) {
        clear_.push_back({entry + 4, 4});
        std::uint32_t type = 0;
        std::uint32_t dataSize = 0;
        std::uint32_t dataAddress = 0;
        std::uint32_t dataPointer = 0;
        VORELIX_TRY_STEP(U32(entry + 12, type));
        VORELIX_TRY_STEP(U32(entry + 16, dataSize));
        VORELIX_TRY_STEP(U32(entry + 20, dataAddress));
        VORELIX_TRY_STEP(U32(entry + 24, dataPointer));
        if (dataSize == 0) {
            if (dataAddress != 0 || dataPointer != 0) {
                return "empty debug payload has an address";
            }
        } else {
            std::uint64_t translated = 0;
            VORELIX_TRY_STEP(Translate(dataAddress, dataSize, translated));
            const Range payload{dataPointer, dataSize};
            if (dataPointer != translated || !InsideFile(payload) ||
                payload.end() > normalizedLength_) {
                return "invalid debug payload";
            }
            for (const Range& earlier : payloads) {
                if (payload.Overlaps(earlier)) {
                    return "overlapping debug payloads";
                }
            }
            payloads.push_back(payload);
        }
        if (type == 2) {
            if (dataSize < 25 || dataSize > 65536) {
                return "unsupported CodeView record";
            }
            std::array<std::uint8_t, 4> magic{};
            std::array<std::uint8_t, 1> last{};
            VORELIX_TRY_STEP(Bytes(dataPointer, magic));
            VORELIX_TRY_STEP(Bytes(std::uint64_t{dataPointer} + dataSize - 1, last));
            if (magic != std::array<std::uint8_t, 4>{'R', 'S', 'D', 'S'} || last[0] != 0) {
                return "unsupported CodeView record";
            }
            clear_.push_back({std::uint64_t{dataPointer} + 4, dataSize - 4u});
        }
    }
    return nullptr;
}

#undef VORELIX_TRY_STEP

std::string ToUpperHex(const os::Sha256Digest& digest) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(digest.size() * 2);
    for (const std::uint8_t byte : digest) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

std::optional<std::string> Fail(std::string& error, const char* text) {
    error = text;
    return std::nullopt;
}

std::optional<std::string> DigestFile(const std::filesystem::path& path, std::size_t chunkSize,
                                      std::string& error) {
    constexpr const char* kReadFailed = "Reading the PE compatibility image failed.";
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        return Fail(error, "The Server DLL could not be opened for compatibility hashing.");
    }
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    if (!file || size < 0 || static_cast<std::uint64_t>(size) > CompatibilityHash::kMaxFileSize) {
        return Fail(error, "Invalid PE compatibility file size.");
    }

    StreamBytes bytes(file, static_cast<std::uint64_t>(size));
    Normalizer normalizer(bytes);
    if (const char* reason = normalizer.Plan()) {
        if (bytes.Failed()) {
            return Fail(error, kReadFailed);
        }
        error = std::string(kReasonPrefix) + reason;
        return std::nullopt;
    }

    os::Sha256 hash;
    switch (hash.Setup()) {
        case os::Sha256Setup::kReady:
            break;
        case os::Sha256Setup::kNoAlgorithm:
            return Fail(error, "Windows BCrypt could not initialize SHA-256.");
        case os::Sha256Setup::kNoHash:
            return Fail(error, "Windows BCrypt could not create a SHA-256 hash.");
    }
    const auto* tag = reinterpret_cast<const std::uint8_t*>(CompatibilityHash::kTag.data());
    const std::uint8_t terminator = 0;
    if (!hash.Update({tag, CompatibilityHash::kTag.size()}) || !hash.Update({&terminator, 1})) {
        return Fail(error, "Windows BCrypt failed to hash the PE compatibility image.");
    }

    // One buffer for every chunk: the file is never wholly in memory, and the buffer's pages
    // are touched once per call rather than once per byte of the file.
    const std::uint64_t length = normalizer.NormalizedLength();
    const auto capacity = static_cast<std::size_t>(std::max<std::uint64_t>(
        1, std::min<std::uint64_t>(std::max<std::size_t>(chunkSize, 1), length)));
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    file.clear();
    file.seekg(0);
    for (std::uint64_t offset = 0; offset < length;) {
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(capacity, length - offset));
        file.read(reinterpret_cast<char*>(buffer.get()), static_cast<std::streamsize>(count));
        if (file.bad()) {
            return Fail(error, "Reading the Server DLL failed during compatibility hashing.");
        }
        if (!file || static_cast<std::size_t>(file.gcount()) != count) {
            return Fail(error, kReadFailed);
        }
        const std::span<std::uint8_t> chunk(buffer.get(), count);
        normalizer.Clear(offset, chunk);
        if (!hash.Update(chunk)) {
            return Fail(error, "Windows BCrypt failed to hash the PE compatibility image.");
        }
        offset += count;
    }
    // A file that grew since it was measured would be hashed in part; refuse it.
    file.clear();
    file.seekg(size);
    if (!file || file.peek() != std::char_traits<char>::eof()) {
        return Fail(error, kReadFailed);
    }
    os::Sha256Digest digest{};
    if (!hash.Finish(digest)) {
        return Fail(error, "Windows BCrypt could not finish the Server DLL SHA-256.");
    }
    return ToUpperHex(digest);
}

}  // namespace

static_assert(CompatibilityHash::kTag.size() == 20);

bool CompatibilityHash::NormalizePeImage(std::span<const std::uint8_t> file,
                                         std::vector<std::uint8_t>& out, std::string& error) {
    out.clear();
    error.clear();
    try {
        BufferBytes bytes(file);
        Normalizer normalizer(bytes);
        if (const char* reason = normalizer.Plan()) {
            error = std::string(kReasonPrefix) + reason;
            return false;
        }
        out.assign(file.begin(),
                   file.begin() + static_cast<std::ptrdiff_t>(normalizer.NormalizedLength()));
        normalizer.Clear(0, out);
        return true;
    } catch (...) {
        out.clear();
        error.clear();
        return false;
    }
}

std::optional<std::string> CompatibilityHash::ComputeModuleDigest(const std::filesystem::path& path,
                                                                  std::string& error) {
    return ComputeModuleDigest(path, error, kChunkSize);
}

std::optional<std::string> CompatibilityHash::ComputeModuleDigest(const std::filesystem::path& path,
                                                                  std::string& error,
                                                                  std::size_t chunkSize) {
    error.clear();
    try {
        return DigestFile(path, chunkSize, error);
    } catch (...) {
        error.clear();
        return std::nullopt;
    }
}

bool CompatibilityHash::VerifyModuleDigest(const void* address, std::string_view expected,
                                           bool& mismatch, runtime::Status& reason) {
    mismatch = false;
    reason = {};
    try {
        std::string error;
        const std::optional<ModuleImage> image = ModuleImage::FromAddress(address, error);
        if (!image) {
            reason = runtime::Status(runtime::StatusKind::kUnavailable, error).AtAddress(address);
            return false;
        }
        const std::optional<std::string> digest = ComputeModuleDigest(image->path, error);
        if (!digest) {
            reason = runtime::Status(runtime::StatusKind::kUnreadable, error)
                         .InFile(image->path.string());
            return false;
        }
        mismatch = *digest != expected;
        if (mismatch) {
            reason = runtime::Status(runtime::StatusKind::kMalformed,
                                     "The module's digest differs from the audited one.")
                         .InFile(image->path.string());
            return false;
        }
        return true;
    } catch (...) {
        reason = runtime::Status(runtime::StatusKind::kInternal, "The module digest check raised.")
                     .AtAddress(address);
        return false;
    }
}

}  // namespace vorelix::engine
