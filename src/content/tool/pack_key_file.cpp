#include "content/tool/pack_key_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <string_view>

#include "os/posix_descriptor.h"
#include "os/random_source.h"
#include "os/secure_bytes.h"

namespace vorelix::content {
namespace {

// Larger than any well-formed key file; a bigger one is refused before it is read.
constexpr std::size_t kMaxKeyFileBytes = 4096;

// Holds text that may carry key pieces and zero-fills it when it goes.
struct ClearedText {
    std::string text;
    ~ClearedText() {
        os::SecureZeroBytes(std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
    }
};

std::string Sentence(const std::filesystem::path& path, std::string_view what) {
    return "The key file " + path.string() + " " + std::string(what) + ".";
}

std::string SystemSentence(const std::filesystem::path& path, std::string_view what, int number) {
    return "The key file " + path.string() + " " + std::string(what) + ": " +
           std::strerror(number) + ".";
}

int HexValue(char digit) noexcept {
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    return -1;
}

bool ParseHex(std::string_view text, std::array<std::uint8_t, 32>& out) noexcept {
    if (text.size() != out.size() * 2) {
        return false;
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int high = HexValue(text[2 * i]);
        const int low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        out[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

void AppendHex(std::string& text, std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (const std::uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
}

bool IsValidContext(std::string_view context) noexcept {
    if (context.empty() || context.size() > kMaxPackKeyContextBytes) {
        return false;
    }
    for (const char c : context) {
        if (c < 0x21 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

bool WriteAll(int fd, std::string_view text) noexcept {
    while (!text.empty()) {
        const ssize_t count = ::write(fd, text.data(), text.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            if (count == 0) {
                errno = EIO;
            }
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

// Creates `path` exclusively (owner-only, never through a link) and writes `text` to the disk;
// 0 or errno's number. A file this call created is removed again on failure.
int CreateExclusive(const std::filesystem::path& path, std::string_view text) noexcept {
    os::PosixDescriptor file(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) {
        return errno != 0 ? errno : EIO;
    }
    if (!WriteAll(file.get(), text) || ::fsync(file.get()) != 0 || !file.Close()) {
        const int number = errno != 0 ? errno : EIO;
        ::unlink(path.c_str());
        return number;
    }
    return 0;
}

int FlushFolderOf(const std::filesystem::path& path) noexcept {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    os::PosixDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0 || ::fsync(dir.get()) != 0) {
        return errno != 0 ? errno : EIO;
    }
    return 0;
}

}  // namespace

PackKeyFileRead ReadPackKeyFile(const std::filesystem::path& path, PackKeyFile& keys,
                                std::string& error, PackKeyDigest digest) {
    os::PosixDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT) {
            return PackKeyFileRead::kMissing;
        }
        error = SystemSentence(path, "cannot be opened", errno);
        return PackKeyFileRead::kFailed;
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        error = SystemSentence(path, "cannot be examined", errno);
        return PackKeyFileRead::kFailed;
    }
    if (!S_ISREG(status.st_mode)) {
        error = Sentence(path, "is not a regular file");
        return PackKeyFileRead::kFailed;
    }
    if (static_cast<std::uint64_t>(status.st_size) > kMaxKeyFileBytes) {
        error = Sentence(path, "is larger than 4096 bytes");
        return PackKeyFileRead::kFailed;
    }
    ClearedText content;
    content.text.resize(kMaxKeyFileBytes + 1);
    std::size_t size = 0;
    while (size < content.text.size()) {
        const ssize_t count =
            ::read(file.get(), content.text.data() + size, content.text.size() - size);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            error = SystemSentence(path, "cannot be read", errno);
            return PackKeyFileRead::kFailed;
        }
        if (count == 0) {
            break;
        }
        size += static_cast<std::size_t>(count);
    }
    if (size > kMaxKeyFileBytes) {
        error = Sentence(path, "is larger than 4096 bytes");
        return PackKeyFileRead::kFailed;
    }

    bool seen[4] = {};
    std::string_view rest(content.text.data(), size);
    std::size_t line_number = 0;
    while (!rest.empty()) {
        ++line_number;
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.empty()) {
            continue;
        }
        const std::string where = "line " + std::to_string(line_number);
        const std::size_t equals = line.find('=');
        const std::string_view name = line.substr(0, equals);
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view() : line.substr(equals + 1);
        int index = -1;
        bool valid = false;
        if (name == "digest") {
            index = 0;
            valid = ParseHex(value, keys.digest);
        } else if (name == "material") {
            index = 1;
            valid = ParseHex(value, keys.pieces.material);
        } else if (name == "mask") {
            index = 2;
            valid = ParseHex(value, keys.pieces.mask);
        } else if (name == "context") {
            index = 3;
            valid = IsValidContext(value);
            if (valid) {
                keys.pieces.context.assign(value);
            }
        }
        if (index < 0 || equals == std::string_view::npos) {
            error = Sentence(path, "has an unknown " + where);
            return PackKeyFileRead::kFailed;
        }
        if (seen[index]) {
            error = Sentence(path, "repeats its " + std::string(name) + " line");
            return PackKeyFileRead::kFailed;
        }
        if (!valid) {
            error = Sentence(path, "has a malformed " + std::string(name) + " line");
            return PackKeyFileRead::kFailed;
        }
        seen[index] = true;
    }
    static constexpr std::string_view kNames[] = {"digest", "material", "mask", "context"};
    for (int i = digest == PackKeyDigest::kOptional ? 1 : 0; i < 4; ++i) {
        if (!seen[i]) {
            error = Sentence(path, "lacks its " + std::string(kNames[i]) + " line");
            return PackKeyFileRead::kFailed;
        }
    }
    return PackKeyFileRead::kRead;
}

bool WritePackKeyFile(const std::filesystem::path& path, const PackKeyFile& keys, bool create,
                      std::string& error) {
    if (!IsValidContext(keys.pieces.context)) {
        error = Sentence(path, "cannot hold the context text");
        return false;
    }
    ClearedText content;
    content.text.reserve(4 * 80);
    content.text += "digest=";
    AppendHex(content.text, keys.digest);
    content.text += "\nmaterial=";
    AppendHex(content.text, keys.pieces.material);
    content.text += "\nmask=";
    AppendHex(content.text, keys.pieces.mask);
    content.text += "\ncontext=";
    content.text += keys.pieces.context;
    content.text += "\n";

    if (create) {
        if (const int number = CreateExclusive(path, content.text); number != 0) {
            error = SystemSentence(path, "cannot be created", number);
            return false;
        }
        if (const int number = FlushFolderOf(path); number != 0) {
            error = SystemSentence(path, "was created but its folder cannot be flushed", number);
            return false;
        }
        return true;
    }
    std::filesystem::path pending = path;
    pending += ".pending";
    int number = CreateExclusive(pending, content.text);
    if (number == EEXIST) {
        // A pending file left by an interrupted run; unlink removes a link itself, never its
        // target.
        ::unlink(pending.c_str());
        number = CreateExclusive(pending, content.text);
    }
    if (number != 0) {
        error = SystemSentence(pending, "cannot be created", number);
        return false;
    }
    if (::rename(pending.c_str(), path.c_str()) != 0) {
        number = errno;
        ::unlink(pending.c_str());
        error = SystemSentence(path, "cannot be replaced", number);
        return false;
    }
    if (number = FlushFolderOf(path); number != 0) {
        error = SystemSentence(path, "was replaced but its folder cannot be flushed", number);
        return false;
    }
    return true;
}

bool GeneratePackKeyPieces(ContentPackKeyPieces& pieces) {
    std::array<std::uint8_t, 16> context{};
    const bool drawn = os::FillRandomBytes(pieces.material) && os::FillRandomBytes(pieces.mask) &&
                       os::FillRandomBytes(context);
    if (drawn) {
        pieces.context.clear();
        AppendHex(pieces.context, context);
    }
    os::SecureZeroBytes(context);
    return drawn;
}

}  // namespace vorelix::content
