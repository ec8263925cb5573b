// The scene library's answers on the simulated server: answers that are not the pending request's
// (another id, another scene type in capitals, oversized, unparsable) leave it pending; an answer
// accepted after the draft changed is dropped (a preview released); each result (list, extract,
// preview, plan, import, batch), negative and invalid answers, and the status answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dev/kit/editor_keys.h"
#include "dev/kit/editor_library_answers.h"
#include "dev/kit/editor_text.h"
#include "ui/chat_color_tags.h"
#include "unit/dev/sim/dev_scene_editor_sim_fixture.h"

namespace vorelix::dev {
namespace {

using testing::DrillsSimLines;

// Feeds hand-built JSON answers to the editor's HandleAuthoringResponse and checks the library
// state, the HUD line, the author's chat, the log and the payloads sent in return. A test writes a
// request in flight straight into the library state with Pend, builds the JSON with Answer and
// hands it over with Deliver. Taking an answer clears the pending id, so an answer that should be
// accepted needs a fresh Pend first. Status answers are matched against an id field of their own,
// which the tests concerned set by hand. State carries over between the steps of one test, so
// several checks depend on their order.
constexpr std::string_view kLibraryAnswersSimRequest = "req-7";
// 64 lower-case hex digits. The plan test turns the same token into capitals to get an invalid
// one.
constexpr std::string_view kLibraryAnswersSimToken =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// Written as a draft's authoringId and used as the key of the sync status map, so both sides of a
// badge lookup need this same spelling.
constexpr std::string_view kLibraryAnswersSimId = "0b6f4e2a-1c3d-4e5f-8a7b-9c0d1e2f3a4b";

class DevSceneEditorLibraryAnswersTest : public DevSceneEditorSimTest {
  protected:
    // A fatal assertion in the base SetUp ends only that function, so its failure has to be
    // checked here before editor_ is used.
    void SetUp() override {
        DevSceneEditorSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // Accepts and records every payload, so that releases sent while an answer is handled can
        // be looked up in sent_ afterwards.
        editor_->SetAuthoringRequestSender([this](std::string_view payload, std::string&) {
            sent_.emplace_back(payload);
            return true;
        });
        // The last argument turns the project tools on; with false the editor refuses library
        // requests.
        editor_->Configure(true, scenes_, true);
        author_ = Author();
        StartEditing(author_);
    }

    // The request in flight as the request side leaves it: id, operation, scene and the draft's
    // fingerprint when it was sent (now when not given).
    void Pend(std::string_view operation, std::string_view scene = "",
              std::optional<std::string> fingerprint = std::nullopt) {
        // The fields are set directly instead of going through a real request, so nothing lands in
        // sent_ and the id is the fixed one that Answer uses by default.
        EditorLibraryState& library = Access::Library(*editor_);
        library.pendingRequestId = kLibraryAnswersSimRequest;
        library.pendingOperation = operation;
        library.pendingScene = scene;
        library.pendingFingerprint = fingerprint.value_or(Access::DraftFingerprint(*editor_));
        // Emptied so that a later check sees only what the answer itself wrote.
        Access::Hud(*editor_).feedbackLine.clear();
    }
    bool Pending() { return !Access::Library(*editor_).pendingRequestId.empty(); }

    // An answer to the pending request of `operation` for the Prefire draft of de_dust2 with the
    // members `tail` (each starting with a comma).
    static std::string Answer(std::string_view operation, std::string_view tail,
                              std::string_view requestId = kLibraryAnswersSimRequest,
                              std::string_view module = "prefire") {
        // `tail` is pasted in unescaped, so it must be valid JSON members. Answer("list",
        // R"(,"success":false)") gives
        // {"requestId":"req-7","operation":"list","module":"prefire","map":"de_dust2","success":false}.
        // The map is fixed, so an answer for another map has to be written out in full.
        return R"({"requestId":")" + std::string(requestId) + R"(","operation":")" +
               std::string(operation) + R"(","module":")" + std::string(module) +
               R"(","map":"de_dust2")" + std::string(tail) + "}";
    }
    // The chat lines the author got while the editor took `payload`.
    DrillsSimLines Deliver(std::string_view payload) {
        return ChatDuring(author_, [&] { editor_->HandleAuthoringResponse(payload); });
    }
    // The chat line of `text` after "[Editor] ", and the HUD line.
    void ExpectFeedback(const DrillsSimLines& chat, std::string_view text, bool error) {
        // The line sent to the owner is the HUD line too, its tags stripped.
        EXPECT_EQ(Access::Hud(*editor_).feedbackLine,
                  StripColorTags("[Editor] " + std::string(text)));
        EXPECT_EQ(Access::Hud(*editor_).feedbackIsError, error);
        // Exactly one chat message is expected, even when `text` contains line feeds; they stay
        // inside that message.
        EXPECT_EQ(chat, DrillsSimLines{ui::FormatChatColorTags("[Editor] " + std::string(text))});
    }
    // The argument is normally a Deliver call, which runs before this body, so the state read here
    // is the one after the answer. An invalid answer ends the request and shows its error in the
    // HUD without the "[Editor] " prefix and without any chat.
    void ExpectInvalid(const DrillsSimLines& chat) {
        EXPECT_EQ(Access::Hud(*editor_).feedbackLine, kLibraryInvalidResponseText.fallback);
        EXPECT_TRUE(Access::Hud(*editor_).feedbackIsError);
        EXPECT_TRUE(chat.empty()) << ::testing::PrintToString(chat);
        EXPECT_FALSE(Pending());
    }
    // A release carries the id "release-" plus the preview's id, and a plain substring search
    // finds it. sent_ keeps growing during a test, so a check for one round needs sent_ cleared
    // first or an order in which no earlier round has released.
    bool Released(std::string_view previewId) const {
        const std::string wanted = "release-" + std::string(previewId);
        return std::any_of(sent_.begin(), sent_.end(), [&](const std::string& payload) {
            return payload.find(wanted) != std::string::npos;
        });
    }

    players::PlayerRef author_;
    // Payloads in the order the editor sent them, kept for the whole test unless a test clears
    // them.
    std::vector<std::string> sent_;
};

// One Pend serves the whole loop: each case must leave the request untouched for the next one, and
// the good answer at the end proves that it could still be taken.
TEST_F(DevSceneEditorLibraryAnswersTest, AnswersOfAnotherRequestLeaveItPending) {
    const std::string good = Answer("list", R"(,"success":true,"scenes":[{"id":"a","name":"A"}])");
    std::string oversized = good;
    // Pads to one byte over the limit. Trailing spaces are legal in JSON, so the size is the only
    // thing that sets this answer apart from the good one.
    oversized.append(kMaxLibraryAnswerBytes + 1 - oversized.size(), ' ');
    // Each entry misses in one respect: the id (compared with case), the operation, the module
    // (compared with case), the map, the size, or the JSON itself, which is cut short, wrapped in
    // an array or empty. The "spray" entry is a failure answer, which must not be reported to the
    // author either.
    const std::string cases[] = {
        Answer("list", R"(,"success":true,"scenes":[])", "req-6"),
        Answer("list", R"(,"success":true,"scenes":[])", "REQ-7"),
        Answer("extract", R"(,"success":true,"scenes":[])"),
        Answer("release", R"(,"success":true,"scenes":[])"),
        Answer("list", R"(,"success":true,"scenes":[])", kLibraryAnswersSimRequest, "Prefire"),
        Answer("list", R"(,"success":false)", kLibraryAnswersSimRequest, "spray"),
        R"({"requestId":"req-7","operation":"list","module":"prefire","map":"de_mirage",)"
        R"("success":true,"scenes":[]})",
        oversized,
        good.substr(0, good.size() - 1),
        "[" + good + "]",
        "",
    };
    Pend("list");
    for (const std::string& payload : cases) {
        EXPECT_TRUE(Deliver(payload).empty()) << payload.substr(0, 160);
        EXPECT_TRUE(Pending()) << payload.substr(0, 160);
        EXPECT_TRUE(Access::Library(*editor_).libraryScenes.empty()) << payload.substr(0, 160);
        EXPECT_TRUE(Access::Hud(*editor_).feedbackLine.empty()) << payload.substr(0, 160);
    }
    // The answer padded to exactly the bound is still its own.
    std::string padded = good;
    padded.append(kMaxLibraryAnswerBytes - padded.size(), ' ');
    EXPECT_TRUE(Deliver(padded).empty());
    EXPECT_FALSE(Pending());
    ASSERT_EQ(Access::Library(*editor_).libraryScenes.size(), 1U);
    // Taken once: the same answer again finds no request.
    Access::Library(*editor_).libraryScenes.clear();
    // The list was emptied just before, so a second acceptance would show up as a refilled list.
    EXPECT_TRUE(Deliver(padded).empty());
    EXPECT_TRUE(Access::Library(*editor_).libraryScenes.empty());
}

// Covers an answer that matches the request in every way but arrives for a draft that is no longer
// the one it was asked for. The order of the two operations matters: sent_ is not cleared between
// them, so "list", which must release nothing, has to run before "preview".
TEST_F(DevSceneEditorLibraryAnswersTest, AnswerAfterTheDraftChangedIsDroppedSilently) {
    for (const std::string_view operation : {"list", "preview"}) {
        // Taken before the mark is added, so the request holds the fingerprint of the old draft
        // and no longer matches when the answer comes in.
        const std::string before = Access::DraftFingerprint(*editor_);
        ASSERT_TRUE(Say(author_, ".mark target"));
        Pend(operation, "official/a", before);
        const std::string answer =
            operation == "list"
                ? Answer("list", R"(,"success":true,"scenes":[{"id":"a","name":"A"}])")
                : Answer("preview", R"(,"success":true,"sceneId":"p1","previewId":"req-7",)"
                                    R"("targetId":"official/a")");
        // Compared after delivery to show that a dropped preview does not start a training
        // session.
        const std::size_t startsBefore = starts_.size();
        EXPECT_TRUE(Deliver(answer).empty()) << operation;
        EXPECT_FALSE(Pending()) << operation;
        EXPECT_TRUE(Access::Library(*editor_).libraryScenes.empty()) << operation;
        EXPECT_TRUE(Access::Library(*editor_).activePreviewId.empty()) << operation;
        EXPECT_EQ(starts_.size(), startsBefore) << operation;
        // The desktop side has already prepared a copy for a preview, so dropping the answer must
        // still release it, under the request's id. A list leaves nothing to release.
        EXPECT_EQ(Released(kLibraryAnswersSimRequest), operation == "preview") << operation;
    }
}

// Checks both sides of the row limit. Both answers must also stay within the byte limit, because
// an oversized answer would leave the request pending instead of being reported as invalid.
TEST_F(DevSceneEditorLibraryAnswersTest, ListTakes4096ScenesAndRefuses4097) {
    const auto scenes = [](std::size_t count) {
        std::string rows;
        for (std::size_t i = 0; i < count; ++i) {
            // For i = 1 this appends ,{"id":"official/1","name":"Scene","draftId":7}. The draftId
            // is a number on purpose: the row is still accepted, and its draftId is read as an
            // empty string.
            rows += (i == 0 ? "" : ",") + std::string(R"({"id":"official/)") + std::to_string(i) +
                    R"(","name":"Scene","draftId":7})";
        }
        return Answer("list", R"(,"success":true,"scenes":[)" + rows + "]");
    };
    Pend("list");
    EXPECT_TRUE(Deliver(scenes(4096)).empty());
    EXPECT_FALSE(Pending());
    const std::vector<LibrarySceneRow>& rows = Access::Library(*editor_).libraryScenes;
    ASSERT_EQ(rows.size(), 4096U);
    EXPECT_EQ(rows.back().id, "official/4095");
    EXPECT_EQ(rows.back().draftId, "");
    EXPECT_TRUE(Access::Hud(*editor_).feedbackLine.empty());

    // Set to true so that the reset caused by the invalid answer becomes visible.
    Access::Library(*editor_).syncStatusKnown = true;
    Pend("list");
    ExpectInvalid(Deliver(scenes(4097)));
    // The invalid answer resets the library state with release.
    EXPECT_FALSE(Access::Library(*editor_).syncStatusKnown);
}

TEST_F(DevSceneEditorLibraryAnswersTest, ExtractLoadsTheDraftAndKeepsItsOrigin) {
    // The folder follows the module and map of the answer; the loader looks there for sceneId plus
    // ".txt".
    const std::filesystem::path folder = scenes_ / "prefire" / "de_dust2";
    std::filesystem::create_directories(folder);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before any answer makes the editor load it. Binary mode keeps the line feeds as written on
    // every platform.
    std::ofstream(folder / "hold_3.txt", std::ios::binary)
        << "4 0.5\nsetpos 100 200 364;setang 10 90 0\n# authoringId " << kLibraryAnswersSimId
        << "\n# sceneName Hold#3\nsetpos 10 20 94;setang 1 2 0;true\n";
    // The tab and the library view start out on the official library, so a failed load can be seen
    // to leave the tab alone and a successful one to switch back to the local drafts.
    Access::Hud(*editor_).menuTab = 1;
    Access::Library(*editor_).officialLibraryView = true;

    // A draft the load cannot find: the load's own failure, nothing else.
    Pend("extract", "official/a");
    // No file "gone" exists. The request is used up all the same, but the origin is left empty
    // because the load failed.
    Deliver(Answer("extract", R"(,"success":true,"sceneId":"gone","targetId":"official/a")"));
    EXPECT_FALSE(Pending());
    EXPECT_TRUE(Access::Draft(*editor_).originId.empty());
    EXPECT_EQ(Access::Hud(*editor_).menuTab, 1);
    EXPECT_TRUE(Access::Hud(*editor_).feedbackIsError);

    Pend("extract", "official/a");
    const DrillsSimLines chat =
        Deliver(Answer("extract", R"(,"success":true,"sceneId":"hold_3","targetId":"official/a",)"
                                  R"("targetName":"Hold A")"));
    EXPECT_FALSE(Pending());
    EXPECT_EQ(Access::Draft(*editor_).savedFileName, "hold_3");
    EXPECT_EQ(Access::Draft(*editor_).originId, "official/a");
    EXPECT_EQ(Access::Draft(*editor_).originName, "Hold A");
    EXPECT_EQ(Access::Hud(*editor_).selectedLocalDraft, "hold_3");
    EXPECT_EQ(Access::Hud(*editor_).menuTab, 0);
    EXPECT_FALSE(Access::Library(*editor_).officialLibraryView);
    // Loading may write chat lines of its own before the final one, so only the last line is
    // compared, and the list must not be empty before back() is called.
    ASSERT_FALSE(chat.empty());
    EXPECT_EQ(chat.back(),
              ui::FormatChatColorTags("[Editor] " + std::string(kLibraryExtractedText.fallback)));

    // A name that would start a line of its own in the scene file is refused.
    Pend("extract", "official/a");
    // Inside the raw string, \n is a backslash and an "n", which the JSON parser turns into a real
    // line feed. The origin name from the extraction above must survive the refusal.
    ExpectInvalid(Deliver(Answer(
        "extract",
        R"(,"success":true,"sceneId":"hold_3","targetId":"official/a","targetName":"A\nB")")));
    EXPECT_EQ(Access::Draft(*editor_).originName, "Hold A");
}

TEST_F(DevSceneEditorLibraryAnswersTest, PreviewTriesTheCopyFromThePreviewDirectory) {
    const std::string answer =
        Answer("preview", R"(,"success":true,"sceneId":"p1","previewId":"req-7",)"
                          R"("targetId":"official/a","targetName":"Long A")");
    // The try refused: its error in the HUD line, the preview released.
    Pend("preview", "official/a");
    // At this point the fixture still refuses to start the other module, so the start payload is
    // recorded but the try fails.
    EXPECT_TRUE(Deliver(answer).empty());
    EXPECT_FALSE(Pending());
    ASSERT_FALSE(starts_.empty());
    // A reference into starts_, so it has to be read before another start can make the vector
    // grow.
    const training::StartTrainingPayload& start = starts_.back();
    EXPECT_TRUE(start.editorPreview);
    EXPECT_EQ(start.scenarioId, std::optional<std::string>("p1"));
    // The copy is read from a folder named after the preview id, apart from the author's own
    // drafts under the module's folder.
    EXPECT_EQ(start.editorSceneDirectory, scenes_ / "scene-previews" / "req-7");
    EXPECT_TRUE(Access::Hud(*editor_).feedbackIsError);
    EXPECT_FALSE(Access::Hud(*editor_).feedbackLine.empty());
    EXPECT_TRUE(Access::Library(*editor_).activePreviewId.empty());
    EXPECT_TRUE(Released(kLibraryAnswersSimRequest));

    // The try starts: the try session has taken over with the scene's display name.
    otherModuleStarts_ = true;
    sent_.clear();
    Pend("preview", "official/a");
    EXPECT_TRUE(Deliver(answer).empty());
    ASSERT_TRUE(Access::TrySession(*editor_).has_value());
    EXPECT_EQ(Access::TrySession(*editor_)->displayName, "Long A");
    // The id is kept while the try runs, since it is what a later release, such as the one at map
    // end, has to name.
    EXPECT_EQ(Access::Library(*editor_).activePreviewId, kLibraryAnswersSimRequest);
}

TEST_F(DevSceneEditorLibraryAnswersTest, PlanKeepsItsRowsAndRemovedReplays) {
    Pend("plan");
    // A page other than the first, so that the return to page 0 is really tested.
    Access::Hud(*editor_).menuPage = 3;
    EXPECT_TRUE(
        Deliver(Answer("plan", R"(,"success":true,"planToken":")" +
                                   std::string(kLibraryAnswersSimToken) +
                                   R"(","rows":[{"action":"UPDATE","source":"a","target":"A"}],)"
                                   R"("removedReplays":[{"module":"prefire","map":"de_dust2",)"
                                   R"("name":"r1"},{"module":"prefire","map":"de_dust2",)"
                                   R"("name":"r2"}])"))
            .empty());
    EXPECT_FALSE(Pending());
    const std::optional<SyncPlan>& plan = Access::Library(*editor_).planResult;
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->planToken, kLibraryAnswersSimToken);
    // One row from "rows" plus the two removed replays, which are appended after it as
    // DELETE_REPLAY rows with the replay's name as their source.
    ASSERT_EQ(plan->rows.size(), 3U);
    EXPECT_EQ(plan->rows[0].action, "UPDATE");
    EXPECT_EQ(plan->rows[1].action, "DELETE_REPLAY");
    EXPECT_EQ(plan->rows[1].source, "r1");
    EXPECT_EQ(plan->rows[2].source, "r2");
    EXPECT_EQ(Access::Hud(*editor_).menuTab, 1);
    EXPECT_EQ(Access::Hud(*editor_).menuPage, 0U);

    // A token in capitals is invalid; the stored plan goes with the reset.
    Pend("plan");
    std::string upper(kLibraryAnswersSimToken);
    for (char& c : upper) {
        // std::toupper is undefined for negative values other than EOF, hence the cast to unsigned
        // char. Digits stay as they are; a to f become A to F.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    ExpectInvalid(
        Deliver(Answer("plan", R"(,"success":true,"planToken":")" + upper + R"(","rows":[])")));
    EXPECT_FALSE(Access::Library(*editor_).planResult.has_value());
}

// The local draft is needed for the last check: with no local drafts the editor takes the status
// as known and sends no request. The import must also be finished by then, because no status
// request goes out while an authoring request is pending.
TEST_F(DevSceneEditorLibraryAnswersTest, ImportReportsItsRowAndAsksForTheStatus) {
    // The map's local drafts, whose badges the status answers fill.
    Access::Library(*editor_).localDrafts = {
        LocalDraftRow{"hold_3", "Hold#3", std::string(kLibraryAnswersSimId)}};
    Pend("import", "hold_3");
    const DrillsSimLines chat =
        Deliver(Answer("import", R"(,"success":true,"rows":[{"action":"ADD","source":"hold_3.txt",)"
                                 R"("target":"official/h\nforged","id":"x"}])"));
    EXPECT_FALSE(Pending());
    // The counts come from the row's action, here a single ADD. An import also names its row as
    // source, arrow, target; the escaped bytes are the arrow in UTF-8. The line feed in the target
    // is kept in the chat text.
    const std::string expected =
        std::string(kLibraryUpdatedText.fallback) + "\nAdded: 1 · Updated: 0 · Unchanged: 0" +
        "\nDeleted unused Replay files: 0\nhold_3.txt \xE2\x86\x92 official/h\nforged";
    ExpectFeedback(chat, expected, false);
    // The desktop's texts reach the console escaped: one line per row.
    const DrillsSimLines rowLog = LogWith("[VORELIX] scene-authoring ADD source=hold_3.txt");
    ASSERT_EQ(rowLog.size(), 1U);
    EXPECT_EQ(rowLog[0].find("forged\n"), std::string::npos) << rowLog[0];
    EXPECT_FALSE(LogWith("scene-authoring sync completed scope=prefire/de_dust2 scene=hold_3 "
                         "operation=import")
                     .empty());
    // The badges follow: a status request went out.
    EXPECT_FALSE(Access::Library(*editor_).pendingStatusRequestId.empty());
}

TEST_F(DevSceneEditorLibraryAnswersTest, BatchReportsCountsAndRemovedReplays) {
    // A stored plan to be used up: once the batch has been applied, the plan no longer describes
    // the library and must be gone.
    Access::Library(*editor_).planResult = SyncPlan{std::string(kLibraryAnswersSimToken), {}};
    Access::Hud(*editor_).menuPage = 2;
    Pend("batch");
    const DrillsSimLines chat = Deliver(Answer(
        "batch", R"(,"success":true,"rows":[)"
                 R"({"action":"ADD","source":"a","target":"A","id":"1"},)"
                 R"({"action":"SKIP","source":"b","target":"B","id":"2"},)"
                 R"({"action":"SKIP","source":"c","target":"C","id":"3"}],)"
                 R"("removedReplays":[{"module":"prefire","map":"de_dust2","name":"old"}])"));
    // One ADD and two SKIP rows give 1 added and 2 unchanged, and one removed replay gives 1
    // deleted file. Unlike an import, a batch does not list its rows in the message.
    ExpectFeedback(chat,
                   std::string(kLibraryUpdatedText.fallback) +
                       "\nAdded: 1 · Updated: 0 · Unchanged: 2\nDeleted unused Replay files: 1",
                   false);
    EXPECT_FALSE(Access::Library(*editor_).planResult.has_value());
    EXPECT_EQ(Access::Hud(*editor_).menuPage, 0U);
    EXPECT_FALSE(LogWith("scene-authoring deleted unused Replay=old").empty());

    // The rows before a broken one are logged; the answer is invalid.
    Pend("batch");
    // Rows are logged as they are read, so "early" is already in the log when the unknown action
    // of "late" makes the whole answer invalid. A log line for a row is therefore no proof that
    // its answer was accepted.
    ExpectInvalid(Deliver(
        Answer("batch", R"(,"success":true,"rows":[)"
                        R"({"action":"UPDATE","source":"early","target":"E","id":"9"},)"
                        R"({"action":"CONFLICT","source":"late","target":"L","id":"8"}])")));
    EXPECT_FALSE(LogWith("scene-authoring UPDATE source=early").empty());
    EXPECT_TRUE(LogWith("source=late").empty());
}

TEST_F(DevSceneEditorLibraryAnswersTest, NegativeAnswersTellTheAuthorAndLog) {
    struct Case {
        std::string_view operation;
        // Raw JSON, quotes included, so that a case can also pass null.
        std::string_view code;
        std::string_view logged;
    };
    // "busy" and "conflict" are logged as they came; "denied", which is not a known code, and null
    // are both logged as "invalid".
    const Case cases[] = {
        {"batch", R"("denied")", "code=invalid"},
        {"plan", R"("busy")", "code=busy"},
        {"preview", R"("conflict")", "code=conflict"},
        {"list", "null", "code=invalid"},
    };
    for (const Case& c : cases) {
        // Plan and sent_ are set afresh for each round, so the checks below show what this
        // operation alone did to them.
        Access::Library(*editor_).planResult = SyncPlan{std::string(kLibraryAnswersSimToken), {}};
        sent_.clear();
        Pend(c.operation, c.operation == "preview" ? "official/a" : "");
        // "success" is the string "true", not a boolean, and must count as a failure.
        const DrillsSimLines chat =
            Deliver(Answer(c.operation, R"(,"success":"true","errorCode":)" + std::string(c.code) +
                                            R"(,"message":"disk full\nline two")"));
        EXPECT_FALSE(Pending()) << c.operation;
        ExpectFeedback(
            chat, "The scene library operation could not be completed: disk full\nline two", true);
        // A failed batch or plan makes the stored plan unusable, while a failed preview or list
        // has no bearing on it.
        EXPECT_EQ(Access::Library(*editor_).planResult.has_value(),
                  c.operation != "batch" && c.operation != "plan")
            << c.operation;
        EXPECT_EQ(Released(kLibraryAnswersSimRequest), c.operation == "preview") << c.operation;
        // The log keeps the lines of earlier rounds; naming the operation in the search narrows it
        // to this round's line.
        const DrillsSimLines log =
            LogWith("scene-authoring failed operation=" + std::string(c.operation) + " " +
                    std::string(c.logged));
        ASSERT_EQ(log.size(), 1U) << c.operation;
        // The author sees the message with its line break, but the log must not contain it raw, or
        // one failure would spread over two log lines.
        EXPECT_EQ(log[0].find("full\nline"), std::string::npos) << log[0];
    }
}

TEST_F(DevSceneEditorLibraryAnswersTest, StatusAnswersSetTheBadgesOrLeaveThemUnknown) {
    const auto status = [](std::string_view id, std::string_view tail,
                           std::string_view module = "prefire") {
        return Answer("status", tail, id, module);
    };
    // `at` is inserted as bare JSON, so fractional, negative and ordinary numbers reach the parser
    // exactly as written.
    const auto row = [](std::string_view at) {
        return R"({"authoringId":")" + std::string(kLibraryAnswersSimId) +
               R"(","synced":true,"syncedAtUnixMs":)" + std::string(at) + "}";
    };
    EditorLibraryState& library = Access::Library(*editor_);

    // Another request's status, or one in capitals, keeps the status request pending.
    library.pendingStatusRequestId = "status-3";
    Deliver(status("status-2", R"(,"success":true,"syncStatus":[])"));
    Deliver(status("status-3", R"(,"success":true,"syncStatus":[])", "PREFIRE"));
    EXPECT_EQ(library.pendingStatusRequestId, "status-3");
    EXPECT_FALSE(library.syncStatusKnown);

    // A fractional time counts as none; the status answer does not touch the authoring request.
    Pend("list");
    // The time 1.5 is read as 0, but the row and its synced flag are still taken. The pending
    // "list" shows that the two kinds of request are tracked apart.
    EXPECT_TRUE(Deliver(status("status-3", R"(,"success":true,"syncStatus":[)" + row("1.5") + "]"))
                    .empty());
    EXPECT_TRUE(library.pendingStatusRequestId.empty());
    EXPECT_TRUE(Pending());
    ASSERT_TRUE(library.syncStatusKnown);
    const auto found = library.syncStatus.find(std::string(kLibraryAnswersSimId));
    ASSERT_NE(found, library.syncStatus.end());
    EXPECT_EQ(found->second.synced, std::optional<bool>(true));
    EXPECT_EQ(found->second.syncedAtUnixMs, 0);

    // A negative time, and two rows for the same authoringId, each valid by itself. Unlike a
    // fractional time, either one rejects the whole answer.
    const std::string invalid[] = {
        R"(,"success":true,"syncStatus":[)" + row("-1") + "]",
        R"(,"success":true,"syncStatus":[)" + row("1") + "," + row("2") + "]",
    };
    for (const std::string& tail : invalid) {
        library.syncStatusKnown = false;
        library.pendingStatusRequestId = "status-4";
        // Counted beforehand because the log accumulates over the rounds; each invalid answer must
        // add exactly one line.
        const std::size_t logged = LogWith("scene sync status returned an invalid response").size();
        EXPECT_TRUE(Deliver(status("status-4", tail)).empty()) << tail;
        EXPECT_TRUE(library.pendingStatusRequestId.empty()) << tail;
        EXPECT_FALSE(library.syncStatusKnown) << tail;
        // In the first round the map still holds the entry accepted above, so this shows that an
        // invalid answer also drops the earlier badges.
        EXPECT_TRUE(library.syncStatus.empty()) << tail;
        EXPECT_EQ(LogWith("scene sync status returned an invalid response").size(), logged + 1)
            << tail;
    }

    library.pendingStatusRequestId = "status-5";
    // A failed status is only logged: the author gets no chat line, and the badges stay unknown.
    EXPECT_TRUE(
        Deliver(status("status-5", R"(,"success":false,"message":"offline\r\nx")")).empty());
    EXPECT_TRUE(library.pendingStatusRequestId.empty());
    EXPECT_FALSE(library.syncStatusKnown);
    const DrillsSimLines log = LogWith("scene sync status unavailable: offline");
    ASSERT_EQ(log.size(), 1U);
    // The carriage return and line feed from the message must not reach the log raw, so that the
    // failure stays on one line.
    EXPECT_EQ(log[0].find("offline\r\n"), std::string::npos);
}

}  // namespace
}  // namespace vorelix::dev
