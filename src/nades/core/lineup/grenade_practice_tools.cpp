#include "nades/core/lineup/grenade_practice_tools.h"

namespace vorelix::nades {

GrenadePracticeTools::GrenadePracticeTools(NadesModuleContext& context,
                                           NadesFeatureHost& host) noexcept
    : ctx_(context), host_(host) {}

void GrenadePracticeTools::HandleClearEffectsCommand(const players::PlayerRef&) noexcept {}

void GrenadePracticeTools::RethrowLastGrenade(const players::PlayerRef&) noexcept {}

void GrenadePracticeTools::ReturnToLastThrow(const players::PlayerRef&) noexcept {}

void GrenadePracticeTools::RecordLastThrowPose(const players::PlayerRef&,
                                               std::string_view) noexcept {}

void GrenadePracticeTools::ClearGrenadeEffects(std::uint32_t, std::string_view) noexcept {}

std::size_t GrenadePracticeTools::RemoveSmokeEffectEntities() noexcept {
    return 0;
}

}  // namespace vorelix::nades
