#pragma once
// What DbgHelp's MiniDumpWriteDump does for the crash helper: a minidump of dump type 6501
// (os/debug/minidump_content.h) gathered from a process that a `DebugApi` is debugging, written
// with `WriteMinidumpFile`.
//
// The process must be stopped whole while this runs: call it while a debug event is out (every
// thread is then stopped, see os/debug/debug_api.h), from the thread that attached. Memory is
// read while nothing in the process can change it, through /proc/<pid>/mem; pages that cannot be
// read are left out.
//
// Linux backend (os/debug/posix/minidump_collector.cpp) gathers:
// - SystemInfo: AMD64, platform 0x8201, the CPU from CPUID, the kernel's release and version;
// - MiscInfo: the process id and its start and CPU times;
// - ThreadList and ThreadInfoList: every thread of /proc/<pid>/task, its full context
//   (OpenThread, GetThreadContext) and its stack from RSP to the end of the stack's mapping, at
//   most 64 KiB;
// - ModuleList: each mapped file with code, from its lowest mapping over the span of its
//   mappings; UnloadedModuleList empty;
// - MemoryList: each module's writable mappings and the anonymous mapping right after them (its
//   .bss), each thread's TLS block around its FS base, and 256 bytes around every stack word that
//   points into readable memory;
// - Exception: only when exception information is given;
// - MemoryInfoList: the regions of /proc/<pid>/maps, committed, with PAGE_* protections and
//   MEM_IMAGE for files with code, MEM_MAPPED for other files, MEM_PRIVATE for the rest;
// - HandleData: one "File" handle per descriptor of /proc/<pid>/fd, named by its link.
//
// Windows backend (os/debug/windows/minidump_collector.cpp): DbgHelp's own MiniDumpWriteDump
// gathers and writes the dump; CollectMinidump is the Linux backend's alone.

#include <cstdint>
#include <filesystem>
#include <string>

#include "os/debug/debug_api.h"
#include "os/debug/minidump_content.h"
#include "os/debug/windows_error.h"
#include "os/debug/x64_context.h"

namespace vorelix::os::debug {

// MINIDUMP_EXCEPTION_INFORMATION with the record and context copied in (ClientPointers FALSE):
// the thread that raised the exception, the debug event's record and that thread's full context
// (CONTEXT_ALL) as GetThreadContext gave it.
struct MinidumpExceptionInformation {
    std::uint32_t threadId = 0;
    ExceptionRecord exceptionRecord;
    X64Context context{};
};

#ifndef _WIN32
// Gathers the dump's content from the stopped process that `process` (a handle of `debug`)
// names. `exception` may be null: the dump then has no Exception stream. Fails with 6 for a
// handle that names no process, 87 when it names another process than `processId`, else the
// error of reading the process's maps.
WinError CollectMinidump(DebugApi& debug, Handle process, std::uint32_t processId,
                         const MinidumpExceptionInformation* exception, MinidumpContent& content);
#endif

// MiniDumpWriteDump with dump type 6501 into `file`, a new file: created exclusively and
// owner-only (0600; on Windows with the folder's inherited access, unshared while written)
// without following a link, so that any name already there, a link too, fails the write with 80
// (ERROR_FILE_EXISTS) and stays as it is; flushed to the disk. The caller moves it onto the dump's
// own name. On failure the Windows error of the failed step (112 when the disk filled up) with a
// sentence in `error`, and no file at `file` that this call created.
WinError MiniDumpWriteDump(DebugApi& debug, Handle process, std::uint32_t processId,
                           const std::filesystem::path& file,
                           const MinidumpExceptionInformation* exception, std::string& error);

}  // namespace vorelix::os::debug
