#pragma once
// TrainingMenuRegistry: which training modules the training menus offer, in which order, and
// the pages built from it: the training root page, the module switch page and the turning of a
// module switch selection into a start request. The module host owns one, clears it and
// registers the four training modules; the menu hub and the modules' own menus read it. The
// developer modules are never registered, so no menu offers them.
//
// Builders fill a ui::MenuPage only; the caller opens it and acts on the selection. Each first
// resets the page and clears the error; texts come from the localizer in the caller's locale (a
// key no bundle holds shows as the key, or as the English fallback of training_menu_pages.h).
// Game thread only (checked in debug builds from the first use after a Clear to the next
// Clear); the builders and the selection never throw.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "i18n/localizer.h"
#include "runtime/game_thread_checker.h"
#include "training/session/start_training_payload.h"
#include "training/session/training_coordinator.h"
#include "ui/menu_page.h"

namespace vorelix::training {

// A module's key and the name shown for it; views of constant texts (literals), never owned.
struct TrainingMenuEntry {
    std::string_view moduleKey;
    std::string_view displayName;
};

inline constexpr std::size_t kMaxTrainingMenuEntries = 6;

class TrainingMenuRegistry {
  public:
    TrainingMenuRegistry() = default;
    TrainingMenuRegistry(const TrainingMenuRegistry&) = delete;
    TrainingMenuRegistry& operator=(const TrainingMenuRegistry&) = delete;

    void Clear() noexcept;
    // Appends `entry` when its key and name are non-empty, its key is byte for byte one of
    // KnownTrainingModuleNames, fewer than kMaxTrainingMenuEntries are held and no held key
    // equals it ignoring ASCII case; otherwise false and nothing changes.
    bool Register(const TrainingMenuEntry& entry) noexcept;

    // In registration order.
    std::span<const TrainingMenuEntry> Entries() const noexcept {
        return {entries_.data(), count_};
    }
    std::size_t Count() const noexcept { return count_; }

    // The registered display name of `module_key` (matched ignoring ASCII case), else the key
    // itself; with a localizer, TrainingModuleTitle of the key with that name as fallback.
    // Throws only std::bad_alloc.
    std::string DisplayName(std::string_view module_key, std::string_view locale,
                            i18n::Localizer* localizer) const;

    // The root page from the coordinator's status: with a current module a disabled "current"
    // line (its name, and the active map when there is one), "page:modules" and "stop";
    // without one a disabled "no_active" line and "page:modules" only when a map is active.
    // False only when memory runs out: the page stays empty and `error` names the page.
    // The coordinator's module is its status's currentModule: the module of the active,
    // starting or pending session.
    bool BuildRootMenu(const TrainingCoordinator& coordinator, std::string_view locale,
                       i18n::Localizer& localizer, ui::MenuPage& page,
                       std::string& error) const noexcept;
    // The same page from the names themselves (empty: none).
    bool BuildRootMenu(std::string_view active_module, std::string_view active_map,
                       std::string_view locale, i18n::Localizer& localizer, ui::MenuPage& page,
                       std::string& error) const noexcept;
    // The switch page: "module:<key>" for each entry but the current one (matched ignoring
    // ASCII case), which shows as the disabled "current_module"; the disabled "switch:none"
    // when nothing else is offered; then "back". False only when memory runs out.
    bool BuildModuleSwitchMenu(std::string_view current_module, std::string_view locale,
                               i18n::Localizer& localizer, ui::MenuPage& page,
                               std::string& error) const noexcept;

    // A start request for the selected "module:<key>" (key matched ignoring ASCII case): the
    // registered key as written at registration, `map`, `locale` ("en" when empty) and source
    // "menu-switch". Empty with one sentence in `error` for another prefix, an unregistered
    // key or lack of memory.
    std::optional<StartTrainingPayload> HandleModuleSwitchSelection(
        std::string_view item_id, std::string_view map, std::string_view locale,
        std::string& error) const noexcept;

  private:
    const TrainingMenuEntry* Find(std::string_view module_key) const noexcept;

    std::array<TrainingMenuEntry, kMaxTrainingMenuEntries> entries_{};
    std::size_t count_ = 0;
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
};

// The console line of a module switch from a module's menu that the start callback refused:
// "[VORELIX] training menu switch failed slot=<slot> from=<from> to=<module> map=<map>
// error=<error>", the request's texts console-safe and "none" where empty.
void LogModuleSwitchFailure(std::int32_t slot, std::string_view from,
                            const StartTrainingPayload& request, std::string_view error) noexcept;

}  // namespace vorelix::training
