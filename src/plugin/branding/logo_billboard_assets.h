#pragma once
// The one logo billboard's content: the model every billboard entity is given by default, the
// material the log lines name, and the texture the resource manifest declares with both. The
// configured billboards and the authoring preview share them.

#include <string_view>

namespace vorelix::plugin::branding {

inline constexpr std::string_view kLogoBillboardModel = "models/vorelix/logo_billboard.vmdl";
inline constexpr std::string_view kLogoBillboardMaterial =
    "materials/vorelix/logo_billboard/vorelix_logo_billboard.vmat";
inline constexpr std::string_view kLogoBillboardTexture =
    "materials/vorelix/logo_billboard/vorelix_logo_billboard.vtex";
// The packed document that places the billboards of each known map.
inline constexpr std::string_view kLogoBillboardDocumentPath =
    "scripts/ai/_v/10/branding/logo-billboards.json";

}  // namespace vorelix::plugin::branding
