#pragma once
// The Nades core's text helpers that other areas call too: map names to their canonical and
// display forms (defined in training/session/map_display_name.h, below the modules, since the
// plug-in's notices use the display name), and a localized text with an English fallback. No
// state; nothing throws.

#include "i18n/text_placeholders.h"
#include "training/session/map_display_name.h"

namespace vorelix::nades {

using training::GetMapDisplayName;
using training::NormalizeNadesMapName;

// The localizer's text for `key` in `locale` when it is non-empty and not the key itself;
// otherwise, with no localizer, or on any failure, the fallback. One rule with the rest of the
// system (i18n/text_placeholders.h).
using i18n::TranslateOrFallback;

}  // namespace vorelix::nades
