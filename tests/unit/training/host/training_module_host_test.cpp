// The module host: the registry filled in the set's order after the modules were prepared, and
// the training menus' four entries before them, both cleared first so that every Load starts
// afresh; a refused registration undoes it all; the release's steps. And the shell's base
// slots.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "players/player_service.h"
#include "training/loadout/training_player_loadout_service.h"
#include "training/loadout/weapon_catalog.h"
#include "training/host/training_module_host.h"
#include "training/host/training_module_set.h"
#include "training/session/start_training_payload.h"
#include "training/session/training_module_shell.h"
#include "unit/training/session/registration_order.h"

namespace vorelix::training {
namespace {

class ShellWithName final : public TrainingModuleShell {
  public:
    explicit ShellWithName(std::string_view name) : TrainingModuleShell(name) {}
};

using test::kRegistrationOrder;

// The Nades module's hotkey steps, each call written to the shared call list.
class RecordingNades final : public NadesHotkeyPort {
  public:
    explicit RecordingNades(std::vector<std::string>& calls) : calls_(calls) {}

    std::optional<players::PlayerIdentity> FindBoundTrainingPlayer() noexcept override {
        return player;
    }
    bool IsRecording() noexcept override { return recording; }
    void StartReplayRecording(const players::PlayerIdentity& p) noexcept override {
        calls_.push_back("start recording slot=" + std::to_string(p.slot));
    }
    void EndReplayRecording(const players::PlayerIdentity& p) noexcept override {
        calls_.push_back("end recording slot=" + std::to_string(p.slot));
    }
    bool IsReplayPlaying() noexcept override { return playing; }
    void StopReplay(std::string_view reason, bool announce) noexcept override {
        calls_.push_back("stop replay " + std::string(reason) + (announce ? " announced" : ""));
    }
    std::size_t SavedRecordingFrameCount() noexcept override { return savedFrames; }
    void StartReplayPlayback(const players::PlayerIdentity& p,
                             std::string_view reason) noexcept override {
        calls_.push_back("play slot=" + std::to_string(p.slot) + " " + std::string(reason));
    }
    i18n::Localizer* Localizer() noexcept override { return nullptr; }
    std::string_view Locale() noexcept override { return locale; }
    void SendChatMessage(int slot, std::string_view text) noexcept override {
        calls_.push_back("chat slot=" + std::to_string(slot) + " " + std::string(text));
    }
    bool HandleShortcutAction(const players::PlayerIdentity& p,
                              std::string_view action) noexcept override {
        calls_.push_back("shortcut slot=" + std::to_string(p.slot) + " " + std::string(action));
        return shortcutHandles;
    }

    std::optional<players::PlayerIdentity> player;
    bool recording = false;
    bool playing = false;
    std::size_t savedFrames = 0;
    std::string locale;
    bool shortcutHandles = true;

  private:
    std::vector<std::string>& calls_;
};

// The scene editor's preview state, each ending step written to the shared call list.
class RecordingEditor final : public ScenePreviewPort {
  public:
    explicit RecordingEditor(std::vector<std::string>& calls) : calls_(calls) {}

    void ReleaseActivePreview() noexcept override { calls_.push_back("release preview"); }
    bool HasTrySession() noexcept override { return trySession; }
    std::string_view TrySceneId() noexcept override { return trySceneId; }
    bool IssuingTryStart() noexcept override { return issuingTryStart; }
    bool IssuingEditorStart() noexcept override { return issuingEditorStart; }
    std::uint8_t DraftSceneKind() noexcept override { return draftKind; }
    std::string_view DraftMap() noexcept override { return draftMap; }
    bool SessionRunning() noexcept override { return sessionRunning; }
    void CloseEditorHud() noexcept override { calls_.push_back("close hud"); }
    void RunMenuScopeCleanup(std::string_view reason) noexcept override {
        calls_.push_back("menu scope cleanup " + std::string(reason));
    }
    void DiscardTrySession() noexcept override {
        calls_.push_back("discard try");
        trySession = false;
    }
    void MarkMenuClosed() noexcept override { calls_.push_back("menu closed"); }

    bool trySession = false;
    std::string trySceneId;
    bool issuingTryStart = false;
    bool issuingEditorStart = false;
    std::uint8_t draftKind = 0;
    std::string draftMap;
    bool sessionRunning = false;

  private:
    std::vector<std::string>& calls_;
};

// A set of shells with the given names, recording what the host asks of it.
class RecordingModuleSet final : public TrainingModuleSet {
  public:
    RecordingModuleSet(std::vector<std::string>& calls,
                       const std::array<std::string_view, kTrainingModuleCount>& names)
        : calls_(calls), modules_{ShellWithName(names[0]), ShellWithName(names[1]),
                                  ShellWithName(names[2]), ShellWithName(names[3]),
                                  ShellWithName(names[4]), ShellWithName(names[5])} {}

    std::array<TrainingModule*, kTrainingModuleCount> Modules() noexcept override {
        calls_.push_back("modules");
        std::array<TrainingModule*, kTrainingModuleCount> modules{};
        for (std::size_t i = 0; i < modules.size(); ++i) {
            modules[i] = &modules_[i];
        }
        return modules;
    }
    void Prepare(TrainingModuleServices&& services) noexcept override {
        calls_.push_back(services.players != nullptr ? "prepare with players" : "prepare");
        services_ = std::move(services);
    }
    const TrainingModuleServices& Services() const { return services_; }
    void Reset() noexcept override { calls_.push_back("reset"); }

    void SetModuleControlCallbacks(const TrainingModuleControlCallbacks& callbacks) noexcept
        override {
        callbacks_ = callbacks;
    }
    void SetSceneEditorAuthoringSender(TrainingPayloadSender sender) noexcept override {
        authoringSender_ = std::move(sender);
    }
    void SetNadesDataRequestSender(TrainingPayloadSender sender) noexcept override {
        dataRequestSender_ = std::move(sender);
    }
    void SetNadesMessageSender(TrainingMessageSender sender) noexcept override {
        messageSender_ = std::move(sender);
    }
    NadesHotkeyPort& NadesHotkeys() noexcept override { return nades_; }
    bool RunEditorHotkey(std::string_view action) noexcept override {
        calls_.push_back("editor hotkey " + std::string(action));
        return editorHandles_;
    }
    ScenePreviewPort& ScenePreview() noexcept override { return editor_; }
    bool EditorPreviewRunning() noexcept override { return false; }
    bool BuildEditorEquipmentState(TrainingLoadoutWeapons& selection,
                                   std::vector<WeaponCatalogRow>& primary,
                                   std::vector<WeaponCatalogRow>&, std::vector<WeaponCatalogRow>&,
                                   std::string& error) noexcept override {
        calls_.push_back("editor equipment");
        selection.primary = "weapon_awp";
        primary.push_back(kPrimaryWeaponRows[7]);
        error = editorEquipmentError_;
        return editorEquipmentError_.empty();
    }
    bool SelectEquipment(std::string_view, const players::PlayerRef&, std::uint8_t,
                         std::string_view, std::string&) noexcept override {
        return false;
    }
    bool PrepareEquipmentPanel(std::string_view, const players::PlayerRef&,
                               std::string&) noexcept override {
        return false;
    }
    PreAimStatusSources PreAimStatus() noexcept override { return preAim_; }
    void SetEditorMenuOpenedCallback(std::function<void(int)>) noexcept override {}
    void EndEditorWorkForDisconnect(const players::PlayerRef&) noexcept override {}


  private:
    std::vector<std::string>& calls_;
    std::array<ShellWithName, kTrainingModuleCount> modules_;
    TrainingModuleServices services_;

  public:  // what the tests set and read
    TrainingModuleControlCallbacks callbacks_;
    TrainingPayloadSender authoringSender_;
    TrainingPayloadSender dataRequestSender_;
    TrainingMessageSender messageSender_;
    RecordingNades nades_{calls_};
    RecordingEditor editor_{calls_};
    bool editorHandles_ = false;
    std::string editorEquipmentError_;
    PreAimStatusSources preAim_;
};

std::vector<std::string_view> RegisteredNames(const TrainingModuleRegistry& registry) {
    std::vector<std::string_view> names;
    for (const TrainingModule* module : registry.Modules()) {
        names.push_back(module->Name());
    }
    return names;
}

const std::vector<std::string_view> kSixInOrder(kRegistrationOrder.begin(),
                                                kRegistrationOrder.end());

// "key=name" of each menu entry, in order.
std::vector<std::string> MenuEntries(const TrainingModuleHost& host) {
    std::vector<std::string> entries;
    for (const TrainingMenuEntry& entry : host.MenuRegistry().Entries()) {
        entries.push_back(std::string(entry.moduleKey) + "=" + std::string(entry.displayName));
    }
    return entries;
}

const std::vector<std::string> kMenuEntriesInOrder = {
    "PreAim=Prefire", "Nades=Nades", "SprayControl=Spray Control", "SniperTraining=Sniper"};

TEST(TrainingModuleHostTest, PreparesTheModulesThenRegistersTheSixInTheSetsOrder) {
    std::vector<std::string> calls;
    TrainingModuleHost host(std::make_unique<RecordingModuleSet>(calls, kRegistrationOrder));
    players::PlayerService players;

    ASSERT_TRUE(host.Prepare({.players = &players}));

    EXPECT_EQ(calls, (std::vector<std::string>{"prepare with players", "modules"}));
    EXPECT_EQ(RegisteredNames(host.Registry()), kSixInOrder);
    EXPECT_EQ(host.Registry().Find("SniperTraining")->Name(), "SniperTraining");
    // The menus offer the four training modules, never the developer ones.
    EXPECT_EQ(MenuEntries(host), kMenuEntriesInOrder);
}

// Every module receives the host's own menu registry and loadout, whatever Load passed.
TEST(TrainingModuleHostTest, TheModulesReceiveTheHostsMenuRegistryAndLoadout) {
    std::vector<std::string> calls;
    auto set = std::make_unique<RecordingModuleSet>(calls, kRegistrationOrder);
    const RecordingModuleSet& seen = *set;
    TrainingModuleHost host(std::move(set));
    players::PlayerService players;
    TrainingPlayerLoadoutService other;
    ASSERT_TRUE(host.Prepare({.players = &players, .loadout = &other}));
    EXPECT_EQ(seen.Services().players, &players);
    EXPECT_EQ(seen.Services().menuRegistry, &host.MenuRegistry());
    EXPECT_EQ(seen.Services().loadout, &host.Loadout());
}

// The stored choices carry over between modules, never between Loads: Prepare and the release
// write the defaults back.
TEST(TrainingModuleHostTest, PrepareAndTheReleaseWriteTheLoadoutDefaults) {
    std::vector<std::string> calls;
    TrainingModuleHost host(std::make_unique<RecordingModuleSet>(calls, kRegistrationOrder));
    const auto choose = [&host] {
        TrainingPlayerLoadoutService& loadout = host.Loadout();
        ASSERT_TRUE(loadout.SetSlot("Nades", WeaponSlot::kPrimary, "weapon_m4a1"));
        ASSERT_TRUE(loadout.SetSlot("Nades", WeaponSlot::kSecondary, "weapon_glock"));
        ASSERT_TRUE(loadout.SetSlot("Nades", WeaponSlot::kKnife, "weapon_knife_karambit"));
    };
    const auto expect_defaults = [&host] {
        EXPECT_EQ(host.Loadout().StoredPrimary(), "weapon_ak47");
        EXPECT_EQ(host.Loadout().StoredSecondary(), "weapon_deagle");
        EXPECT_EQ(host.Loadout().StoredKnife(), "weapon_knife");
    };
    choose();
    ASSERT_TRUE(host.Prepare({}));
    expect_defaults();
    choose();
    host.ClearRegistry();
    host.ResetModules();
    EXPECT_EQ(host.Loadout().StoredPrimary(), "weapon_m4a1");  // the modules' reset leaves it
    host.ResetSharedState();
    expect_defaults();
}

TEST(TrainingModuleHostTest, ASecondPrepareStartsFromAnEmptyRegistry) {
    // Without the clear, the second Load would find every name taken and fail.
    std::vector<std::string> calls;
    TrainingModuleHost host(std::make_unique<RecordingModuleSet>(calls, kRegistrationOrder));
    ASSERT_TRUE(host.Prepare({}));
    ASSERT_TRUE(host.Prepare({}));
    EXPECT_EQ(RegisteredNames(host.Registry()), kSixInOrder);
    EXPECT_EQ(MenuEntries(host), kMenuEntriesInOrder);
}

TEST(TrainingModuleHostTest, ARefusedRegistrationResetsTheModulesAndEmptiesTheRegistry) {
    struct Case {
        const char* what;
        std::array<std::string_view, kTrainingModuleCount> names;
    };
    const Case cases[] = {
        {"an empty name first",
         {"", "Nades", "SprayControl", "SniperTraining", "DevBotPool", "DevSceneEditor"}},
        {"an empty name last",
         {"PreAim", "Nades", "SprayControl", "SniperTraining", "DevBotPool", ""}},
        {"a name twice",
         {"PreAim", "Nades", "SprayControl", "Nades", "DevBotPool", "DevSceneEditor"}},
        {"a canonical name after its lower-case spelling",
         {"preaim", "Nades", "SprayControl", "SniperTraining", "DevBotPool", "PreAim"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> calls;
        TrainingModuleHost host(std::make_unique<RecordingModuleSet>(calls, c.names));
        EXPECT_FALSE(host.Prepare({}));
        EXPECT_EQ(host.Registry().Count(), 0U);
        EXPECT_EQ(host.MenuRegistry().Count(), 0U);
        EXPECT_EQ(calls, (std::vector<std::string>{"prepare", "modules", "reset"}));
    }
}

TEST(TrainingModuleHostTest, AHostWithoutAModuleSetNeverPrepares) {
    TrainingModuleHost host(nullptr);
    EXPECT_FALSE(host.Prepare({}));
    EXPECT_EQ(host.Registry().Count(), 0U);
    EXPECT_EQ(host.MenuRegistry().Count(), 0U);
    host.ClearRegistry();
    host.ResetModules();  // nothing to reset, and no crash
    host.ResetSharedState();
}

TEST(TrainingModuleHostTest, TheReleaseEmptiesTheRegistryAndResetsTheModules) {
    std::vector<std::string> calls;
    TrainingModuleHost host(std::make_unique<RecordingModuleSet>(calls, kRegistrationOrder));
    ASSERT_TRUE(host.Prepare({}));
    calls.clear();

    host.ClearRegistry();
    EXPECT_EQ(host.Registry().Count(), 0U);
    EXPECT_EQ(host.Registry().Find("PreAim"), nullptr);
    host.ResetModules();
    EXPECT_EQ(calls, (std::vector<std::string>{"reset"}));
    EXPECT_EQ(MenuEntries(host), kMenuEntriesInOrder);  // the modules' reset leaves it
    host.ResetSharedState();
    EXPECT_EQ(host.MenuRegistry().Count(), 0U);
}

}  // namespace
}  // namespace vorelix::training
