// The replay save and load exchange with the desktop on the simulated server, on a driven clock:
// a recording saved to the desk stand-in and loaded back, the request payloads, the refusals and
// the name rule, the answers' texts and faults, the two timeouts, the sender's failure, and the
// answers of an owner who left.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/envelope.h"
#include "commands/chat_message.h"
#include "content/replay/bot_replay_recording.h"
#include "json/json_value.h"
#include "nades/core/nades_feature_host.h"
#include "nades/core/throws/replay_exchange.h"
#include "nades/core/throws/replay_recorder.h"
#include "sim/desk/desk_messages.h"
#include "sim/engine/sim_engine.h"
#include "training/session/training_module_message.h"
#include "unit/nades/core/nades_data_flow_fixture.h"

namespace vorelix::nades::data_flow::replay_exchange {
namespace {

using Desk = sim::desk::NadesReplaysAnswer;

constexpr std::string_view kSaving = " [Nades] Saving recording to disk...";
constexpr std::string_view kSavePending = " [Nades] Replay save is already pending.";
constexpr std::string_view kRecordUsage =
    " [Nades] Usage: .record start, .record end, .record cancel, .record save [--clean] [name], "
    ".replay [name], .replay stop.";
// The sentences of keys of their own, as the fixture's "de" bundle names them.
constexpr std::string_view kPlaybackUsage = " [Nades] replayPlaybackUsage";
constexpr std::string_view kNoRecording =
    " [Nades] No saved recording yet. Use .record start and .record end first.";
constexpr std::string_view kSaveNoRecording = " [Nades] No in-memory recording is available.";
constexpr std::string_view kSaveNoBridge =
    " [Nades] Cannot save because the desktop app bridge is disconnected.";
constexpr std::string_view kLoadNoBridge =
    " [Nades] Cannot load because the desktop app bridge is disconnected.";
constexpr std::string_view kActive = " [Nades] replayPlaybackActiveShort";
constexpr std::string_view kMustBeAlive = " [Nades] mustBeAlive";

// The name comes back in the chat line exactly as it was typed, so a test that loads "walk-1"
// compares against the same spelling and letter case.
std::string Loading(std::string_view name) {
    return " [Nades] Loading local recording: " + std::string(name) + "...";
}
// The reason is passed without its closing stop, which is added here. The name is the one asked
// for unless the desktop's answer brings a usable one of its own.
std::string LoadFailed(std::string_view name, std::string_view reason) {
    return " [Nades] Failed to load local recording " + std::string(name) + ": " +
           std::string(reason) + ".";
}
std::string SaveFailed(std::string_view reason) {
    return " [Nades] Failed to save recording: " + std::string(reason) + ".";
}

// A recording of `frames` frames walking forward on `map`.
training::BotReplayRecording Walk(std::size_t frames, std::string_view map = "de_dust2") {
    // Each call with the same arguments builds an equal recording, so tests call it again for the
    // expected value instead of keeping a copy of what they saved.
    training::BotReplayRecording recording;
    recording.playerName = "Trainee";
    recording.team = 3;
    recording.map = std::string(map);
    // The fixed time keeps the JSON text the same length on every run, and it needs more than 32
    // bits, so a round trip also shows that the wide value survives.
    recording.createdAtUnixMs = 1'700'000'000'000;
    recording.frames.resize(frames);
    // Index and position differ from frame to frame (frame 127 stands at x = 508), so comparing
    // whole frame lists notices a lost, doubled or reordered frame.
    for (std::size_t i = 0; i < frames; ++i) {
        recording.frames[i].index = static_cast<std::int32_t>(i);
        recording.frames[i].position = {static_cast<float>(i) * 4.0F, 10.0F, 0.0F};
        recording.frames[i].userCmd.buttons0 = 8;
    }
    return recording;
}

// A running session on de_dust2 with a living human on CT bound as the training player, another
// on T, and every desktop message the module sends kept in order. The desk answers what it is
// told, the way the simulator's `desk nades-replays` does.
class NadesReplayExchangeTest : public NadesDataFlowSimTest {
  protected:
    void SetUp() override {
        NadesDataFlowSimTest::SetUp();
        // A failed ASSERT in the base set-up returns only from that function, so without this
        // check the code below would run on a half-built server.
        if (HasFatalFailure()) {
            return;
        }
        // The sender is in place before the session starts, and sent_ is not cleared afterwards.
        // Tests that expect exactly one message after their first request therefore also rely on
        // the set-up sending none.
        InstallBridge();
        SetEngineMap("de_dust2");
        module_->OnMapBegin("de_dust2", 3);
        trainee_ = JoinSpawned("Trainee", false, 3);
        StartSession();
        // Chat commands depend on this binding: the module ignores replay lines from anyone but
        // the training player, and every Say check would then fail for the wrong reason.
        ASSERT_TRUE(Access::TrainingPlayer(*module_).bound);
        SpeakReplayKeyNames();
    }

    void InstallBridge() {
        // The lambda reads sendError_ at every call, so a test can make sending fail and work
        // again without installing a new sender. It can also be installed again after a test has
        // replaced it with nullptr.
        module_->SetBridgeMessageSender(
            [this](std::string_view name, std::string_view payload, std::string& error) {
                if (!sendError_.empty()) {
                    // A refused message is not added to sent_, so the list holds accepted messages
                    // only, and a failed request shows up as a missing entry.
                    error = sendError_;
                    return false;
                }
                sent_.emplace_back(std::string(name), std::string(payload));
                return true;
            });
    }

    ReplayExchange& Exchange() { return Access::Exchange(*module_); }
    ReplayRecorder& Recorder() { return Access::Recorder(*module_); }
    // The module seen through its host interface, which is the way Save hands in a request without
    // a chat line, and so for any player and not just the training player.
    NadesFeatureHost& Host() { return *module_; }

    // What `player` is told after saying `text`.
    Lines Say(const players::PlayerRef& player, std::string_view text) {
        // The mark is taken before the command runs, so the result holds only what this line
        // caused and not earlier chat.
        const std::size_t mark = ChatMark();
        commands_.DispatchChat(commands::ChatMessage{players::IdentityOf(player), false, text});
        return ChatTo(player, mark);
    }
    // ".replay NAME" of a player other than the training player, whose lines the module ignores.
    Lines Load(const players::PlayerRef& player, std::string_view name) {
        const std::size_t mark = ChatMark();
        // The last argument is the cloud asset flag; with false the request carries no cloudAsset
        // member.
        Exchange().LoadReplayRecording(player, name, false);
        return ChatTo(player, mark);
    }
    // ".record save" with `words` after "save", as the recorder hands it over.
    Lines Save(const players::PlayerRef& player, std::vector<std::string_view> words = {}) {
        const std::size_t mark = ChatMark();
        // The words go through the real option reader first, so flags and names are split here
        // just as for a typed command. The frame that follows runs before the chat is read.
        Host().SaveReplayRecording(player, ReadReplaySaveOptions(words));
        Frame();
        return ChatTo(player, mark);
    }

    // The answer row of `name` fed `payload`, as the plug-in delivers it; what `trainee_` is told.
    Lines Answer(std::string_view name, std::string_view payload) {
        const std::size_t mark = ChatMark();
        // The rows stay in a local because the row found below is a pointer into this vector and
        // must not outlive it.
        const std::vector<training::TrainingModuleMessageRow> rows = module_->MessageRows();
        const training::TrainingModuleMessageRow* row = training::FindModuleMessageRow(rows, name);
        EXPECT_NE(row, nullptr);
        // EXPECT_NE records the failure but carries on, so the null case still has to be kept away
        // from the call.
        if (row != nullptr) {
            bridge::Envelope envelope;
            envelope.name = std::string(name);
            envelope.hasPayload = true;
            envelope.payload = std::string(payload);
            // The handler returns an empty text even for a faulty payload. Faults show up in the
            // log and in the request that stays pending, not in this return value.
            EXPECT_EQ(row->handle(envelope), "");
        }
        return ChatTo(trainee_, mark);
    }
    Lines AnswerSave(std::string_view payload) {
        return Answer("nades-replay-save-response", payload);
    }
    Lines AnswerLoad(std::string_view payload) {
        return Answer("nades-replay-load-response", payload);
    }

    // The desk's answer to the last request sent, in `mode`: a kept save is stored by its name,
    // a load answered from what was stored. What `trainee_` is told.
    Lines DeskAnswers(Desk::Mode mode = Desk::Mode::kKeep, std::string message = {}) {
        // ADD_FAILURE does not leave the function, so the return is needed: back() on an empty
        // vector is undefined.
        if (sent_.empty()) {
            ADD_FAILURE() << "nothing was sent";
            return {};
        }
        // The pair is turned into a full envelope text again, so the desk's reader has to
        // understand what would really travel and not just the bare payload.
        const std::string received =
            bridge::Envelope::Serialize(sent_.back().first, sent_.back().second, "p-1");
        const std::optional<sim::desk::NadesReplayRequest> request =
            sim::desk::ReadNadesReplayRequest(received);
        if (!request.has_value()) {
            ADD_FAILURE() << "the desk does not read " << received;
            return {};
        }
        const Desk answer{mode, std::move(message)};
        const sim::desk::UuidSource uuids = [] { return std::string("desk-1"); };
        std::optional<std::string> reply;
        if (request->kind == sim::desk::NadesReplayRequest::Kind::kSave) {
            // Only the keeping mode stores anything; in another mode the desk answers the save,
            // but a later load of that name finds nothing new.
            if (mode == Desk::Mode::kKeep && request->recording.has_value()) {
                // Saving under a name already stored replaces the older document, so a load gets
                // the latest one.
                kept_.insert_or_assign(sim::desk::NadesReplayStoredName(*request),
                                       *request->recording);
            }
            reply = sim::desk::BuildNadesReplaySaveResponse(*request, answer, uuids);
        } else {
            // A load without a name, or with one never stored, ends at kept_.end(), and the
            // builder below is given a null recording instead of a document.
            const auto stored = request->name ? kept_.find(*request->name) : kept_.end();
            reply = sim::desk::BuildNadesReplayLoadResponse(
                *request, answer, stored != kept_.end() ? &stored->second : nullptr, uuids);
        }
        bridge::Envelope envelope;
        std::string error;
        // The reply is parsed back from its text, so the module gets the name and payload that
        // survive the envelope format. If there was no reply at all, error is still empty in the
        // message.
        if (!reply.has_value() || !bridge::Envelope::Parse(*reply, envelope, error)) {
            ADD_FAILURE() << "the desk gave no answer " << error;
            return {};
        }
        return Answer(envelope.name, envelope.payload);
    }

    // The member `key` of the last request's payload.
    json::JsonValue SentMember(std::string_view key) {
        // The document is local, so the member is returned as a copy. A missing member comes back
        // as a default value, which the tests compare with JSON null; absent and null therefore
        // look the same here.
        json::JsonValue root;
        std::string error;
        // The empty check comes first and stops back() from being evaluated when nothing was sent.
        EXPECT_TRUE(!sent_.empty() && json::JsonValue::Parse(sent_.back().second, root, error))
            << error;
        const json::JsonValue* member = root.FindMember(key);
        return member != nullptr ? *member : json::JsonValue{};
    }
    std::string SentText(std::string_view key) {
        const json::JsonValue member = SentMember(key);
        // A member that is missing or not a string gives an empty text, so a comparison with a
        // real name or id fails instead of crashing.
        return std::string(member.AsString().value_or(""));
    }
    std::string SentRequestId() { return SentText("requestId"); }

    players::PlayerRef trainee_;
    // Name and payload of each accepted message, oldest first. The helpers that read the last
    // request use back(), so a message sent in between changes what they see.
    std::vector<std::pair<std::string, std::string>> sent_;
    // While this is not empty, every send fails with this text.
    std::string sendError_;
    // The desk's store: the name it gave a recording, mapped to the recording's JSON text.
    std::map<std::string, std::string> kept_;
};

TEST_F(NadesReplayExchangeTest, ARecordingSavedToTheDeskLoadsBackAsTheLastRecording) {
    Recorder().ReplaceLastRecording(Walk(128));
    EXPECT_EQ(Save(trainee_, {"walk-1"}), Lines{std::string(kSaving)});
    ASSERT_EQ(sent_.size(), 1U);
    EXPECT_EQ(sent_[0].first, "nades-replay-save-request");
    // The prefix fixes the order of the members as well as their values. The last number in the id
    // is the request's own count.
    EXPECT_TRUE(sent_[0].second.starts_with(
        R"({"requestId":"native-nades-replay-save-7-1","name":"walk-1","map":"de_dust2",)"
        R"("cleanTail":false,"recording":{)"))
        << sent_[0].second;
    // The expected size is taken from a second, equal recording, so the check fails if the module
    // writes even one byte more or less than this converter does.
    const std::string document = training::BotReplayRecordingToJson(Walk(128), "nades");
    EXPECT_EQ(DeskAnswers(), Lines{" [Nades] Recording saved to disk: replays/walk-1.json (" +
                                   training::FormatByteSize(document.size()) + ")."});
    EXPECT_FALSE(Exchange().PendingSave().has_value());

    // Another recording in memory; the saved one comes back in its place.
    Recorder().ReplaceLastRecording(Walk(2, "de_inferno"));
    // The recording now in memory differs from the saved one in map and frame count, so the checks
    // below cannot pass just because the old one stayed.
    EXPECT_EQ(Say(trainee_, ".replay walk-1"), Lines{Loading("walk-1")});
    ASSERT_EQ(sent_.size(), 2U);
    EXPECT_EQ(sent_[1].first, "nades-replay-load-request");
    // The map is the one the server runs, not the de_inferno of the recording in memory. The id
    // ends in 2 because saves and loads draw from one counter.
    EXPECT_EQ(sent_[1].second,
              R"({"requestId":"native-nades-replay-load-7-2","name":"walk-1","map":"de_dust2"})");
    ASSERT_TRUE(Exchange().PendingLoad().has_value());
    DeskAnswers();
    EXPECT_FALSE(Exchange().PendingLoad().has_value());
    ASSERT_TRUE(Recorder().LastRecording().has_value());
    const training::BotReplayRecording& loaded = *Recorder().LastRecording();
    EXPECT_EQ(loaded.map, "de_dust2");
    EXPECT_EQ(loaded.playerName, "Trainee");
    EXPECT_EQ(loaded.createdAtUnixMs, 1'700'000'000'000);
    EXPECT_EQ(loaded.frames, Walk(128).frames);

    // Both timeouts went with their answers.
    const std::size_t mark = ChatMark();
    // 40 seconds lie beyond both limits, 15 seconds for a save and 35 for a load, so a timeout
    // left armed would have spoken by now.
    AdvanceMs(40'000);
    // Other chat is allowed, since the loaded recording may be played back in the meantime; only a
    // failure sentence would show a surviving timeout.
    for (const std::string& line : ChatTo(trainee_, mark)) {
        EXPECT_EQ(line.find("Failed to"), std::string::npos) << line;
    }
}

TEST_F(NadesReplayExchangeTest, ALoadedRecordingOfAnotherMapBecomesTheLastRecording) {
    Recorder().ReplaceLastRecording(Walk(3, "de_mirage"));
    ASSERT_EQ(Save(trainee_, {"mirage"}), Lines{std::string(kSaving)});
    // A save names the map of the recording itself, here de_mirage, although the server runs
    // de_dust2.
    EXPECT_EQ(SentText("map"), "de_mirage");
    DeskAnswers();
    // With the memory emptied, a recording found at the end can only have come from the desk.
    Recorder().ClearLastRecording();
    ASSERT_EQ(Say(trainee_, ".replay load mirage"), Lines{Loading("mirage")});
    DeskAnswers();
    ASSERT_TRUE(Recorder().LastRecording().has_value());
    EXPECT_EQ(Recorder().LastRecording()->map, "de_mirage");
    EXPECT_EQ(Recorder().LastRecording()->frames.size(), 3U);
}

TEST_F(NadesReplayExchangeTest, SaveOptionsComeFromTheWordsAfterSave) {
    // Flags count in any letter case, with or without the dashes, before or after the name. The
    // first word that is not a flag is the name and later ones are dropped: "--CLEAN Mid Smoke"
    // gives the name Mid and a clean tail. "--cleaner" is no flag, because only whole words match,
    // so it becomes the name.
    const struct {
        std::vector<std::string_view> words;
        // Written as JSON, so null without quotes means that no name was given, while a name
        // carries its own quotes.
        std::string_view name;  // as the request writes it
        bool cleanTail;
    } cases[] = {
        {{}, "null", false},
        {{"--CLEAN", "Mid", "Smoke"}, "\"Mid\"", true},
        {{"Mid", "trim-tail"}, "\"Mid\"", true},
        {{"Clean-Tail"}, "null", true},
        {{"--Trim-Tail", "clean", "--clean-tail"}, "null", true},
        {{"--cleaner"}, "\"--cleaner\"", false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // The save of the previous round was never answered; left pending, it would turn this one
        // into a refusal.
        Exchange().ClearPendingRequests();
        Recorder().ReplaceLastRecording(Walk(2));
        ASSERT_EQ(Save(trainee_, entry.words), Lines{std::string(kSaving)});
        const std::string& payload = sent_.back().second;
        EXPECT_NE(payload.find(",\"name\":" + std::string(entry.name) + ",\"map\":\"de_dust2\"," +
                               "\"cleanTail\":" + (entry.cleanTail ? "true" : "false") +
                               ",\"recording\":"),
                  std::string::npos)
            << payload;
        // The flag has to be remembered with the request, because the wording of the answer
        // depends on whether a clean save was asked for.
        ASSERT_TRUE(Exchange().PendingSave().has_value());
        EXPECT_EQ(Exchange().PendingSave()->cleanTail, entry.cleanTail);
    }
}

TEST_F(NadesReplayExchangeTest, SavesAreRefusedWithoutARecordingABridgeOrWhileOneIsPending) {
    // The refused player is not the one who holds the pending save, so the "a save pending" case
    // shows that one save blocks everybody and not only its owner.
    const players::PlayerRef other = JoinSpawned("Other", false, 2);
    const struct {
        std::string_view what;
        // No value leaves the memory empty. A single frame is refused in the same way, so two
        // frames are the least that can be saved.
        std::optional<std::size_t> frames;  // the last recording's
        bool bridge;
        bool pending;
        std::vector<std::string_view> words;
        std::string_view said;
    } cases[] = {
        {"no recording", std::nullopt, true, false, {}, kSaveNoRecording},
        {"a recording of one frame", 1, true, false, {}, kSaveNoRecording},
        {"no bridge sender", 2, false, false, {}, kSaveNoBridge},
        {"a save pending", 2, true, true, {}, kSavePending},
        {"a parent folder", 2, true, false, {"../escape"}, kRecordUsage},
        {"a drive name", 2, true, false, {"C:walk"}, kRecordUsage},
        {"a device", 2, true, false, {"CON"}, kRecordUsage},
        {"a device in small letters", 2, true, false, {"nul"}, kRecordUsage},
        {"a numbered device", 2, true, false, {"--clean", "Com1"}, kRecordUsage},
        {"a device with an ending", 2, true, false, {"lpt9.json"}, kRecordUsage},
        {"another device with an ending", 2, true, false, {"aux.txt"}, kRecordUsage},
        {"a final dot", 2, true, false, {"name."}, kRecordUsage},
        {"letters that are not ASCII", 2, true, false, {"\xe7\x83\x9f"}, kRecordUsage},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        // The order of these steps matters: the state left by the last case goes first, the sender
        // is put back in case that case removed it, and the pending save is made while a sender
        // still exists.
        Exchange().ClearPendingRequests();
        Recorder().ClearLastRecording();
        if (entry.frames.has_value()) {
            Recorder().ReplaceLastRecording(Walk(*entry.frames));
        }
        InstallBridge();
        if (entry.pending) {
            ASSERT_EQ(Save(trainee_), Lines{std::string(kSaving)});
        }
        // A null sender stands for a desktop that is not connected; the request must be refused
        // before anything is recorded as pending.
        if (!entry.bridge) {
            module_->SetBridgeMessageSender(nullptr);
        }
        // Both values are taken after the pending save was sent, so they describe the state that
        // the refused save must leave untouched.
        const std::size_t sent = sent_.size();
        const std::optional<NadesPendingReplaySave> pending = Exchange().PendingSave();
        EXPECT_EQ(Save(other, entry.words), Lines{std::string(entry.said)});
        EXPECT_EQ(sent_.size(), sent);
        EXPECT_EQ(Exchange().PendingSave().has_value(), pending.has_value());
    }
}

// Needs the recorder: on a tree where recording does not start yet there is nothing to refuse.
TEST_F(NadesReplayExchangeTest, ARecordingInProgressIsNeitherSavedNorReplacedByALoad) {
    // A recording that could be saved and played is in memory, so only the recording in progress
    // can be the reason for the two refusals.
    Recorder().ReplaceLastRecording(Walk(2));
    if (!module_->StartReplayRecording(players::IdentityOf(trainee_))) {
        GTEST_SKIP() << "recording does not start on this tree";
    }
    EXPECT_EQ(Save(trainee_, {"mid"}),
              Lines{" [Nades] Finish or cancel the current recording before saving it."});
    EXPECT_EQ(Say(trainee_, ".replay mid"),
              Lines{" [Nades] Finish or cancel the current recording before replaying."});
    EXPECT_TRUE(sent_.empty());
}

TEST_F(NadesReplayExchangeTest, LoadsAreRefusedForBadNamesABusyReplayADeadPlayerOrNoBridge) {
    const std::string longest(64, 'n');
    // These two go through chat, to show that the command applies the name rule both with and
    // without the word "load".
    EXPECT_EQ(Say(trainee_, ".replay ../escape"), Lines{std::string(kPlaybackUsage)});
    EXPECT_EQ(Say(trainee_, ".replay load a|b"), Lines{std::string(kPlaybackUsage)});
    // These names are handed over directly because chat cannot carry them all as they are: an
    // empty name after ".replay", for example, would ask for the recording in memory instead.
    const struct {
        std::string_view what;
        std::string name;
    } names[] = {
        {"a 65-byte name", longest + "x"},
        {"invalid UTF-8", "walk\xff"},
        {"a control byte", "walk\x01"},
        {"empty", ""},
        {"a device", "CON"},
        {"a numbered device", "Com1"},
        {"a device with an ending", "aux.txt"},
        {"a final dot", "name."},
    };
    for (const auto& entry : names) {
        SCOPED_TRACE(entry.what);
        const std::size_t mark = ChatMark();
        Exchange().LoadReplayRecording(trainee_, entry.name, false);
        EXPECT_EQ(ChatTo(trainee_, mark), Lines{std::string(kPlaybackUsage)});
    }
    EXPECT_TRUE(sent_.empty());

    // 64 bytes pass; the pending load blocks the next one.
    EXPECT_EQ(Say(trainee_, ".replay " + longest), Lines{Loading(longest)});
    // A load still waiting for its answer counts as a busy replay, so the second one is refused
    // and sends nothing.
    EXPECT_EQ(Say(trainee_, ".replay walk-2"), Lines{std::string(kActive)});
    EXPECT_EQ(sent_.size(), 1U);
    // Without this the busy refusal would come up again and the missing bridge would never be
    // reached.
    Exchange().ClearPendingRequests();

    module_->SetBridgeMessageSender(nullptr);
    EXPECT_EQ(Say(trainee_, ".replay walk-2"), Lines{std::string(kLoadNoBridge)});
    InstallBridge();

    std::string error;
    // Team 1 is the spectators: somebody who is not playing gets the same refusal as a dead
    // player.
    ASSERT_TRUE(engine_->Server().SetTeam(trainee_.slot, 1, error)) << error;
    EXPECT_EQ(Say(trainee_, ".replay walk-2"), Lines{std::string(kMustBeAlive)});
    // Back on his team and spawned before he is killed, so the second refusal comes from his death
    // and not from the team he was on.
    ASSERT_TRUE(engine_->Server().SetTeam(trainee_.slot, 3, error)) << error;
    ASSERT_TRUE(engine_->Server().Spawn(trainee_.slot, error)) << error;
    ASSERT_TRUE(engine_->Server().Kill(trainee_.slot, error)) << error;
    EXPECT_EQ(Say(trainee_, ".replay walk-2"), Lines{std::string(kMustBeAlive)});
    // The one message is still the 64-byte load from before; none of the later refusals reached
    // the sender.
    EXPECT_EQ(sent_.size(), 1U);
    EXPECT_FALSE(Exchange().PendingLoad().has_value());
}

TEST_F(NadesReplayExchangeTest, ReplayWordsPickTheMemoryRecordingOrTheNameToLoad) {
    EXPECT_EQ(Say(trainee_, ".replay"), Lines{std::string(kNoRecording)});
    // One frame is too short to play, and the answer is the same as for no recording at all. The
    // capitals show that PLAY is a command word in any letter case.
    Recorder().ReplaceLastRecording(Walk(1));
    EXPECT_EQ(Say(trainee_, ".replay PLAY"), Lines{std::string(kNoRecording)});
    // With two frames the playback is asked for, nothing is loaded.
    Recorder().ReplaceLastRecording(Walk(2));
    for (const std::string_view line : {".replay start", ".replay", ".replay stop"}) {
        SCOPED_TRACE(line);
        const Lines said = Say(trainee_, line);
        // Only the no-recording sentence is ruled out, because what else is said depends on how
        // far the playback gets.
        EXPECT_EQ(std::count(said.begin(), said.end(), std::string(kNoRecording)), 0);
    }
    EXPECT_TRUE(sent_.empty());
    EXPECT_FALSE(Exchange().PendingLoad().has_value());
    // The playback asked for waits for its bot; the loads below need it gone.
    Access::ReplayBotAcquisition(*module_).ClearPendingReplayBot();

    // "load" on its own is taken as a name, since no name follows it. Otherwise the first word
    // after the command is the name, in its own letter case, and the rest is ignored. "Stopper"
    // shows that "stop" counts only as a whole word.
    const struct {
        std::string_view line;
        std::string_view name;
    } loads[] = {
        {".replay load", "load"},
        {".replay Foo Bar", "Foo"},
        {".replay LOAD Mid Smoke", "Mid"},
        {".nades replay Stopper", "Stopper"},
    };
    for (const auto& entry : loads) {
        SCOPED_TRACE(entry.line);
        // Each load stays unanswered, so it has to be cleared before the next one can be accepted.
        Exchange().ClearPendingRequests();
        EXPECT_EQ(Say(trainee_, entry.line), Lines{Loading(entry.name)});
        EXPECT_EQ(SentText("name"), entry.name);
        EXPECT_EQ(SentMember("cloudAsset").type, json::JsonType::Null);
    }
    // The demonstration's loads ask for a cloud asset.
    Exchange().ClearPendingRequests();
    Exchange().LoadReplayRecording(trainee_, "pro-1", true);
    // The flag comes last in the payload and is written only when it is set; the loads above send
    // no such member.
    EXPECT_TRUE(sent_.back().second.ends_with(R"("map":"de_dust2","cloudAsset":true})"))
        << sent_.back().second;
}

TEST_F(NadesReplayExchangeTest, SaveAnswersShowTheNameSizeAndTrimmedFrames) {
    // The name shown is the desk's, then the one asked for, then the word "recording". Sizes count
    // in steps of 1,024, so 1536 bytes read 1.50 KB, and a missing or negative size reads 0 B.
    // Trimmed frames are told only for a clean save with a count above zero: 96 frames at 64 a
    // second are 1.50s. A message that is not a string counts as none.
    const struct {
        std::string_view what;
        std::vector<std::string_view> words;
        std::string_view members;  // after requestId
        std::string said;
    } cases[] = {
        {"the desk's name and size",
         {"mid"},
         R"("success":true,"name":"a.json","sizeBytes":1536)",
         " [Nades] Recording saved to disk: a.json (1.50 KB)."},
        {"the name asked for, no size",
         {"mid"},
         R"("success":true,"name":"")",
         " [Nades] Recording saved to disk: mid (0 B)."},
        {"no name at all",
         {},
         R"("success":true,"name":null,"sizeBytes":-4)",
         " [Nades] Recording saved to disk: recording (0 B)."},
        {"a clean save that trimmed nothing",
         {"clean", "mid"},
         R"("success":true,"sizeBytes":10,"trimmedFrameCount":0)",
         " [Nades] Recording saved to disk: mid (10 B)."},
        {"a clean save that trimmed frames",
         {"clean", "mid"},
         R"("success":true,"sizeBytes":10,"trimmedFrameCount":96)",
         " [Nades] Clean recording saved to disk: mid (10 B); trimmed 96 frames (1.50s)."},
        {"trimmed frames of a plain save",
         {"mid"},
         R"("success":true,"sizeBytes":10,"trimmedFrameCount":96)",
         " [Nades] Recording saved to disk: mid (10 B)."},
        {"a failure with its message",
         {},
         R"("success":false,"message":"disk full")",
         SaveFailed("disk full")},
        {"a failure without one",
         {},
         R"("success":false,"message":7)",
         SaveFailed("unknown error")},
    };
    // One recording serves all cases, because a save leaves it in memory.
    Recorder().ReplaceLastRecording(Walk(2));
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        // Getting the saving line again also proves that the answer of the previous case freed the
        // place for a new save.
        ASSERT_EQ(Save(trainee_, entry.words), Lines{std::string(kSaving)});
        EXPECT_EQ(AnswerSave(R"({"requestId":")" + SentRequestId() + "\"," +
                             std::string(entry.members) + "}"),
                  Lines{entry.said});
        EXPECT_FALSE(Exchange().PendingSave().has_value());
    }
}

TEST_F(NadesReplayExchangeTest, FaultyOrForeignAnswersAreDroppedAndTheTimeoutsEndTheRequests) {
    Recorder().ReplaceLastRecording(Walk(2));
    ASSERT_EQ(Save(trainee_), Lines{std::string(kSaving)});
    // Each id is read right after its own request, because SentRequestId looks only at the last
    // message. A save and a load can be pending side by side.
    const std::string save_id = SentRequestId();
    ASSERT_EQ(Say(trainee_, ".replay walk-1"), Lines{Loading("walk-1")});
    Frame();
    const std::string load_id = SentRequestId();
    // ID in a payload stands for the real id of the pending request, so that case fails on its
    // "success" member alone. The last payload is well formed but names a request nobody made, and
    // is dropped without a log line.
    const struct {
        std::string_view payload;
        std::string_view logged;  // the code of the log line; empty: none
    } faults[] = {
        {"{", "parse-failed"},
        {"[]", "parse-failed"},
        {R"({"requestId":1,"success":true})", "invalid: Replay response string field is invalid"},
        {R"({"requestId":"ID","success":"true"})",
         "invalid: Replay response bool field is invalid: success"},
        {R"({"requestId":"native-nades-replay-save-7-99","success":true})", ""},
    };
    for (const bool save : {true, false}) {
        for (const auto& entry : faults) {
            SCOPED_TRACE(entry.payload);
            const std::size_t logged = log_.lines().size();
            std::string payload(entry.payload);
            // The search is case-sensitive, so the "Id" in requestId is left alone and only the
            // placeholder is replaced.
            if (const std::size_t at = payload.find("ID"); at != std::string::npos) {
                payload.replace(at, 2, save ? save_id : load_id);
            }
            EXPECT_EQ(save ? AnswerSave(payload) : AnswerLoad(payload), Lines{});
            // For the foreign id the code ends after "-response-", and no line may carry even that
            // prefix.
            const std::string code = std::string("[VORELIX] Nades replay nades-replay-") +
                                     (save ? "save" : "load") + "-response-" +
                                     std::string(entry.logged);
            EXPECT_EQ(LinesWith(code, logged).size(), entry.logged.empty() ? 0U : 1U);
            // The wider count makes sure that the fault was logged once and that no other replay
            // line came with it.
            EXPECT_EQ(LinesWith("[VORELIX] Nades replay", logged).size(),
                      entry.logged.empty() ? 0U : 1U);
        }
    }
    // Ten faulty answers later both requests still wait: only a readable answer with the right id
    // may end one.
    EXPECT_TRUE(Exchange().PendingSave().has_value());
    EXPECT_TRUE(Exchange().PendingLoad().has_value());

    std::size_t mark = ChatMark();
    // The save's limit is 15,000 ms: one millisecond before it nothing is said, and the last one
    // brings the sentence.
    AdvanceMs(14'999);
    EXPECT_EQ(ChatTo(trainee_, mark), Lines{});
    AdvanceMs(1);
    EXPECT_EQ(ChatTo(trainee_, mark), Lines{SaveFailed("saving timed out")});
    EXPECT_FALSE(Exchange().PendingSave().has_value());
    // The answer that comes too late finds nothing to answer.
    EXPECT_EQ(AnswerSave(R"({"requestId":")" + save_id + R"(","success":true})"), Lines{});

    mark = ChatMark();
    // 15,000 ms have already passed for the load as well, so these 19,999 and the one after them
    // bring it to its own limit of 35,000 ms.
    AdvanceMs(19'999);
    EXPECT_EQ(ChatTo(trainee_, mark), Lines{});
    AdvanceMs(1);
    EXPECT_EQ(ChatTo(trainee_, mark), Lines{LoadFailed("walk-1", "loading timed out")});
    EXPECT_FALSE(Exchange().PendingLoad().has_value());
    // A save can be asked again at once.
    EXPECT_EQ(Save(trainee_), Lines{std::string(kSaving)});
}

TEST_F(NadesReplayExchangeTest, LoadAnswersThatBringNoUsableRecordingSayWhyAndKeepTheOldOne) {
    const std::string walk = training::BotReplayRecordingToJson(Walk(2), "nades");
    // Gives a copy of the valid document with one spot changed, so each case has a single fault.
    const auto with = [&walk](std::string_view from, std::string_view to) {
        std::string document = walk;
        const std::size_t at = document.find(from);
        // If the converter ever writes that spot differently, the case fails here instead of
        // quietly feeding an intact document.
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) {
            document.replace(at, from.size(), to);
        }
        return document;
    };
    // An empty reason marks documents that the reader itself turns down. Their wording is not
    // fixed here, only that chat and log give the same sentence.
    const struct {
        std::string what;
        std::string members;
        std::string reason;  // empty: the reader's sentence, logged as well
    } cases[] = {
        {"a failure", R"("success":false,"message":"no such file")", "no such file"},
        {"a failure without a message", R"("success":false)", "unknown error"},
        {"a success without a recording", R"("success":true,"recording":null)",
         "recording payload missing"},
        {"a recording that is not an object", R"("success":true,"recording":[1])", ""},
        {"another module", R"("success":true,"recording":)" + with("\"nades\"", "\"spray\""), ""},
        {"another tick rate",
         R"("success":true,"recording":)" + with("\"tickRate\":64", "\"tickRate\":32"), ""},
        {"no tick rate", R"("success":true,"recording":)" + with("\"tickRate\":64,", ""), ""},
        {"no frame count", R"("success":true,"recording":)" + with("\"frameCount\":2,", ""), ""},
    };
    // Five frames against the two of the offered documents: if a faulty one were taken after all,
    // the count at the end would show it.
    Recorder().ReplaceLastRecording(Walk(5));
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        ASSERT_EQ(Say(trainee_, ".replay walk-1"), Lines{Loading("walk-1")});
        const std::size_t logged = log_.lines().size();
        const Lines said =
            AnswerLoad(R"({"requestId":")" + SentRequestId() + R"(",)" + entry.members + "}");
        ASSERT_EQ(said.size(), 1U);
        const Lines document_logs =
            LinesWith("[VORELIX] Nades replay nades-replay-load-document-invalid: ", logged);
        if (entry.reason.empty()) {
            ASSERT_EQ(document_logs.size(), 1U);
            // The first "invalid: " is the end of the log code itself, so the sentence is kept
            // whole even if it contains those words again.
            std::string sentence = document_logs[0].substr(document_logs[0].find("invalid: ") +
                                                           std::string_view("invalid: ").size());
            // The log line ends with a line break that the chat line does not have, so it goes
            // before the two are compared.
            if (sentence.ends_with('\n')) {
                sentence.pop_back();
            }
            EXPECT_FALSE(sentence.empty());
            EXPECT_EQ(said[0], LoadFailed("walk-1", sentence));
        } else {
            EXPECT_EQ(document_logs.size(), 0U);
            EXPECT_EQ(said[0], LoadFailed("walk-1", entry.reason));
        }
        EXPECT_FALSE(Exchange().PendingLoad().has_value());
        ASSERT_TRUE(Recorder().LastRecording().has_value());
        EXPECT_EQ(Recorder().LastRecording()->frames.size(), 5U);
    }
}

// However long the desktop's sentence, the player hears that the request ended: its words are
// cut at a character boundary to 240 bytes, and what would break the line is dropped.
TEST_F(NadesReplayExchangeTest, TheDesksLongOrBrokenWordsAreCutAndTheEndIsAlwaysTold) {
    // The single leading byte moves every two-byte letter to an odd distance from the start, so
    // the 240-byte limit falls in the middle of one.
    std::string long_words = "a";  // then 2,050 two-byte letters: 4,101 bytes
    for (int i = 0; i < 2050; ++i) {
        long_words += "\xc3\xa9";
    }
    // One byte and 119 letters of two bytes make 239. The next letter would take bytes 240 and
    // 241, so it is left out whole instead of being cut in half.
    std::string cut = "a";  // the 240 bytes kept: no letter split at the 240th byte
    for (int i = 0; i < 119; ++i) {
        cut += "\xc3\xa9";
    }
    // The same words as JSON escapes, six characters for each letter. The parser turns them back
    // into two bytes each, so the limit is tested on decoded text and not on the payload.
    const std::string json_words = "a" + [] {
        std::string letters;
        for (int i = 0; i < 2050; ++i) {
            letters += "\\u00e9";
        }
        return letters;
    }();
    const struct {
        std::string what;
        std::string members;  // after requestId
        std::string said;
    } loads[] = {
        {"a failure of 4,101 bytes", R"("success":false,"message":")" + json_words + "\"",
         LoadFailed("walk-1", cut)},
        {"a name of 4,101 bytes",
         R"("success":false,"message":"gone","name":")" + json_words + "\"",
         LoadFailed(cut, "gone")},
        {"a failure that would break the line",
         R"("success":false,"message":"disk\nfull\u2028[VORELIX] x\u202e")",
         LoadFailed("walk-1", "diskfull[VORELIX] x")},
        {"a failure with nothing left", R"("success":false,"message":"\n\u2029")",
         LoadFailed("walk-1", "unknown error")},
        {"a name with nothing left", R"("success":false,"message":"gone","name":"\r")",
         LoadFailed("walk-1", "gone")},
    };
    for (const auto& entry : loads) {
        SCOPED_TRACE(entry.what);
        ASSERT_EQ(Say(trainee_, ".replay walk-1"), Lines{Loading("walk-1")});
        EXPECT_EQ(AnswerLoad(R"({"requestId":")" + SentRequestId() + R"(",)" + entry.members + "}"),
                  Lines{entry.said});
        EXPECT_FALSE(Exchange().PendingLoad().has_value());
    }

    // The loads above all failed and needed nothing in memory; the saves below are refused without
    // a recording.
    Recorder().ReplaceLastRecording(Walk(2));
    // A save cleans and cuts the desk's words in the same way, also in the sentence for a success,
    // where the size still follows the shortened name.
    const struct {
        std::string what;
        std::string members;
        std::string said;
    } saves[] = {
        {"a failure of 4,101 bytes", R"("success":false,"message":")" + json_words + "\"",
         SaveFailed(cut)},
        {"a name of 4,101 bytes", R"("success":true,"name":")" + json_words + "\",\"sizeBytes\":1",
         " [Nades] Recording saved to disk: " + cut + " (1 B)."},
        {"a name with a line break", R"("success":true,"name":"a\n.json","sizeBytes":1)",
         " [Nades] Recording saved to disk: a.json (1 B)."},
    };
    for (const auto& entry : saves) {
        SCOPED_TRACE(entry.what);
        ASSERT_EQ(Save(trainee_, {"mid"}), Lines{std::string(kSaving)});
        EXPECT_EQ(AnswerSave(R"({"requestId":")" + SentRequestId() + R"(",)" + entry.members + "}"),
                  Lines{entry.said});
        EXPECT_FALSE(Exchange().PendingSave().has_value());
    }
}

TEST_F(NadesReplayExchangeTest, ASenderFailureIsShownAndLeavesNothingPending) {
    Recorder().ReplaceLastRecording(Walk(2));
    sendError_ = "envelope too large";
    // The failure is the only line: the saving sentence is not said when the message could not be
    // handed over.
    EXPECT_EQ(Save(trainee_, {"big"}), Lines{SaveFailed("envelope too large")});
    EXPECT_EQ(Say(trainee_, ".replay big"), Lines{LoadFailed("big", "envelope too large")});
    EXPECT_FALSE(Exchange().PendingSave().has_value());
    EXPECT_FALSE(Exchange().PendingLoad().has_value());
    sendError_.clear();
    // The failed requests used up their numbers.
    ASSERT_EQ(Save(trainee_), Lines{std::string(kSaving)});
    // The failed save took number 1 and the failed load number 2, so an id is never used twice,
    // even if its first request did not go out.
    EXPECT_EQ(SentRequestId(), "native-nades-replay-save-7-3");
}

// An owner who left is never answered: not when the module heard him leave (his requests went
// with him), nor when it did not (the answer finds another connection in his slot).
TEST_F(NadesReplayExchangeTest, AnswersAndTimeoutsNeverReachWhoeverTookTheOwnersSlot) {
    // Both rounds go through the same steps; only the call that tells the module about the leaving
    // differs.
    for (const bool module_told : {true, false}) {
        SCOPED_TRACE(module_told ? "the module told" : "the module not told");
        const players::PlayerRef owner = JoinSpawned("Owner", false, 2);
        Recorder().ReplaceLastRecording(Walk(2));
        ASSERT_EQ(Save(owner, {"mine"}), Lines{std::string(kSaving)});
        const std::string save_id = SentRequestId();
        // The owner is not the training player, so his load goes in directly and not through a
        // chat line.
        ASSERT_EQ(Load(owner, "mine"), Lines{Loading("mine")});
        const std::string load_id = SentRequestId();

        std::string error;
        ASSERT_TRUE(engine_->Server().Disconnect(owner.slot, 2, error)) << error;
        // The player's session ends in both rounds. The next one to join the slot then has a
        // different session, which is how he is told apart from the owner.
        players_.EndSession(owner.slot);
        if (module_told) {
            module_->OnClientDisconnected(players::IdentityOf(owner), 2);
            EXPECT_FALSE(Exchange().PendingSave().has_value());
            EXPECT_FALSE(Exchange().PendingLoad().has_value());
        }
        const players::PlayerRef newcomer = JoinSpawned("Newcomer", false, 2);
        // Without the same slot the test would prove nothing, since a line sent to the old slot
        // would reach nobody.
        ASSERT_EQ(newcomer.slot, owner.slot);
        const std::size_t mark = ChatMark();
        // In the first round these ids match nothing any more. In the second they still match and
        // end the requests, but the sentences must not go to the newcomer.
        AnswerSave(R"({"requestId":")" + save_id + R"(","success":false,"message":"x"})");
        AnswerLoad(R"({"requestId":")" + load_id + R"(","success":false,"message":"x"})");
        EXPECT_FALSE(Exchange().PendingSave().has_value());
        EXPECT_FALSE(Exchange().PendingLoad().has_value());
        // Runs past both limits, so a timeout that outlived its request would speak to the
        // newcomer now.
        AdvanceMs(40'000);
        EXPECT_EQ(ChatTo(newcomer, mark), Lines{});

        // A loaded recording still arrives for nobody to watch; the timeouts still say nothing.
        ASSERT_EQ(Save(newcomer, {"theirs"}), Lines{std::string(kSaving)});
        ASSERT_EQ(Load(newcomer, "theirs"), Lines{Loading("theirs")});
        // The last message is the load, so this is its id. The save before it stays unanswered on
        // purpose, and its timeout runs out below.
        const std::string theirs = SentRequestId();
        ASSERT_TRUE(engine_->Server().Disconnect(newcomer.slot, 2, error)) << error;
        players_.EndSession(newcomer.slot);
        const players::PlayerRef third = JoinSpawned("Third", false, 2);
        ASSERT_EQ(third.slot, newcomer.slot);
        const std::size_t later = ChatMark();
        // The module was not told that the newcomer left, in either round, so the load is still
        // pending and this answer is accepted.
        AnswerLoad(R"({"requestId":")" + theirs + R"(","success":true,"recording":)" +
                   training::BotReplayRecordingToJson(Walk(7), "nades") + "}");
        ASSERT_TRUE(Recorder().LastRecording().has_value());
        // Seven frames instead of the two saved: the recording is kept for the module even though
        // the one who asked for it is gone.
        EXPECT_EQ(Recorder().LastRecording()->frames.size(), 7U);
        AdvanceMs(40'000);
        EXPECT_EQ(ChatTo(third, later), Lines{});
        std::string ignored;
        // The slot is freed and the requests are cleared, so the second round starts like the
        // first and its owner does not meet a pending save.
        ASSERT_TRUE(engine_->Server().Disconnect(third.slot, 2, ignored)) << ignored;
        players_.EndSession(third.slot);
        Exchange().ClearPendingRequests();
    }
}

}  // namespace
}  // namespace vorelix::nades::data_flow::replay_exchange
