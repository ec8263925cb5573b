#include "sim/server/sim_user_commands.h"

namespace vorelix::sim::server {

struct SimUserCommands::Client {
    std::uint64_t held = 0;
    UserCmdMode mode = UserCmdMode::kNormal;
    RunCommandRecord received;
};

namespace {

bool InRange(std::int32_t slot) noexcept {
    return slot >= 0 && slot < SimUserCommands::kMaxSlots;
}

bool RefuseSlot(std::int32_t slot, std::string& error) {
    error = "Player slot " + std::to_string(slot) + " is outside 0..63.";
    return false;
}

SimUserCommands* Live() noexcept {
    return game::ImportTarget<SimUserCommands>::Current();
}

}  // namespace

void SimUserCommands::BindImports(game::GameImportTable& imports) {
    imports.Bind("server.dll", "CPlayer_MovementServices_RunCommand", &RunCommand);
    imports.Bind("server.dll", "CCSPlayer_MovementServices_RunCommand", &RunCommand);
    imports.Bind("server.dll", "CCSObserver_MovementServices_RunCommand", &ObserverRunCommand);
}

SimUserCommands::SimUserCommands(const SimPlayers& players, PlayerWorld world)
    : players_(players), world_(std::move(world)) {}

SimUserCommands::~SimUserCommands() = default;

bool SimUserCommands::SetHeldButtons(std::int32_t slot, std::uint64_t mask, std::string& error) {
    if (!InRange(slot)) {
        return RefuseSlot(slot, error);
    }
    if (!clients_[slot]) {
        clients_[slot] = std::make_unique<Client>();
    }
    clients_[slot]->held = mask;
    return true;
}

bool SimUserCommands::SetMode(std::int32_t slot, UserCmdMode mode, std::string& error) {
    if (!InRange(slot)) {
        return RefuseSlot(slot, error);
    }
    if (!clients_[slot]) {
        clients_[slot] = std::make_unique<Client>();
    }
    clients_[slot]->mode = mode;
    return true;
}

std::uint64_t SimUserCommands::HeldButtons(std::int32_t slot) const noexcept {
    return InRange(slot) && clients_[slot] ? clients_[slot]->held : 0;
}

UserCmdMode SimUserCommands::Mode(std::int32_t slot) const noexcept {
    return InRange(slot) && clients_[slot] ? clients_[slot]->mode : UserCmdMode::kNormal;
}

void SimUserCommands::Forget(std::int32_t slot) noexcept {
    if (InRange(slot)) {
        clients_[slot].reset();
    }
}

void SimUserCommands::RunFrame() {}

RunCommandRecord SimUserCommands::Received(std::int32_t slot) const noexcept {
    return InRange(slot) && clients_[slot] ? clients_[slot]->received : RunCommandRecord{};
}

VORELIX_GAME_CALL void SimUserCommands::RunCommand(void* services, void* command) {
    if (SimUserCommands* live = Live()) {
        live->Receive(services, command, false);
    }
}

VORELIX_GAME_CALL void SimUserCommands::ObserverRunCommand(void* services, void* command) {
    if (SimUserCommands* live = Live()) {
        live->Receive(services, command, true);
    }
}

void SimUserCommands::Receive(void* /*services*/, void* /*command*/, bool /*observer*/) {
    ++receivedCount_;
}

}  // namespace vorelix::sim::server
