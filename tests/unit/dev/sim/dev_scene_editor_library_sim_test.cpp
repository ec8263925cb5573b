// The scene editor's requests to the desktop app's scene library on the simulated server: the
// payload a click on the official library sends through the installed sender, the one request
// at a time, the refusals, a refused send that forgets the request and releases the preview
// being prepared, the counter shared by status and authoring requests, the status request that
// has nothing to ask, and the 120 s timeout on the held clock.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dev/kit/editor_click_id.h"
#include "dev/kit/editor_keys.h"
#include "dev/kit/editor_menu_model.h"
#include "unit/dev/sim/dev_scene_editor_sim_fixture.h"

namespace vorelix::dev {
namespace {

constexpr std::string_view kLibrarySimQueueFull = "PluginBridge outbound queue is full.";
constexpr std::int64_t kLibrarySimTimeoutNs = 120'000'000'000;

// The author edits a draft with the project tools on, the menu open on the library tab, and
// every request the editor hands to the link recorded (or refused while `refusals_` lasts).
class DevSceneEditorLibraryTest : public DevSceneEditorHudFixture {
  protected:
    void SetUp() override {
        DevSceneEditorHudFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        editor_->SetAuthoringRequestSender([this](std::string_view payload, std::string& error) {
            sent_.emplace_back(payload);
            if (refusals_ > 0) {
                --refusals_;
                error = kLibrarySimQueueFull;
                return false;
            }
            return true;
        });
        editor_->Configure(true, scenes_, true);
    }

    void Begin(std::string_view type = "prefire") {
        author_ = Author();
        StartEditing(author_, type);
        ASSERT_TRUE(Say(author_, ".editmenu"));
        ASSERT_TRUE(editor_->Hud().hudOpen);
        Access::Hud(*editor_).menuTab = 1;
    }
    // The official library shown: its list asked for on the click's tick.
    void ShowOfficialLibrary() {
        Access::Click(*editor_, ClickOf(kEditorClickLibraryOfficial));
        Ticks();
    }
    // `binding` in the first action slot, clicked and run on the next tick.
    void RunBinding(MenuBindingType type, std::string argument) {
        MenuBinding binding;
        binding.type = static_cast<std::uint8_t>(type);
        binding.argument = std::move(argument);
        Access::Clicks(*editor_).bindings.actionBindings[0] = std::move(binding);
        Access::Click(*editor_, ClickOf("editor_action_0"));
        Ticks();
    }
    ui::CustomHudClick ClickOf(std::string_view id) const {
        ui::CustomHudClick click;
        click.slot = author_.slot;
        click.handle = editor_->Hud().hudHandle;
        click.mapGeneration = entitySystem_->MapGeneration();
        click.buttonId = id;
        return click;
    }
    // A scheduler pass now (queued tasks count from it), then the clock moved on by `ns` at once
    // and the due wall-clock tasks run.
    void Jump(std::int64_t ns) {
        registry_.mainScheduler.Run(editorClock_.SteadyNanoseconds(), 128);
        editorClock_.Advance(ns);
        registry_.mainScheduler.Run(editorClock_.SteadyNanoseconds(), 128);
    }
    std::string Now() const { return std::to_string(editorClock_.SteadyNanoseconds()); }
    void WritePrefireDraft(std::string_view name) {
        const std::filesystem::path folder = scenes_ / "prefire" / "de_dust2";
        std::filesystem::create_directories(folder);
        std::ofstream out(folder / (std::string(name) + ".txt"), std::ios::binary);
        out << "4 0.5\nsetpos 100 200 364;setang 10 90 0\n# authoringId "
               "0b6f4e2a-1c3d-4e5f-8a7b-9c0d1e2f3a4b\n# sceneName "
            << name << "\nsetpos 10 20 94;setang 1 2 0;true\n";
    }
    EditorLibraryState& Library() { return Access::Library(*editor_); }

    players::PlayerRef author_;
    std::vector<std::string> sent_;
    int refusals_ = 0;
};

TEST_F(DevSceneEditorLibraryTest, TheOfficialLibraryAsksForItsListOneRequestAtATime) {
    Begin();
    const std::string id = Now() + "-1";
    ShowOfficialLibrary();
    ASSERT_EQ(sent_, std::vector<std::string>{"{\"requestId\":\"" + id +
                                              "\",\"operation\":\"list\",\"module\":\"prefire\","
                                              "\"map\":\"de_dust2\"}"});
    EXPECT_EQ(Library().pendingRequestId, id);
    EXPECT_EQ(Library().pendingOperation, "list");
    EXPECT_NE(Library().requestTimeoutTask, 0U);
    EXPECT_EQ(editor_->Hud().feedbackLine, "Processing the selected scene\xE2\x80\xA6");
    EXPECT_FALSE(editor_->Hud().feedbackIsError);

    // A second list while the first waits: refused, nothing sent, nothing changed.
    std::string error;
    EXPECT_FALSE(Access::RequestAuthoring(*editor_, "list", {}, error));
    EXPECT_EQ(error, kLibraryBusyText.fallback);
    EXPECT_EQ(sent_.size(), 1U);
    EXPECT_EQ(Library().pendingRequestId, id);
    EXPECT_EQ(Library().libraryRequestCounter, 1U);
}

// A Spray draft names its dataset in its requests, but not in a preview's release.
TEST_F(DevSceneEditorLibraryTest, ASprayDraftsRequestsNameItsDataset) {
    Begin("spray transfer");
    const std::string id = Now() + "-1";
    ShowOfficialLibrary();
    ASSERT_EQ(sent_, std::vector<std::string>{"{\"requestId\":\"" + id +
                                              "\",\"operation\":\"list\",\"module\":\"spray\","
                                              "\"map\":\"de_dust2\",\"dataset\":\"transfer\"}"});
    editor_->ResetLibraryState(false);
    Library().activePreviewId = "4-7";
    sent_.clear();
    editor_->OnMapEnd();
    EXPECT_EQ(sent_, std::vector<std::string>{
                         "{\"requestId\":\"release-4-7\",\"operation\":\"release\",\"module\":"
                         "\"spray\",\"map\":\"de_dust2\",\"previewId\":\"4-7\"}"});
}

TEST_F(DevSceneEditorLibraryTest, RequestsTheEditorCannotMakeNowAreRefused) {
    Begin();
    struct Case {
        std::string_view label;
        std::string_view operation;
        std::string_view scene;
        std::function<void()> arrange;
        std::function<void()> undo;
        // The refusal's text; empty: the caller's error text left as it was.
        std::string_view error;
    };
    const auto none = [] {};
    const Case cases[] = {
        {"another map", "list", "", [&] { Access::Draft(*editor_).map = "de_mirage"; },
         [&] { Access::Draft(*editor_).map = "de_dust2"; }, kLibraryUnavailableText.fallback},
        {"no scene type", "list", "",
         [&] { Access::Draft(*editor_).sceneType = EditorSceneType::kNone; },
         [&] { Access::Draft(*editor_).sceneType = EditorSceneType::kPrefire; },
         kLibraryUnavailableText.fallback},
        {"a boundary being shot", "list", "",
         [&] { Access::Geometry(*editor_).geometryCapture = kBoundaryCapture; },
         [&] { Access::Geometry(*editor_).geometryCapture = kNoGeometryCapture; },
         kLibraryUnavailableText.fallback},
        {"a recording", "list", "", [&] { Access::Recording(*editor_).recording.emplace(); },
         [&] { Access::Recording(*editor_).recording.reset(); }, kLibraryUnavailableText.fallback},
        {"a replay waiting to be saved", "list", "",
         [&] { Access::Recording(*editor_).pendingReplay.emplace(); },
         [&] { Access::Recording(*editor_).pendingReplay.reset(); },
         kLibraryUnavailableText.fallback},
        {"no link", "list", "", [&] { editor_->SetAuthoringRequestSender(nullptr); },
         [&] {
             editor_->SetAuthoringRequestSender([this](std::string_view payload, std::string&) {
                 sent_.emplace_back(payload);
                 return true;
             });
         },
         kLibraryUnavailableText.fallback},
        {"a request in flight", "plan", "", [&] { Library().pendingRequestId = "1-1"; },
         [&] { Library().pendingRequestId.clear(); }, kLibraryBusyText.fallback},
        {"status is not an authoring operation", "status", "", none, none, ""},
        {"release is not an authoring operation", "release", "", none, none, ""},
        {"operations are case-sensitive", "List", "", none, none, ""},
        {"extract needs an official id", "extract", "", none, none, ""},
        {"preview of an id with a line feed", "preview", "a\nb", none, none, ""},
        {"import of a name with a dot", "import", "mid.a", none, none, ""},
        {"batch without a plan", "batch", "", none, none, ""},
        {"import of a draft not on the disk", "import", "missing", none, none,
         kSelectDraftText.fallback},
    };
    for (const Case& c : cases) {
        c.arrange();
        std::string error = "untouched";
        EXPECT_FALSE(Access::RequestAuthoring(*editor_, c.operation, c.scene, error)) << c.label;
        EXPECT_EQ(error, c.error.empty() ? std::string_view("untouched") : c.error) << c.label;
        c.undo();
        EXPECT_TRUE(sent_.empty()) << c.label;
        EXPECT_TRUE(Library().pendingRequestId.empty()) << c.label;
    }
    EXPECT_EQ(Library().libraryRequestCounter, 0U);
}

TEST_F(DevSceneEditorLibraryTest, WithoutTheProjectToolsTheLibraryIsRefused) {
    editor_->Configure(true, scenes_, false);
    Begin();
    std::string error;
    EXPECT_FALSE(Access::RequestAuthoring(*editor_, "list", {}, error));
    EXPECT_EQ(error, kProjectToolsUnavailableText.fallback);
    Access::Library(*editor_).activePreviewId = "5-1";
    editor_->OnMapEnd();
    EXPECT_TRUE(sent_.empty());
}

// The preview's request refused by the link: the request, the status and the plan are forgotten,
// and the preview the desktop app may be preparing is released under the request's id (that
// release refused too, and only logged).
TEST_F(DevSceneEditorLibraryTest, ARefusedSendForgetsTheRequestAndReleasesItsPreview) {
    Begin();
    Library().officialLibraryView = true;
    Library().planResult.emplace();
    Library().syncStatus["0b6f4e2a"] = SyncStatusEntry{true, 1};
    Library().syncStatusKnown = true;
    const std::string id = Now() + "-1";
    refusals_ = 2;
    RunBinding(MenuBindingType::kPreviewOfficial, "official \"one\"");
    EXPECT_EQ(sent_, (std::vector<std::string>{
                         "{\"requestId\":\"" + id +
                             "\",\"operation\":\"preview\",\"module\":\"prefire\",\"map\":"
                             "\"de_dust2\",\"scene\":\"official \\\"one\\\"\"}",
                         "{\"requestId\":\"release-" + id +
                             "\",\"operation\":\"release\",\"module\":\"prefire\",\"map\":"
                             "\"de_dust2\",\"previewId\":\"" +
                             id + "\"}"}));
    EXPECT_EQ(editor_->Hud().feedbackLine, kLibrarySimQueueFull);
    EXPECT_TRUE(editor_->Hud().feedbackIsError);
    EXPECT_TRUE(Library().pendingRequestId.empty());
    EXPECT_TRUE(Library().pendingOperation.empty());
    EXPECT_TRUE(Library().pendingScene.empty());
    EXPECT_TRUE(Library().pendingFingerprint.empty());
    EXPECT_EQ(Library().requestTimeoutTask, 0U);
    EXPECT_FALSE(Library().planResult.has_value());
    EXPECT_TRUE(Library().syncStatus.empty());
    EXPECT_FALSE(Library().syncStatusKnown);
    EXPECT_EQ(
        LogWith("scene-preview cleanup could not be queued: " + std::string(kLibrarySimQueueFull))
            .size(),
        1U);
}

// Map end releases the preview in use and the preview a pending request may be preparing.
TEST_F(DevSceneEditorLibraryTest, MapEndReleasesTheActivePreviewAndThePendingOne) {
    Begin();
    Library().activePreviewId = "4-7";
    std::string error;
    ASSERT_TRUE(Access::RequestAuthoring(*editor_, "preview", "official-1", error)) << error;
    const std::string pending = Library().pendingRequestId;
    sent_.clear();
    editor_->OnMapEnd();
    EXPECT_EQ(sent_, (std::vector<std::string>{
                         "{\"requestId\":\"release-4-7\",\"operation\":\"release\",\"module\":"
                         "\"prefire\",\"map\":\"de_dust2\",\"previewId\":\"4-7\"}",
                         "{\"requestId\":\"release-" + pending +
                             "\",\"operation\":\"release\",\"module\":\"prefire\",\"map\":"
                             "\"de_dust2\",\"previewId\":\"" +
                             pending + "\"}"}));
    EXPECT_TRUE(Library().activePreviewId.empty());
    EXPECT_TRUE(Library().pendingRequestId.empty());
    EXPECT_EQ(Library().requestTimeoutTask, 0U);
}

TEST_F(DevSceneEditorLibraryTest, StatusAndAuthoringRequestsShareTheCounter) {
    Begin();
    WritePrefireDraft("mid_a");
    std::string error;
    // The list, once rebuilt, asks for its drafts' status.
    ASSERT_TRUE(Access::RefreshDraftList(*editor_, error)) << error;
    const std::string statusId = "status-" + Now() + "-1";
    ASSERT_EQ(sent_, std::vector<std::string>{"{\"requestId\":\"" + statusId +
                                              "\",\"operation\":\"status\",\"module\":\"prefire\","
                                              "\"map\":\"de_dust2\"}"});
    EXPECT_EQ(Library().pendingStatusRequestId, statusId);

    // The import refreshes the list (whose status request it then gives up) and takes the
    // number after it.
    Jump(1'000'000);
    const std::string importId = Now() + "-3";
    ASSERT_TRUE(Access::RequestAuthoring(*editor_, "import", "mid_a", error)) << error;
    EXPECT_EQ(sent_.back(), "{\"requestId\":\"" + importId +
                                "\",\"operation\":\"import\",\"module\":\"prefire\",\"map\":"
                                "\"de_dust2\",\"scene\":\"mid_a\",\"authoringId\":"
                                "\"0b6f4e2a-1c3d-4e5f-8a7b-9c0d1e2f3a4b\"}");
    EXPECT_TRUE(Library().pendingStatusRequestId.empty());
    EXPECT_EQ(Library().pendingFingerprint, Access::DraftFingerprint(*editor_));

    // No status request while an authoring request is in flight: the status stays unknown.
    Access::RequestSyncStatus(*editor_);
    EXPECT_EQ(sent_.size(), 3U);
    EXPECT_TRUE(Library().pendingStatusRequestId.empty());
    EXPECT_FALSE(Library().syncStatusKnown);

    // A status request the link refuses is logged and not left pending.
    editor_->ResetLibraryState(false);
    refusals_ = 1;
    Access::RequestSyncStatus(*editor_);
    EXPECT_EQ(sent_.size(), 4U);
    EXPECT_EQ(Library().libraryRequestCounter, 4U);
    EXPECT_TRUE(Library().pendingStatusRequestId.empty());
    EXPECT_EQ(LogWith("scene sync status could not be queued: " + std::string(kLibrarySimQueueFull))
                  .size(),
              1U);
}

TEST_F(DevSceneEditorLibraryTest, WithoutLocalDraftsTheStatusIsKnownWithoutAsking) {
    Begin();
    std::string error;
    ASSERT_TRUE(Access::RefreshDraftList(*editor_, error)) << error;
    Library().syncStatus["stale"] = SyncStatusEntry{true, 1};
    Access::RequestSyncStatus(*editor_);
    EXPECT_TRUE(sent_.empty());
    EXPECT_TRUE(Library().syncStatusKnown);
    EXPECT_TRUE(Library().syncStatus.empty());
    EXPECT_EQ(Library().libraryRequestCounter, 0U);
}

TEST_F(DevSceneEditorLibraryTest, AnUnansweredRequestTimesOutAfterTwoMinutes) {
    Begin();
    ShowOfficialLibrary();
    const std::string id = Library().pendingRequestId;
    ASSERT_FALSE(id.empty());
    Jump(kLibrarySimTimeoutNs - 100'000'000);
    EXPECT_EQ(Library().pendingRequestId, id);
    for (int frame = 0; frame < 100 && !Library().pendingRequestId.empty(); ++frame) {
        Wall(kEditorFrameMs);
    }
    EXPECT_TRUE(Library().pendingRequestId.empty());
    EXPECT_EQ(Library().requestTimeoutTask, 0U);
    EXPECT_EQ(editor_->Hud().feedbackLine, kLibraryTimeoutText.fallback);
    EXPECT_TRUE(editor_->Hud().feedbackIsError);
    EXPECT_EQ(sent_.size(), 1U);

    // The answer that comes too late belongs to no request.
    editor_->HandleAuthoringResponse("{\"requestId\":\"" + id +
                                     "\",\"operation\":\"list\",\"module\":\"prefire\",\"map\":"
                                     "\"de_dust2\",\"success\":true,\"scenes\":[{\"id\":\"a\","
                                     "\"name\":\"A\"}]}");
    EXPECT_TRUE(Library().libraryScenes.empty());
    EXPECT_TRUE(Library().pendingRequestId.empty());
    EXPECT_EQ(editor_->Hud().feedbackLine, kLibraryTimeoutText.fallback);
}

// An answered request's timeout does not end the request sent after it.
TEST_F(DevSceneEditorLibraryTest, AnAnsweredRequestsTimeoutLeavesTheNextOneAlone) {
    Begin();
    ShowOfficialLibrary();
    Jump(kLibrarySimTimeoutNs / 2);
    editor_->ResetLibraryState(false);
    std::string error;
    ASSERT_TRUE(Access::RequestAuthoring(*editor_, "plan", {}, error)) << error;
    const std::string next = Library().pendingRequestId;
    Jump(kLibrarySimTimeoutNs / 2 + 1'000'000'000);
    EXPECT_EQ(Library().pendingRequestId, next);
    EXPECT_FALSE(editor_->Hud().feedbackIsError);
}

}  // namespace
}  // namespace vorelix::dev
