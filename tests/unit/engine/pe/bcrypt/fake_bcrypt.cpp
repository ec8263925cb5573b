// A stand-in bcrypt.dll with the calls the SHA-256 backend makes: the algorithm provider opens,
// but no hash object can be created, so nothing is ever hashed.

#include <windows.h>

namespace {

constexpr LONG kNoMemory = static_cast<LONG>(0xC0000017);  // STATUS_NO_MEMORY
// Any non-null handle: the provider is never looked into.
constexpr char kProvider[] = "SHA256";

}  // namespace

extern "C" {

__declspec(dllexport) LONG WINAPI
    BCryptOpenAlgorithmProvider(void** algorithm, const wchar_t*, const wchar_t*, ULONG) {
    *algorithm = const_cast<char*>(kProvider);
    return 0;
}

__declspec(dllexport) LONG WINAPI
    BCryptCreateHash(void*, void** hash, UCHAR*, ULONG, UCHAR*, ULONG, ULONG) {
    *hash = nullptr;
    return kNoMemory;
}

__declspec(dllexport) LONG WINAPI BCryptHashData(void*, UCHAR*, ULONG, ULONG) {
    return kNoMemory;
}

__declspec(dllexport) LONG WINAPI BCryptFinishHash(void*, UCHAR*, ULONG, ULONG) {
    return kNoMemory;
}

__declspec(dllexport) LONG WINAPI BCryptDestroyHash(void*) {
    return 0;
}

}  // extern "C"
