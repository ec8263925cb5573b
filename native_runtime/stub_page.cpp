#include "native_runtime/stub_page.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "os/executable_memory.h"

namespace vorelix::native_runtime {
namespace {

constexpr std::uint8_t kJumpIndirect[] = {0xFF, 0x25};  // jmp qword ptr [rip + disp32]
constexpr std::size_t kJumpSize = 6;
constexpr std::uint8_t kInt3 = 0xCC;

}  // namespace

StubPage::StubPage(StubPage&& other) noexcept
    : code_(std::exchange(other.code_, nullptr)),
      pageSize_(std::exchange(other.pageSize_, 0)),
      used_(std::exchange(other.used_, 0)) {}

StubPage& StubPage::operator=(StubPage&& other) noexcept {
    if (this != &other) {
        Unmap();
        code_ = std::exchange(other.code_, nullptr);
        pageSize_ = std::exchange(other.pageSize_, 0);
        used_ = std::exchange(other.used_, 0);
    }
    return *this;
}

StubPage::~StubPage() {
    Unmap();
}

StubPage StubPage::Create() noexcept {
    StubPage page;
    page.pageSize_ = os::PageSize();
    void* memory = os::MapPages(2 * page.pageSize_);
    if (memory == nullptr) {
        return {};
    }
    page.code_ = static_cast<std::uint8_t*>(memory);
    std::memset(page.code_, kInt3, page.pageSize_);
    for (std::size_t i = 0; i < page.Capacity(); ++i) {
        std::uint8_t* stub = page.code_ + i * kStubSize;
        const std::uint8_t* cell = page.code_ + page.pageSize_ + i * sizeof(void*);
        // Both pages lie in one mapping, so the distance always fits 32 bits.
        const auto displacement = static_cast<std::int32_t>(cell - (stub + kJumpSize));
        std::memcpy(stub, kJumpIndirect, sizeof kJumpIndirect);
        std::memcpy(stub + sizeof kJumpIndirect, &displacement, sizeof displacement);
    }
    if (!os::ProtectPages(page.code_, page.pageSize_, os::kReadAccess | os::kExecuteAccess)) {
        return {};
    }
    os::FlushInstructionCache(page.code_, page.pageSize_);
    return page;
}

std::size_t StubPage::Capacity() const noexcept {
    return code_ == nullptr ? 0 : pageSize_ / kStubSize;
}

void* StubPage::Take(void* target) noexcept {
    if (Empty() || Full()) {
        return nullptr;
    }
    auto* cells = reinterpret_cast<void**>(code_ + pageSize_);
    std::atomic_ref<void*>(cells[used_]).store(target, std::memory_order_release);
    return code_ + kStubSize * used_++;
}

void StubPage::GiveBack() noexcept {
    if (used_ != 0) {
        --used_;
    }
}

bool StubPage::Holds(const void* address) const noexcept {
    const auto value = reinterpret_cast<std::uintptr_t>(address);
    const auto start = reinterpret_cast<std::uintptr_t>(code_);
    if (Empty() || value < start || value - start >= kStubSize * used_) {
        return false;
    }
    return (value - start) % kStubSize == 0;
}

void StubPage::Abandon() noexcept {
    code_ = nullptr;
    pageSize_ = 0;
    used_ = 0;
}

void StubPage::Unmap() noexcept {
    if (code_ != nullptr) {
        os::UnmapPages(code_, 2 * pageSize_);
        Abandon();
    }
}

}  // namespace vorelix::native_runtime
