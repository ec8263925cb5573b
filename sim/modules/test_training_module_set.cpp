/*
 * Builds the modules from their traits table, each held by value, and stands between them and the
 * host. Prepare and Reset reach each module in array order, while an equipment pick goes to the
 * one module whose name equals the key. Control callbacks are kept in the set and not passed on to
 * the modules, so Reset has to drop them here as well as reset the modules.
 */
#include "sim/modules/test_training_module_set.h"

#include <exception>
#include <memory>
#include <utility>

#include "runtime/assign_error.h"
#include "training/host/training_module_host.h"

namespace vorelix::sim::modules {

// Entry i of the traits table becomes modules_[i]. Each element is written out because
// TestTrainingModule has no default constructor, so a larger module count does not compile until
// its line is added here.
TestTrainingModuleSet::TestTrainingModuleSet(runtime::MainScheduler& main_scheduler,
                                             runtime::TickScheduler& tick_scheduler,
                                             hooks::HookRegistry& hook_registry)
    : modules_{{
          TestTrainingModule(kTestModuleTraits[0], main_scheduler, tick_scheduler, hook_registry),
          TestTrainingModule(kTestModuleTraits[1], main_scheduler, tick_scheduler, hook_registry),
          TestTrainingModule(kTestModuleTraits[2], main_scheduler, tick_scheduler, hook_registry),
          TestTrainingModule(kTestModuleTraits[3], main_scheduler, tick_scheduler, hook_registry),
          TestTrainingModule(kTestModuleTraits[4], main_scheduler, tick_scheduler, hook_registry),
          TestTrainingModule(kTestModuleTraits[5], main_scheduler, tick_scheduler, hook_registry),
      }} {}

// The pointers lead into modules_, so they are valid only while this set lives.
std::array<training::TrainingModule*, training::kTrainingModuleCount>
TestTrainingModuleSet::Modules() noexcept {
    std::array<training::TrainingModule*, training::kTrainingModuleCount> modules{};
    for (std::size_t i = 0; i < modules_.size(); ++i) {
        modules[i] = &modules_[i];
    }
    return modules;
}

// Although the services arrive as an rvalue, they are passed on as an lvalue and not moved from,
// so the last module gets the same services as the first.
void TestTrainingModuleSet::Prepare(training::TrainingModuleServices&& services) noexcept {
    for (TestTrainingModule& module : modules_) {
        module.Prepare(services);
    }
}

void TestTrainingModuleSet::Reset() noexcept {
    for (TestTrainingModule& module : modules_) {
        module.Reset();
    }
    callbacks_ = {};
    authoringSender_ = nullptr;
    nadesDataRequestSender_ = nullptr;
    nadesMessageSender_ = nullptr;
    editorMenuOpened_ = nullptr;
}

void TestTrainingModuleSet::SetModuleControlCallbacks(
    const training::TrainingModuleControlCallbacks& callbacks) noexcept {
    // A throw must not leave this noexcept function, as that would end the process. If the copy
    // throws, all callbacks are emptied, so that neither a partly copied set nor the earlier one
    // stays in use.
    try {
        callbacks_ = callbacks;
    } catch (const std::exception&) {
        callbacks_ = {};
    }
}

bool TestTrainingModuleSet::BuildEditorEquipmentState(training::TrainingLoadoutWeapons&,
                                                      std::vector<training::WeaponCatalogRow>&,
                                                      std::vector<training::WeaponCatalogRow>&,
                                                      std::vector<training::WeaponCatalogRow>&,
                                                      std::string& error) noexcept {
    try {
        error.assign(training::kModuleEquipmentUnavailableText);
    } catch (const std::exception&) {
        // When even the text cannot be stored, the caller still gets false, with an empty error.
        error.clear();
    }
    return false;
}

bool TestTrainingModuleSet::SelectEquipment(std::string_view moduleKey,
                                            const players::PlayerRef& player, std::uint8_t slotKind,
                                            std::string_view weaponClass,
                                            std::string& error) noexcept {
    for (TestTrainingModule& module : modules_) {
        // The comparison is exact and case-sensitive: "Nades" reaches modules_[1], while "nades"
        // matches nothing and is refused below.
        if (module.Name() == moduleKey) {
            return module.SelectEquipment(player, slotKind, weaponClass, error);
        }
    }
    runtime::AssignErrorView(error, training::kModuleEquipmentUnavailableText);
    return false;
}

std::vector<training::TrainingModuleMessageRow> TestTrainingModuleSet::ShellMessageRows() {
    // The Nades rows come first and the scene editor's follow in their own order. This runs once
    // per set, as the initializer of messageRows_, which Reset leaves filled.
    std::vector<training::TrainingModuleMessageRow> rows = training::NadesShellMessageRows();
    for (training::TrainingModuleMessageRow& row : training::SceneEditorShellMessageRows()) {
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace vorelix::sim::modules

// The link-time choice: vorelix_mm_test_modules holds the test set.
std::unique_ptr<vorelix::training::TrainingModuleSet> vorelix::training::CreateTrainingModuleSet(
    runtime::MainScheduler& mainScheduler, runtime::TickScheduler& tickScheduler,
    hooks::HookRegistry& hookRegistry) {
    return std::make_unique<sim::modules::TestTrainingModuleSet>(mainScheduler, tickScheduler,
                                                                 hookRegistry);
}
