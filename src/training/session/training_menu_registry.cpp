/*
 * Keeps a fixed-capacity list of training modules and builds the root page and the module switch
 * page around it. Register fills the list; the switch page offers its modules as "module:<key>"
 * items, and HandleModuleSwitchSelection turns such an id back into an entry and then into a start
 * payload. Nothing here starts or stops a training: the caller acts on the returned payload and on
 * the other item ids. Module keys are compared without regard to case throughout. Registering,
 * clearing, building pages and handling a selection are checked against the game thread.
 */
#include "training/session/training_menu_registry.h"
#include "runtime/text_trim.h"

#include <new>
#include <utility>

#include "runtime/assign_error.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"
#include "training/session/training_menu_pages.h"
#include "training/session/training_module.h"

namespace vorelix::training {
namespace {

// Written by BuildModuleSwitchMenu and stripped again by HandleModuleSwitchSelection; both use
// this constant so that ids survive the round trip.
constexpr std::string_view kModuleItemPrefix = "module:";

}  // namespace

void TrainingMenuRegistry::Clear() noexcept {
    gameThread_.Check("TrainingMenuRegistry");
    // Find returns pointers into this array, so a pointer kept across Clear no longer sees the
    // entry it was found for.
    entries_ = {};
    count_ = 0;
    // Emptied at every Load and release: the next Load may come from another thread.
    gameThread_.Unbind();
}

bool TrainingMenuRegistry::Register(const TrainingMenuEntry& entry) noexcept {
    gameThread_.Check("TrainingMenuRegistry");
    // Every condition is tested before anything is written, so a refusal leaves the list as it
    // was. The capacity test keeps the write below inside the array, and the Find test ignores
    // case: once "Nades" is in, "nades" is refused and the first entry stays.
    if (entry.moduleKey.empty() || entry.displayName.empty() ||
        !IsKnownTrainingModuleName(entry.moduleKey) || count_ >= entries_.size() ||
        Find(entry.moduleKey) != nullptr) {
        return false;
    }
    entries_[count_++] = entry;
    return true;
}

const TrainingMenuEntry* TrainingMenuRegistry::Find(std::string_view module_key) const noexcept {
    for (const TrainingMenuEntry& entry : Entries()) {
        if (runtime::EqualsIgnoreCase(entry.moduleKey, module_key)) {
            return &entry;
        }
    }
    return nullptr;
}

std::string TrainingMenuRegistry::DisplayName(std::string_view module_key, std::string_view locale,
                                              i18n::Localizer* localizer) const {
    const TrainingMenuEntry* entry = Find(module_key);
    // An unregistered module goes by its own key. The name also serves as the fallback for
    // TrainingModuleTitle, which knows some modules by itself: "Nades" gets its translated title
    // even when it is not registered.
    const std::string_view name = entry != nullptr ? entry->displayName : module_key;
    if (localizer == nullptr) {
        return std::string(name);
    }
    return TrainingModuleTitle(module_key, locale, *localizer, name);
}

bool TrainingMenuRegistry::BuildRootMenu(const TrainingCoordinator& coordinator,
                                         std::string_view locale, i18n::Localizer& localizer,
                                         ui::MenuPage& page, std::string& error) const noexcept {
    // The module of the active, starting or pending session: the root page names what the
    // player trains, or is about to, and offers to stop it.
    const TrainingCoordinatorStatus& status = coordinator.Status();
    // Only the module and the map of the status shape the page. The thread check and the handling
    // of allocation failures are in the overload called here.
    return BuildRootMenu(status.currentModule, status.activeMap, locale, localizer, page, error);
}

bool TrainingMenuRegistry::BuildRootMenu(std::string_view active_module,
                                         std::string_view active_map, std::string_view locale,
                                         i18n::Localizer& localizer, ui::MenuPage& page,
                                         std::string& error) const noexcept {
    gameThread_.Check("TrainingMenuRegistry");
    page = ui::MenuPage{};
    error.clear();
    try {
        page.title = localizer.Translate(locale, "training.menu.root.title");
        // The page has three forms. With a module it holds "current", "page:modules" and "stop";
        // with only a map, "no_active" and "page:modules"; with neither, "no_active" alone.
        if (!active_module.empty()) {
            const std::string name = DisplayName(active_module, locale, &localizer);
            std::string current;
            if (!active_map.empty()) {
                // The order matters to the translated pattern: the module's name is the first
                // argument and the map the second. Both are views, and `name` lives in the
                // enclosing block, so they stay valid during Format.
                const std::array<std::string_view, 2> args = {name, active_map};
                current = localizer.Format(locale, "training.menu.current.withMap", args);
            } else {
                const std::array<std::string_view, 1> args = {name};
                current = localizer.Format(locale, "training.menu.current.moduleOnly", args);
            }
            // The last value is the enabled flag: this line only informs the player and cannot be
            // chosen, unlike the two items after it.
            page.items.push_back({"current", std::move(current), false});
            page.items.push_back(
                {"page:modules", localizer.Translate(locale, "training.menu.switch.title"), true});
            page.items.push_back(
                {"stop", localizer.Translate(locale, "training.menu.stopCurrent"), true});
        } else {
            page.items.push_back(
                {"no_active", localizer.Translate(locale, "training.menu.noActive"), false});
            // The module switch needs an active map to start on.
            if (!active_map.empty()) {
                page.items.push_back({"page:modules",
                                      localizer.Translate(locale, "training.menu.switch.title"),
                                      true});
            }
        }
        page.footer.assign(kTrainingMenuFooter);
        return true;
    } catch (const std::bad_alloc&) {
        // Drops whatever title and items were added before memory ran out, so a false result comes
        // with an empty page.
        page = ui::MenuPage{};
        runtime::AssignErrorView(error, "Training root menu allocation failed.");
        return false;
    }
}

bool TrainingMenuRegistry::BuildModuleSwitchMenu(std::string_view current_module,
                                                 std::string_view locale,
                                                 i18n::Localizer& localizer, ui::MenuPage& page,
                                                 std::string& error) const noexcept {
    gameThread_.Check("TrainingMenuRegistry");
    page = ui::MenuPage{};
    error.clear();
    try {
        page.title = localizer.Translate(locale, "training.menu.switch.title");
        // Stays false when the list is empty or holds nothing but the current module; the page
        // then explains itself with a disabled "switch:none" line.
        bool offersAnother = false;
        for (const TrainingMenuEntry& entry : Entries()) {
            std::string title =
                TrainingModuleTitle(entry.moduleKey, locale, localizer, entry.displayName);
            // The current module is listed, marked and disabled, so the player sees it without
            // being able to restart it from here. Its id lacks the "module:" prefix, so
            // HandleModuleSwitchSelection would refuse it as well.
            if (runtime::EqualsIgnoreCase(entry.moduleKey, current_module)) {
                page.items.push_back({"current_module",
                                      AppendCurrentMenuSuffix(localizer, locale, title, true),
                                      false});
                continue;
            }
            // Uses the key as registered, not the translated title, so the id does not change with
            // the player's language: "PreAim" gives "module:PreAim".
            std::string id(kModuleItemPrefix);
            id.append(entry.moduleKey);
            page.items.push_back({std::move(id), std::move(title), true});
            offersAnother = true;
        }
        if (!offersAnother) {
            page.items.push_back({"switch:none",
                                  localizer.Translate(locale, "training.menu.switch.noneOther"),
                                  false});
        }
        // Comes after the loop and the "switch:none" line so that going back is the last item,
        // whatever the list holds.
        AppendBackMenuItem(page, localizer, locale);
        page.footer.assign(kTrainingMenuFooter);
        return true;
    } catch (const std::bad_alloc&) {
        page = ui::MenuPage{};
        runtime::AssignErrorView(error, "Training module switch menu allocation failed.");
        return false;
    }
}

std::optional<StartTrainingPayload> TrainingMenuRegistry::HandleModuleSwitchSelection(
    std::string_view item_id, std::string_view map, std::string_view locale,
    std::string& error) const noexcept {
    gameThread_.Check("TrainingMenuRegistry");
    error.clear();
    // Turns away the page's other ids, "current_module", "switch:none" and "back", and ensures
    // that the substr below starts within the text: "module:PreAim" leaves "PreAim".
    if (!item_id.starts_with(kModuleItemPrefix)) {
        runtime::AssignErrorView(error, "Training module switch selection has an invalid prefix.");
        return std::nullopt;
    }
    // Looked up again instead of trusting the id, since the list may have changed after the page
    // was built.
    const TrainingMenuEntry* entry = Find(item_id.substr(kModuleItemPrefix.size()));
    if (entry == nullptr) {
        runtime::AssignErrorView(error, "Selected training module is not registered.");
        return std::nullopt;
    }
    try {
        // Built inside the optional, so the strings are filled in place and the payload needs no
        // separate copy on return.
        std::optional<StartTrainingPayload> payload(std::in_place);
        // Takes the entry's spelling, not the id's: "module:preaim" still yields "PreAim" if that
        // is how the module was registered.
        payload->module.assign(entry->moduleKey);
        // Copied as given, even when empty; this method does not check the map, so that is left to
        // whoever handles the payload.
        payload->map.assign(map);
        // A payload from here always carries a locale: an empty one becomes "en".
        payload->locale.assign(locale.empty() ? std::string_view("en") : locale);
        payload->source.emplace("menu-switch");
        return payload;
    } catch (const std::bad_alloc&) {
        runtime::AssignErrorView(error, "Training module switch payload allocation failed.");
        return std::nullopt;
    }
}

void LogModuleSwitchFailure(std::int32_t slot, std::string_view from,
                            const StartTrainingPayload& request, std::string_view error) noexcept {
    try {
        // Writes "none" for an empty text so that each field of the line keeps a value: an empty
        // `from` prints as "from=none".
        const auto safe = [](std::string_view text) {
            return text.empty() ? std::string("none") : runtime::ConsoleSafeText(text);
        };
        // The strings returned by `safe` are temporaries that live until this whole call ends, so
        // their c_str() pointers hold while the line is formatted. The texts go in as arguments,
        // not as part of the format, so a percent sign in a map name or error is printed as it is.
        runtime::Log::Printf(
            "[VORELIX] training menu switch failed slot=%d from=%s to=%s map=%s error=%s\n", slot,
            safe(from).c_str(), safe(request.module).c_str(), safe(request.map).c_str(),
            safe(error).c_str());
    } catch (const std::bad_alloc&) {
        // Out of memory for the line: the switch's refusal still reaches the player.
    }
}

}  // namespace vorelix::training
