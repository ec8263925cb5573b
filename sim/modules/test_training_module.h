#pragma once
// TestTrainingModule: a training module that keeps the module contract and does nothing but
// tell what reached it, for end-to-end runs of the training flow (vorelix_mm_test_modules,
// `vorelix_sim --test-modules`). It is never part of vorelix_mm.
//
// Start and Reconfigure accept; Stop is accepted at any time; while its session runs, slot 7
// reports the first registered human (PlayerService::FindFirstHuman) as its engaged training
// player. Each call of slots 2 to 6 prints one console line:
//   [VORELIX] test module <name>: start session=<id> map=<map>
//   [VORELIX] test module <name>: reconfigure session=<id> map=<map>
//   [VORELIX] test module <name>: stop reason=<reason name>
//   [VORELIX] test module <name>: map-begin map=<map> generation=<generation>
//   [VORELIX] test module <name>: map-end
// Map names are printed in their console-safe form.
//
// It holds what its real module holds (TestModuleResources): a resource scope under the real
// module's owner, the host's services, and as the real module does an operation queue, the bot
// hide positions or its bot provisioning services, which Start prepares with the module's name,
// the session id and whether the coordinator switched from another module. Start registers the
// console commands of what it holds (TestModuleCommand says which and their syntax), run from
// the server console; Stop runs the scope's clean-up with the stop reason's name, which clears
// the queue, removes the commands and clears the glows the module made. Each run prints one line,
// `<arg>` being the command's first argument (left out when there is none, or when memory ran out)
// and texts from the command line console-safe ("none" when empty):
//   [VORELIX] test module <name>: <command> <arg> -> failed: <sentence>
//   [VORELIX] test module <name>: vorelix_test_env apply|preset -> ok owner=<owner>
//       reason=<reason> changed=<n> skipped=<n> fallbacks=<n>
//   [VORELIX] test module <name>: vorelix_test_env quota -> ok bot_quota=<value|unread>
//   [VORELIX] test module <name>: vorelix_test_env fill -> ok applied=<n>
//       bot_quota=<value|unread>
//   [VORELIX] test module <name>: vorelix_test_botai apply|clear -> ok owner=<owner|none>
//       tree=<path|none>
//   [VORELIX] test module <name>: vorelix_test_queue <N> -> ok queued=<N> pending=<n> run=<n>
//       threw=<n> drains=<n>
//   [VORELIX] test module <name>: vorelix_test_hidepos <map> -> ok position=<x> <y> <z>
//       angles=<pitch> <yaw> <roll>
//   [VORELIX] test module <name>: vorelix_test_bot|vorelix_test_bot2 prepare -> ok
//       owner=<owner> session=<id> switched=yes|no settled=yes|no remaining=<ns>
//   [VORELIX] test module <name>: vorelix_test_bot|vorelix_test_bot2 <sub-command> -> ok=yes|no
//       kind=<kind name> value=<value> error=<error|none>
//   [VORELIX] test module <name>: vorelix_test_glow <slot> -> ok owner=<owner> glows=<n>
//       pawn=<handle|none> relay=<handle|none> glow=<handle|none>
//   [VORELIX] test module <name>: vorelix_test_glow clear -> ok owner=<owner> removed=<n>
//       glows=<n>
//   [VORELIX] test module <name>: vorelix_test_boundary <sub-command> -> ok beams=<n>
//       blockers=<n>
//   [VORELIX] test module <name>: vorelix_test_path <slot>|stop -> ok active=yes|no
// (the counts are this apply's outcomes, the quota is read back from the variable, the queue's
// counts are its statistics, the pose's numbers "%.2f", the provisioning line the operation's
// result whether it succeeded or not, the glow's counts the owner's glows in the service and
// its handles those of the owner's entry for the bot). Each queued operation prints when it
// runs, and a command the command service refuses to register prints why:
//   [VORELIX] test module <name>: queue ran <i>
//   [VORELIX] test module <name>: command <command> failed: <sentence>
// The services print their own failure lines besides.
//
// A module made to give the loadout (the four training modules) gives it as the real modules do
// at entry, once bound to the player and loadout services: Start gives the whole loadout to its
// training player (the first human) with the primary selected and keeps what was given;
// Reconfigure applies it again with that record, reusing the weapons still held. After its
// start or reconfigure line it prints one more:
//   [VORELIX] test module <name>: loadout primary=<class> secondary=<class|none>
//       knife=<class> reused=yes|no
//   [VORELIX] test module <name>: loadout failed: <sentence>
// A failed give never refuses the start.
//
// It takes the equipment panel's picks as the real modules do (SelectEquipment): for its
// training player only (slot 7's, while its session runs), it stores the class as the module's
// choice for the slot (TrainingPlayerLoadoutService::SetSlot), puts that slot's weapon into the
// player's hands with the record of what was given (ReplaceSlotWeapon), and keeps what the
// replace gave as the new record. A failed replace stores the slot's previous choice back and
// drops the record, so the next apply gives anew. Each pick prints one line, K the slot kind as
// passed and the class console-safe:
//   [VORELIX] test module <name>: equip kind=<K> weapon=<class> -> ok
//   [VORELIX] test module <name>: equip kind=<K> weapon=<class> -> failed: <sentence>
// A module not made to give the loadout, or not bound to both services, refuses every pick.
//
// A module that draws boundaries keeps its training player inside the last box or polygon it
// drew while that stands (slots 13 and 14, through TestModuleResources), as the Nades and
// Sniper modules do.
//
// While it holds the session it answers the menu keys the hub hands it, as a module with its
// own menu does: ToggleMenu opens the module's page for the slot through the menu service (its
// training title, a disabled line with the session and its map, "back") or closes the page it
// holds open there; while its page is open on a slot it handles that slot's keys, and the back
// key (or picking "back") closes the page. Each opening and closing it does prints one line:
//   [VORELIX] test module <name>: menu open slot=<slot>
//   [VORELIX] test module <name>: menu close slot=<slot>
// Only its training player (slot 7's player, when it has one) gets the page; anyone else is
// refused. A refusal says what was missing. Stop and Reset close the pages it holds. Game
// thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "players/player_identity.h"
#include "sim/modules/test_module_resources.h"
#include "training/loadout/training_player_loadout_service.h"
#include "training/session/training_module.h"
#include "ui/menu_session_handle.h"

namespace vorelix::i18n {
class Localizer;
}  // namespace vorelix::i18n
namespace vorelix::players {
class PlayerService;
}  // namespace vorelix::players
namespace vorelix::training {
struct TrainingModuleServices;
}  // namespace vorelix::training
namespace vorelix::ui {
class MenuService;
}  // namespace vorelix::ui

namespace vorelix::sim::modules {

class TestTrainingModule final : public training::TrainingModule {
  public:
    // The schedulers and the registry must outlive the module.
    TestTrainingModule(const TestModuleTraits& traits, runtime::MainScheduler& main_scheduler,
                       runtime::TickScheduler& tick_scheduler, hooks::HookRegistry& hook_registry)
        : name_(traits.name),
          givesLoadout_(traits.givesLoadout),
          resources_(traits, main_scheduler, tick_scheduler, hook_registry) {}

    // Binds the players, the loadout and the menus as below, and hands the services to its
    // resources.
    void Prepare(const training::TrainingModuleServices& services) noexcept;

    // The player service slot 7 asks; null (and Reset) make it report the empty status. The
    // loadout is given only with both services bound.
    void Bind(players::PlayerService* players,
              training::TrainingPlayerLoadoutService* loadout = nullptr) noexcept {
        players_ = players;
        loadout_ = loadout;
    }
    // The menu service the module's page opens through and the localizer of its title; null
    // (and Reset) leave the module without a menu.
    void BindMenus(ui::MenuService* menus, i18n::Localizer* localizer) noexcept {
        menus_ = menus;
        localizer_ = localizer;
    }
    // No session, no binding, no open page, no record of what was given; its resources reset.
    void Reset() noexcept;
    bool Running() const noexcept { return running_; }
    TestModuleResources& Resources() noexcept { return resources_; }

    std::string_view Name() const noexcept override { return name_; }
    void OnMapBegin(std::string_view map, std::uint64_t mapGeneration) override;
    void OnMapEnd() override;
    bool Start(const training::StartTrainingPayload& payload, bool switchedModule,
               std::uint64_t sessionId, std::string& error) override;
    bool Reconfigure(const training::StartTrainingPayload& payload, std::uint64_t sessionId,
                     std::string& error) override;
    void Stop(training::TrainingStopReason reason) override;
    training::TrainingPlayerStatus GetTrainingPlayerStatus() override;
    // A spawn binds the fence to the training player's MovementServices again.
    void OnPlayerSpawn(const events::PlayerSpawnEvent& event) override;
    // True for the fenced training player's MovementServices while the fence's box or polygon
    // stands; each such command is kept inside it (TestModuleResources).
    bool WantsUserCmdSnapshot(std::uint64_t pawn) override;
    void ObserveUserCmdSnapshot(std::uint64_t pawn,
                                const movement::UserCmdSnapshot& snapshot) override;
    // True for a bot its playback replays or its path steers by commands; the command goes to
    // that service (TestModuleResources).
    bool WantsBotUserCmdOverride(std::uint64_t pawn) override;
    bool OverrideBotUserCmd(std::uint64_t pawn, movement::UserCmdSnapshot& snapshot) override;
    // True while the module's page is open on the slot.
    bool HandlesMenuInput(std::int32_t playerSlot) override;
    // Closes the module's page on the slot, else opens it; false with a sentence when the slot
    // is no player's, no session runs, the slot is not the training player's, no menu service
    // is bound or the service refused.
    bool ToggleMenu(std::int32_t playerSlot, std::string& error) override;
    // Closes the module's page on the slot; false with a sentence when none is open there.
    bool MenuBack(std::int32_t playerSlot, std::string& error) override;
    // The equipment panel's pick of `weaponClass` for loadout slot `slotKind` (above); false
    // with a sentence (console-safe on the line, as given in `error`) when the module has no
    // equipment, `player` is not its training player, the loadout service refuses the class for
    // the module and slot, or the replace failed (its own sentence).
    bool SelectEquipment(const players::PlayerRef& player, std::uint8_t slotKind,
                         std::string_view weaponClass, std::string& error) noexcept;

  private:
    // Gives (no record yet, or a start) or applies the loadout and prints its line.
    void EquipTrainingPlayer(bool apply) noexcept;
    // Records what `given` left with `player`, under the PlayerPawn that holds it now.
    void KeepEquipment(const players::PlayerIdentity& player,
                       const training::TrainingPlayerLoadout& given);
    // SelectEquipment's steps; false with the sentence.
    bool ReplaceEquipment(const players::PlayerRef& player, std::uint8_t slotKind,
                          std::string_view weaponClass, std::string& error);
    void PrintEquip(std::uint8_t slotKind, std::string_view weaponClass, bool done,
                    std::string_view error) const noexcept;
    // Keeps what the page shows of the session.
    void NoteSession(const training::StartTrainingPayload& payload, std::uint64_t sessionId);
    bool MenuOpen(std::int32_t playerSlot) const noexcept;
    bool OpenMenu(std::int32_t playerSlot, std::string& error);
    void CloseMenu(std::int32_t playerSlot) noexcept;
    void CloseMenus() noexcept;

    std::string_view name_;
    bool givesLoadout_ = false;
    players::PlayerService* players_ = nullptr;
    training::TrainingPlayerLoadoutService* loadout_ = nullptr;
    // What the last successful give or apply left with the player.
    std::optional<training::TrainingEquipmentSnapshot> equipment_;
    bool running_ = false;
    ui::MenuService* menus_ = nullptr;
    i18n::Localizer* localizer_ = nullptr;
    // The session the page shows.
    std::uint64_t sessionId_ = 0;
    std::string map_;
    std::string locale_;
    // Per slot the module's open page.
    std::array<ui::MenuSessionHandle, players::kPlayerSlotCount> menuHandles_{};
    TestModuleResources resources_;
};

}  // namespace vorelix::sim::modules
