#pragma once
// tier0.dll's KV3 loaders and the CUtlBuffer operations a caller of the in-memory loader needs,
// by the compiler-decorated names the library exports them under: looking them up by these
// names also fixes the argument lists below. The game's arena, error string and format id stay
// opaque; a CUtlBuffer is built by tier0 in storage the caller provides.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sdk/game_abi.h"

namespace vorelix::sdk {

struct CKV3Arena;
struct CUtlString;
struct KV3ID_t;

// bool LoadKV3(CKV3Arena*, CUtlString* error, CUtlBuffer* input, const KV3ID_t& format,
//              const char* file_name, unsigned int flags)
inline constexpr std::string_view kLoadKV3Export =
    "?LoadKV3@@YA_NPEAVCKV3Arena@@PEAVCUtlString@@PEAVCUtlBuffer@@AEBUKV3ID_t@@PEBDI@Z";
// bool LoadKV3FromFile(CKV3Arena*, CUtlString* error, const char* file_name,
//                      const char* path_id, const KV3ID_t& format, unsigned int flags)
inline constexpr std::string_view kLoadKV3FromFileExport =
    "?LoadKV3FromFile@@YA_NPEAVCKV3Arena@@PEAVCUtlString@@PEBD2AEBUKV3ID_t@@I@Z";
// CUtlBuffer::CUtlBuffer(int grow_size, int initial_size, int flags)
inline constexpr std::string_view kUtlBufferConstructExport = "??0CUtlBuffer@@QEAA@HHH@Z";
// CUtlBuffer::~CUtlBuffer()
inline constexpr std::string_view kUtlBufferDestructExport = "??1CUtlBuffer@@QEAA@XZ";
// void CUtlBuffer::Put(const void* data, int size): at the put position, which moves on.
inline constexpr std::string_view kUtlBufferPutExport = "?Put@CUtlBuffer@@QEAAXPEBXH@Z";
// void* CUtlBuffer::Base(): the first byte of the buffer's memory.
inline constexpr std::string_view kUtlBufferBaseExport = "?Base@CUtlBuffer@@QEAAPEAXXZ";

// CUtlBuffer's flag for a text-mode buffer.
inline constexpr int kUtlBufferText = 1;

// Storage for one CUtlBuffer object (the game's is smaller).
struct alignas(16) CUtlBufferStorage {
    std::byte bytes[128];
};
struct CUtlBuffer;

using LoadKV3Fn = bool(VORELIX_GAME_CALL*)(CKV3Arena* arena, CUtlString* error, CUtlBuffer* input,
                                           const KV3ID_t& format, const char* file_name,
                                           unsigned int flags);
using LoadKV3FromFileFn = bool(VORELIX_GAME_CALL*)(CKV3Arena* arena, CUtlString* error,
                                                   const char* file_name, const char* path_id,
                                                   const KV3ID_t& format, unsigned int flags);
using UtlBufferConstructFn = void(VORELIX_GAME_CALL*)(CUtlBuffer* self, int grow_size,
                                                      int initial_size, int flags);
using UtlBufferDestructFn = void(VORELIX_GAME_CALL*)(CUtlBuffer* self);
using UtlBufferPutFn = void(VORELIX_GAME_CALL*)(CUtlBuffer* self, const void* data, int size);
using UtlBufferBaseFn = void*(VORELIX_GAME_CALL*)(CUtlBuffer* self);

}  // namespace vorelix::sdk
