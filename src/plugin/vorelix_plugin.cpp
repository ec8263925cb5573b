/*
 * Gives the host the plug-in's fixed answers: its identity texts, a refusal to pause or resume,
 * and a refusal of interface queries. The five query methods share one helper, so they answer
 * alike and ignore the requested name. Destruction starts with the native hooks, because they call
 * back into this object and must go while its members still exist.
 */
#include "plugin/vorelix_plugin.h"

#include "plugin/host/host_api.h"
#include "runtime/build_info.h"

namespace vorelix::plugin {
namespace {

void* RefuseInterfaceQuery(int* return_code) noexcept {
    // The host may pass no return code; the null result then carries the refusal alone.
    if (return_code != nullptr) {
        *return_code = sdk::kInterfaceFailed;
    }
    return nullptr;
}

}  // namespace

VorelixPlugin::~VorelixPlugin() {
    serverHooks_.Release();
}

// The host never deletes the plug-in: it lives in static storage until the library unloads.
void VorelixPlugin::DestructorSlot(unsigned) {}

bool VorelixPlugin::Pause(char* error, std::size_t max_length) {
    host::WriteError(error, max_length, kPauseRefusedText);
    return false;
}

bool VorelixPlugin::Unpause(char* error, std::size_t max_length) {
    host::WriteError(error, max_length, kPauseRefusedText);
    return false;
}

const char* VorelixPlugin::GetAuthor() {
    return "VORELIX";
}
const char* VorelixPlugin::GetName() {
    return "VORELIX Native";
}
const char* VorelixPlugin::GetDescription() {
    return "VORELIX private Windows x64 training runtime";
}
const char* VorelixPlugin::GetURL() {
    return "https://vorelix.dev";
}
const char* VorelixPlugin::GetLicense() {
    return "Proprietary";
}
const char* VorelixPlugin::GetVersion() {
    // Only the pointer is returned, without a length, so the version text must be null-terminated;
    // the same holds for the date below.
    return build_info::kVersion.data();
}
const char* VorelixPlugin::GetDate() {
    return build_info::kDate.data();
}
const char* VorelixPlugin::GetLogTag() {
    // The log tag follows the author text, so changing that changes both.
    return GetAuthor();
}

void* VorelixPlugin::OnEngineQuery(const char*, int* return_code) {
    return RefuseInterfaceQuery(return_code);
}
void* VorelixPlugin::OnPhysicsQuery(const char*, int* return_code) {
    return RefuseInterfaceQuery(return_code);
}
void* VorelixPlugin::OnFileSystemQuery(const char*, int* return_code) {
    return RefuseInterfaceQuery(return_code);
}
void* VorelixPlugin::OnGameDllQuery(const char*, int* return_code) {
    return RefuseInterfaceQuery(return_code);
}
void* VorelixPlugin::OnMetamodQuery(const char*, int* return_code) {
    return RefuseInterfaceQuery(return_code);
}

}  // namespace vorelix::plugin
