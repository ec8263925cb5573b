#pragma once
// CheckSharedLibraryFile: what a library file must show before it is handed to dlopen. dlopen
// maps the file's segments as its program headers describe them, so a truncated file faults
// (SIGBUS) at the first touch of a page past its end instead of failing to open. The check reads
// the ELF header and the program header table and refuses, with one sentence naming the file:
//   - a file that cannot be opened or read, or is not a regular file;
//   - a header that is not ELF, 64-bit, little-endian, x86-64 and a shared object (ET_DYN);
//   - a program header table or section header table that does not lie inside the file, or
//     whose entry size is not the ELF64 one;
//   - a program header whose file extent (offset + size in the file) reaches past the end.
// It reads with plain reads, never maps the file, and does not change it. Any thread.

#include <filesystem>
#include <string>
#include <string_view>

namespace vorelix::sim::host {

// True when `library` may be opened with dlopen, leaving `error` as it was; else false with a
// sentence in `error` that names the file as `what` ("plug-in library") followed by its path.
bool CheckSharedLibraryFile(const std::filesystem::path& library, std::string_view what,
                            std::string& error);

}  // namespace vorelix::sim::host
