// Any bytes through the minidump reader: a refusal carries a sentence and leaves the output as
// it was; a file it takes, written again by the writer, reads back as the same content (an
// exception without a context is the one thing the writer leaves out).

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "os/debug/minidump_reader.h"
#include "os/debug/minidump_writer.h"

namespace {

std::vector<std::uint8_t> Write(const vorelix::os::debug::MinidumpContent& content) {
    const int fd = ::memfd_create("vorelix_minidump_fuzz", MFD_CLOEXEC);
    if (fd < 0) {
        std::abort();
    }
    std::string error;
    if (vorelix::os::debug::WriteMinidump(content, fd, error) != 0) {
        std::abort();
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)));
    if (::pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        std::abort();
    }
    ::close(fd);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorelix::os::debug;
    MinidumpFile file;
    file.flags = 7;
    std::string error;
    if (!ParseMinidump(std::span(data, size), file, error)) {
        if (error.empty() || file.flags != 7) {
            std::abort();
        }
        return 0;
    }
    if (file.content.exception.has_value() && file.content.exception->context.empty()) {
        file.content.exception.reset();
    }
    MinidumpFile again;
    if (!ParseMinidump(Write(file.content), again, error) || !(again.content == file.content)) {
        std::abort();
    }
    return 0;
}
