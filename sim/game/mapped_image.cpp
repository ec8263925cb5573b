/*
 * Loads a PE32+ x86-64 image into anonymous memory on a POSIX host and hands it out as a move-only
 * owner. Map() reads the whole file, checks its headers, copies headers and sections to their
 * RVAs, applies base relocations, fills the import address table from the GameImportTable, sets
 * page protections and finally enters the image in the module registry. Relocating and binding
 * write into the image, so both come before the protections. Until registration succeeds, a
 * failure leaves a message in `error` and the partly built object unmaps its memory on return.
 */
#include "sim/game/mapped_image.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "os/module_registry.h"

namespace vorelix::sim::game {
namespace {

constexpr std::uint64_t kMaxFileSize = 0x20000000;
constexpr std::uint32_t kScnExecute = 0x20000000;
constexpr std::uint32_t kScnWrite = 0x80000000;

// Bounds-checked little-endian reads from a byte range (the file, or the mapped image).
class View {
  public:
    // Only the pointer and the size are kept, so the bytes must outlive the view and every text
    // that Text() returns from it.
    View(const std::uint8_t* data, std::uint64_t size) : data_(data), size_(size) {}

    // Copies with memcpy, so `offset` needs no alignment. On failure `value` keeps what it held,
    // which is why callers initialise their variables first.
    template <class T>
    bool Read(std::uint64_t offset, T& value) const {
        // Testing `offset > size_` first keeps the subtraction from wrapping. With a size of 10, a
        // 4-byte read at 8 fails because only 2 bytes remain, while one at 6 just fits.
        if (offset > size_ || size_ - offset < sizeof(T)) {
            return false;
        }
        std::memcpy(&value, data_ + offset, sizeof(T));
        return true;
    }

    // A NUL-terminated text starting at `offset`, which must end inside the view.
    bool Text(std::uint64_t offset, std::string_view& text) const {
        if (offset >= size_) {
            return false;
        }
        const auto* begin = reinterpret_cast<const char*>(data_ + offset);
        // The search stops at the end of the view. A length equal to all the remaining bytes means
        // that no NUL was found, so the text is refused.
        const std::size_t length = strnlen(begin, size_ - offset);
        if (length == size_ - offset) {
            return false;
        }
        text = std::string_view(begin, length);
        return true;
    }

  private:
    const std::uint8_t* data_;
    std::uint64_t size_;
};

// `rawSize` bytes at `rawOffset` in the file go to `rva` in the image. Where `virtualSize` is
// larger, the rest keeps the zeros of the fresh anonymous mapping.
struct SectionHeader {
    std::uint32_t virtualSize = 0;
    std::uint32_t rva = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t rawOffset = 0;
    std::uint32_t flags = 0;
};

// Filled by ParseHeaders() from the file. `optionalHeader` is an offset that holds for the file
// and for the mapped image alike, because the headers are copied to offset 0.
struct Headers {
    std::uint64_t imageBase = 0;
    std::uint32_t sizeOfImage = 0;
    std::uint32_t sizeOfHeaders = 0;
    std::uint32_t sectionAlignment = 0;
    std::uint32_t directoryCount = 0;
    std::uint32_t optionalHeader = 0;
    std::vector<SectionHeader> sections;

    // Each directory entry is an RVA and a size of 4 bytes each, starting 112 bytes into the
    // optional header; entry 5 is therefore at 152 and 156. An index past the declared count, or a
    // zero RVA or size, counts as absent, and the callers treat that as nothing to do.
    bool Directory(std::uint32_t index, const View& view, std::uint32_t& rva,
                   std::uint32_t& size) const {
        return index < directoryCount && view.Read(optionalHeader + 112 + index * 8, rva) &&
               view.Read(optionalHeader + 116 + index * 8, size) && rva != 0 && size != 0;
    }
};

// Always returns false, so a failing step can set its message and return in one statement.
bool FailMapping(std::string& error, std::string text) {
    error = std::move(text);
    return false;
}

// Checks everything the later copying and protecting rely on, so Map() can use the header and
// section ranges without testing them again. `headers` may be partly filled when this returns
// false.
bool ParseHeaders(const std::vector<std::uint8_t>& file, Headers& headers, std::string& error) {
    const View view(file.data(), file.size());
    std::uint16_t magic = 0;
    std::uint32_t ntOffset = 0;
    if (!view.Read(0, magic) || magic != 0x5A4D || !view.Read(60, ntOffset)) {
        return FailMapping(error, "The file has no DOS header.");
    }
    std::uint32_t signature = 0;
    std::uint16_t machine = 0;
    std::uint16_t sectionCount = 0;
    std::uint16_t optionalSize = 0;
    std::uint16_t optionalMagic = 0;
    if (!view.Read(ntOffset, signature) || signature != 0x00004550 ||
        !view.Read(ntOffset + 4, machine) || machine != 0x8664 ||
        !view.Read(ntOffset + 6, sectionCount) || !view.Read(ntOffset + 20, optionalSize) ||
        !view.Read(ntOffset + 24, optionalMagic) || optionalMagic != 0x20B || optionalSize < 112) {
        return FailMapping(error, "The file is not a PE32+ x86-64 image.");
    }
    headers.optionalHeader = ntOffset + 24;
    const std::uint32_t opt = headers.optionalHeader;
    if (!view.Read(opt + 24, headers.imageBase) || !view.Read(opt + 32, headers.sectionAlignment) ||
        !view.Read(opt + 56, headers.sizeOfImage) || !view.Read(opt + 60, headers.sizeOfHeaders) ||
        !view.Read(opt + 108, headers.directoryCount)) {
        return FailMapping(error, "The image's optional header is truncated.");
    }
    // Protections are set per page, so section alignment must be a multiple of the host's page
    // size; otherwise two sections could share a page and need different protections. The
    // directory entries must also fit in the optional header: 16 of them need 112 + 16 * 8 = 240
    // bytes.
    const auto pageSize = static_cast<std::uint32_t>(sysconf(_SC_PAGESIZE));
    if (headers.sizeOfImage == 0 || headers.sizeOfHeaders > headers.sizeOfImage ||
        headers.sizeOfHeaders > file.size() || headers.sectionAlignment < pageSize ||
        headers.sectionAlignment % pageSize != 0 ||
        112 + std::uint64_t{headers.directoryCount} * 8 > optionalSize) {
        return FailMapping(error, "The image's layout cannot be mapped.");
    }
    // The section table follows the optional header, whose size the file states. With the NT
    // headers at 0x80 and an optional size of 0xF0, the header starts at 0x98 and the table at
    // 0x188, with one 40-byte row per section.
    const std::uint64_t table = std::uint64_t{opt} + optionalSize;
    for (std::uint16_t i = 0; i < sectionCount; ++i) {
        const std::uint64_t at = table + std::uint64_t{i} * 40;
        SectionHeader section;
        if (!view.Read(at + 8, section.virtualSize) || !view.Read(at + 12, section.rva) ||
            !view.Read(at + 16, section.rawSize) || !view.Read(at + 20, section.rawOffset) ||
            !view.Read(at + 36, section.flags)) {
            return FailMapping(error, "The image's section table is truncated.");
        }
        // The larger of the two sizes is what the section can occupy once copied, so that is what
        // must fit in the image. The 64-bit type keeps the sum with `rva` from wrapping.
        const std::uint64_t extent = std::max(section.virtualSize, section.rawSize);
        if (section.rva < headers.sizeOfHeaders || section.rva % headers.sectionAlignment != 0 ||
            section.rva + extent > headers.sizeOfImage ||
            std::uint64_t{section.rawOffset} + section.rawSize > file.size()) {
            return FailMapping(error, "A section of the image lies outside the image or the file.");
        }
        headers.sections.push_back(section);
    }
    return true;
}

// Adjusts the absolute addresses stored in the image to where it was really mapped. It reads the
// table from the mapped copy, so headers and sections must already be in place.
bool ApplyRelocations(const Headers& headers, std::uint8_t* image, std::string& error) {
    const View view(image, headers.sizeOfImage);
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
    if (!headers.Directory(5, view, rva, size)) {
        return true;
    }
    // Unsigned arithmetic wraps, so this also works when the image lands below its preferred base.
    // For a base of 0x180000000 and a mapping at 0x7F0000000000, a stored 0x180001000 becomes
    // 0x7F0000001000.
    const std::uint64_t delta = reinterpret_cast<std::uintptr_t>(image) - headers.imageBase;
    std::uint64_t block = rva;
    const std::uint64_t end = std::uint64_t{rva} + size;
    while (block + 8 <= end) {
        std::uint32_t page = 0;
        std::uint32_t blockSize = 0;
        // A block size counts its own 8-byte header. Refusing anything smaller also guarantees
        // that the outer loop advances, since a size of 0 would repeat the same block forever.
        if (!view.Read(block, page) || !view.Read(block + 4, blockSize) || blockSize < 8 ||
            block + blockSize > end) {
            return FailMapping(error, "The image's base relocation table is malformed.");
        }
        for (std::uint64_t entry = block + 8; entry + 2 <= block + blockSize; entry += 2) {
            std::uint16_t value = 0;
            view.Read(entry, value);
            // The top 4 bits give the type and the low 12 the offset in the page: 0xA123 in a
            // block for page 0x2000 is type 10 at 0x2123. Type 0 is padding and changes nothing;
            // type 10 is a 64-bit address, and any other type fails the mapping.
            const unsigned type = value >> 12;
            const std::uint64_t at = std::uint64_t{page} + (value & 0xFFF);
            if (type == 0) {
                continue;
            }
            std::uint64_t target = 0;
            if (type != 10 || !view.Read(at, target)) {
                return FailMapping(error,
                                   "The image has a base relocation that cannot be applied.");
            }
            target += delta;
            std::memcpy(image + at, &target, sizeof(target));
        }
        block += blockSize;
    }
    return true;
}

// Walks the import descriptors and writes the address of each resolved function into the import
// address table. One unresolved import fails the whole image, so no slot is left holding a name
// reference that code could jump to.
bool BindImports(const Headers& headers, std::uint8_t* image, std::string_view module,
                 const GameImportTable& imports, std::string& error) {
    const View view(image, headers.sizeOfImage);
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
    if (!headers.Directory(1, view, rva, size)) {
        return true;
    }
    for (std::uint64_t descriptor = rva;; descriptor += 20) {
        std::uint32_t lookup = 0;
        std::uint32_t nameRva = 0;
        std::uint32_t iat = 0;
        if (!view.Read(descriptor, lookup) || !view.Read(descriptor + 12, nameRva) ||
            !view.Read(descriptor + 16, iat)) {
            return FailMapping(error, "The image's import directory is truncated.");
        }
        // An all-zero descriptor ends the list; reaching the end of the image first is an error.
        if (lookup == 0 && nameRva == 0 && iat == 0) {
            return true;
        }
        std::string_view dll;
        if (!view.Text(nameRva, dll)) {
            return FailMapping(error, "An import descriptor of the image has no readable name.");
        }
        // Without a separate lookup table, the address table itself holds the name references.
        // That works because each entry is read before its own slot is overwritten.
        const std::uint64_t names = lookup != 0 ? lookup : iat;
        for (std::uint64_t i = 0;; ++i) {
            std::uint64_t entry = 0;
            // Covers both tables: the entry must be readable, and slot i must end inside the
            // image. For i = 2 the slot ends at iat + 24.
            if (!view.Read(names + i * 8, entry) || iat + (i + 1) * 8 > headers.sizeOfImage) {
                return FailMapping(error, "An import table of the image is truncated.");
            }
            if (entry == 0) {
                break;
            }
            std::string_view name;
            // The top bit marks an import by ordinal, which is refused because bindings are looked
            // up by name. The 2 bytes skipped are the hint stored before the name.
            if ((entry >> 63) != 0 || !view.Text((entry & 0x7FFFFFFF) + 2, name)) {
                return FailMapping(error, "The image imports from " + std::string(dll) +
                                              " by ordinal or by an unreadable name.");
            }
            // The lookup uses the importing module and the function name; the DLL named by the
            // descriptor appears only in error messages.
            void* const function = imports.Resolve(module, name);
            if (function == nullptr) {
                return FailMapping(error, "The import " + std::string(name) + " of " +
                                              std::string(module) + " has no binding.");
            }
            const auto address = reinterpret_cast<std::uintptr_t>(function);
            std::memcpy(image + iat + i * 8, &address, sizeof(address));
        }
    }
}

// Execute wins over write, so a section flagged with both is mapped readable and executable but
// not writable.
int Protection(std::uint32_t flags) {
    if ((flags & kScnExecute) != 0) {
        return PROT_READ | PROT_EXEC;
    }
    return (flags & kScnWrite) != 0 ? PROT_READ | PROT_WRITE : PROT_READ;
}

}  // namespace

std::optional<MappedImage> MappedImage::Map(const std::filesystem::path& path,
                                            const GameImportTable& imports, std::string& error) {
    error.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "The game image " + path.string() + " could not be opened.";
        return std::nullopt;
    }
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
    if (file.size() > kMaxFileSize) {
        error = "The game image " + path.string() + " is too large.";
        return std::nullopt;
    }
    Headers headers;
    if (!ParseHeaders(file, headers, error)) {
        error = path.filename().string() + ": " + error;
        return std::nullopt;
    }

    const auto pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    MappedImage image;
    image.size_ = headers.sizeOfImage;
    // Rounds up to whole pages: with 4096-byte pages, 0x1234 becomes 0x2000. Release() needs this
    // size for munmap, while `size_` stays the image's own size for bounds checks.
    image.mappedSize_ = (image.size_ + pageSize - 1) / pageSize * pageSize;
    void* const memory = mmap(nullptr, image.mappedSize_, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        error = "No memory could be mapped for " + path.filename().string() + ".";
        return std::nullopt;
    }
    // From here on `image` owns the mapping, so each early return below unmaps it through the
    // destructor.
    image.base_ = reinterpret_cast<std::uintptr_t>(memory);
    image.path_ = std::filesystem::absolute(path);
    image.name_ = path.filename().string();
    auto* const bytes = static_cast<std::uint8_t*>(memory);
    std::memcpy(bytes, file.data(), headers.sizeOfHeaders);
    for (const SectionHeader& section : headers.sections) {
        std::memcpy(bytes + section.rva, file.data() + section.rawOffset, section.rawSize);
    }
    if (!ApplyRelocations(headers, bytes, error) ||
        !BindImports(headers, bytes, image.name_, imports, error)) {
        error = image.name_ + ": " + error;
        return std::nullopt;
    }

    // The headers' last page holds no section data, because sections start at or after
    // `sizeOfHeaders` on an aligned address. Making it read-only therefore takes no write access
    // from a section.
    bool protectedAll = mprotect(bytes, headers.sizeOfHeaders, PROT_READ) == 0;
    for (const SectionHeader& section : headers.sections) {
        const std::size_t extent = std::max(section.virtualSize, section.rawSize);
        const std::size_t length = (extent + pageSize - 1) / pageSize * pageSize;
        if (length != 0) {
            protectedAll = protectedAll &&
                           mprotect(bytes + section.rva, length, Protection(section.flags)) == 0;
        }
    }
    if (!protectedAll) {
        error = "The sections of " + image.name_ + " could not be given their protections.";
        return std::nullopt;
    }
    // Registration comes last, so the registry lists only images that are bound and protected.
    // `registered_` is set only on success; a refused image must not unregister an entry at its
    // base that it did not add.
    if (!os::RegisterModule({image.base_, image.size_, image.path_, image.name_})) {
        error = "The module registry refused " + image.name_ +
                " (its name or address range is already registered).";
        return std::nullopt;
    }
    image.registered_ = true;
    return image;
}

// Clearing the source's base and flag leaves its destructor nothing to unmap or unregister, so
// exactly one object owns the mapping.
MappedImage::MappedImage(MappedImage&& other) noexcept
    : base_(std::exchange(other.base_, 0)),
      size_(std::exchange(other.size_, 0)),
      mappedSize_(std::exchange(other.mappedSize_, 0)),
      path_(std::move(other.path_)),
      name_(std::move(other.name_)),
      registered_(std::exchange(other.registered_, false)) {}

// Gives up the image held so far before taking the other's. The self-assignment test matters,
// since Release() would otherwise destroy the very image being kept.
MappedImage& MappedImage::operator=(MappedImage&& other) noexcept {
    if (this != &other) {
        Release();
        base_ = std::exchange(other.base_, 0);
        size_ = std::exchange(other.size_, 0);
        mappedSize_ = std::exchange(other.mappedSize_, 0);
        path_ = std::move(other.path_);
        name_ = std::move(other.name_);
        registered_ = std::exchange(other.registered_, false);
    }
    return *this;
}

MappedImage::~MappedImage() {
    Release();
}

// Unregisters before unmapping, so the registry does not list a range whose memory is already
// gone. Resetting the flag and the base makes a second call do nothing.
void MappedImage::Release() noexcept {
    if (registered_) {
        os::UnregisterModule(base_);
        registered_ = false;
    }
    if (base_ != 0) {
        munmap(reinterpret_cast<void*>(base_), mappedSize_);
        base_ = 0;
    }
}

// Returns null for an RVA at or past the image's size, and for a moved-from object, whose size is
// 0.
void* MappedImage::At(std::uint64_t rva) const {
    return rva < size_ ? reinterpret_cast<void*>(base_ + rva) : nullptr;
}

// Searches the export directory in the mapped image on each call, comparing names exactly and in
// table order. Returns null when the image has no export directory, a table cannot be read or no
// name matches.
void* MappedImage::Export(std::string_view name) const {
    const View view(reinterpret_cast<const std::uint8_t*>(base_), size_);
    std::uint32_t ntOffset = 0;
    std::uint32_t directory = 0;
    std::uint32_t directorySize = 0;
    if (!view.Read(60, ntOffset) || !view.Read(ntOffset + 24 + 112, directory) ||
        !view.Read(ntOffset + 24 + 116, directorySize) || directory == 0) {
        return nullptr;
    }
    std::uint32_t functionCount = 0;
    std::uint32_t nameCount = 0;
    std::uint32_t functions = 0;
    std::uint32_t names = 0;
    std::uint32_t ordinals = 0;
    if (!view.Read(directory + 20, functionCount) || !view.Read(directory + 24, nameCount) ||
        !view.Read(directory + 28, functions) || !view.Read(directory + 32, names) ||
        !view.Read(directory + 36, ordinals)) {
        return nullptr;
    }
    // An unreadable name is passed over like one that does not match, so it does not hide later
    // exports.
    for (std::uint32_t i = 0; i < nameCount; ++i) {
        std::uint32_t nameRva = 0;
        std::uint16_t ordinal = 0;
        std::string_view candidate;
        if (!view.Read(names + i * 4, nameRva) || !view.Text(nameRva, candidate) ||
            candidate != name) {
            continue;
        }
        // The name's position i selects a 16-bit entry in the ordinals table, and that value, not
        // i, indexes the function table. If name 3 has ordinal entry 7, the address is the RVA at
        // functions + 28.
        std::uint32_t function = 0;
        if (!view.Read(ordinals + i * 2, ordinal) || ordinal >= functionCount ||
            !view.Read(functions + ordinal * 4, function)) {
            return nullptr;
        }
        return At(function);
    }
    return nullptr;
}

}  // namespace vorelix::sim::game
