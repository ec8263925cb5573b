// The scene editor's two command slots on the simulated engine in this process, one human on CT
// alive, the editor prepared with the player service.
//
// EditorWantsCommand: each iteration times a block of WantsUserCmdSnapshot calls on the editor
// through the TrainingModule interface while nothing records (what the movement hook asks for
// every command of every player), then a block of the same calls on a module that keeps the
// base's slot 13. Target: within 1.5 times the empty slot.
//
// EditorRecordsFrame: the editor records the human (his movement services armed as ".record
// start" arms them); each iteration times a block of ObserveUserCmdSnapshot calls, one frame
// each, then a block of the same reads done by hand: the owner resolved, alive, position, the
// command read by a UserCmdSampleReader, velocity, base velocity, movement input and the weapon
// in hand. The recording's frames are emptied between blocks (their room kept), untimed. Target:
// within 1.2 times the reads by hand.
//
// Reported: Time the mean call of the editor's block (manual time), base_ns the mean of the
// other block, ratio the two.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "bench/paired_timing.h"
#include "bench/players/player_motion_rig.h"
#include "dev/dev_scene_editor_module.h"
#include "engine/usercmd/user_cmd_sample_reader.h"
#include "engine/usercmd/user_cmd_snapshot.h"
#include "entities/entity_lifecycle_service.h"
#include "entities/entity_teleport_service.h"
#include "entities/player_weapon_service.h"
#include "os/thread.h"
#include "players/player_motion.h"
#include "players/player_service.h"
#include "runtime/hook_registry.h"
#include "runtime/main_scheduler.h"
#include "runtime/tick_scheduler.h"
#include "unit/dev/dev_scene_editor_access.h"
#include "user_command.pb.h"

namespace vorelix::bench {
namespace {

constexpr int kEditorBenchBlock = 256;

// A module that answers slot 13 as the base does.
class EditorBenchEmptyModule final : public training::TrainingModule {
  public:
    std::string_view Name() const noexcept override { return "Empty"; }
    void OnMapBegin(std::string_view, std::uint64_t) override {}
    void OnMapEnd() override {}
    bool Start(const training::StartTrainingPayload&, bool, std::uint64_t, std::string&) override {
        return true;
    }
    bool Reconfigure(const training::StartTrainingPayload&, std::uint64_t, std::string&) override {
        return true;
    }
    void Stop(training::TrainingStopReason) override {}
    // The base's answer, kept a real call as the editor's is.
    [[gnu::noinline]] bool WantsUserCmdSnapshot(std::uint64_t pawn) override {
        return TrainingModule::WantsUserCmdSnapshot(pawn);
    }
};

// The engine with the player service as Load prepares it on map 1, a human on CT alive, and the
// editor prepared on it, active with the human as its owner.
class EditorBenchRig : public PlayerMotionRig {
  public:
    using Access = dev::DevSceneEditorModuleAccess;

    EditorBenchRig() {
        const os::ThreadId thread = os::CurrentThreadId();
        std::string error;
        const std::int32_t slot = JoinSpawned("author", false, 3);
        author_ = {slot,
                   players_.BeginSession(slot, engine_.Server().Client(slot)->steamId, false)};
        // An AWP in hand: every frame carries the weapon's name.
        const std::uint32_t pawn = engine_.Server().Players().Entities(slot).pawn;
        const std::uint32_t awp = engine_.Server().Weapons().Give(pawn, "weapon_awp");
        engine_.Server().Weapons().Select(pawn, awp);
        if (engine_.Server().Weapons().ActiveWeapon(pawn) != awp) {
            throw std::runtime_error("The author has no AWP in hand.");
        }
        void* movement = nullptr;
        if (!players_.GetMovementServices(author_, movement, error)) {
            throw std::runtime_error(error);
        }
        services_ = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(movement));
        dev::DevSceneEditorServices editorServices;
        editorServices.players = &players_;
        editorServices.gameThread = thread;
        editor_.Prepare(std::move(editorServices), nullptr, nullptr, nullptr);
        Access::Active(editor_) = true;
        Access::Owner(editor_) = author_;

        message_.mutable_base()->mutable_buttons_pb()->set_buttonstate1(0x8);
        message_.mutable_base()->set_forwardmove(1.0F);
        message_.mutable_base()->mutable_viewangles()->set_x(5.0F);
        message_.mutable_base()->mutable_viewangles()->set_y(45.0F);
        message_.set_attack1_start_history_index(-1);
        message_.set_attack2_start_history_index(-1);
        snapshot_.message = &message_;
        snapshot_.buttons = {0x8, 0, 0};
    }

    ~EditorBenchRig() { editor_.Shutdown(); }

    // The editor records the author, or nothing.
    void Record(bool on) {
        dev::EditorRecordingState& recording = Access::Recording(editor_);
        if (!on) {
            recording.recording.reset();
            recording.recordedMovementServices = 0;
            return;
        }
        recording.recording.emplace();
        recording.recording->map = "de_dust2";
        recording.recording->frames.reserve(kEditorBenchBlock);
        recording.recordedMovementServices = services_;
    }
    // The recorded frames emptied, their room kept.
    std::size_t ClearFrames() {
        auto& frames = Access::Recording(editor_).recording->frames;
        const std::size_t count = frames.size();
        frames.clear();
        return count;
    }

    // The reads a frame is made of, by hand; false when one failed.
    bool ReadByHand() {
        std::string& error = error_;
        const std::optional<players::PlayerRef> player =
            players_.ResolvePlayerObject(players::IdentityOf(author_), error);
        bool alive = false;
        players::PlayerVector position{};
        players::PlayerVector velocity{};
        players::PlayerVector base{};
        players::MovementReplayState movement{};
        std::int32_t weapon = -1;
        return player.has_value() && players_.IsAlive(*player, alive, error) && alive &&
               players_.GetPosition(*player, position, error) &&
               reader_.ReadCommand(static_cast<const movement::UserCmd::Message*>(&message_),
                                   command_, error) &&
               players_.GetVelocity(*player, velocity, error) &&
               players_.GetBaseVelocity(*player, base, error) &&
               players_.ReadMovementInput(
                   reinterpret_cast<const void*>(static_cast<std::uintptr_t>(services_)), movement,
                   error) &&
               players_.GetActiveWeapon(*player, weapon, error);
    }

    training::TrainingModule& Editor() { return editor_; }
    training::TrainingModule& Empty() { return empty_; }
    std::uint64_t Services() const { return services_; }
    const movement::UserCmdSnapshot& Snapshot() const { return snapshot_; }
    const std::string& Error() const { return error_; }

  private:
    runtime::MainScheduler main_;
    runtime::TickScheduler ticks_;
    hooks::HookRegistry hooks_;
    dev::DevSceneEditorModule editor_{main_, ticks_, hooks_};
    EditorBenchEmptyModule empty_;
    players::PlayerRef author_;
    std::uint64_t services_ = 0;
    CUserCmdMessage message_;
    movement::UserCmdSnapshot snapshot_;
    movement::UserCmdSampleReader reader_;
    movement::BotReplayUserCmd command_;
    std::string error_;
};

EditorBenchRig& Rig() {
    static EditorBenchRig rig;
    return rig;
}

void EditorWantsCommand(benchmark::State& state) {
    EditorBenchRig& rig = Rig();
    rig.Record(false);
    training::TrainingModule& editor = rig.Editor();
    training::TrainingModule& empty = rig.Empty();
    // Another player's movement services: the key the hook passes for everyone else.
    const std::uint64_t other = rig.Services() + 64;
    double editorNs = 0;
    double emptyNs = 0;
    int wanted = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kEditorBenchBlock; ++i) {
            benchmark::DoNotOptimize(&editor);
            wanted += editor.WantsUserCmdSnapshot(i % 2 == 0 ? other : rig.Services()) ? 1 : 0;
        }
        const Clock::time_point middle = Clock::now();
        for (int i = 0; i < kEditorBenchBlock; ++i) {
            benchmark::DoNotOptimize(&empty);
            wanted += empty.WantsUserCmdSnapshot(i % 2 == 0 ? other : rig.Services()) ? 1 : 0;
        }
        const Clock::time_point end = Clock::now();
        editorNs += Nanoseconds(middle - start);
        emptyNs += Nanoseconds(end - middle);
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count() /
                               kEditorBenchBlock);
    }
    if (wanted != 0) {
        state.SkipWithError("a slot wanted a command while nothing records");
        return;
    }
    const double calls = static_cast<double>(state.iterations()) * kEditorBenchBlock;
    state.counters["base_ns"] = emptyNs / calls;
    state.counters["ratio"] = emptyNs > 0 ? editorNs / emptyNs : 0.0;
}
BENCHMARK(EditorWantsCommand)->Iterations(1 << 12)->UseManualTime()->Unit(benchmark::kNanosecond);

void EditorRecordsFrame(benchmark::State& state) {
    EditorBenchRig& rig = Rig();
    rig.Record(true);
    training::TrainingModule& editor = rig.Editor();
    double observeNs = 0;
    double handNs = 0;
    bool failed = false;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kEditorBenchBlock; ++i) {
            editor.ObserveUserCmdSnapshot(rig.Services(), rig.Snapshot());
        }
        const Clock::time_point middle = Clock::now();
        for (int i = 0; i < kEditorBenchBlock; ++i) {
            failed |= !rig.ReadByHand();
        }
        const Clock::time_point end = Clock::now();
        failed |= rig.ClearFrames() != kEditorBenchBlock;
        observeNs += Nanoseconds(middle - start);
        handNs += Nanoseconds(end - middle);
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count() /
                               kEditorBenchBlock);
    }
    rig.Record(false);
    if (failed) {
        state.SkipWithError(("a frame or a read failed: " + rig.Error()).c_str());
        return;
    }
    const double calls = static_cast<double>(state.iterations()) * kEditorBenchBlock;
    state.counters["base_ns"] = handNs / calls;
    state.counters["ratio"] = handNs > 0 ? observeNs / handNs : 0.0;
}
BENCHMARK(EditorRecordsFrame)->Iterations(1 << 10)->UseManualTime()->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace vorelix::bench
