/*
 * Provides test doubles for the interfaces the module host talks to: a Nades hotkey port, a scene
 * preview port and the module set that owns both. All three append to one vector of strings, so a
 * test can check the order of calls across them as a single sequence. State queries on the two
 * ports answer from public members and leave no entry. The vector belongs to the caller and must
 * outlive the set.
 */
#pragma once
// A module set that records what the module host asks of it, in one call list shared with its
// Nades and scene-editor ports, with modules of chosen names (so a registration can be refused)
// and state a test sets: the Nades training player and replay state, the editor's try session,
// the editor's hotkey and equipment answers, the PreAim status sources and status line.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "players/player_identity.h"
#include "training/host/training_module_set.h"
#include "training/loadout/weapon_catalog.h"
#include "training/session/training_module_shell.h"
#include "unit/training/session/registration_order.h"

namespace vorelix::training::test {

// Adds nothing to the base shell but a chosen name, so the modules of a set differ by name alone.
class ShellWithName final : public TrainingModuleShell {
  public:
    explicit ShellWithName(std::string_view name) : TrainingModuleShell(name) {}
};

// The Nades module's hotkey steps, each call written to the shared call list.
class RecordingNades final : public NadesHotkeyPort {
  public:
    explicit RecordingNades(std::vector<std::string>& calls) : calls_(calls) {}

    std::optional<players::PlayerIdentity> FindBoundTrainingPlayer() noexcept override {
        return player;
    }
    bool IsRecording() noexcept override { return recording; }
    // Only writes the entry: recording stays as the test left it, so a test that continues from a
    // started recording must set the flag itself.
    void StartReplayRecording(const players::PlayerIdentity& p) noexcept override {
        calls_.push_back("start recording slot=" + std::to_string(p.slot));
    }
    void EndReplayRecording(const players::PlayerIdentity& p) noexcept override {
        calls_.push_back("end recording slot=" + std::to_string(p.slot));
    }
    bool IsReplayPlaying() noexcept override { return playing; }
    // The suffix appears only when announce is true: a reason of "x" gives "stop replay x
    // announced", or "stop replay x" without it.
    void StopReplay(std::string_view reason, bool announce) noexcept override {
        calls_.push_back("stop replay " + std::string(reason) + (announce ? " announced" : ""));
    }
    std::size_t SavedRecordingFrameCount() noexcept override { return savedFrames; }
    void StartReplayPlayback(const players::PlayerIdentity& p,
                             std::string_view reason) noexcept override {
        calls_.push_back("play slot=" + std::to_string(p.slot) + " " + std::string(reason));
    }
    // No localizer is offered, although Locale still answers with the test's text.
    i18n::Localizer* Localizer() noexcept override { return nullptr; }
    std::string_view Locale() noexcept override { return locale; }
    void SendChatMessage(int slot, std::string_view text) noexcept override {
        calls_.push_back("chat slot=" + std::to_string(slot) + " " + std::string(text));
    }
    // The entry is written before the answer is given, so a shortcut that is not handled shows up
    // too.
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
    // Starts true while the set's editorHandles_ starts false: by default a shortcut is handled
    // here and an editor hotkey is not.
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
    // The view points into the member string, so it holds only until a test changes trySceneId;
    // DraftMap works the same way.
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
    // Unlike the other ending steps, this one changes state: HasTrySession answers false
    // afterwards, while trySceneId keeps its text.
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
    // Takes one name per module, in slot order. The six shells are written out because
    // ShellWithName has no default constructor; with another kTrainingModuleCount this list no
    // longer compiles and must be changed along with it.
    explicit RecordingModuleSet(
        std::vector<std::string>& calls,
        const std::array<std::string_view, kTrainingModuleCount>& names = kRegistrationOrder)
        : calls_(calls), modules_{ShellWithName(names[0]), ShellWithName(names[1]),
                                  ShellWithName(names[2]), ShellWithName(names[3]),
                                  ShellWithName(names[4]), ShellWithName(names[5])} {}

    // The pointers lead into modules_, so they are valid only while this set lives. Each call adds
    // an entry, which also shows how often the host asked.
    std::array<TrainingModule*, kTrainingModuleCount> Modules() noexcept override {
        calls_.push_back("modules");
        std::array<TrainingModule*, kTrainingModuleCount> modules{};
        for (std::size_t i = 0; i < modules.size(); ++i) {
            modules[i] = &modules_[i];
        }
        return modules;
    }
    void Prepare(TrainingModuleServices&& services) noexcept override {
        // services.players is read before the move below, which may leave the members of services
        // empty.
        calls_.push_back(services.players != nullptr ? "prepare with players" : "prepare");
        services_ = std::move(services);
    }
    const TrainingModuleServices& Services() const { return services_; }
    // Only writes the entry; the stored services, callbacks and senders remain for a test to
    // inspect.
    void Reset() noexcept override { calls_.push_back("reset"); }

    // This setter and the three sender setters below keep what the host passes without adding to
    // the call list, so tests check the stored members instead.
    void SetModuleControlCallbacks(
        const TrainingModuleControlCallbacks& callbacks) noexcept override {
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
    // The span views messageRows_ directly, so a test must not grow or replace the vector while
    // the host still uses the span.
    std::span<const TrainingModuleMessageRow> MessageRows() noexcept override {
        return messageRows_;
    }
    NadesHotkeyPort& NadesHotkeys() noexcept override { return nades_; }
    bool RunEditorHotkey(std::string_view action) noexcept override {
        calls_.push_back("editor hotkey " + std::string(action));
        return editorHandles_;
    }
    ScenePreviewPort& ScenePreview() noexcept override { return editor_; }
    bool EditorPreviewRunning() noexcept override { return false; }
    // Fills the selection and one primary row, leaves the other two lists untouched, and does so
    // on failure as well, so callers have to go by the result.
    bool BuildEditorEquipmentState(TrainingLoadoutWeapons& selection,
                                   std::vector<WeaponCatalogRow>& primary,
                                   std::vector<WeaponCatalogRow>&, std::vector<WeaponCatalogRow>&,
                                   std::string& error) noexcept override {
        calls_.push_back("editor equipment");
        selection.primary = "weapon_awp";
        primary.push_back(kPrimaryWeaponRows[7]);
        error = editorEquipmentError_;
        // One string decides both outcome and message: empty means success, any other text is
        // returned as the error along with false.
        return editorEquipmentError_.empty();
    }
    // Refuses without an entry or an error text, as does PrepareEquipmentPanel.
    bool SelectEquipment(std::string_view, const players::PlayerRef&, std::uint8_t,
                         std::string_view, std::string&) noexcept override {
        return false;
    }
    bool PrepareEquipmentPanel(std::string_view, const players::PlayerRef&,
                               std::string&) noexcept override {
        return false;
    }
    PreAimStatusSources PreAimStatus() noexcept override { return preAim_; }
    // The request is logged whether or not a line exists. Without a stored one, line keeps what
    // the caller had in it.
    bool ModuleStatusLine(std::string_view moduleName, std::string& line) noexcept override {
        calls_.push_back("status line " + std::string(moduleName));
        // The map compares plain std::string keys, so the view has to be turned into a string for
        // the lookup.
        const auto found = statusLines_.find(std::string(moduleName));
        if (found == statusLines_.end()) {
            return false;
        }
        line = found->second;
        return true;
    }
    // This call and the two after it drop their arguments and leave no trace in the list.
    void SetEditorMenuOpenedCallback(std::function<void(int)>) noexcept override {}
    void EndEditorWorkForDisconnect(const players::PlayerRef&) noexcept override {}
    void ApplyConfiguration(const std::filesystem::path&, bool, bool) noexcept override {}

  private:
    std::vector<std::string>& calls_;
    std::array<ShellWithName, kTrainingModuleCount> modules_;
    TrainingModuleServices services_;

  public:  // what the tests set and read
    TrainingModuleControlCallbacks callbacks_;
    TrainingPayloadSender authoringSender_;
    TrainingPayloadSender dataRequestSender_;
    TrainingMessageSender messageSender_;
    // Members are initialized in declaration order, so calls_ must stay declared above these two
    // ports, whose initializers pass it on.
    RecordingNades nades_{calls_};
    RecordingEditor editor_{calls_};
    bool editorHandles_ = false;
    std::string editorEquipmentError_;
    PreAimStatusSources preAim_;
    std::map<std::string, std::string> statusLines_;  // by module name; none: the set has no line
    std::vector<TrainingModuleMessageRow> messageRows_;
};

}  // namespace vorelix::training::test
