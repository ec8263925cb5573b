/*
 * Owns the parts a test module works with and ties their end to one resource scope. The
 * constructor makes the parts the traits ask for, and Prepare hands them the host's services and
 * registers their clean-ups. Prepare has to come before RegisterCommands, which registers nothing
 * without the command service. CleanUp runs the scope's clean-ups with a reason, while Reset also
 * unbinds the parts and drops the service pointers. In between, console lines arrive at
 * RunCommand, and players' movement commands are matched by their movement services to the fence,
 * the path movement or the replay.
 */
#include "sim/modules/test_module_resources.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "commands/command_invocation.h"
#include "commands/command_service.h"
#include "players/player_service.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"
#include "sim/modules/test_module_command.h"
#include "training/host/training_module_services.h"
#include "training/services/training_bot_glow_service.h"
#include "training/services/training_boundary_service.h"

namespace vorelix::sim::modules {

namespace {

// The "%.*s" format takes its length as an int, and a view need not end in a null character.
int Width(std::string_view text) {
    return static_cast<int>(text.size());
}

}  // namespace

TestModuleResources::TestModuleResources(const TestModuleTraits& traits,
                                         runtime::MainScheduler& main_scheduler,
                                         runtime::TickScheduler& tick_scheduler,
                                         hooks::HookRegistry& hook_registry)
    : traits_(traits),
      scope_(main_scheduler, tick_scheduler, hook_registry, std::string(traits.owner)) {
    if (traits_.ownsOperationQueue) {
        queue_.emplace();
    }
    if (traits_.ownsHidePositions) {
        hidePositions_.emplace();
    }
    // Both are made under one condition, so a module has a replay and a path service or neither.
    if (traits_.replays.playback != TestReplayTraits::Playback::kNone) {
        replay_.emplace(traits_.name, traits_.replays);
        path_.emplace();
    }
    // A count in the traits above the array's size is cut to that size.
    for (std::size_t i = 0; i < std::min(traits_.botProvisioningServices, provisioning_.size());
         ++i) {
        provisioning_[i].emplace();
    }
}

TestModuleResources::~TestModuleResources() {
    // Runs while the members still exist: the clean-ups registered on the scope capture `this` and
    // use the queue, the replay and the path.
    scope_.Reset();
}

void TestModuleResources::Prepare(const training::TrainingModuleServices& services) noexcept {
    engine_ = services.engine;
    players_ = services.players;
    commands_ = services.commands;
    environment_ = services.environment;
    aiProfile_ = services.aiProfile;
    glow_ = services.glow;
    boundary_ = services.boundary;
    if (queue_) {
        queue_->Bind(scope_.WallTasks());
        // The flag keeps a repeated Prepare from adding the clean-up twice. It takes AddCleanup's
        // own answer, so a registration that was refused or threw is tried again at the next
        // Prepare. The other clean-ups below follow the same pattern.
        if (!queueCleanupAdded_) {
            try {
                queueCleanupAdded_ = scope_.AddCleanup(
                    "operation-queue", 0, [this](std::string_view) { queue_->Clear(); });
            } catch (...) {
                // Out of memory: Reset and the destructor still clear the queue.
            }
        }
    }
    if (traits_.glowsBots && !glowCleanupAdded_) {
        try {
            // After the commands are gone, as the real modules clear their glows.
            glowCleanupAdded_ =
                scope_.AddCleanup("bot-glows", 2, [this](std::string_view) { ClearGlows(); });
        } catch (...) {
            // Out of memory: Reset still clears the glows.
        }
    }
    if (traits_.drawsBoundaries && !boundaryCleanupAdded_) {
        try {
            boundaryCleanupAdded_ =
                scope_.AddCleanup("boundaries", 2, [this](std::string_view) { ClearBoundaries(); });
        } catch (...) {
            // Out of memory: Reset still clears the boundaries.
        }
    }
    if (hidePositions_) {
        // Emptied first, so a repeated Prepare does not start the load on top of the positions
        // from the last one.
        hidePositions_->Clear();
        hidePositions_->LoadFromContentStore(services.contentStore);
    }
    if (replay_) {
        replay_->Prepare(services, scope_);
        if (!replayCleanupAdded_) {
            try {
                // While the tick tasks still run, as the real modules stop their replays.
                replayCleanupAdded_ =
                    scope_.AddCleanup("replay-playback", 0,
                                      [this](std::string_view reason) { replay_->Stop(reason); });
            } catch (...) {
                // Out of memory: Reset still ends the playbacks.
            }
        }
    }
    if (path_) {
        path_->Prepare(services.players, &scope_, traits_.replays.module, services.diagnostics);
        if (!pathCleanupAdded_) {
            try {
                pathCleanupAdded_ = scope_.AddCleanup(
                    "path-movement", 0, [this](std::string_view reason) { path_->Stop(reason); });
            } catch (...) {
                // Out of memory: Reset still ends the movement.
            }
        }
    }
    for (std::optional<training::TrainingBotProvisioningService>& provisioning : provisioning_) {
        if (provisioning) {
            provisioning->Bind(services.players);
        }
    }
}

void TestModuleResources::Reset() noexcept {
    if (replay_) {
        replay_->Reset();
    }
    if (path_) {
        path_->Reset();
    }
    // Playback and path are already reset here, so their clean-ups call Stop on objects that have
    // been reset.
    scope_.RunCleanup("plugin-unload");
    // Repeats the work of the clean-ups for the case that one could not be registered. After a
    // clean-up that ran, the owner lists are empty and these calls have nothing to clear.
    ClearGlows();
    ClearBoundaries();
    if (queue_) {
        queue_->Unbind();
    }
    if (hidePositions_) {
        hidePositions_->Clear();
    }
    for (std::optional<training::TrainingBotProvisioningService>& provisioning : provisioning_) {
        if (provisioning) {
            provisioning->Bind(nullptr);
        }
    }
    sessionId_ = 0;
    switchedStart_ = false;
    // The pointers go last, because the clean-ups and the two Clear calls above still reach the
    // glow and boundary services through them.
    engine_ = nullptr;
    players_ = nullptr;
    commands_ = nullptr;
    environment_ = nullptr;
    aiProfile_ = nullptr;
    glow_ = nullptr;
    boundary_ = nullptr;
}

void TestModuleResources::StartSession(std::uint64_t session_id, bool switched_module) noexcept {
    // Stored before the loop, since PrepareBotProvisioning reads both values; keeping them also
    // lets one service be prepared again later for the same session.
    sessionId_ = session_id;
    switchedStart_ = switched_module;
    for (std::size_t i = 0; i < provisioning_.size(); ++i) {
        PrepareBotProvisioning(i);
    }
}

void TestModuleResources::PrepareBotProvisioning(std::size_t index) noexcept {
    if (training::TrainingBotProvisioningService* provisioning = BotProvisioning(index)) {
        provisioning->Prepare(traits_.name, sessionId_, switchedStart_);
    }
}

void TestModuleResources::RegisterCommands() noexcept {
    // Releases whatever the scope's hooks hold, so a repeated call does not register a name twice.
    // Without a command service the module is left with no commands.
    scope_.Hooks().ReleaseAll();
    if (commands_ == nullptr) {
        return;
    }
    for (const TestModuleCommand& command : TestModuleCommands()) {
        if (!command.registeredBy(traits_)) {
            continue;
        }
        std::string error;
        try {
            // Non-zero means registered. A failure is printed below and the loop goes on, so one
            // refused command does not cost the module the others. The callback keeps a reference
            // to the table entry, which must therefore outlive the registration.
            if (commands_->RegisterCommand(
                    scope_.Hooks(), std::string(command.name), std::string(command.help),
                    [this, &command](const commands::CommandInvocation& invocation) {
                        RunCommand(command, invocation);
                    },
                    error) != 0) {
                continue;
            }
        } catch (...) {
            error = "Out of memory.";
        }
        runtime::Log::Printf("[VORELIX] test module %.*s: command %.*s failed: %s\n", Width(Name()),
                             Name().data(), Width(command.name), command.name.data(),
                             error.c_str());
    }
}

void TestModuleResources::CleanUp(std::string_view reason) noexcept {
    scope_.RunCleanup(reason);
}

void TestModuleResources::NoteGlowOwner(std::string_view owner) {
    // Each owner is kept once, however many glows it sets, so ClearGlows clears it once.
    if (std::find(glowOwners_.begin(), glowOwners_.end(), owner) == glowOwners_.end()) {
        glowOwners_.emplace_back(owner);
    }
}

void TestModuleResources::ClearGlows() noexcept {
    if (glow_ != nullptr) {
        for (const std::string& owner : glowOwners_) {
            glow_->ClearOwner(owner);
        }
    }
    // The names are forgotten even without a glow service, so they cannot carry over to a service
    // bound later.
    glowOwners_.clear();
}

void TestModuleResources::NoteBoundaryOwner(std::string_view owner) {
    if (std::find(boundaryOwners_.begin(), boundaryOwners_.end(), owner) == boundaryOwners_.end()) {
        boundaryOwners_.emplace_back(owner);
    }
}

void TestModuleResources::FenceTrainingPlayer(std::string_view owner) {
    fenceOwner_.assign(owner);
    RebindFence();
}

// Once the owner is forgotten, RebindFence binds nothing until FenceTrainingPlayer names one
// again.
void TestModuleResources::ForgetFallenFence() noexcept {
    if (boundary_ == nullptr || boundary_->FindEntry(fenceOwner_) == nullptr) {
        fenceOwner_.clear();
        fenceServices_ = nullptr;
    }
}

void TestModuleResources::RebindFence() noexcept {
    // Dropped first, so a failed lookup leaves the fence unbound instead of tied to the services
    // found earlier. The binding is a plain pointer: a new first human, or new movement services
    // for him, counts only after the next call.
    fenceServices_ = nullptr;
    if (fenceOwner_.empty() || players_ == nullptr) {
        return;
    }
    std::string error;
    if (const std::optional<players::PlayerRef> human = players_->FindFirstHuman(error)) {
        void* services = nullptr;
        if (players_->GetMovementServices(*human, services, error)) {
            fenceServices_ = services;
        }
    }
}

bool TestModuleResources::WantsUserCmd(std::uint64_t movement_services) const noexcept {
    if (fenceServices_ == nullptr ||
        movement_services != reinterpret_cast<std::uintptr_t>(fenceServices_) ||
        boundary_ == nullptr) {
        return false;
    }
    // Looked up for each command, so a boundary that is removed or becomes a preview stops holding
    // the player at once, without a rebind.
    const training::TrainingBoundaryEntry* entry = boundary_->FindEntry(fenceOwner_);
    return entry != nullptr && entry->kind != training::TrainingBoundaryKind::kPreview;
}

void TestModuleResources::ObserveUserCmd(std::uint64_t movement_services,
                                         const movement::UserCmdSnapshot& snapshot) noexcept {
    // This check also guarantees that boundary_ is not null for the call below.
    if (WantsUserCmd(movement_services)) {
        boundary_->ConstrainPlayer(fenceOwner_, fenceServices_, snapshot);
    }
}

namespace {

// The path service's movement steers this bot through its commands.
bool SteersByCommands(const training::BotPathMovementService& path,
                      std::uint64_t movement_services) noexcept {
    // Without the null test, movement services of 0 would match a movement that has none.
    const std::optional<training::BotPathMovementState>& movement = path.Movement();
    return path.IsActive() && movement && movement->mode == 1 &&
           movement->movementServices != nullptr &&
           reinterpret_cast<std::uintptr_t>(movement->movementServices) == movement_services;
}

}  // namespace

bool TestModuleResources::WantsBotUserCmd(std::uint64_t movement_services) noexcept {
    return (path_ && SteersByCommands(*path_, movement_services)) ||
           (replay_ && replay_->Driving(movement_services) != nullptr);
}

bool TestModuleResources::OverrideBotUserCmd(std::uint64_t movement_services,
                                             movement::UserCmdSnapshot& snapshot) noexcept {
    // The path comes before the replay: while it steers this bot its answer is final, and the
    // replay is not asked even if the path applied nothing.
    if (path_ && SteersByCommands(*path_, movement_services)) {
        std::string ignored;
        return path_->ApplyBotUserCmd(
            reinterpret_cast<void*>(static_cast<std::uintptr_t>(movement_services)), snapshot,
            ignored);
    }
    return replay_ && replay_->ApplyBotUserCmd(movement_services, snapshot);
}

void TestModuleResources::ClearBoundaries() noexcept {
    if (boundary_ != nullptr) {
        for (const std::string& owner : boundaryOwners_) {
            boundary_->ClearOwner(owner);
        }
    }
    boundaryOwners_.clear();
    // The fence goes with the boundaries, so WantsUserCmd is false from here until a new fence is
    // set.
    fenceOwner_.clear();
    fenceServices_ = nullptr;
}

void TestModuleResources::RunCommand(const TestModuleCommand& command,
                                     const commands::CommandInvocation& invocation) noexcept {
    try {
        const sdk::CCommand& line = *invocation.command;
        std::string result;
        std::string error;
        bool ok = false;
        // A command from a player's slot is refused before it runs, but its line is still printed.
        if (invocation.playerSlot != sdk::kConsoleCommandSlot) {
            error = "Test module commands run only from the server console.";
        } else {
            ok = command.run(*this, line, result, error);
        }
        std::string text(command.name);
        // Only the first argument is echoed, so a replay start prints "vorelix_test_replay start
        // -> ok active=1" without its slot and source.
        if (line.ArgC() > 1) {
            text += ' ';
            text += runtime::ConsoleSafeText(line.Arg(1));
        }
        text += " -> ";
        // Such a command words its own outcome, so no "ok" goes in front; a failure gets "failed:
        // " either way.
        if (ok && command.writesOutcome) {
            text += result;
        } else if (ok) {
            text += result.empty() ? "ok" : "ok " + result;
        } else {
            text += "failed: " + runtime::ConsoleSafeText(error);
        }
        runtime::Log::Printf("[VORELIX] test module %.*s: %s\n", Width(Name()), Name().data(),
                             text.c_str());
    } catch (...) {
        // Prints from the views alone and builds no string, because an allocation may be what just
        // failed. Nothing may leave this noexcept function, or the program would end.
        runtime::Log::Printf("[VORELIX] test module %.*s: %.*s -> failed: Out of memory.\n",
                             Width(Name()), Name().data(), Width(command.name),
                             command.name.data());
    }
}

}  // namespace vorelix::sim::modules
