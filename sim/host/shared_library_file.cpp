#include "sim/host/shared_library_file.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vorelix::sim::host {
namespace {

bool FailLibraryFile(std::string& error, std::string text) {
    error = std::move(text);
    return false;
}

// Closes the descriptor on every path out.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const noexcept { return fd_; }

  private:
    int fd_;
};

// Reads exactly `size` bytes at `offset`; false on a short read or an error.
bool ReadAt(int fd, void* out, std::size_t size, std::uint64_t offset) {
    auto* bytes = static_cast<unsigned char*>(out);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Whether [offset, offset + count * entry) lies inside a file of `size` bytes, without overflow.
bool TableInside(std::uint64_t offset, std::uint64_t count, std::uint64_t entry,
                 std::uint64_t size) {
    if (offset > size) {
        return false;
    }
    return count == 0 || (size - offset) / entry >= count;
}

}  // namespace

bool CheckSharedLibraryFile(const std::filesystem::path& library, std::string_view what,
                            std::string& error) {
    const std::string name = std::string(what) + " " + library.string();
    const FileDescriptor file(::open(library.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) {
        return FailLibraryFile(error, "Cannot open the " + std::string(what) + ": " +
                                          library.string() + ": " + std::strerror(errno) + ".");
    }
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return FailLibraryFile(error, "The " + name + " is not a regular file.");
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    Elf64_Ehdr header{};
    if (!ReadAt(file.Get(), &header, sizeof header, 0) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        return FailLibraryFile(error, "The " + name + " is not an ELF file.");
    }
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_machine != EM_X86_64 || header.e_type != ET_DYN) {
        return FailLibraryFile(
            error, "The " + name + " is not a 64-bit little-endian x86-64 shared object.");
    }
    const bool programTableOk =
        (header.e_phnum == 0 || header.e_phentsize == sizeof(Elf64_Phdr)) &&
        TableInside(header.e_phoff, header.e_phnum, sizeof(Elf64_Phdr), size);
    const bool sectionTableOk =
        header.e_shoff == 0 ||
        ((header.e_shnum == 0 || header.e_shentsize == sizeof(Elf64_Shdr)) &&
         TableInside(header.e_shoff, header.e_shnum, sizeof(Elf64_Shdr), size));
    if (!programTableOk || !sectionTableOk) {
        return FailLibraryFile(error,
                               "The " + name +
                                   " is truncated or damaged: its header tables do not lie inside "
                                   "the file.");
    }
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    if (!segments.empty() && !ReadAt(file.Get(), segments.data(),
                                     segments.size() * sizeof(Elf64_Phdr), header.e_phoff)) {
        return FailLibraryFile(error, "Cannot read the program headers of the " + name + ".");
    }
    for (const Elf64_Phdr& segment : segments) {
        if (segment.p_offset > size || segment.p_filesz > size - segment.p_offset) {
            return FailLibraryFile(
                error, "The " + name +
                           " is truncated or damaged: a segment reaches past the end of "
                           "the file.");
        }
    }
    return true;
}

}  // namespace vorelix::sim::host
