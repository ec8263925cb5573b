/*
 * Turns a minidump that the reader has already parsed into a text report, and wraps that in a
 * small command-line program. RunDumpProgram chooses between usage, an error and the report;
 * PrintDumpReport gathers the whole text in one string before it writes. The status block takes
 * the most work: ModuleDataEnd widens a module's range over the dumped memory that adjoins it, and
 * FindStatusBlock searches that range for the magic word and layout version. The helpers above
 * them keep no state and only format or decode values.
 */
#include "sim/dump/dump_program.h"

#include <array>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "os/debug/x64_context.h"
#include "runtime/console_safe_text.h"

namespace vorelix::sim::dump {
namespace {

using os::debug::MinidumpContent;
using os::debug::MinidumpModule;

// The dump keeps a thread's context as raw bytes, so registers are picked out by their byte
// offset.
constexpr std::size_t kContextRspOffset = offsetof(os::debug::X64Context, Rsp);
constexpr std::size_t kContextRipOffset = offsetof(os::debug::X64Context, Rip);

constexpr std::size_t kStatusWordCount = 16;
// Index into StatusBlock::words, so it has to stay below kStatusWordCount.
constexpr std::size_t kStatusSequenceCounter = 11;
// "VORELIX1" read from the most significant byte down, then the layout version.
constexpr std::uint64_t kStatusMagic = 0x564F52454C495831ULL;
constexpr std::uint64_t kStatusLayoutVersion = 1;

// `digits` is a minimum width padded with zeros, and a larger value widens the text: Hex(0x1A, 8)
// gives 0x0000001a, Hex(0x1A, 1) gives 0x1a. Sixteen digits with the prefix and the terminator
// take 19 of the 24 characters.
std::string Hex(std::uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*" PRIx64, digits, value);
    return text;
}

std::string Hex64(std::uint64_t value) {
    return Hex(value, 16);
}

// Needs eight readable bytes. Shifting them in one by one gives the same result on a host of
// either byte order: 01 02 followed by zeros is 0x0201.
std::uint64_t LittleEndianWord(const std::uint8_t* bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    }
    return value;
}

std::string ContextRegister(const std::vector<std::uint8_t>& context, std::size_t offset) {
    // An empty context, or one cut off before the end of the register, ends here instead of
    // reading past the buffer.
    if (context.size() < offset + 8) {
        return "none";
    }
    return Hex64(LittleEndianWord(context.data() + offset));
}

// An unsigned sum that wraps comes out smaller than `a`. 0xFFFFFFFFFFFFFFF0 + 0x20 wraps to 0x10,
// so the result is pinned to UINT64_MAX and a range with absurd bounds cannot end before it
// starts.
std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
    return a + b < a ? UINT64_MAX : a + b;
}

std::string Shown(const std::string& text) {
    return runtime::ConsoleSafeText(text);
}

// `module` points into the content that was searched, so a block must not outlive that content.
struct StatusBlock {
    const MinidumpModule* module = nullptr;
    std::uint64_t address = 0;
    std::array<std::uint64_t, kStatusWordCount> words{};
};

// The end of `module`'s data: its image, and on through the dumped ranges that start inside it
// or right where the data so far ends.
std::uint64_t ModuleDataEnd(const MinidumpContent& content, const MinidumpModule& module) {
    std::uint64_t end = SaturatingAdd(module.baseOfImage, module.sizeOfImage);
    // The ranges may come in any order, so passes repeat until one adds nothing. With an image
    // ending at 0x3000 and ranges listed as 0x4000-0x5000, then 0x3000-0x4000, the first pass
    // reaches 0x4000, the second 0x5000, and the third stops.
    for (bool grew = true; grew;) {
        grew = false;
        for (const os::debug::MinidumpMemoryRange& range : content.memory) {
            const std::uint64_t range_end = SaturatingAdd(range.start, range.bytes.size());
            // A range starting exactly at `end` still counts, while a gap of a single byte breaks
            // the chain. Asking for a range_end beyond `end` makes each step real growth, so the
            // outer loop terminates.
            if (range.start >= module.baseOfImage && range.start <= end && range_end > end) {
                end = range_end;
                grew = true;
            }
        }
    }
    return end;
}

// Modules are tried in the dump's order and the first block that can be read whole wins.
std::optional<StatusBlock> FindStatusBlock(const MinidumpContent& content) {
    std::array<std::uint8_t, 16> pattern{};
    for (std::size_t i = 0; i < 8; ++i) {
        // Words lie in the dump with their lowest byte first, so the pattern begins with 0x31 and
        // the name appears reversed in memory.
        pattern[i] = static_cast<std::uint8_t>(kStatusMagic >> (8 * i));
        pattern[8 + i] = static_cast<std::uint8_t>(kStatusLayoutVersion >> (8 * i));
    }
    for (const MinidumpModule& module : content.modules) {
        const std::uint64_t end = ModuleDataEnd(content, module);
        std::uint64_t from = module.baseOfImage;
        while (const std::optional<std::uint64_t> at =
                   os::debug::FindDumpMemory(content, pattern, 8, from, end)) {
            std::array<std::uint8_t, kStatusWordCount * 8> bytes{};
            // The pattern covers two of the sixteen words, so a match may still run out of dumped
            // memory before the last one.
            if (os::debug::ReadDumpMemory(content, *at, bytes)) {
                StatusBlock block{&module, *at, {}};
                for (std::size_t i = 0; i < kStatusWordCount; ++i) {
                    block.words[i] = LittleEndianWord(bytes.data() + 8 * i);
                }
                return block;
            }
            // The dump holds only the start of this one: look on.
            from = *at + 8;
        }
    }
    return std::nullopt;
}

void PrintUsage(std::ostream& out) {
    out << "Usage: vorelix_dump FILE\n"
           "Prints what the minidump FILE holds: its type and streams, the exception, a line a\n"
           "thread and a module, and the plug-in's status block found in a module's data as\n"
           "sixteen \"status word N = 0x...\" lines (or \"status block not found\"). A file that\n"
           "is not a sound minidump prints \"error: \" and why, exit status 1.\n";
}

}  // namespace

void PrintDumpReport(const os::debug::MinidumpFile& file, std::ostream& out) {
    const MinidumpContent& content = file.content;
    std::string text = "dump type=" + std::to_string(file.flags) +
                       " streams=" + std::to_string(file.directory.size()) + "\n";
    if (content.exception) {
        text += "exception thread=" + std::to_string(content.exception->threadId) +
                " code=" + Hex(content.exception->code, 8) +
                " address=" + Hex64(content.exception->address) + "\n";
    } else {
        text += "exception none\n";
    }
    for (const os::debug::MinidumpThread& thread : content.threads) {
        text += "thread id=" + std::to_string(thread.threadId) +
                " rip=" + ContextRegister(thread.context, kContextRipOffset) +
                " rsp=" + ContextRegister(thread.context, kContextRspOffset) +
                " stack=" + Hex64(thread.stackStart) +
                " size=" + std::to_string(thread.stack.size()) + "\n";
    }
    for (const MinidumpModule& module : content.modules) {
        text += "module base=" + Hex64(module.baseOfImage) + " size=" + Hex(module.sizeOfImage, 1) +
                " " + Shown(module.name) + "\n";
    }
    if (const std::optional<StatusBlock> block = FindStatusBlock(content)) {
        text += "status block module=" + Shown(block->module->name) +
                " address=" + Hex64(block->address) + "\n";
        // The words are printed even then, but may mix values from before and after the
        // interrupted update.
        if ((block->words[kStatusSequenceCounter] & 1U) != 0) {
            text += "status block was being written (sequence counter odd)\n";
        }
        for (std::size_t i = 0; i < kStatusWordCount; ++i) {
            text += "status word " + std::to_string(i) + " = " + Hex64(block->words[i]) + "\n";
        }
    } else {
        text += "status block not found\n";
    }
    out << text;
}

int RunDumpProgram(std::span<const std::string_view> arguments, std::ostream& out,
                   std::ostream& err) {
    if (arguments.size() == 1 && arguments.front() == "--help") {
        PrintUsage(out);
        return kDumpExitOk;
    }
    // This also turns away an option that is not known, and --help given together with another
    // argument.
    if (arguments.size() != 1 || arguments.front().empty() || arguments.front().starts_with("-")) {
        PrintUsage(err);
        return kDumpExitUsage;
    }
    os::debug::MinidumpFile file;
    std::string error;
    if (!os::debug::ReadMinidump(std::string(arguments.front()), file, error)) {
        err << "error: " << Shown(error) << "\n";
        return kDumpExitBadFile;
    }
    PrintDumpReport(file, out);
    return kDumpExitOk;
}

}  // namespace vorelix::sim::dump
