#include "os/debug/posix/fault_access.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vorelix::os::debug {
namespace {

struct AccessCase {
    std::string instruction;
    std::vector<std::uint8_t> code;
    std::uint64_t access;
};

TEST(FaultAccessTest, StoresAndReadModifyWritesAreWritesEverythingElseReads) {
    const AccessCase cases[] = {
        {"mov dword [rax], 1", {0xC7, 0x00, 0x01, 0x00, 0x00, 0x00}, kAccessWrite},
        {"mov [rdi], rax", {0x48, 0x89, 0x07}, kAccessWrite},
        {"mov rax, [rdi]", {0x48, 0x8B, 0x07}, kAccessRead},
        {"add [rax], eax", {0x01, 0x00}, kAccessWrite},
        {"cmp [rax], eax", {0x39, 0x00}, kAccessRead},
        {"add dword [rax], 1", {0x83, 0x00, 0x01}, kAccessWrite},
        {"cmp dword [rax], 1", {0x83, 0x38, 0x01}, kAccessRead},
        {"lock inc dword [rax]", {0xF0, 0xFF, 0x00}, kAccessWrite},
        {"call [rax]", {0xFF, 0x10}, kAccessRead},
        {"call rax", {0xFF, 0xD0}, kAccessWrite},
        {"push rbp", {0x55}, kAccessWrite},
        {"movaps [rax], xmm0", {0x0F, 0x29, 0x00}, kAccessWrite},
        {"movups xmm0, [rax]", {0x0F, 0x10, 0x00}, kAccessRead},
        {"fs mov word [rax], ax", {0x64, 0x66, 0x89, 0x00}, kAccessWrite},
        {"rep stosb", {0xF3, 0xAA}, kAccessWrite},
        {"cut short", {0x48}, kAccessRead},
        {"nothing", {}, kAccessRead},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FaultAccessOfInstruction(c.code), c.access) << c.instruction;
    }
}

}  // namespace
}  // namespace vorelix::os::debug
