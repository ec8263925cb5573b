#pragma once
// MemoryProbe: the questions about the process's memory that only the operating system can
// answer, behind the memory queries of os/memory_query.h: the region that holds an address,
// the readable ranges within a span (taken when an image is registered), and the copy that
// fails instead of faulting (process_vm_readv on Linux, VirtualQuery and ReadProcessMemory on
// Windows). Reads inside registered images never come here: they are copied directly.
//
// One probe serves the whole process, shaped like the process clock (os/clock.h): the system
// probe is in force until a caller installs another; the installer keeps the installed probe
// alive until it puts the previous one back. Asking is safe from any thread and costs one
// atomic load over the system's own call; installing one is done while nothing else reads
// memory through os/ (start-up, test set-up). A probe that is not the system's may count,
// refuse or forward, but must never fault either.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "os/export.h"
#include "os/memory_query.h"

namespace vorelix::os {

struct AddressRange {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;  // one past the last byte
};

class VORELIX_OS_API MemoryProbe {
  public:
    virtual ~MemoryProbe() = default;
    // The region that holds `address` (QueryMemory's answer).
    virtual MemoryRegion Region(const void* address) const noexcept = 0;
    // The readable parts of the live mappings within [begin, end), clipped to it, adjacent
    // parts joined; empty when the system cannot say. May throw std::bad_alloc.
    virtual std::vector<AddressRange> ReadableRanges(std::uintptr_t begin,
                                                     std::uintptr_t end) const = 0;
    // Copies `size` bytes (more than 0, the range neither null nor wrapping) from anywhere in
    // the process; false instead of a fault when any byte is not mapped readable.
    virtual bool CopyFromProcess(std::uintptr_t start, void* out,
                                 std::size_t size) const noexcept = 0;
};

// The operating system's answers.
class VORELIX_OS_API SystemMemoryProbe final : public MemoryProbe {
  public:
    MemoryRegion Region(const void* address) const noexcept override;
    std::vector<AddressRange> ReadableRanges(std::uintptr_t begin,
                                             std::uintptr_t end) const override;
    bool CopyFromProcess(std::uintptr_t start, void* out, std::size_t size) const noexcept override;
};

// The probe in force for the process; the system probe unless another is installed.
VORELIX_OS_API const MemoryProbe& ProcessMemoryProbe() noexcept;
// Installs `probe` (null puts the system probe back) and returns the probe that was in force.
VORELIX_OS_API const MemoryProbe* SetProcessMemoryProbe(const MemoryProbe* probe) noexcept;

// Installs a probe for its own lifetime and puts the previous one back when destroyed.
class ScopedMemoryProbeOverride {
  public:
    explicit ScopedMemoryProbeOverride(const MemoryProbe& probe) noexcept
        : previous_(SetProcessMemoryProbe(&probe)) {}
    ~ScopedMemoryProbeOverride() { SetProcessMemoryProbe(previous_); }
    ScopedMemoryProbeOverride(const ScopedMemoryProbeOverride&) = delete;
    ScopedMemoryProbeOverride& operator=(const ScopedMemoryProbeOverride&) = delete;

  private:
    const MemoryProbe* previous_;
};

}  // namespace vorelix::os
