// The desk's answers to replay saves and loads: what it reads of each request (the recording
// document taken byte for byte from the payload's top level), the answers built in each mode with
// the request's members echoed, and the command over a real connection: a real replay document
// saved, loaded back and read by the plug-in's own document reader, with the arrival lines; the
// desk's own professional recording, written by its generator here, and the command that keeps a
// document of the replays folder for the loads.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/envelope.h"
#include "content/replay/bot_replay_recording.h"
#include "engine/walk/walk_move.h"
#include "json/json_value.h"
#include "sim/desk/desk_messages.h"
#include "sim/desk/desk_script.h"
#include "unit/golden_file.h"
#include "unit/os/websocket/link_test_support.h"

namespace vorelix::sim::desk {
namespace {

// The counter is captured by reference, so it must outlive the source. A test can read from it
// afterwards how many uuids were drawn; the first draw from zero gives "desk-1".
UuidSource ReplayUuids(int& drawn) {
    return [&drawn] { return "desk-" + std::to_string(++drawn); };
}

using Kind = NadesReplayRequest::Kind;

// A recognised name is enough for a request: with no payload, or one that is no object, the reader
// still returns the kind with empty members. Nothing comes back when the top-level name is neither
// of the two requests or the text does not parse.
TEST(DeskNadesReplaysTest, ReadsTheRequestsMembersAndTheRecordingAsWritten) {
    const struct {
        std::string_view what;
        std::string_view received;
        Kind kind;
        std::optional<std::string> requestId;
        std::optional<std::string> name;
        std::optional<std::string> map;
        // The two flags are plain bools, unlike the optional members, so an absent or mistyped one
        // cannot be told from false. "cleanTail":"yes" and "cloudAsset":"true" both read as false.
        bool cleanTail;
        bool cloudAsset;
        // Compared as text and not as parsed JSON, so a reader that re-serialised the document
        // would fail the row with spaces inside its braces. The "}" inside a string in the first
        // row catches a reader that counts braces without following strings.
        std::optional<std::string> recording;
        // module and tickRate come from inside the recording and not from the payload beside it,
        // and each may be missing without the other: the spray row has no rate, the nested row no
        // module.
        std::optional<std::string> module;
        std::optional<std::int64_t> tickRate;
    } cases[] = {
        {"a save as the plug-in writes it",
         R"({"name":"nades-replay-save-request","payload":{"requestId":"native-nades-replay-save-7-1",)"
         R"("name":"walk-1","map":"de_dust2","cleanTail":true,)"
         R"("recording":{"module":"nades","tickRate":64,"frames":[{"a":"}"}]}},"uuid":"p-1"})",
         Kind::kSave, "native-nades-replay-save-7-1", "walk-1", "de_dust2", true, false,
         R"({"module":"nades","tickRate":64,"frames":[{"a":"}"}]})", "nades", 64},
        {"a save without a name; the document's white space kept",
         R"({"name":"nades-replay-save-request","payload":{"requestId":"r","name":null,)"
         R"("cleanTail":false, "recording" : { "module" : "spray" } }})",
         Kind::kSave, "r", std::nullopt, std::nullopt, false, false, R"({ "module" : "spray" })",
         "spray", std::nullopt},
        {"a nested recording and one inside a string are not the payload's",
         R"({"name":"nades-replay-save-request","payload":{"requestId":"r",)"
         R"("meta":{"recording":{"module":"x"}},"name":"\"recording\":{}",)"
         R"("recording":{"tickRate":64}}})",
         Kind::kSave, "r", "\"recording\":{}", std::nullopt, false, false, R"({"tickRate":64})",
         std::nullopt, 64},
        {"a recording that is no object",
         R"({"name":"nades-replay-save-request","payload":{)"
         R"("requestId":"r","recording":"doc","cleanTail":"yes"}})",
         Kind::kSave, "r", std::nullopt, std::nullopt, false, false, std::nullopt, std::nullopt,
         std::nullopt},
        {"a load of a cloud asset",
         R"({"name":"nades-replay-load-request","payload":{"requestId":"native-nades-replay-load-7-2",)"
         R"("name":"walk-1","map":"de_mirage","cloudAsset":true}})",
         Kind::kLoad, "native-nades-replay-load-7-2", "walk-1", "de_mirage", false, true,
         std::nullopt, std::nullopt, std::nullopt},
        {"a load with members of other types",
         R"({"name":"nades-replay-load-request","payload":{"requestId":3,"name":["a"],)"
         R"("cloudAsset":"true"}})",
         Kind::kLoad, std::nullopt, std::nullopt, std::nullopt, false, false, std::nullopt,
         std::nullopt, std::nullopt},
        {"no payload", R"({"name":"nades-replay-save-request"})", Kind::kSave, std::nullopt,
         std::nullopt, std::nullopt, false, false, std::nullopt, std::nullopt, std::nullopt},
        {"a payload that is no object", R"({"name":"nades-replay-load-request","payload":[1]})",
         Kind::kLoad, std::nullopt, std::nullopt, std::nullopt, false, false, std::nullopt,
         std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<NadesReplayRequest> request = ReadNadesReplayRequest(c.received);
        // Asserted rather than expected, since the checks below dereference the optional.
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(request->kind, c.kind);
        EXPECT_EQ(request->requestId, c.requestId);
        EXPECT_EQ(request->name, c.name);
        EXPECT_EQ(request->map, c.map);
        EXPECT_EQ(request->cleanTail, c.cleanTail);
        EXPECT_EQ(request->cloudAsset, c.cloudAsset);
        EXPECT_EQ(request->recording, c.recording);
        EXPECT_EQ(request->module, c.module);
        EXPECT_EQ(request->tickRate, c.tickRate);
    }
    // Near misses: a response instead of a request, another feature's request, a right name found
    // only inside the payload, and two texts that are no JSON document.
    for (const std::string_view text : {
             R"({"name":"nades-replay-save-response","payload":{"success":true}})",
             R"({"name":"nades-debug-export-request","payload":{"requestId":"r"}})",
             R"({"payload":{"name":"nades-replay-load-request"}})",
             "not json",
             "",
         }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ReadNadesReplayRequest(text).has_value());
    }
}

// The builders are called directly, with no connection. The kept document is handed to the load
// builder as a pointer, so the look-up by name is not part of what this test covers.
TEST(DeskNadesReplaysTest, AnswersSavesAndLoadsInTheChosenModeWithTheRequestsMembers) {
    const NadesReplaysAnswer keep{NadesReplaysAnswer::Mode::kKeep, {}};
    // The quotes in the message, and those in the save's name, check that both are escaped on
    // their way into the answer.
    const NadesReplaysAnswer fail{NadesReplaysAnswer::Mode::kFail, "Disk \"C\" full"};
    // 30 bytes long, which is the sizeBytes the kept saves below must report.
    const std::string document = R"({"module":"nades","frames":[]})";
    const NadesReplayRequest save{Kind::kSave, "s-1",    "mid \"smoke\"", "de_dust2", true,
                                  false,       document, "nades",         64};
    // Without a name a kept save falls back to "recording" for its file name. Without an id the
    // answer leaves requestId out instead of writing null.
    NadesReplayRequest unnamedSave = save;
    unnamedSave.name.reset();
    unnamedSave.requestId.reset();
    // Keep mode alone does not make a save succeed: with no recording to keep, the answer is a
    // failure that echoes the bare name, without the replays folder or the .json ending.
    NadesReplayRequest emptySave = save;
    emptySave.recording.reset();
    const NadesReplayRequest load{Kind::kLoad, "l-1", "walk-1", "de_dust2", false,
                                  false,       {},    {},       {}};
    NadesReplayRequest unnamedLoad = load;
    unnamedLoad.name.reset();
    // The rows hold references to the requests and answers above, so those must stay alive and
    // unchanged until the loop ends.
    const struct {
        std::string_view what;
        const NadesReplayRequest& request;
        const NadesReplaysAnswer& answer;
        // Null stands for a name with nothing kept under it. The saves pass null too, as their
        // builder takes no stored document.
        const std::string* stored;
        std::string_view payload;
    } cases[] = {
        {"a kept save", save, keep, nullptr,
         R"({"success":true,"requestId":"s-1","name":"replays/mid \"smoke\".json",)"
         R"("path":"replays/mid \"smoke\".json","sizeBytes":30})"},
        {"a kept save without a name or an id", unnamedSave, keep, nullptr,
         R"({"success":true,"name":"replays/recording.json","path":"replays/recording.json",)"
         R"("sizeBytes":30})"},
        {"a save without a recording", emptySave, keep, nullptr,
         R"({"success":false,"requestId":"s-1","name":"mid \"smoke\"",)"
         R"("message":"the request carries no recording"})"},
        {"a failed save", save, fail, nullptr,
         R"({"success":false,"requestId":"s-1","name":"mid \"smoke\"",)"
         R"("message":"Disk \"C\" full"})"},
        {"a load of a kept name", load, keep, &document,
         R"({"success":true,"requestId":"l-1","name":"walk-1",)"
         R"("recording":{"module":"nades","frames":[]}})"},
        {"a load of a name not kept", load, keep, nullptr,
         R"({"success":false,"requestId":"l-1","name":"walk-1",)"
         R"("message":"no recording named walk-1"})"},
        {"a load without a name", unnamedLoad, keep, nullptr,
         R"({"success":false,"requestId":"l-1","message":"no recording named "})"},
        {"a failed load, even of a kept name", load, fail, &document,
         R"({"success":false,"requestId":"l-1","name":"walk-1","message":"Disk \"C\" full"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset for each row, so each expected envelope carries "desk-1" whatever the row's place
        // in the table.
        int drawn = 0;
        const bool saving = c.request.kind == Kind::kSave;
        const std::optional<std::string> answer =
            saving
                ? BuildNadesReplaySaveResponse(c.request, c.answer, ReplayUuids(drawn))
                : BuildNadesReplayLoadResponse(c.request, c.answer, c.stored, ReplayUuids(drawn));
        ASSERT_TRUE(answer.has_value());
        // The envelope is built by the product's own serialiser, so this comparison pins the
        // payload text and the message name, not the envelope's layout. The connection tests below
        // spell out whole envelopes.
        EXPECT_EQ(*answer, bridge::Envelope::Serialize(
                               saving ? "nades-replay-save-response" : "nades-replay-load-response",
                               c.payload, "desk-1"));
        // A failure answer takes a uuid just as a success does. The numbers expected over the
        // connection further down rest on this.
        EXPECT_EQ(drawn, 1);
        // Checks the table itself: a slip in an expected payload that left it invalid JSON would
        // otherwise be hard to tell from a fault in the builder.
        json::JsonValue parsed;
        std::string error;
        EXPECT_TRUE(json::JsonValue::Parse(c.payload, parsed, error)) << error;
    }
    int drawn = 0;
    // A default-constructed answer is neither keep nor fail and gives no text for a save or a
    // load, even with a stored document at hand. No uuid may be spent on it, or later messages
    // would be numbered with gaps.
    EXPECT_FALSE(BuildNadesReplaySaveResponse(save, NadesReplaysAnswer{}, ReplayUuids(drawn)));
    EXPECT_FALSE(
        BuildNadesReplayLoadResponse(load, NadesReplaysAnswer{}, &document, ReplayUuids(drawn)));
    EXPECT_EQ(drawn, 0);
}

}  // namespace
}  // namespace vorelix::sim::desk

namespace vorelix::os::tests {
namespace {

using sim::desk::DeskScript;

// A small recording for round trips: three frames whose x runs 100, 101, 102, and a player name
// with quotes, so that escaping is exercised both when it is written and when it is read.
training::BotReplayRecording WalkRecording() {
    training::BotReplayRecording recording;
    recording.playerName = "A \"walker\"";
    recording.team = 3;
    recording.map = "de_dust2";
    // A fixed time keeps the document's text the same on each run. It also has to be present,
    // because the tests read the document back with requireCreatedAtUnixMs set.
    recording.createdAtUnixMs = 1'765'000'000'000;
    for (int i = 0; i < 3; ++i) {
        training::BotReplayFrame frame;
        frame.index = i;
        frame.position = {100.0F + static_cast<float>(i), -50.5F, 12.0F};
        frame.userCmd.buttons0 = 0x8;
        frame.userCmd.cmdForwardMove = 1.0F;
        frame.activeWeaponDesignerName = "weapon_knife";
        recording.frames.push_back(frame);
    }
    return recording;
}

// name_json goes in as raw JSON, so the caller passes the quotes with the name, or null for a save
// without one. The document is spliced in unparsed, which lets a test send exactly the bytes it
// later compares.
std::string ReplaySaveRequest(std::string_view id, std::string_view name_json,
                              std::string_view document) {
    return bridge::Envelope::Serialize(
        "nades-replay-save-request",
        R"({"requestId":")" + std::string(id) + R"(","name":)" + std::string(name_json) +
            R"(,"map":"de_dust2","cleanTail":false,"recording":)" + std::string(document) + "}",
        "p-1");
}

// Unlike the save helper, this one puts the quotes round the name itself and escapes nothing, so
// it suits plain names such as walk-1.
std::string ReplayLoadRequest(std::string_view id, std::string_view name) {
    return bridge::Envelope::Serialize("nades-replay-load-request",
                                       R"({"requestId":")" + std::string(id) + R"(","name":")" +
                                           std::string(name) + R"(","map":"de_dust2"})",
                                       "p-2");
}

// The payload of an answer envelope, parsed.
json::JsonValue ReplayAnswerPayload(const std::string& text, std::string_view name) {
    // The checks here are EXPECTs, since gtest's ASSERTs need a function that returns void. After
    // a failed parse the value still goes back to the caller, so a caller should check its type
    // before using FindMember's result.
    bridge::Envelope envelope;
    std::string error;
    EXPECT_TRUE(bridge::Envelope::Parse(text, envelope, error)) << error;
    EXPECT_EQ(envelope.name, name);
    json::JsonValue payload;
    EXPECT_TRUE(json::JsonValue::Parse(envelope.payload, payload, error)) << error << text;
    return payload;
}

// The desk's professional recording, sim/desk/nades/replays/pro-smoke-1.json: "ProPlayer" on T
// at de_dust2's professional smoke spot (100, 0, 64), looking as its lineup does (pitch -10, yaw
// 90), walks forward by the game's walking rule for 96 frames, pulls the pin (attack) while he
// keeps walking and lets go of both at frame 120, which throws the smoke; he stands to the 128th
// frame. Each frame holds the pawn as its tick begins and the command that moves it on.
constexpr std::size_t kProFrames = 128;
// Attack is held from this frame up to, but not including, the release frame: 120 - 96 = 24
// frames.
constexpr std::size_t kProAttackFrame = 96;
// The first frame with no button down, and so the one whose command carries the release of both.
// Forward is held on frames 0 to 119.
constexpr std::size_t kProReleaseFrame = 120;

// Simulates the walk tick by tick: each pass records the motion as it stands, derives the command
// from the frame number, then steps the motion with that same command. Nothing here depends on a
// clock or on chance, so the text can be compared with a stored file.
training::BotReplayRecording ProSmokeRecording() {
    constexpr std::uint64_t kForward = 0x8;
    constexpr std::uint64_t kAttack = 0x1;
    constexpr float kEyeHeight = 64.0F;
    training::BotReplayRecording recording;
    recording.playerId = 1;
    recording.playerName = "ProPlayer";
    recording.team = 2;
    recording.map = "de_dust2";
    recording.createdAtUnixMs = 1'765'000'000'000;
    const training::BotReplayAngles view{-10.0F, 90.0F, 0.0F};
    // Carried from pass to pass. The walk starts at rest, with its first position equal to the
    // smoke spot.
    movement::WalkMotion motion{{100.0F, 0.0F, 64.0F}, {}, std::nullopt};
    // No button counts as held before the recording, so frame 0 reports forward as newly pressed.
    std::uint64_t previous = 0;
    for (std::size_t i = 0; i < kProFrames; ++i) {
        training::BotReplayFrame frame;
        frame.index = static_cast<std::int32_t>(i);
        // Taken before the step at the end of the loop. Recording after it would pair each command
        // with the position it led to, and the first frame would no longer stand on the spot.
        frame.position = {motion.origin[0], motion.origin[1], motion.origin[2]};
        frame.absVelocity = {motion.velocity[0], motion.velocity[1], motion.velocity[2]};
        frame.viewRotation = view;
        frame.activeWeaponDesignerName = "weapon_smokegrenade";
        const bool walking = i < kProReleaseFrame;
        training::BotReplayUserCmd& cmd = frame.userCmd;
        // The buttons held in this frame: 0x8 on frames 0 to 95, 0x9 on 96 to 119, and 0 from 120
        // on.
        cmd.buttons0 =
            (walking ? kForward : 0) | (i >= kProAttackFrame && i < kProReleaseFrame ? kAttack : 0);
        // Buttons that went down in this frame. At frame 96, 0x9 & ~0x8 leaves 0x1, so attack is
        // new while the held forward is not reported again.
        cmd.buttons1 = cmd.buttons0 & ~previous;
        // Buttons that came up in this frame. At frame 120, 0x9 & ~0 is 0x9, so forward and attack
        // are let go together; on the other frames this is 0.
        cmd.buttons2 = previous & ~cmd.buttons0;
        cmd.cmdForwardMove = walking ? 1.0F : 0.0F;
        // Differs from frame to frame, 1000 to 1127, yet is the same on each run, which a random
        // seed would not be.
        cmd.cmdRandomSeed = static_cast<std::int32_t>(1000 + i);
        // Each frame gets exactly one history entry, with the eye above the recorded origin: 64 +
        // 64 = 128 high at the start.
        cmd.inputHistory.push_back(
            {view,
             {frame.position.x, frame.position.y, frame.position.z + kEyeHeight},
             0.5F,
             0.5F});
        // One entry for each button that changed, and none on frames where nothing did: forward
        // down at frame 0, attack down at 96, then forward up and attack up at 120.
        for (const std::uint64_t button : {kForward, kAttack}) {
            if (((cmd.buttons1 | cmd.buttons2) & button) != 0) {
                cmd.subtickMoves.push_back(
                    {button, (cmd.buttons1 & button) != 0, 0.5F, 0.0F, 0.0F, 0.0F, 0.0F});
            }
        }
        // True at frame 96 alone, as later frames hold attack without pressing it. Index 0 points
        // at the single history entry added above.
        if ((cmd.buttons1 & kAttack) != 0) {
            cmd.attack1StartHistoryIndex = 0;
        }
        frame.movementInput.ForwardMove = cmd.cmdForwardMove;
        // Must come after both edges are worked out. Updated sooner, previous would equal the
        // current buttons and no press or release would ever show.
        previous = cmd.buttons0;
        recording.frames.push_back(frame);
        // Uses the forward value and yaw just recorded and a tick of 1/64 second, which matches
        // the rate of 64 expected of the document. A change to either has to be made to both.
        motion = movement::WalkMove::Step(motion, {cmd.cmdForwardMove, 0.0F, view.yaw, false},
                                          1.0F / 64.0F);
    }
    return recording;
}

// The document is the generator's (VORELIX_UPDATE_GOLDEN=1 writes it) and reads as the
// recordings are read: a nades recording of 128 frames at 64 a second, walking along its view and
// releasing attack once, at the end, with the smoke in hand.
TEST(DeskNadesReplaysTest, TheProSmokeDocumentIsItsGeneratorsAndReadsAsARecording) {
    const std::string document = training::BotReplayRecordingToJson(ProSmokeRecording(), "nades");
    // A change to the generator, the walking rule or the JSON writer alters this text, and the
    // stored file then has to be written anew.
    vorelix::testing::ExpectGoldenFile(sim::desk::NadesReplaysFolder() / "pro-smoke-1.json",
                                       document);
    // Read back through the desk's own folder reader instead of reusing the string above, so the
    // checks below also cover the path by which the desk fetches the file.
    std::string read;
    std::string error;
    ASSERT_TRUE(sim::desk::ReadNadesReplayFile("pro-smoke-1.json", read, error)) << error;
    json::JsonValue root;
    ASSERT_TRUE(json::JsonValue::Parse(read, root, error)) << error;
    ASSERT_NE(root.FindMember("tickRate"), nullptr);
    EXPECT_EQ(root.FindMember("tickRate")->number, 64);
    training::BotReplayParseOptions options;
    options.expectedModule = "nades";
    options.requireFrameCount = true;
    options.requireCreatedAtUnixMs = true;
    training::BotReplayRecording recording;
    ASSERT_TRUE(training::ParseBotReplayRecordingJson(root, options, recording, error)) << error;
    EXPECT_EQ(recording.playerName, "ProPlayer");
    EXPECT_EQ(recording.map, "de_dust2");
    ASSERT_EQ(recording.frames.size(), kProFrames);
    // Collects each release instead of looking at frame 120 alone, so a second release elsewhere
    // in the recording would fail as well.
    std::vector<std::size_t> releases;
    for (std::size_t i = 0; i < recording.frames.size(); ++i) {
        const training::BotReplayFrame& frame = recording.frames[i];
        EXPECT_EQ(frame.activeWeaponDesignerName, "weapon_smokegrenade");
        // Bit 0x1 of buttons2 is attack having come up. Forward's release in the same frame is bit
        // 0x8 and does not count here.
        if (i > 0 && (frame.userCmd.buttons2 & 0x1) != 0) {
            releases.push_back(i);
        }
    }
    EXPECT_EQ(releases, std::vector<std::size_t>{kProReleaseFrame});
    const training::BotReplayVector start = recording.frames.front().position;
    const training::BotReplayVector end = recording.frames.back().position;
    // Exact equality on purpose: walking along yaw 90 must leave x untouched, with no rounding
    // drift from the sine and cosine of the angle.
    EXPECT_EQ(start.x, end.x) << "forward is along yaw 90";
    // Forward is held for 120 frames, 120 / 64 = 1.875 seconds, so the bound asks for about 160
    // units a second on average, the start from rest included.
    EXPECT_GT(end.y - start.y, 300.0F) << "a walk of nearly two seconds";
    EXPECT_EQ(start.z, end.z);
}

// As the simulator runs the desk: a new DeskScript for every line, the kept recordings held by
// the installed answer.
TEST_F(WebSocketLinkTest, NadesReplaysKeepsSavesForLaterLoadsAndPrintsEachArrival) {
    StartDesk();
    Dialed d = DialDesk();
    ASSERT_EQ(d.stage, "") << d.error;
    std::ostringstream diagnostics;
    // The diagnostics are emptied first, so a check after a line sees that line's output and
    // nothing older.
    const auto run = [&](std::string_view line) {
        diagnostics.str("");
        return DeskScript(*desk_, diagnostics).Run(line);
    };
    // Counts the texts sent over the whole test, because WaitForCount is given a running total and
    // not the number of new ones. A text sent without raising it would let a later wait return too
    // early.
    std::size_t sent = 0;
    const auto send = [&](std::string_view text) {
        std::string error;
        // A failed ASSERT in here leaves the lambda and not the test, which then runs on with the
        // failure recorded.
        ASSERT_TRUE(d.socket.Send(text, error)) << error;
        ASSERT_TRUE(desk_->WaitForCount(sim::desk::DeskEventKind::kText, ++sent));
    };
    // Filters everything printed so far, in order, so the last check of the test sees the arrivals
    // from its beginning and not just the recent ones.
    const auto arrivals = [&] {
        std::vector<std::string> lines = Lines();
        std::erase_if(lines, [](const std::string& line) {
            return !line.starts_with("[desk] nades-replay-");
        });
        return lines;
    };
    const training::BotReplayRecording walk = WalkRecording();
    const std::string document = training::BotReplayRecordingToJson(walk, "nades");

    // Before any nades-replays line: no answer, no arrival line.
    send(ReplayLoadRequest("l-0", "walk-1"));
    EXPECT_TRUE(arrivals().empty());

    ASSERT_EQ(run("nades-replays keep"), DeskScript::Outcome::kContinue) << diagnostics.str();
    send(ReplaySaveRequest("s-1", R"("walk-1")", document));
    // Written out in full, uuid included. Being "desk-1", it also shows that the unanswered load
    // before it took no number.
    EXPECT_EQ(ReceiveText(d.socket),
              R"({"name":"nades-replay-save-response","payload":{"success":true,)"
              R"("requestId":"s-1","name":"replays/walk-1.json","path":"replays/walk-1.json",)"
              R"("sizeBytes":)" +
                  std::to_string(document.size()) + R"(},"uuid":"desk-1"})");

    // The loaded document is the saved one, and reads back as the same recording.
    send(ReplayLoadRequest("l-1", "walk-1"));
    // This answer is desk-2. Its uuid is not compared here, but the numbers expected further down
    // count it.
    const json::JsonValue loaded =
        ReplayAnswerPayload(ReceiveText(d.socket), "nades-replay-load-response");
    ASSERT_EQ(loaded.type, json::JsonType::Object);
    EXPECT_EQ(loaded.FindMember("success")->boolean, true);
    EXPECT_EQ(loaded.FindMember("requestId")->AsString(), "l-1");
    EXPECT_EQ(loaded.FindMember("name")->AsString(), "walk-1");
    const json::JsonValue* recording = loaded.FindMember("recording");
    ASSERT_NE(recording, nullptr);
    training::BotReplayParseOptions options;
    options.expectedModule = "nades";
    options.requireFrameCount = true;
    options.requireCreatedAtUnixMs = true;
    training::BotReplayRecording read;
    std::string error;
    ASSERT_TRUE(training::ParseBotReplayRecordingJson(*recording, options, read, error)) << error;
    // Comparing the re-written text covers each member the writer puts out, including the quoted
    // player name, without listing them.
    EXPECT_EQ(training::BotReplayRecordingToJson(read, "nades"), document);

    // An unknown name fails; a later save of a kept name replaces its document.
    send(ReplayLoadRequest("l-2", "walk-2"));
    // The third answer, after the save and the load, so a load that finds nothing takes a number
    // like the others.
    EXPECT_EQ(ReceiveText(d.socket),
              R"({"name":"nades-replay-load-response","payload":{"success":false,)"
              R"("requestId":"l-2","name":"walk-2","message":"no recording named walk-2"},)"
              R"("uuid":"desk-3"})");
    // This document is 24 bytes long and has no tickRate, which is why its arrival line below ends
    // in "- bytes=24". Its answer, desk-4, must be taken off the socket or the next receive would
    // return it in place of the load's.
    send(ReplaySaveRequest("s-2", R"("walk-1")", R"({"module":"nades","v":2})"));
    (void)ReceiveText(d.socket);
    send(ReplayLoadRequest("l-3", "walk-1"));
    EXPECT_EQ(ReceiveText(d.socket),
              R"({"name":"nades-replay-load-response","payload":{"success":true,)"
              R"("requestId":"l-3","name":"walk-1","recording":{"module":"nades","v":2}},)"
              R"("uuid":"desk-5"})");

    // A refused line leaves the answer, and what it keeps, as they were.
    for (const std::string_view line :
         {"nades-replays", "nades-replays keep now", "nades-replays fail", "nades-replays ok"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(run(line), DeskScript::Outcome::kFailed);
        // rfind with position 0 looks at the start of the text only, so this is a prefix test: the
        // message must begin this way, and its wording after that is left open.
        EXPECT_EQ(diagnostics.str().rfind("desk: nades-replays takes ", 0), 0U)
            << diagnostics.str();
    }
    // Success here needs both the keep mode and the document saved before the refused lines. An
    // answer reset by any of the four would give silence or a failure.
    send(ReplayLoadRequest("l-4", "walk-1"));
    EXPECT_NE(ReceiveText(d.socket).find(R"("success":true)"), std::string::npos);

    // The message is the rest of the line, spaces included. The earlier bare "nades-replays fail"
    // was refused for having none.
    ASSERT_EQ(run("nades-replays fail Disk is full"), DeskScript::Outcome::kContinue);
    // The document is in order, so the failure comes from the mode alone. With a null name the
    // answer has no name member, and the arrival line shows "-".
    send(ReplaySaveRequest("s-3", "null", document));
    EXPECT_EQ(ReceiveText(d.socket),
              R"({"name":"nades-replay-save-response","payload":{"success":false,)"
              R"("requestId":"s-3","message":"Disk is full"},"uuid":"desk-7"})");

    // A new keep starts with nothing kept.
    ASSERT_EQ(run("nades-replays keep"), DeskScript::Outcome::kContinue);
    // walk-1 was kept before the fail line, so finding it here would mean that the old documents
    // had survived the change of mode.
    send(ReplayLoadRequest("l-5", "walk-1"));
    EXPECT_NE(ReceiveText(d.socket).find(R"("message":"no recording named walk-1")"),
              std::string::npos);

    // Silent: the arrival is printed, nothing answers; the next text is the desk's own.
    ASSERT_EQ(run("nades-replays silent"), DeskScript::Outcome::kContinue);
    // Silence cannot be waited for, so a stop-training follows: if the load had been answered,
    // that answer would arrive first. The number desk-9 comes straight after the desk-8 of load
    // l-5, so no uuid was used either.
    send(ReplayLoadRequest("l-6", "walk-1"));
    ASSERT_EQ(run("stop-training"), DeskScript::Outcome::kContinue);
    EXPECT_EQ(ReceiveText(d.socket), R"({"name":"stop-training","uuid":"desk-9"})");

    const std::string size = std::to_string(document.size());
    // Builds the line for either document: the walk's has a rate of 64 and its real size, the
    // short one neither a rate nor more than 24 bytes. An absent value is printed as "-".
    const auto save_line = [&](std::string_view id, std::string_view name, bool walk_document) {
        return "[desk] nades-replay-save-request requestId=" + std::string(id) +
               " name=" + std::string(name) + " map=de_dust2 cleanTail=no module=nades tickRate=" +
               (walk_document ? "64 bytes=" + size : std::string("- bytes=24"));
    };
    const auto load_line = [](std::string_view id, std::string_view name) {
        return "[desk] nades-replay-load-request requestId=" + std::string(id) +
               " name=" + std::string(name) + " map=de_dust2 cloudAsset=no";
    };
    // The load l-0 is missing, as it came before any nades-replays line. Those sent in fail and
    // silent mode are here, so printing does not depend on whether or how the desk answers.
    EXPECT_EQ(arrivals(), (std::vector<std::string>{
                              save_line("s-1", "walk-1", true),
                              load_line("l-1", "walk-1"),
                              load_line("l-2", "walk-2"),
                              save_line("s-2", "walk-1", false),
                              load_line("l-3", "walk-1"),
                              load_line("l-4", "walk-1"),
                              save_line("s-3", "-", true),
                              load_line("l-5", "walk-1"),
                              load_line("l-6", "walk-1"),
                          }));
}

// A document of the replays folder kept under a name answers the loads of that name; an add keeps
// what was kept beside it, a new keep forgets it, and an add that cannot be used changes nothing.
TEST_F(WebSocketLinkTest, NadesReplaysAddKeepsAFolderDocumentForTheLoads) {
    StartDesk();
    Dialed d = DialDesk();
    ASSERT_EQ(d.stage, "") << d.error;
    std::ostringstream diagnostics;
    const auto run = [&](std::string_view line) {
        diagnostics.str("");
        return DeskScript(*desk_, diagnostics).Run(line);
    };
    std::size_t sent = 0;
    // Sends one load and returns its answer's payload. It suits the modes that answer: in silent
    // mode there would be no text to receive. EXPECTs are used because the lambda returns a value.
    const auto load = [&](std::string_view id, std::string_view name) {
        std::string error;
        EXPECT_TRUE(d.socket.Send(ReplayLoadRequest(id, name), error)) << error;
        EXPECT_TRUE(desk_->WaitForCount(sim::desk::DeskEventKind::kText, ++sent));
        return ReplayAnswerPayload(ReceiveText(d.socket), "nades-replay-load-response");
    };
    const std::string document = training::BotReplayRecordingToJson(ProSmokeRecording(), "nades");

    ASSERT_EQ(run("nades-replays keep"), DeskScript::Outcome::kContinue);
    {
        std::string error;
        // A save made before the add, so that the later load of walk-1 can show the two kept side
        // by side.
        ASSERT_TRUE(d.socket.Send(ReplaySaveRequest("s-1", R"("walk-1")", R"({"v":1})"), error))
            << error;
        ASSERT_TRUE(desk_->WaitForCount(sim::desk::DeskEventKind::kText, ++sent));
        (void)ReceiveText(d.socket);
    }
    // The name to keep comes first and the file second. They are independent: further down the
    // same file is kept as pro-2.
    ASSERT_EQ(run("nades-replays add pro-smoke-1 pro-smoke-1.json"), DeskScript::Outcome::kContinue)
        << diagnostics.str();
    const json::JsonValue pro = load("l-1", "pro-smoke-1");
    ASSERT_EQ(pro.type, json::JsonType::Object);
    EXPECT_TRUE(pro.FindMember("success")->boolean);
    const json::JsonValue* recording = pro.FindMember("recording");
    ASSERT_NE(recording, nullptr);
    training::BotReplayParseOptions options;
    options.expectedModule = "nades";
    options.requireFrameCount = true;
    options.requireCreatedAtUnixMs = true;
    training::BotReplayRecording read;
    std::string error;
    ASSERT_TRUE(training::ParseBotReplayRecordingJson(*recording, options, read, error)) << error;
    // Compared with what the generator produces now and not with the file, so this ties the stored
    // file, the add and the load to one text.
    EXPECT_EQ(training::BotReplayRecordingToJson(read, "nades"), document);
    EXPECT_TRUE(load("l-2", "walk-1").FindMember("success")->boolean) << "the save stays beside";

    const struct {
        std::string_view line;
        // The start of the message. The row for the missing file stops before the ending, where
        // the desk goes on with text this test leaves open.
        std::string_view error;
    } refused[] = {
        {"nades-replays add pro-smoke-1", "desk: nades-replays add takes NAME and FILE."},
        {"nades-replays add a b c", "desk: nades-replays add takes NAME and FILE."},
        {"nades-replays add x ../de_dust2.json",
         "desk: nades-replays add takes a plain file name from the desk's replays folder, not "
         "\"../de_dust2.json\"."},
        {"nades-replays add x missing.json",
         "desk: nades-replays add cannot read \"missing.json\" in the desk's replays folder "},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(std::string(c.line));
        // Each line is refused for its own reason: too few words, too many, a path that leaves the
        // folder, and a file that is not there.
        EXPECT_EQ(run(c.line), DeskScript::Outcome::kFailed);
        EXPECT_EQ(diagnostics.str().rfind(c.error, 0), 0U) << diagnostics.str();
    }
    EXPECT_TRUE(load("l-3", "pro-smoke-1").FindMember("success")->boolean);
    // x was the name in two of the refused lines. Its load must still fail, or a refused add would
    // have left an entry behind.
    EXPECT_FALSE(load("l-4", "x").FindMember("success")->boolean);

    // A failing answer, then an add: the add starts from nothing kept, and answers again.
    ASSERT_EQ(run("nades-replays fail Disk is full"), DeskScript::Outcome::kContinue);
    // pro-smoke-1 was kept until the line before, so the message shows that the fail mode goes
    // ahead of any kept document.
    EXPECT_EQ(load("l-5", "pro-smoke-1").FindMember("message")->AsString(), "Disk is full");
    ASSERT_EQ(run("nades-replays add pro-2 pro-smoke-1.json"), DeskScript::Outcome::kContinue);
    // An add is enough to leave the fail mode, with no keep in between. The next load shows that
    // the documents from before the failure did not come back with it.
    EXPECT_TRUE(load("l-6", "pro-2").FindMember("success")->boolean);
    EXPECT_FALSE(load("l-7", "pro-smoke-1").FindMember("success")->boolean);
    ASSERT_EQ(run("nades-replays keep"), DeskScript::Outcome::kContinue);
    // A keep given while already keeping starts afresh, unlike an add in the same state, which
    // leaves the earlier entries in place.
    EXPECT_FALSE(load("l-8", "pro-2").FindMember("success")->boolean);
}

}  // namespace
}  // namespace vorelix::os::tests
