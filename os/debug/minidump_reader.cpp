/*
 * Turns the bytes of a minidump into a `MinidumpFile` and answers address and pattern lookups on
 * the parsed memory. `ParseMinidump` runs a `Parser`, which checks the header and directory and
 * then passes the streams it knows to their readers, in directory order. The readers take bounded
 * slices from a `FileView`, pull fields out with a `Cursor` and fill one shared result; the first
 * failure sets the error text and ends the parse. Memory list ranges are copied after the last
 * stream, once the stacks are known. The lookups use the finished content alone, through a sorted
 * list that `RegionsOf` builds for the call.
 */
#include "os/debug/minidump_reader.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "os/debug/minidump_format_detail.h"

namespace vorelix::os::debug {
namespace {

using namespace detail;

// Little-endian reads at checked offsets of the whole file.
class FileView {
  public:
    explicit FileView(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // The size is compared with what remains after the offset, because a sum of the two could
    // wrap. In a file of 100 bytes, offset 96 with size 8 fails since only 4 bytes remain, while
    // offset 100 with size 0 passes.
    bool Holds(std::uint64_t offset, std::uint64_t size) const {
        return offset <= bytes_.size() && size <= bytes_.size() - offset;
    }
    // Makes no check of its own: `Holds` must have accepted the same offset and size, since a
    // `subspan` past the end is undefined behaviour.
    std::span<const std::uint8_t> Slice(std::uint64_t offset, std::uint64_t size) const {
        return bytes_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
    }

  private:
    // A view, not a copy, so the caller's bytes must outlive the parse.
    std::span<const std::uint8_t> bytes_;
};

// Reads the fields of one structure in order; the caller checked its whole size first.
class Cursor {
  public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint8_t U8() { return static_cast<std::uint8_t>(Little(1)); }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Little(2)); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Little(4)); }
    std::uint64_t U64() { return Little(8); }
    void Skip(std::size_t count) { offset_ += count; }

  private:
    // The first byte is the lowest: 4D 44 4D 50 gives 0x504D444D, the signature. Each byte is
    // widened to 64 bits before the shift, as a shift of a promoted `int` by 32 or more would be
    // undefined.
    std::uint64_t Little(std::size_t count) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            value |= static_cast<std::uint64_t>(bytes_[offset_ + i]) << (8 * i);
        }
        offset_ += count;
        return value;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t offset_ = 0;
};

// The null result is what makes `Run` skip a stream, so a new stream type needs a case here as
// well as in `ReadStream`.
const char* StreamName(std::uint32_t type) {
    switch (type) {
        case kThreadListStream:
            return "ThreadList";
        case kModuleListStream:
            return "ModuleList";
        case kMemoryListStream:
            return "MemoryList";
        case kExceptionStream:
            return "Exception";
        case kSystemInfoStream:
            return "SystemInfo";
        case kHandleDataStream:
            return "HandleData";
        case kUnloadedModuleListStream:
            return "UnloadedModuleList";
        case kMiscInfoStream:
            return "MiscInfo";
        case kMemoryInfoListStream:
            return "MemoryInfoList";
        case kThreadInfoListStream:
            return "ThreadInfoList";
        default:
            return nullptr;
    }
}

// Kept as read from the file, not yet checked against its size. The rva counts from the start of
// the file, not of the stream.
struct Location {
    std::uint32_t size = 0;
    std::uint32_t rva = 0;
};

// Two separate statements fix the order of the reads: the size precedes the rva in the file.
Location ReadLocation(Cursor& cursor) {
    Location location;
    location.size = cursor.U32();
    location.rva = cursor.U32();
    return location;
}

// Serves a single `Run`, since the lists and the byte count are not reset. It writes straight into
// the caller's object, which is left partly filled when a stream is refused.
class Parser {
  public:
    Parser(std::span<const std::uint8_t> bytes, MinidumpFile& out, std::string& error)
        : file_(bytes), out_(out), error_(error), fileSize_(bytes.size()) {}

    bool Run() {
        if (!file_.Holds(0, kHeaderSize)) {
            return Fail("The file is too short for a minidump header.");
        }
        Cursor header(file_.Slice(0, kHeaderSize));
        if (header.U32() != kMinidumpSignature) {
            return Fail("The file does not start with the minidump signature \"MDMP\".");
        }
        out_.version = header.U32();
        // The test covers the low 16 bits alone, so the upper half may hold anything: 0x1234A793
        // passes, because 0xA793 is 42899.
        if ((out_.version & 0xFFFF) != kMinidumpVersion) {
            return Fail("The minidump's format version " + std::to_string(out_.version & 0xFFFF) +
                        " is not 42899.");
        }
        const std::uint32_t count = header.U32();
        const std::uint32_t directory_rva = header.U32();
        header.Skip(4);  // CheckSum
        out_.content.timeDateStamp = header.U32();
        out_.flags = header.U64();
        // The product is formed in 64 bits. A count of 0x20000000 needs 0x180000000 bytes, which
        // 32 bits would cut to 0x80000000.
        if (!file_.Holds(directory_rva, std::uint64_t{count} * kDirectoryEntrySize)) {
            return Fail("The minidump's stream directory of " + std::to_string(count) +
                        " entries lies outside the file.");
        }
        Cursor directory(file_.Slice(directory_rva, std::uint64_t{count} * kDirectoryEntrySize));
        // The whole directory is copied before any stream is read, so entries of unknown types
        // reach the caller too.
        for (std::uint32_t i = 0; i < count; ++i) {
            MinidumpStreamEntry entry;
            entry.type = directory.U32();
            entry.dataSize = directory.U32();
            entry.rva = directory.U32();
            out_.directory.push_back(entry);
        }
        std::vector<std::uint32_t> seen;
        for (const MinidumpStreamEntry& entry : out_.directory) {
            const char* name = StreamName(entry.type);
            // Unknown types leave the loop before the duplicate and bounds checks, so they may
            // repeat or point outside the file without the dump being refused.
            if (name == nullptr) {
                continue;
            }
            // The list readers append to the result, so a second ThreadList, for instance, would
            // mix its threads with those of the first.
            if (std::find(seen.begin(), seen.end(), entry.type) != seen.end()) {
                return Fail(std::string("The minidump holds two ") + name + " streams.");
            }
            seen.push_back(entry.type);
            if (!file_.Holds(entry.rva, entry.dataSize)) {
                return Fail(std::string("The ") + name + " stream lies outside the file.");
            }
            // Must be set before the reader runs, because the error texts of the helpers take the
            // stream's name from here.
            name_ = name;
            if (!ReadStream(entry.type, file_.Slice(entry.rva, entry.dataSize))) {
                return false;
            }
        }
        // Has to wait until the loop is done: the directory may put the MemoryList before the
        // ThreadList, and the stacks would not be known yet.
        return DropListedStacks();
    }

  private:
    // Returns false so that a caller can report and leave in one `return`, or use it as the last
    // operand of a condition as `Count` does.
    bool Fail(std::string text) {
        error_ = std::move(text);
        return false;
    }
    // Each byte of the file is memory of one place at most (a stack listed again in the MemoryList
    // is kept once), so ranges that together pass the file's size overlap in it: such a file
    // would make a small file expand into any amount of memory.
    bool Count(std::uint64_t size) {
        // The sum runs over stacks and memory ranges together. In a file of 1000 bytes, two ranges
        // of 600 bytes reach 1200 and the second is refused.
        copied_ += size;
        return copied_ <= fileSize_ ||
               Fail("The minidump's memory ranges overlap each other in the file.");
    }
    bool TooShort() { return Fail(std::string("The ") + name_ + " stream is too short."); }

    // The slice passed in has the directory's size for the stream, and a reader must still check
    // that its own structures fit in it.
    bool ReadStream(std::uint32_t type, std::span<const std::uint8_t> data) {
        switch (type) {
            case kSystemInfoStream:
                return ReadSystemInfo(data);
            case kMiscInfoStream:
                return ReadMiscInfo(data);
            case kThreadListStream:
                return ReadThreads(data);
            case kThreadInfoListStream:
                return ReadThreadInfos(data);
            case kModuleListStream:
                return ReadModules(data);
            case kUnloadedModuleListStream:
                return ReadUnloadedModules(data);
            case kMemoryListStream:
                return ReadMemory(data);
            case kExceptionStream:
                return ReadException(data);
            case kMemoryInfoListStream:
                return ReadMemoryInfo(data);
            case kHandleDataStream:
                return ReadHandles(data);
            default:
                return true;
        }
    }

    // A MINIDUMP_STRING; offset 0 stands for no text.
    bool ReadString(std::uint32_t rva, std::string& out) {
        out.clear();
        if (rva == 0) {
            return true;
        }
        // The offset counts from the start of the file, so a text may lie outside the stream that
        // refers to it.
        if (!file_.Holds(rva, 4)) {
            return Fail(std::string("A text of the ") + name_ + " stream lies outside the file.");
        }
        Cursor length_field(file_.Slice(rva, 4));
        const std::uint32_t length = length_field.U32();
        // The length counts bytes: 6 means three UTF-16 units, and an odd value would split one.
        // The offset is widened first so that adding 4 cannot wrap in 32 bits. The closing zero
        // unit is neither required nor read.
        if (length % 2 != 0 || !file_.Holds(std::uint64_t{rva} + 4, length)) {
            return Fail(std::string("A text of the ") + name_ +
                        " stream runs outside the file or has an odd length.");
        }
        Cursor units(file_.Slice(std::uint64_t{rva} + 4, length));
        std::u16string text(length / 2, u'\0');
        for (char16_t& unit : text) {
            unit = units.U16();
        }
        out = Utf16ToUtf8(text);
        return true;
    }

    // `what` names the part in the error text. An empty location gives an empty result whatever
    // its rva, which is why the size is tested before the bounds.
    bool ReadBytes(Location location, std::vector<std::uint8_t>& out, const char* what) {
        out.clear();
        if (location.size == 0) {
            return true;
        }
        if (!file_.Holds(location.rva, location.size)) {
            return Fail(std::string("The ") + what + " of the " + name_ +
                        " stream lies outside the file.");
        }
        const auto bytes = file_.Slice(location.rva, location.size);
        out.assign(bytes.begin(), bytes.end());
        return true;
    }

    // Accepts either no context at all or one of exactly the x64 size. The message spells that
    // number out, so the two have to change together.
    bool ReadContext(Location location, std::vector<std::uint8_t>& out) {
        if (location.size != 0 && location.size != kX64ContextSize) {
            return Fail(std::string("A thread context of the ") + name_ + " stream has " +
                        std::to_string(location.size) + " bytes, not 1232.");
        }
        return ReadBytes(location, out, "thread context");
    }

    // The entries' table after a count at the front: `count` entries of `entry` bytes from
    // `header` on must fit in `data`.
    bool Fits(std::span<const std::uint8_t> data, std::uint64_t header, std::uint64_t count,
              std::uint64_t entry) {
        // Dividing the remaining bytes avoids a product of count and entry size that could
        // overflow. With 100 bytes, a header of 4 and entries of 48, 96 / 48 allows two entries,
        // so a count of 3 is refused. The header test comes first because the subtraction would
        // otherwise wrap.
        if (header > data.size() || (entry != 0 && count > (data.size() - header) / entry)) {
            return TooShort();
        }
        return true;
    }

    bool ReadSystemInfo(std::span<const std::uint8_t> data) {
        if (data.size() < kSystemInfoSize) {
            return TooShort();
        }
        MinidumpSystemInfo& info = out_.content.systemInfo;
        Cursor cursor(data);
        info.processorArchitecture = cursor.U16();
        info.processorLevel = cursor.U16();
        info.processorRevision = cursor.U16();
        info.numberOfProcessors = cursor.U8();
        info.productType = cursor.U8();
        info.majorVersion = cursor.U32();
        info.minorVersion = cursor.U32();
        info.buildNumber = cursor.U32();
        info.platformId = cursor.U32();
        const std::uint32_t csd_rva = cursor.U32();
        info.suiteMask = cursor.U16();
        // Reserved2; skipping it brings the cursor to byte 32, where the processor words begin.
        cursor.Skip(2);
        for (std::uint32_t& word : info.vendorId) {
            word = cursor.U32();
        }
        info.versionInformation = cursor.U32();
        info.featureInformation = cursor.U32();
        info.amdExtendedCpuFeatures = cursor.U32();
        return ReadString(csd_rva, info.csdVersion);
    }

    bool ReadMiscInfo(std::span<const std::uint8_t> data) {
        if (data.size() < kMiscInfoSize) {
            return TooShort();
        }
        MinidumpMiscInfo& info = out_.content.miscInfo;
        Cursor cursor(data);
        // The structure's own size field may exceed 24, as larger forms of it begin with the same
        // fields; what follows them is ignored.
        if (cursor.U32() < kMiscInfoSize) {
            return Fail("The MiscInfo stream gives a size below its own.");
        }
        const std::uint32_t flags = cursor.U32();
        const std::uint32_t process_id = cursor.U32();
        // The flags say which fields are valid. Without its flag the process id is stored as 0,
        // and without theirs the times are not read at all.
        info.processId = (flags & kMiscProcessId) != 0 ? process_id : 0;
        info.hasProcessTimes = (flags & kMiscProcessTimes) != 0;
        if (info.hasProcessTimes) {
            info.processCreateTime = cursor.U32();
            info.processUserTime = cursor.U32();
            info.processKernelTime = cursor.U32();
        }
        return true;
    }

    // The entries follow the 4-byte count directly and have a fixed size, so one cursor can walk
    // the whole table; each pass must consume exactly 48 bytes.
    bool ReadThreads(std::span<const std::uint8_t> data) {
        if (data.size() < 4) {
            return TooShort();
        }
        Cursor cursor(data);
        const std::uint32_t count = cursor.U32();
        if (!Fits(data, 4, count, kThreadSize)) {
            return false;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            MinidumpThread& thread = out_.content.threads.emplace_back();
            thread.threadId = cursor.U32();
            thread.suspendCount = cursor.U32();
            thread.priorityClass = cursor.U32();
            thread.priority = cursor.U32();
            thread.teb = cursor.U64();
            thread.stackStart = cursor.U64();
            const Location stack = ReadLocation(cursor);
            const Location context = ReadLocation(cursor);
            if (!ReadBytes(stack, thread.stack, "stack") || !ReadContext(context, thread.context)) {
                return false;
            }
            // Charged here, before the MemoryList is dealt with, so that the same stack listed
            // there again can be left out of the sum.
            if (!Count(stack.size)) {
                return false;
            }
            // Empty stacks are not noted, so they cannot match an empty range of the MemoryList.
            if (stack.size != 0) {
                stacks_.push_back({thread.stackStart, stack});
            }
        }
        return true;
    }

    bool ReadThreadInfos(std::span<const std::uint8_t> data) {
        if (data.size() < kThreadInfoListHeaderSize) {
            return TooShort();
        }
        Cursor cursor(data);
        const std::uint32_t header = cursor.U32();
        const std::uint32_t entry = cursor.U32();
        const std::uint32_t count = cursor.U32();
        // The stream states its own header and entry sizes. Larger ones are accepted and the extra
        // bytes passed over; smaller ones would make the cursor below read past its entry.
        if (header < kThreadInfoListHeaderSize || entry < kThreadInfoSize) {
            return Fail("The ThreadInfoList stream gives sizes below its structures'.");
        }
        if (!Fits(data, header, count, entry)) {
            return false;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            // Entries are placed by the stated size, not by the bytes read: with a header of 12
            // and entries of 72, the entry at index 2 starts at 156. The index is widened before
            // it is multiplied.
            Cursor item(data.subspan(header + std::size_t{i} * entry, entry));
            MinidumpThreadInfo& info = out_.content.threadInfos.emplace_back();
            info.threadId = item.U32();
            info.dumpFlags = item.U32();
            info.dumpError = item.U32();
            info.exitStatus = item.U32();
            info.createTime = item.U64();
            info.exitTime = item.U64();
            info.kernelTime = item.U64();
            info.userTime = item.U64();
            info.startAddress = item.U64();
            info.affinity = item.U64();
        }
        return true;
    }

    bool ReadModules(std::span<const std::uint8_t> data) {
        if (data.size() < 4) {
            return TooShort();
        }
        Cursor cursor(data);
        const std::uint32_t count = cursor.U32();
        if (!Fits(data, 4, count, kModuleSize)) {
            return false;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            MinidumpModule& module = out_.content.modules.emplace_back();
            module.baseOfImage = cursor.U64();
            module.sizeOfImage = cursor.U32();
            module.checkSum = cursor.U32();
            module.timeDateStamp = cursor.U32();
            const std::uint32_t name_rva = cursor.U32();
            // The five fields read so far take 24 bytes. The other 84 (version information, two
            // locations, reserved words) are passed over so that the cursor stands at the next
            // module.
            cursor.Skip(kModuleSize - 24);
            if (!ReadString(name_rva, module.name)) {
                return false;
            }
        }
        return true;
    }

    bool ReadUnloadedModules(std::span<const std::uint8_t> data) {
        if (data.size() < kUnloadedModuleListHeaderSize) {
            return TooShort();
        }
        Cursor cursor(data);
        const std::uint32_t header = cursor.U32();
        const std::uint32_t entry = cursor.U32();
        const std::uint32_t count = cursor.U32();
        if (header < kUnloadedModuleListHeaderSize || entry < kUnloadedModuleSize) {
            return Fail("The UnloadedModuleList stream gives sizes below its structures'.");
        }
        // Checks that the table fits, and stores none of its entries in the content.
        return Fits(data, header, count, entry);
    }

    bool ReadMemory(std::span<const std::uint8_t> data) {
        if (data.size() < 4) {
            return TooShort();
        }
        Cursor cursor(data);
        const std::uint32_t count = cursor.U32();
        if (!Fits(data, 4, count, kMemoryDescriptorSize)) {
            return false;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint64_t start = cursor.U64();
            const Location location = ReadLocation(cursor);
            // A sum that wraps comes out below the start: 0xFFFFFFFFFFFFF000 plus 0x2000 gives
            // 0x1000. A range that ends exactly at 2^64 gives 0 and is refused as well.
            if (start + location.size < start) {
                return Fail(
                    "A range of the MemoryList stream runs past the end of the address "
                    "space.");
            }
            // Just noted here. Whether the bytes lie in the file is checked in `DropListedStacks`,
            // when they are copied.
            listed_.push_back({start, location});
        }
        return true;
    }

    bool ReadException(std::span<const std::uint8_t> data) {
        if (data.size() < kExceptionStreamSize) {
            return TooShort();
        }
        // Created before the fields are checked; when a check fails, the half-filled record goes
        // away with the rest of the result.
        MinidumpException& exception = out_.content.exception.emplace();
        Cursor cursor(data);
        exception.threadId = cursor.U32();
        cursor.Skip(4);
        exception.code = cursor.U32();
        exception.flags = cursor.U32();
        exception.nestedRecord = cursor.U64();
        exception.address = cursor.U64();
        const std::uint32_t count = cursor.U32();
        cursor.Skip(4);
        if (count > kMaxExceptionParameters) {
            return Fail("The Exception stream gives " + std::to_string(count) +
                        " parameters; a record holds at most 15.");
        }
        // All 15 slots are read even if fewer are in use, because the context's location comes
        // after the last of them, at byte 160.
        for (std::size_t i = 0; i < kMaxExceptionParameters; ++i) {
            const std::uint64_t parameter = cursor.U64();
            if (i < count) {
                exception.parameters.push_back(parameter);
            }
        }
        return ReadContext(ReadLocation(cursor), exception.context);
    }

    bool ReadMemoryInfo(std::span<const std::uint8_t> data) {
        if (data.size() < kMemoryInfoListHeaderSize) {
            return TooShort();
        }
        Cursor cursor(data);
        const std::uint32_t header = cursor.U32();
        const std::uint32_t entry = cursor.U32();
        const std::uint64_t count = cursor.U64();
        if (header < kMemoryInfoListHeaderSize || entry < kMemoryInfoSize) {
            return Fail("The MemoryInfoList stream gives sizes below its structures'.");
        }
        // The count has 64 bits in this stream. Once it is known to fit, the offsets computed in
        // the loop stay within `data`.
        if (!Fits(data, header, count, entry)) {
            return false;
        }
        for (std::uint64_t i = 0; i < count; ++i) {
            Cursor item(data.subspan(header + static_cast<std::size_t>(i) * entry, entry));
            MinidumpMemoryInfo& info = out_.content.memoryInfo.emplace_back();
            info.baseAddress = item.U64();
            info.allocationBase = item.U64();
            info.allocationProtect = item.U32();
            item.Skip(4);
            info.regionSize = item.U64();
            info.state = item.U32();
            info.protect = item.U32();
            info.type = item.U32();
        }
        return true;
    }

    bool ReadHandles(std::span<const std::uint8_t> data) {
        if (data.size() < kHandleDataHeaderSize) {
            return TooShort();
        }
        Cursor cursor(data);
        const std::uint32_t header = cursor.U32();
        const std::uint32_t entry = cursor.U32();
        const std::uint32_t count = cursor.U32();
        if (header < kHandleDataHeaderSize || entry < kHandleDescriptorSize) {
            return Fail("The HandleData stream gives sizes below its structures'.");
        }
        if (!Fits(data, header, count, entry)) {
            return false;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            Cursor item(data.subspan(header + std::size_t{i} * entry, entry));
            MinidumpHandle& handle = out_.content.handles.emplace_back();
            handle.handle = item.U64();
            const std::uint32_t type_rva = item.U32();
            const std::uint32_t object_rva = item.U32();
            handle.attributes = item.U32();
            handle.grantedAccess = item.U32();
            handle.handleCount = item.U32();
            handle.pointerCount = item.U32();
            // Either offset may be 0, which leaves that name empty and is no error.
            if (!ReadString(type_rva, handle.typeName) ||
                !ReadString(object_rva, handle.objectName)) {
                return false;
            }
        }
        return true;
    }

    // The MemoryList's ranges, less those that are a thread's stack (the same bytes of the file
    // at the same address), which stay with their thread.
    bool DropListedStacks() {
        // The last stream read may have been another one, and the error texts below need the right
        // name.
        name_ = "MemoryList";
        for (const auto& listed : listed_) {
            const std::uint64_t start = listed.first;
            const Location location = listed.second;
            // Address, size and place in the file must all agree. A range that starts at a stack's
            // address but has another size is kept as memory of its own and counted again.
            const bool is_stack =
                std::any_of(stacks_.begin(), stacks_.end(), [&](const auto& stack) {
                    return stack.first == start && stack.second.size == location.size &&
                           stack.second.rva == location.rva;
                });
            if (is_stack) {
                continue;
            }
            // Counted before the copy, so a range that exceeds the total is refused without its
            // bytes being duplicated.
            if (!Count(location.size)) {
                return false;
            }
            MinidumpMemoryRange& range = out_.content.memory.emplace_back();
            range.start = start;
            if (!ReadBytes(location, range.bytes, "memory")) {
                return false;
            }
        }
        return true;
    }

    FileView file_;
    MinidumpFile& out_;
    std::string& error_;
    // The stream being read, for error texts; points to a string literal from `StreamName` or
    // `DropListedStacks`.
    const char* name_ = "";
    std::uint64_t fileSize_;
    // Bytes of stacks and memory ranges accepted so far; must not pass `fileSize_`.
    std::uint64_t copied_ = 0;
    // Address and file location of each stack that is not empty, to be compared with `listed_`.
    std::vector<std::pair<std::uint64_t, Location>> stacks_;
    std::vector<std::pair<std::uint64_t, Location>> listed_;
};

// One stretch of the dump's memory.
struct Region {
    std::uint64_t start;
    std::span<const std::uint8_t> bytes;
    // One past the last byte. It cannot wrap for regions made by `RegionsOf`, which drops those
    // where it would.
    std::uint64_t end() const { return start + bytes.size(); }
};

// The stacks and ranges, by address; those whose end would wrap are left out.
std::vector<Region> RegionsOf(const MinidumpContent& content) {
    // The regions point into `content` and own nothing, so they hold only while it lives
    // unchanged.
    std::vector<Region> regions;
    auto add = [&regions](std::uint64_t start, std::span<const std::uint8_t> bytes) {
        // One test covers the wrap and the exact end at 2^64, where the sum is 0. Code that uses
        // the regions relies on `end()` being greater than `start`.
        if (!bytes.empty() && start + bytes.size() > start) {
            regions.push_back({start, bytes});
        }
    };
    for (const MinidumpThread& thread : content.threads) {
        add(thread.stackStart, thread.stack);
    }
    for (const MinidumpMemoryRange& range : content.memory) {
        add(range.start, range.bytes);
    }
    // `FindDumpMemory` depends on this order to see adjoining regions side by side and to meet
    // lower addresses first.
    std::sort(regions.begin(), regions.end(),
              [](const Region& a, const Region& b) { return a.start < b.start; });
    return regions;
}

}  // namespace

bool ParseMinidump(std::span<const std::uint8_t> bytes, MinidumpFile& out, std::string& error) {
    // Parsing goes into a local object, so a failure leaves `out` as it was and changes `error`
    // alone; a success does not touch `error`.
    MinidumpFile parsed;
    std::string failure;
    if (!Parser(bytes, parsed, failure).Run()) {
        error = std::move(failure);
        return false;
    }
    out = std::move(parsed);
    return true;
}

bool ReadDumpMemory(const MinidumpContent& content, std::uint64_t address,
                    std::span<std::uint8_t> out) {
    // Rules out a read that wraps round the address space, so `at` can grow below without a check.
    // An empty `out` succeeds for any address.
    if (address + out.size() < address) {
        return false;
    }
    const std::vector<Region> regions = RegionsOf(content);
    std::uint64_t at = address;
    std::size_t done = 0;
    while (done < out.size()) {
        const auto holder = std::find_if(regions.begin(), regions.end(), [at](const Region& r) {
            return r.start <= at && at < r.end();
        });
        // Bytes copied from earlier regions stay in `out`, so its contents mean nothing after a
        // false result.
        if (holder == regions.end()) {
            return false;
        }
        // Takes what the region still holds or what is still wanted, whichever is less. For 16
        // bytes from 0x1FF8 with a region ending at 0x2000, the first pass copies 8 and the next
        // looks for a region holding 0x2000.
        const std::size_t count = static_cast<std::size_t>(
            std::min<std::uint64_t>(holder->end() - at, out.size() - done));
        std::memcpy(out.data() + done, holder->bytes.data() + (at - holder->start), count);
        done += count;
        at += count;
    }
    return true;
}

std::optional<std::uint64_t> FindDumpMemory(const MinidumpContent& content,
                                            std::span<const std::uint8_t> pattern,
                                            std::uint64_t alignment, std::uint64_t begin,
                                            std::uint64_t end) {
    if (pattern.empty()) {
        return std::nullopt;
    }
    alignment = alignment == 0 ? 1 : alignment;
    const std::vector<Region> regions = RegionsOf(content);
    // Each run of ranges that adjoin is searched as one, so a match may cross from one into the
    // next.
    for (std::size_t first = 0; first < regions.size();) {
        std::size_t last = first + 1;
        // Regions must meet exactly. A gap or an overlap ends the run, and the next region starts
        // a new one.
        while (last < regions.size() && regions[last].start == regions[last - 1].end()) {
            ++last;
        }
        std::vector<std::uint8_t> joined;
        std::span<const std::uint8_t> run = regions[first].bytes;
        // A lone region is searched in place; the bytes are joined in a buffer just when a run has
        // several parts. That buffer has to live as long as `run`, which points into it.
        if (last - first > 1) {
            for (std::size_t i = first; i < last; ++i) {
                joined.insert(joined.end(), regions[i].bytes.begin(), regions[i].bytes.end());
            }
            run = joined;
        }
        const std::uint64_t run_start = regions[first].start;
        const std::uint64_t low = std::max(run_start, begin);
        const std::uint64_t high = std::min(run_start + run.size(), end);
        // Advanced before the checks below, since their `continue` would otherwise repeat the same
        // run for ever.
        first = last;
        // Also keeps `high - pattern.size()` from going below `low` in the loop.
        if (high <= low || high - low < pattern.size()) {
            continue;
        }
        const std::uint64_t misalignment = low % alignment;
        std::uint64_t at = low;
        if (misalignment != 0) {
            // Rounds up to the next multiple in terms of the process's address, not the offset in
            // the run: 0x1003 with alignment 8 is 3 past a multiple and moves on by 5 to 0x1008. A
            // step longer than the window is given up first, so the addition cannot wrap.
            if (alignment - misalignment > high - low) {
                continue;
            }
            at += alignment - misalignment;
        }
        // The last candidate is the one where the pattern ends at `high`: with 4 bytes and a
        // `high` of 0x1010, that is 0x100C.
        for (; at <= high - pattern.size(); at += alignment) {
            if (std::memcmp(run.data() + (at - run_start), pattern.data(), pattern.size()) == 0) {
                return at;
            }
            // Stops when the next step would pass the last candidate; with a very large alignment
            // the addition could otherwise wrap to a low address and carry on outside the run.
            if (high - pattern.size() - at < alignment) {
                break;
            }
        }
    }
    return std::nullopt;
}

}  // namespace vorelix::os::debug
