#include "engine/pe/compatibility_hash.h"

#include <algorithm>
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

// Every step answers null when it passes, else the reason; all reads are bounds-checked.
class Normalizer {
  public:
    explicit Normalizer(std::span<const std::uint8_t> file) : file_(file) {}

    // Validates the file and finds what is hashed: its first NormalizedLength() bytes with the
    // ranges to clear set to zero (Clear).
    const char* Plan();
    std::uint64_t NormalizedLength() const { return normalizedLength_; }
    // `image` holds at least NormalizedLength() bytes of the file.
    void Clear(std::uint8_t* image) const {
        for (const Range& range : clear_) {
            std::fill_n(image + range.offset, range.length, std::uint8_t{0});
        }
    }

  private:
    const char* U16(std::uint64_t offset, std::uint16_t& value) const {
        if (offset > file_.size() || file_.size() - offset < 2) {
            return "truncated uint16";
        }
        value = static_cast<std::uint16_t>(file_[offset] | (file_[offset + 1] << 8));
        return nullptr;
    }

    const char* U32(std::uint64_t offset, std::uint32_t& value) const {
        if (offset > file_.size() || file_.size() - offset < 4) {
            return "truncated uint32";
        }
        value = static_cast<std::uint32_t>(file_[offset]) |
                static_cast<std::uint32_t>(file_[offset + 1]) << 8 |
                static_cast<std::uint32_t>(file_[offset + 2]) << 16 |
                static_cast<std::uint32_t>(file_[offset + 3]) << 24;
        return nullptr;
    }

    bool InsideFile(const Range& range) const {
        return range.offset <= file_.size() && range.length <= file_.size() - range.offset;
    }

    const char* ReadHeaders();
    const char* ReadSections();
    const char* ReadCertificates();
    const char* ReadDebugDirectory();
    const char* Translate(std::uint32_t address, std::uint32_t length, std::uint64_t& offset) const;

    std::span<const std::uint8_t> file_;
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
    if (file_.size() < kMinFileSize || file_.size() > CompatibilityHash::kMaxFileSize) {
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
    if (file_[0] != 'M' || file_[1] != 'Z') {
        return "invalid DOS signature";
    }
    std::uint32_t lfanew = 0;
    VORELIX_TRY_STEP(U32(60, lfanew));
    ntOffset_ = lfanew;
    if (ntOffset_ < 64 || ntOffset_ > file_.size() || file_.size() - ntOffset_ < 24 ||
        file_[ntOffset_] != 'P' || file_[ntOffset_ + 1] != 'E' || file_[ntOffset_ + 2] != 0 ||
        file_[ntOffset_ + 3] != 0) {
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
        file_.size() - optionalOffset_ < optionalSize_) {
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
    if (tableEnd > sizeOfHeaders_ || sizeOfHeaders_ > file_.size() ||
        sizeOfHeaders_ > sizeOfImage_) {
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
    normalizedLength_ = file_.size();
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
        std::uint64_t{offset} + size != file_.size()) {
        return "certificate table is not a bounded file suffix";
    }
    std::uint64_t record = offset;
    while (record < file_.size()) {
        const std::uint64_t left = file_.size() - record;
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
        if (record > file_.size()) {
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
            if (dataSize < 25 || dataSize > 65536 || file_[dataPointer] != 'R' ||
                file_[dataPointer + 1] != 'S' || file_[dataPointer + 2] != 'D' ||
                file_[dataPointer + 3] != 'S' || file_[dataPointer + dataSize - 1] != 0) {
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

std::optional<std::string> DigestFile(const std::filesystem::path& path, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        return Fail(error, "The Server DLL could not be opened for compatibility hashing.");
    }
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    if (!file || size < 0 || static_cast<std::uint64_t>(size) > CompatibilityHash::kMaxFileSize) {
        return Fail(error, "Invalid PE compatibility file size.");
    }
    file.seekg(0, std::ios::beg);
    // Not zero-filled first: on a 512 MiB file that would touch every page twice.
    const auto length = static_cast<std::size_t>(size);
    auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(std::max<std::size_t>(length, 1));
    file.read(reinterpret_cast<char*>(bytes.get()), size);
    const bool shortRead = !file || file.gcount() != size;
    // A file that grew since it was measured would be hashed in part; refuse it.
    const bool grown = !shortRead && file.peek() != std::char_traits<char>::eof();
    if (shortRead || grown) {
        return Fail(error, "Reading the PE compatibility image failed.");
    }
    file.clear();

    // The buffer is ours, so it is normalised where it lies rather than copied.
    const std::span<const std::uint8_t> view(bytes.get(), length);
    Normalizer normalizer(view);
    if (const char* reason = normalizer.Plan()) {
        error = std::string(kReasonPrefix) + reason;
        return std::nullopt;
    }
    normalizer.Clear(bytes.get());
    const std::span<const std::uint8_t> image = view.first(normalizer.NormalizedLength());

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
    if (!hash.Update({tag, CompatibilityHash::kTag.size()}) || !hash.Update({&terminator, 1}) ||
        !hash.Update(image)) {
        return Fail(error, "Windows BCrypt failed to hash the PE compatibility image.");
    }
    if (file.bad()) {
        return Fail(error, "Reading the Server DLL failed during compatibility hashing.");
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
        Normalizer normalizer(file);
        if (const char* reason = normalizer.Plan()) {
            error = std::string(kReasonPrefix) + reason;
            return false;
        }
        out.assign(file.begin(),
                   file.begin() + static_cast<std::ptrdiff_t>(normalizer.NormalizedLength()));
        normalizer.Clear(out.data());
        return true;
    } catch (...) {
        out.clear();
        error.clear();
        return false;
    }
}

std::optional<std::string> CompatibilityHash::ComputeModuleDigest(const std::filesystem::path& path,
                                                                  std::string& error) {
    error.clear();
    try {
        return DigestFile(path, error);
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
