// The plug-in library's entry: the global plug-in object and the exported CreateInterface.

#include <array>

#include "content/embedded/embedded_content_pack.h"
#include "plugin/host/interface_registry.h"
#include "plugin/vorelix_plugin.h"
#include "sdk/metamod.h"
#include "training/host/training_module_set.h"

namespace {

vorelix::engine::Kv3ContentPack CarriedContentPack() noexcept {
    const vorelix::content::EmbeddedContentPack pack = vorelix::content::GetEmbeddedContentPack();
    return {.bytes = pack.bytes,
            .digest = pack.digest,
            .key_material = pack.key_material,
            .key_mask = pack.key_mask,
            .context = pack.context};
}

// The module set is the one the library's link chose.
vorelix::plugin::VorelixPlugin g_vorelix_plugin{CarriedContentPack(),
                                                &vorelix::training::CreateTrainingModuleSet};

const std::array<vorelix::plugin::InterfaceRegistration, 2> kInterfaces = {{
    {vorelix::sdk::kSmmPluginInterfaceName,
     [] { return static_cast<void*>(static_cast<vorelix::sdk::ISmmPlugin*>(&g_vorelix_plugin)); }},
    {vorelix::plugin::kDiagnosticsInterfaceName,
     [] { return static_cast<void*>(&g_vorelix_plugin.Diagnostics()); }},
}};

}  // namespace

extern "C" VORELIX_EXPORT VORELIX_GAME_CALL void* CreateInterface(const char* name,
                                                                  int* return_code) {
    return vorelix::plugin::CreateRegisteredInterface(kInterfaces, name, return_code);
}
