/*
 * Gives tests static pass-throughs into one editor object, which the struct can reach only as a
 * friend of the class. The field accessors return references to the live members, so a test writes
 * its starting state, calls an entry point and reads the outcome from the same object. The method
 * wrappers forward their arguments and hand back the result unchanged. Nothing is stored here, so
 * each reference is good only as long as the editor it came from.
 */
#pragma once
// What the scene editor's tests reach inside DevSceneEditorModule: its state records to arrange
// a case or read its outcome, and the private entry points that chat, hotkeys and clicks share.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dev/dev_scene_editor_module.h"

namespace vorelix::dev {

struct DevSceneEditorModuleAccess {
    using Editor = DevSceneEditorModule;

    // Assigning through this reference runs no module code, so a test that sets an owner must also
    // arrange whatever flags its case depends on.
    static std::optional<players::PlayerRef>& Owner(Editor& e) { return e.owner_; }
    static std::optional<EditorTrySession>& TrySession(Editor& e) { return e.trySession_; }
    // The flags come back as references. A variable declared with plain auto copies the value and
    // no longer follows the editor; auto& keeps following it.
    static bool& Active(Editor& e) { return e.active_; }
    static bool& SwitchingForTry(Editor& e) { return e.switchingForTry_; }
    static bool& Resuming(Editor& e) { return e.resuming_; }
    static bool& IssuingEditorStart(Editor& e) { return e.issuingEditorStart_; }
    static std::string& Locale(Editor& e) { return e.locale_; }
    static std::string& CurrentMap(Editor& e) { return e.currentMap_; }
    static EditorDraftWork& Work(Editor& e) { return e.work_; }
    // Refers to the draft inside the record that Work returns, so assigning a whole new Work also
    // changes what an earlier Draft reference shows.
    static DraftState& Draft(Editor& e) { return e.work_.draft; }
    static EditorHudState& Hud(Editor& e) { return e.hud_; }
    static EditorClickState& Clicks(Editor& e) { return e.clicks_; }
    static EditorLibraryState& Library(Editor& e) { return e.library_; }
    static EditorRecordingState& Recording(Editor& e) { return e.recording_; }
    static EditorGeometryCapture& Geometry(Editor& e) { return e.geometry_; }
    static EditorPreviewSet& Previews(Editor& e) { return e.previews_; }

    static commands::ChatDecision Chat(Editor& e, const commands::ChatMessage& message) {
        return e.HandleChatCommand(message);
    }
    // The error string belongs to the caller and is not cleared here, so a test that reuses one
    // should empty it between calls.
    static bool Execute(Editor& e, const EditorAction& action, const players::PlayerRef& player,
                        std::string& error) {
        return e.ExecuteEditorAction(action, player, error);
    }
    static void ResetDraft(Editor& e, EditorSceneType type, std::string_view map) {
        e.ResetDraft(type, map);
    }
    static bool PushUndoSnapshot(Editor& e, std::string& error) {
        return e.PushUndoSnapshot(error);
    }
    // The mode is eight bits wide: a larger integer wraps before the editor sees it, so 256 would
    // arrive as 0.
    static bool SelectSprayDataset(Editor& e, std::uint8_t mode, std::string& error) {
        return e.SelectSprayDataset(mode, error);
    }
    static bool CheckReorderAllowed(Editor& e, std::string& error) {
        return e.CheckReorderAllowed(error);
    }
    static bool IsDraftModified(const Editor& e) { return e.IsDraftModified(); }
    static std::string DraftFingerprint(const Editor& e) { return e.DraftFingerprint(); }
    static void SendPlayerMessage(Editor& e, std::int32_t slot, std::string_view text) {
        e.SendPlayerMessage(slot, text);
    }
    static std::string Localize(const Editor& e, const EditorText& text) {
        return e.Localize(text);
    }
    // The span and its views only borrow, so the array and the strings behind it must live until
    // the call returns.
    static std::string LocalizeFormat(const Editor& e, const EditorText& text,
                                      std::span<const std::string_view> arguments) {
        return e.LocalizeFormat(text, arguments);
    }
    static void SendHelp(Editor& e, std::int32_t slot) { e.SendHelp(slot); }
    static void ValidateSelection(Editor& e) { e.ValidateSelection(); }
    // The library tab's list and its delete binding (the HUD's work).
    static bool RefreshDraftList(Editor& e, std::string& error) {
        return e.RefreshDraftList(error);
    }
    static bool DeleteDraft(Editor& e, std::string_view fileName, std::string& error) {
        return e.DeleteDraft(fileName, error);
    }
    // The scene library's requests where no click reaches them (a click is dropped while a
    // request is in flight; the status request follows the draft list's rebuild).
    static bool RequestAuthoring(Editor& e, std::string_view operation, std::string_view scene,
                                 std::string& error) {
        return e.RequestAuthoring(operation, scene, error);
    }
    static void RequestSyncStatus(Editor& e) { e.RequestSyncStatus(); }
    // The HUD panel and its menu.
    static bool OpenMenu(Editor& e, const players::PlayerRef& player, std::string& error) {
        return e.OpenMenu(player, error);
    }
    static bool SetHudText(Editor& e, std::string_view element, std::string_view text,
                           std::string& error) {
        return e.SetHudText(element, text, error);
    }
    static bool SetHudFlag(Editor& e, std::string_view element, std::string_view className, bool on,
                           std::string& error) {
        return e.SetHudFlag(element, className, on, error);
    }
    static std::string SyncBadgeText(const Editor& e, std::string_view authoringId) {
        return e.SyncBadgeText(authoringId);
    }
    static void RenderMenu(Editor& e) { e.RenderMenu(); }
    // Returned by value, unlike the state accessors above: it shows the menu at the moment of the
    // call and has to be fetched again after a change.
    static EditorMenuView MenuView(const Editor& e) { return e.MenuView(); }
    static bool HoldsUnsavedWork(const Editor& e) { return e.HoldsUnsavedWork(); }
    // A click as the editor's click subscription hands it over.
    static void Click(Editor& e, const ui::CustomHudClick& click) {
        // A click reports nothing back, so a test learns its effect from the state accessors.
        e.HandleEditorMenuClick(click);
    }
};

}  // namespace vorelix::dev
