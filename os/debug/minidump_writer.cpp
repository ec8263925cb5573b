/*
 * Turns a gathered `MinidumpContent` into minidump bytes and writes them to a descriptor front to
 * back, without seeking. After the content is checked, `Layout::Place` gives the stacks and memory
 * ranges their offsets and builds the tables behind them in memory, patching in counts and sizes
 * once they are known. `Layout::Write` then sends out the header, the bulk bytes straight from the
 * content, and the finished tables. `Place` must have returned true before `Write` runs, and the
 * content must stay alive and unchanged between them, since the offsets were computed from it.
 */
#include "os/debug/minidump_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "os/debug/minidump_format_detail.h"

namespace vorelix::os::debug {
namespace {

using namespace detail;

// The highest offset a 32-bit field can name, held in 64 bits so that sums can pass it and be
// compared instead of wrapping.
constexpr std::uint64_t kMaxRva = 0xFFFFFFFFULL;
constexpr std::size_t kPieceAlignment = 8;

// Stores the sentence and hands the code back, so a caller can fail with a single return
// statement.
std::uint32_t Fail(std::string& error, std::uint32_t code, std::string text) {
    error = std::move(text);
    return code;
}

// Takes the errno value as an argument, so `WriteAll` can also pass ENOSPC where no call has set
// errno.
std::uint32_t FailErrno(std::string& error, int code, std::string_view what) {
    return Fail(error, WindowsErrorFromErrno(code),
                std::string(what) + ": " + std::strerror(code) + ".");
}

// Little-endian bytes of the small structures, built in memory.
class ByteWriter {
  public:
    std::size_t size() const { return bytes_.size(); }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

    void U8(std::uint8_t value) { bytes_.push_back(value); }
    void U16(std::uint16_t value) { Little(value, 2); }
    void U32(std::uint32_t value) { Little(value, 4); }
    void U64(std::uint64_t value) { Little(value, 8); }
    void Zeros(std::size_t count) { bytes_.insert(bytes_.end(), count, 0); }
    void Bytes(std::span<const std::uint8_t> data) {
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }
    // Pads to the next multiple of 8; the outer modulo keeps an aligned size from gaining 8 more.
    // A size of 13 gets 8 - 5 = 3 zeros, a size of 16 gets none.
    void Align() { Zeros((kPieceAlignment - bytes_.size() % kPieceAlignment) % kPieceAlignment); }
    // Overwrites four bytes that must already be there: the caller reserves them with `Zeros` or
    // `U32` first, and the offset is not checked.
    void PatchU32(std::size_t offset, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            bytes_[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    }

  private:
    // Shifting the value out byte by byte gives the same order on any host: `Little(0x1234, 2)`
    // appends 0x34, then 0x12.
    void Little(std::uint64_t value, int count) {
        for (int i = 0; i < count; ++i) {
            bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }

    std::vector<std::uint8_t> bytes_;
};

// Where one piece lies in the file. Both fields stay 0 for a piece without bytes, which is how an
// absent stack or context is written.
struct WrittenLocation {
    std::uint32_t size = 0;
    std::uint32_t rva = 0;
};

// The file: the header, then the bulk bytes (stacks and memory ranges, each 8-aligned) in the
// content's order, then the structures, texts and contexts, with the stream directory among them.
// The bulk bytes come first so that every offset is known in one pass and the file is written
// front to back.
class Layout {
  public:
    explicit Layout(const MinidumpContent& content) : content_(content) {}

    // False when an offset would pass the 32 bits the format gives it.
    bool Place() {
        std::uint64_t offset = kHeaderSize;
        // Gives the piece the current offset and moves on by its padded size, so a 13-byte piece
        // takes up 16. `WritePadded` has to pad by the same rule, or every later offset would be
        // off. An empty piece gets rva 0 and takes no room.
        auto place = [&offset](std::size_t size) {
            const WrittenLocation location{static_cast<std::uint32_t>(size),
                                           size == 0 ? 0 : static_cast<std::uint32_t>(offset)};
            offset += size + (kPieceAlignment - size % kPieceAlignment) % kPieceAlignment;
            return location;
        };
        for (const MinidumpThread& thread : content_.threads) {
            // Both values are tested before `place` narrows them to 32 bits. The tests also keep
            // the 64-bit sum far from wrapping.
            if (thread.stack.size() > kMaxRva || offset > kMaxRva) {
                return false;
            }
            // Empty stacks get an entry too, so `stacks_[i]` belongs to `threads[i]` when the
            // lists are built.
            stacks_.push_back(place(thread.stack.size()));
        }
        for (const MinidumpMemoryRange& range : content_.memory) {
            if (range.bytes.size() > kMaxRva || offset > kMaxRva) {
                return false;
            }
            ranges_.push_back(place(range.bytes.size()));
        }
        // `Rva` adds this base to the size of the tables, so it must be set before `BuildTables`
        // runs.
        base_ = offset;
        BuildTables();
        // The size of the tables is known only now. Offsets that were cut to 32 bits while
        // building them are never written, because false stops the caller. The file may reach
        // exactly 2^32 bytes, as its last byte then has offset 0xFFFFFFFF.
        return base_ + tables_.size() <= kMaxRva + 1;
    }

    std::uint32_t Write(int fd, std::string& error) const {
        // The fields below make 32 bytes. `Place` starts its offsets at `kHeaderSize`, so the two
        // have to agree.
        ByteWriter header;
        header.U32(kMinidumpSignature);
        header.U32(kMinidumpVersion);
        header.U32(streamCount_);
        header.U32(directoryRva_);
        header.U32(0);  // CheckSum
        header.U32(content_.timeDateStamp);
        header.U64(kMinidumpType);
        std::uint32_t result = WriteAll(fd, header.bytes(), error);
        // The two loops must follow the order in which `Place` handed out the offsets. The first
        // failure ends them and skips the rest.
        for (std::size_t i = 0; result == 0 && i < content_.threads.size(); ++i) {
            result = WritePadded(fd, content_.threads[i].stack, error);
        }
        for (std::size_t i = 0; result == 0 && i < content_.memory.size(); ++i) {
            result = WritePadded(fd, content_.memory[i].bytes, error);
        }
        return result == 0 ? WriteAll(fd, tables_.bytes(), error) : result;
    }

  private:
    // The file offset of the next byte to be appended, which is why callers align first, then ask
    // for it, then append.
    std::uint32_t Rva() const { return static_cast<std::uint32_t>(base_ + tables_.size()); }

    WrittenLocation Blob(std::span<const std::uint8_t> bytes) {
        if (bytes.empty()) {
            return {};
        }
        tables_.Align();
        const WrittenLocation location{static_cast<std::uint32_t>(bytes.size()), Rva()};
        tables_.Bytes(bytes);
        return location;
    }

    // Appends a byte length, the UTF-16 units and a terminator that the length leaves out: "ab"
    // gives length 4, two units and a zero, 10 bytes in all. For an empty text, `empty_as_none`
    // decides between rva 0 and a real string of length 0.
    std::uint32_t String(std::string_view text, bool empty_as_none) {
        if (text.empty() && empty_as_none) {
            return 0;
        }
        const std::u16string units = Utf8ToUtf16(text);
        tables_.Align();
        const std::uint32_t rva = Rva();
        tables_.U32(static_cast<std::uint32_t>(units.size() * 2));
        for (const char16_t unit : units) {
            tables_.U16(unit);
        }
        tables_.U16(0);
        return rva;
    }

    void LocationOf(WrittenLocation location) {
        tables_.U32(location.size);
        tables_.U32(location.rva);
    }

    // Opens a stream: aligns, and records its directory entry for `EndStream` to size.
    void BeginStream(std::uint32_t type) {
        tables_.Align();
        streams_.push_back({type, Rva(), tables_.size()});
    }
    // Works on the stream opened last, so streams cannot be nested. The size sits 4 bytes into the
    // entry, after the type; padding added before the next stream is not counted.
    void EndStream() {
        Stream& stream = streams_.back();
        tables_.PatchU32(stream.entryOffset + 4,
                         static_cast<std::uint32_t>(tables_.size() - stream.start));
    }

    void BuildTables() {
        // The texts and contexts first, so the streams can name them.
        std::vector<WrittenLocation> contexts;
        for (const MinidumpThread& thread : content_.threads) {
            contexts.push_back(Blob(thread.context));
        }
        // An exception without a context is left out as a whole stream. The stream count below
        // follows the same flag.
        const bool has_exception =
            content_.exception.has_value() && !content_.exception->context.empty();
        const WrittenLocation exception_context =
            has_exception ? Blob(content_.exception->context) : WrittenLocation{};
        const std::uint32_t csd_rva = String(content_.systemInfo.csdVersion, false);
        std::vector<std::uint32_t> module_names;
        for (const MinidumpModule& module : content_.modules) {
            module_names.push_back(String(module.name, false));
        }
        std::vector<std::pair<std::uint32_t, std::uint32_t>> handle_names;
        for (const MinidumpHandle& handle : content_.handles) {
            // The two calls may run in either order, which can swap the strings in the file, but
            // each offset still lands in its own half of the pair.
            handle_names.emplace_back(String(handle.typeName, true),
                                      String(handle.objectName, true));
        }

        // Must equal the number of `begin` calls below: nine always run, and the exception stream
        // makes ten. If a stream is added without raising this, its entry is patched over whatever
        // follows the directory.
        streamCount_ = has_exception ? 10 : 9;
        tables_.Align();
        directoryRva_ = Rva();
        const std::size_t directory = tables_.size();
        // The entries are reserved as zeros and filled as streams open and close, so the directory
        // can stand before the streams it describes.
        tables_.Zeros(streamCount_ * kDirectoryEntrySize);

        std::size_t entry = directory;
        // Opens a stream and fills the type and offset of the next directory entry, at bytes 0 and
        // 8. `BeginStream` leaves `entryOffset` at 0, so it has to be set here, or `EndStream`
        // would patch the size into the start of the tables.
        auto begin = [&](std::uint32_t type) {
            BeginStream(type);
            streams_.back().entryOffset = entry;
            tables_.PatchU32(entry, type);
            tables_.PatchU32(entry + 8, streams_.back().rva);
            entry += kDirectoryEntrySize;
        };

        const MinidumpSystemInfo& system = content_.systemInfo;
        begin(kSystemInfoStream);
        tables_.U16(system.processorArchitecture);
        tables_.U16(system.processorLevel);
        tables_.U16(system.processorRevision);
        tables_.U8(system.numberOfProcessors);
        tables_.U8(system.productType);
        tables_.U32(system.majorVersion);
        tables_.U32(system.minorVersion);
        tables_.U32(system.buildNumber);
        tables_.U32(system.platformId);
        tables_.U32(csd_rva);
        tables_.U16(system.suiteMask);
        tables_.U16(0);
        for (const std::uint32_t word : system.vendorId) {
            tables_.U32(word);
        }
        tables_.U32(system.versionInformation);
        tables_.U32(system.featureInformation);
        tables_.U32(system.amdExtendedCpuFeatures);
        EndStream();

        const MinidumpMiscInfo& misc = content_.miscInfo;
        begin(kMiscInfoStream);
        tables_.U32(kMiscInfoSize);
        // The flag tells a reader whether the times below mean anything; without it they are
        // written as 0.
        tables_.U32(kMiscProcessId | (misc.hasProcessTimes ? kMiscProcessTimes : 0));
        tables_.U32(misc.processId);
        tables_.U32(misc.hasProcessTimes ? misc.processCreateTime : 0);
        tables_.U32(misc.hasProcessTimes ? misc.processUserTime : 0);
        tables_.U32(misc.hasProcessTimes ? misc.processKernelTime : 0);
        EndStream();

        begin(kThreadListStream);
        tables_.U32(static_cast<std::uint32_t>(content_.threads.size()));
        for (std::size_t i = 0; i < content_.threads.size(); ++i) {
            const MinidumpThread& thread = content_.threads[i];
            tables_.U32(thread.threadId);
            tables_.U32(thread.suspendCount);
            tables_.U32(thread.priorityClass);
            tables_.U32(thread.priority);
            tables_.U64(thread.teb);
            tables_.U64(thread.stackStart);
            LocationOf(stacks_[i]);
            LocationOf(contexts[i]);
        }
        EndStream();

        begin(kThreadInfoListStream);
        // The stream states its own entry size, so the fields of one entry must add up to
        // `kThreadInfoSize`: four 32-bit and six 64-bit values, 64 bytes.
        tables_.U32(kThreadInfoListHeaderSize);
        tables_.U32(kThreadInfoSize);
        tables_.U32(static_cast<std::uint32_t>(content_.threadInfos.size()));
        for (const MinidumpThreadInfo& info : content_.threadInfos) {
            tables_.U32(info.threadId);
            tables_.U32(info.dumpFlags);
            tables_.U32(info.dumpError);
            tables_.U32(info.exitStatus);
            tables_.U64(info.createTime);
            tables_.U64(info.exitTime);
            tables_.U64(info.kernelTime);
            tables_.U64(info.userTime);
            tables_.U64(info.startAddress);
            tables_.U64(info.affinity);
        }
        EndStream();

        begin(kModuleListStream);
        tables_.U32(static_cast<std::uint32_t>(content_.modules.size()));
        for (std::size_t i = 0; i < content_.modules.size(); ++i) {
            const MinidumpModule& module = content_.modules[i];
            tables_.U64(module.baseOfImage);
            tables_.U32(module.sizeOfImage);
            tables_.U32(module.checkSum);
            tables_.U32(module.timeDateStamp);
            tables_.U32(module_names[i]);
            // The version block and the two records after it are left empty, so a module is
            // described by its name, place, size, checksum and time stamp alone.
            tables_.Zeros(kFixedFileInfoSize);
            LocationOf({});  // CvRecord
            LocationOf({});  // MiscRecord
            tables_.U64(0);
            tables_.U64(0);
        }
        EndStream();

        begin(kUnloadedModuleListStream);
        tables_.U32(kUnloadedModuleListHeaderSize);
        tables_.U32(kUnloadedModuleSize);
        tables_.U32(0);
        EndStream();

        // The stacks are listed here too, on the bytes the threads name, as MiniDumpWriteDump
        // lists them: tools look memory up in this list alone.
        begin(kMemoryListStream);
        // The count is patched in at the end because threads without stack bytes are skipped,
        // while memory ranges are all listed. Three threads, one of them without a stack, and two
        // ranges give 4.
        std::uint32_t listed = 0;
        const std::size_t count_offset = tables_.size();
        tables_.U32(0);
        for (std::size_t i = 0; i < content_.threads.size(); ++i) {
            if (stacks_[i].size != 0) {
                tables_.U64(content_.threads[i].stackStart);
                LocationOf(stacks_[i]);
                ++listed;
            }
        }
        for (std::size_t i = 0; i < content_.memory.size(); ++i) {
            tables_.U64(content_.memory[i].start);
            LocationOf(ranges_[i]);
            ++listed;
        }
        tables_.PatchU32(count_offset, listed);
        EndStream();

        if (has_exception) {
            const MinidumpException& exception = *content_.exception;
            begin(kExceptionStream);
            tables_.U32(exception.threadId);
            tables_.U32(0);
            tables_.U32(exception.code);
            tables_.U32(exception.flags);
            tables_.U64(exception.nestedRecord);
            tables_.U64(exception.address);
            // Tells how many of the slots below are in use. The slots are written in full, the
            // unused ones as 0; `CheckContent` has refused longer lists, which the loop would cut
            // short.
            tables_.U32(static_cast<std::uint32_t>(exception.parameters.size()));
            tables_.U32(0);
            for (std::size_t i = 0; i < kMaxExceptionParameters; ++i) {
                tables_.U64(i < exception.parameters.size() ? exception.parameters[i] : 0);
            }
            LocationOf(exception_context);
            EndStream();
        }

        begin(kMemoryInfoListStream);
        tables_.U32(kMemoryInfoListHeaderSize);
        tables_.U32(kMemoryInfoSize);
        tables_.U64(content_.memoryInfo.size());
        // The two zero words put `regionSize` on a multiple of 8 within the entry and round the
        // entry up to 48 bytes.
        for (const MinidumpMemoryInfo& info : content_.memoryInfo) {
            tables_.U64(info.baseAddress);
            tables_.U64(info.allocationBase);
            tables_.U32(info.allocationProtect);
            tables_.U32(0);
            tables_.U64(info.regionSize);
            tables_.U32(info.state);
            tables_.U32(info.protect);
            tables_.U32(info.type);
            tables_.U32(0);
        }
        EndStream();

        begin(kHandleDataStream);
        tables_.U32(kHandleDataHeaderSize);
        tables_.U32(kHandleDescriptorSize);
        tables_.U32(static_cast<std::uint32_t>(content_.handles.size()));
        tables_.U32(0);
        for (std::size_t i = 0; i < content_.handles.size(); ++i) {
            const MinidumpHandle& handle = content_.handles[i];
            tables_.U64(handle.handle);
            tables_.U32(handle_names[i].first);
            tables_.U32(handle_names[i].second);
            tables_.U32(handle.attributes);
            tables_.U32(handle.grantedAccess);
            tables_.U32(handle.handleCount);
            tables_.U32(handle.pointerCount);
        }
        EndStream();
    }

    // One write may take only part of the bytes, so the span is cut from the front by what went
    // out until nothing is left. An empty span returns 0 without a call.
    static std::uint32_t WriteAll(int fd, std::span<const std::uint8_t> bytes, std::string& error) {
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd, bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return FailErrno(error, errno, "The minidump could not be written");
            }
            // A write that takes nothing sets no errno and could repeat for ever, so it is
            // reported as a full disk.
            if (written == 0) {
                return FailErrno(error, ENOSPC, "The minidump could not be written");
            }
            bytes = bytes.subspan(static_cast<std::size_t>(written));
        }
        return 0;
    }

    static std::uint32_t WritePadded(int fd, std::span<const std::uint8_t> bytes,
                                     std::string& error) {
        // Enough for any padding, which is 0 to 7 bytes.
        static constexpr std::uint8_t kZeros[kPieceAlignment] = {};
        const std::uint32_t result = WriteAll(fd, bytes, error);
        const std::size_t padding =
            (kPieceAlignment - bytes.size() % kPieceAlignment) % kPieceAlignment;
        return result != 0 ? result : WriteAll(fd, std::span(kZeros, padding), error);
    }

    // `rva` counts from the start of the file, `start` and `entryOffset` from the start of
    // `tables_`.
    struct Stream {
        std::uint32_t type;
        std::uint32_t rva;
        std::size_t start;
        std::size_t entryOffset = 0;
    };

    const MinidumpContent& content_;
    std::vector<WrittenLocation> stacks_;
    std::vector<WrittenLocation> ranges_;
    std::uint64_t base_ = 0;
    ByteWriter tables_;
    std::vector<Stream> streams_;
    std::uint32_t streamCount_ = 0;
    std::uint32_t directoryRva_ = 0;
};

// What the format cannot hold, refused before the file is touched.
std::uint32_t CheckContent(const MinidumpContent& content, std::string& error) {
    for (const MinidumpThread& thread : content.threads) {
        // An empty context passes and is written as an empty location.
        if (!thread.context.empty() && thread.context.size() != kX64ContextSize) {
            return Fail(error, kErrorInvalidParameter,
                        "Thread " + std::to_string(thread.threadId) + "'s context has " +
                            std::to_string(thread.context.size()) + " bytes, not 1232.");
        }
    }
    if (content.exception.has_value()) {
        const MinidumpException& exception = *content.exception;
        if (!exception.context.empty() && exception.context.size() != kX64ContextSize) {
            return Fail(error, kErrorInvalidParameter,
                        "The exception's context has " + std::to_string(exception.context.size()) +
                            " bytes, not 1232.");
        }
        if (exception.parameters.size() > kMaxExceptionParameters) {
            return Fail(error, kErrorInvalidParameter,
                        "The exception has " + std::to_string(exception.parameters.size()) +
                            " parameters; a minidump holds at most 15.");
        }
    }
    return 0;
}

}  // namespace

std::uint32_t WriteMinidump(const MinidumpContent& content, int fd, std::string& error) {
    if (const std::uint32_t refused = CheckContent(content, error); refused != 0) {
        return refused;
    }
    Layout layout(content);
    if (!layout.Place()) {
        return Fail(error, kErrorFileTooLarge,
                    "The minidump would be larger than the 4 GiB its offsets can reach.");
    }
    return layout.Write(fd, error);
}

std::uint32_t WriteMinidumpFile(const MinidumpContent& content, const std::filesystem::path& path,
                                MinidumpFileOpen open, std::string& error) {
    // Checked before the open, because O_TRUNC would have emptied an older file by the time
    // `WriteMinidump` makes the same check.
    if (const std::uint32_t refused = CheckContent(content, error); refused != 0) {
        return refused;
    }
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC |
                      (open == MinidumpFileOpen::kCreateNew ? O_EXCL : O_TRUNC);
    const int fd = ::open(path.c_str(), flags, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return FailErrno(error, errno,
                         "The minidump file " + path.string() + " could not be opened");
    }
    std::uint32_t result = WriteMinidump(content, fd, error);
    if (result == 0 && ::fsync(fd) != 0) {
        result = FailErrno(error, errno, "The minidump could not be flushed to the disk");
    }
    // Closed whatever happened before, so the descriptor does not leak. Its own error counts only
    // if nothing failed earlier, which keeps the first cause.
    if (::close(fd) != 0 && result == 0) {
        result = FailErrno(error, errno, "The minidump could not be closed");
    }
    // Covers the size limit too, which `WriteMinidump` finds only after the open. With `kReplace`
    // the older content is already gone by then.
    if (result != 0) {
        ::unlink(path.c_str());
    }
    return result;
}

}  // namespace vorelix::os::debug
