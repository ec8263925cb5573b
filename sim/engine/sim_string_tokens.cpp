#include "sim/engine/sim_string_tokens.h"

#include "sdk/string_token.h"
#include "sdk/tier0_memory.h"

namespace vorelix::sim::engine {

void SimStringTokens::BindImports(game::GameImportTable& imports) {
    imports.Bind(sdk::kTier0Module, sdk::kRegisterStringTokenExport, &RegisterStringToken);
}

void SimStringTokens::Register(std::uint32_t hash, const char* name) {
    ++registrations_;
    const std::string text = name != nullptr ? name : "";
    const auto [it, inserted] = texts_.try_emplace(hash, text);
    if (!inserted && it->second != text) {
        ++conflicts_;
    }
}

std::optional<std::string> SimStringTokens::Text(std::uint32_t hash) const {
    const auto it = texts_.find(hash);
    if (it == texts_.end()) {
        return std::nullopt;
    }
    return it->second;
}

void SimStringTokens::RegisterStringToken(std::uint32_t hash, const char* name, std::int32_t,
                                          bool) {
    SimStringTokens* tokens = game::ImportTarget<SimStringTokens>::Current();
    if (tokens != nullptr) {
        tokens->Register(hash, name);
    }
}

}  // namespace vorelix::sim::engine
