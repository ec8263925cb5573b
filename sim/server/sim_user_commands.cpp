/*
 * Drives one user command per living or spectating player into the movement services each server
 * frame and also plays the game's receiving end of that call. RunFrame finds a slot's services,
 * Send builds the command object in the game's layout and makes the virtual call, and the
 * functions given to the import table bring that call back into Receive. There the command is read
 * again from raw memory, recorded, and turned into movement, duck state and shots on the pawn.
 * Each slot's Client keeps what must survive between frames: held buttons, numbering, take-off
 * height and a running play. The slot noted in sending_ during the call ties the two halves
 * together, so it has to be set before the call and cleared after it.
 */
#include "sim/server/sim_user_commands.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "engine/walk/walk_move.h"
#include "user_command.pb.h"

namespace vorelix::sim::server {
namespace {

// The game's command object as RunCommand reads it.
constexpr std::size_t kCommandNumberOffset = 8;
constexpr std::size_t kMessageOffset = 16;
// The button state is a pointer-sized header at 88 followed by three 64-bit words at 96, 104 and
// 112, which end at 120 and so fit the 128 bytes of the object.
constexpr std::size_t kButtonStateOffset = 88;
constexpr std::size_t kButtonWordsOffset = 96;  // CInButtonState::m_pButtonStates
constexpr std::size_t kCommandSize = 128;
constexpr std::uint8_t kCommandLifeAlive = 0;
constexpr std::uint8_t kCommandMoveTypeWalk = 2;

// The movement buttons, in the game's numbering.
constexpr std::uint64_t kForward = 0x8;
constexpr std::uint64_t kBack = 0x10;
constexpr std::uint64_t kMoveLeft = 0x200;
constexpr std::uint64_t kMoveRight = 0x400;
constexpr std::uint64_t kJump = 0x2;
constexpr std::uint64_t kDuck = 0x4;
constexpr std::uint64_t kSpeed = 0x10000;  // IN_SPEED: walk
constexpr std::uint64_t kAttack = 0x1;
constexpr std::uint64_t kAttack2 = 0x800;
// The attack start history index of a command that does not start that attack.
constexpr std::int32_t kNoAttackStart = -1;
// A fired weapon may fire again this many ticks later.
constexpr std::int32_t kFireIntervalTicks = 8;

// The pawn's movement fields as the game keeps them.
constexpr std::uint32_t kFlagOnGround = 0x1;
constexpr std::uint32_t kFlagDucked = 0x2;
// The world's entity handle, the ground of a pawn on the floor (as vorelix_throw's samples give
// it); none in the air.
constexpr std::uint32_t kWorldGroundHandle = 0;
// Written to m_hGroundEntity while the pawn has a take-off height, which is how this code knows it
// is in the air.
constexpr std::uint32_t kNoGroundHandle = 0xFFFFFFFF;
// m_flDuckAmount moves this far a tick: eight ticks from standing to fully ducked.
constexpr float kDuckPerTick = 0.125F;
// The eye height above the origin standing and fully ducked.
constexpr float kStandingEyeHeight = 64.0F;
// Heights between the two are linear in the duck amount: at 0.5 the eye stands at 64 - 18 * 0.5 =
// 55.
constexpr float kDuckedEyeHeight = 46.0F;

using CommandVector = std::array<float, 3>;

// What a client puts into its command besides the buttons.
struct CommandMove {
    float forward = 0.0F;
    float left = 0.0F;
    CommandVector viewAngles{};
    // Not owned: the list has to live until the CommandObject has copied it into the message.
    const std::vector<PlayedSubtickMove>* subtickMoves = nullptr;  // null: none
    std::array<std::int32_t, 2> attackStarts{kNoAttackStart, kNoAttackStart};
};

// Opposite buttons cancel out: forward and back held together give 0, back alone gives -1.
float MoveAxis(std::uint64_t held, std::uint64_t plus, std::uint64_t minus) noexcept {
    return ((held & plus) != 0 ? 1.0F : 0.0F) - ((held & minus) != 0 ? 1.0F : 0.0F);
}

// What pressing `button` adds to the forward and left moves; releasing it takes that back.
std::array<float, 2> MoveChange(std::uint64_t button, bool pressed) noexcept {
    // Left counts as positive, as in MoveAxis. Both functions must keep the same signs, or the
    // sub-tick deltas no longer add up to the command's move.
    const float sign = pressed ? 1.0F : -1.0F;
    switch (button) {
        case kForward:
            return {sign, 0.0F};
        case kBack:
            return {-sign, 0.0F};
        case kMoveLeft:
            return {0.0F, sign};
        case kMoveRight:
            return {0.0F, -sign};
        default:
            return {0.0F, 0.0F};
    }
}

// One sub-tick move per button pressed or released since the last command, lowest bit first, at
// the tick's start (the simulated client changes its buttons between ticks). A movement button's
// move carries its share of the change in the forward or left move, so the deltas add up to it.
std::vector<PlayedSubtickMove> ChangedButtonMoves(const std::array<std::uint64_t, 3>& buttons) {
    // Going from forward to back gives two entries, forward released (-1) and back pressed (-1),
    // which together are the step from 1 to -1.
    std::vector<PlayedSubtickMove> moves;
    // Pressed and released words never share a bit, so their union names each changed button once.
    // The loop step clears the lowest set bit: 0xA yields 0x2 first and 0x8 second, and no change
    // at all yields an empty list.
    for (std::uint64_t changed = buttons[1] | buttons[2]; changed != 0; changed &= changed - 1) {
        const std::uint64_t button = changed & (~changed + 1);
        const bool pressed = (buttons[1] & button) != 0;
        const std::array<float, 2> change = MoveChange(button, pressed);
        moves.push_back({button, pressed, 0.0F, change[0], change[1]});
    }
    return moves;
}

// A command starts an attack at its first input-history entry when it presses the button.
std::array<std::int32_t, 2> AttackStarts(std::uint64_t newly_pressed) noexcept {
    // Only the press counts, not the hold: a second command with attack still down carries
    // kNoAttackStart again.
    return {(newly_pressed & kAttack) != 0 ? 0 : kNoAttackStart,
            (newly_pressed & kAttack2) != 0 ? 0 : kNoAttackStart};
}

// The message is built in raw storage from offset 16 up to the button state at 88, so it may take
// at most 72 bytes. A larger one would be overwritten by the header and the button words.
static_assert(sizeof(CUserCmdMessage) <= kButtonStateOffset - kMessageOffset,
              "the message must fit between the command number and the button state");
// The storage is aligned to 16 and the message starts 16 bytes in, so any alignment up to 16 is
// met.
static_assert(alignof(CUserCmdMessage) <= 16);

bool InRange(std::int32_t slot) noexcept {
    return slot >= 0 && slot < SimUserCommands::kMaxSlots;
}

// Returns false in every case so that a setter can return its result directly. The range in the
// text is spelled out and has to follow kMaxSlots.
bool RefuseSlot(std::int32_t slot, std::string& error) {
    error = "Player slot " + std::to_string(slot) + " is outside 0..63.";
    return false;
}

// The import table takes plain functions without an instance, so they look up the current one
// here; null means the call is dropped.
SimUserCommands* LiveUserCommands() noexcept {
    return game::ImportTarget<SimUserCommands>::Current();
}

// Copies the bytes instead of dereferencing a cast pointer, because offsets come from the schema
// at run time and the memory holds no C++ object this code declares. The caller has checked that
// the object is not null and the field is wide enough.
template <class T>
T ReadAt(const void* object, std::size_t offset) noexcept {
    T value;
    std::memcpy(&value, static_cast<const std::byte*>(object) + offset, sizeof(T));
    return value;
}

template <class T>
void WriteAt(void* object, std::size_t offset, T value) noexcept {
    std::memcpy(static_cast<std::byte*>(object) + offset, &value, sizeof(T));
}

// One command object for the length of one RunCommand call: the message is built in place.
class CommandObject {
  public:
    CommandObject(std::int32_t number, std::uint64_t header,
                  const std::array<std::uint64_t, 3>& buttons, const CommandMove& move) {
        // The storage starts zeroed, so bytes that no write below touches read as zero.
        WriteAt(bytes_, kCommandNumberOffset, number);
        message_ = new (bytes_ + kMessageOffset) CUserCmdMessage();
        message_->set_attack1_start_history_index(move.attackStarts[0]);
        message_->set_attack2_start_history_index(move.attackStarts[1]);
        CUserCmdBase* base = message_->mutable_base();
        CUserCmdButtonState* words = base->mutable_buttons_pb();
        // The buttons go into the command twice, here in the message and below in the button state
        // words. The receiver reads both copies, and they drive different things: movement follows
        // the message, firing the button state.
        words->set_buttonstate1(buttons[0]);
        words->set_buttonstate2(buttons[1]);
        words->set_buttonstate3(buttons[2]);
        base->set_forwardmove(move.forward);
        base->set_leftmove(move.left);
        CUserCmdVector* angles = base->mutable_viewangles();
        angles->set_x(move.viewAngles[0]);
        angles->set_y(move.viewAngles[1]);
        angles->set_z(move.viewAngles[2]);
        if (move.subtickMoves != nullptr) {
            for (const PlayedSubtickMove& played : *move.subtickMoves) {
                CUserCmdSubtickMove* entry = base->add_subtick_moves();
                entry->set_button(played.button);
                entry->set_pressed(played.pressed);
                entry->set_when(played.when);
                entry->set_analog_forward_delta(played.forwardDelta);
                entry->set_analog_left_delta(played.leftDelta);
            }
        }
        WriteAt(bytes_, kButtonStateOffset, header);
        for (std::size_t i = 0; i < 3; ++i) {
            WriteAt(bytes_, kButtonWordsOffset + 8 * i, buttons[i]);
        }
    }
    // Placement new leaves the destructor call to this class; without it, what the message
    // allocated for its sub-messages would leak.
    ~CommandObject() { message_->~CUserCmdMessage(); }
    // A copy would hold a message_ that points into the other object's bytes, and both would
    // destroy the same message.
    CommandObject(const CommandObject&) = delete;
    CommandObject& operator=(const CommandObject&) = delete;

    void* Address() noexcept { return bytes_; }

  private:
    alignas(16) std::byte bytes_[kCommandSize] = {};
    CUserCmdMessage* message_ = nullptr;
};

}  // namespace

// What one slot keeps between frames. It is created on first use and dropped by Forget, which sets
// numbering, held buttons and take-off height back to these defaults.
struct SimUserCommands::Client {
    std::uint64_t held = 0;
    // Kept apart from held because presses and played commands change what was really sent; the
    // pressed and released words are worked out against this one.
    std::uint64_t sentHeld = 0;  // the held buttons of the last command sent
    std::uint64_t pressed = 0;   // held for the next command only
    UserCmdMode mode = UserCmdMode::kNormal;
    // Starts at 1, so a value of 1 also means that no number has been used yet and there is none
    // to repeat.
    std::int32_t nextNumber = 1;
    std::uint32_t repeats = 0;           // numbered commands still to keep the last number
    std::optional<float> takeOffHeight;  // the player pawn's, while it is in the air
    RunCommandRecord received;
    // A play: its ticks, the next to send, and the index of its next command.
    PlayedTicks play;
    std::size_t playTick = 0;
    // Counts commands over the whole play, not within a tick: ticks of 2, 0 and 1 commands report
    // the indexes 0 and 1, then nothing, then 2.
    std::size_t playIndex = 0;
    PlayedCommandObserver playObserver;
};

// Both player names lead to the same function; the observer one differs only in marking the
// command as an observer's, which keeps Receive from moving a pawn.
void SimUserCommands::BindImports(game::GameImportTable& imports) {
    imports.Bind("server.dll", "CPlayer_MovementServices_RunCommand", &RunCommand);
    imports.Bind("server.dll", "CCSPlayer_MovementServices_RunCommand", &RunCommand);
    imports.Bind("server.dll", "CCSObserver_MovementServices_RunCommand", &ObserverRunCommand);
}

SimUserCommands::SimUserCommands(const SimPlayers& players, PlayerWorld world,
                                 const SimGameServer& game_server)
    : players_(players), world_(std::move(world)), gameServer_(game_server) {}

// Defaulted here rather than in the header because destroying the clients needs the complete
// Client type, which is defined in this file.
SimUserCommands::~SimUserCommands() = default;

// The slot is used as an index unchecked, so callers test it first or take it from a loop over the
// slots.
SimUserCommands::Client& SimUserCommands::ClientOf(std::int32_t slot) {
    auto& client = clients_[static_cast<std::size_t>(slot)];
    if (!client) {
        client = std::make_unique<Client>();
    }
    return *client;
}

bool SimUserCommands::SetHeldButtons(std::int32_t slot, std::uint64_t mask, std::string& error) {
    if (!InRange(slot)) {
        return RefuseSlot(slot, error);
    }
    ClientOf(slot).held = mask;
    return true;
}

bool SimUserCommands::PressButtons(std::int32_t slot, std::uint64_t mask, std::string& error) {
    if (!InRange(slot)) {
        return RefuseSlot(slot, error);
    }
    // Presses add up until the next regular command takes them. Frames without one, because of a
    // play, a kNone mode or missing services, leave them waiting.
    ClientOf(slot).pressed |= mask;
    return true;
}

bool SimUserCommands::SetMode(std::int32_t slot, UserCmdMode mode, std::string& error) {
    if (!InRange(slot)) {
        return RefuseSlot(slot, error);
    }
    ClientOf(slot).mode = mode;
    return true;
}

bool SimUserCommands::RepeatNumber(std::int32_t slot, std::uint32_t commands, std::string& error) {
    if (!InRange(slot)) {
        return RefuseSlot(slot, error);
    }
    // Replaces a count still pending instead of adding to it.
    ClientOf(slot).repeats = commands;
    return true;
}

bool SimUserCommands::Play(std::int32_t slot, PlayedTicks ticks, PlayedCommandObserver observer,
                           std::string& error) {
    if (!InRange(slot)) {
        return RefuseSlot(slot, error);
    }
    // True for an empty list as well, so that is refused too. Single empty ticks are fine and make
    // frames in which the slot sends nothing. A refused play leaves a running one as it was.
    if (std::all_of(ticks.begin(), ticks.end(), [](const auto& tick) { return tick.empty(); })) {
        error = "A play needs at least one command.";
        return false;
    }
    Client& client = ClientOf(slot);
    client.play = std::move(ticks);
    client.playTick = 0;
    client.playIndex = 0;
    client.playObserver = std::move(observer);
    return true;
}

// Already false while the commands of the last tick run, since SendPlayedTick clears the play
// before it sends them.
bool SimUserCommands::Playing(std::int32_t slot) const noexcept {
    return InRange(slot) && clients_[slot] &&
           clients_[slot]->playTick < clients_[slot]->play.size();
}

std::uint32_t SimUserCommands::PendingRepeats(std::int32_t slot) const noexcept {
    return InRange(slot) && clients_[slot] ? clients_[slot]->repeats : 0;
}

// Without a take-off height the next movement step starts from the ground; needed when a pawn is
// placed on the floor by something other than its own movement.
void SimUserCommands::PutOnFloor(std::int32_t slot) noexcept {
    if (InRange(slot) && clients_[slot]) {
        clients_[slot]->takeOffHeight.reset();
    }
}

std::int32_t SimUserCommands::NextNumber(Client& client) noexcept {
    if (client.mode == UserCmdMode::kUnnumbered) {
        return 0;
    }
    // With 5 as the last number and two repeats pending, the next commands carry 5, 5 and then 6.
    // Before the first numbered command there is nothing to repeat, so the count is kept and 1
    // goes out.
    if (client.repeats > 0 && client.nextNumber > 1) {
        --client.repeats;
        return client.nextNumber - 1;
    }
    return client.nextNumber++;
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
        // Clearing this as well keeps a later call from outside the frame from being matched to
        // the forgotten slot.
        lastServices_[static_cast<std::size_t>(slot)] = nullptr;
    }
}

// Sets observer and pawn along with the result. The services may be null even when pawn is set, so
// callers go by the returned pointer.
void* SimUserCommands::SendingServices(std::int32_t slot, bool& observer, void*& pawn) const {
    pawn = nullptr;
    if (!world_.findEntity || !world_.field) {
        return nullptr;
    }
    const SimPlayerEntities entities = players_.Entities(slot);
    std::int32_t offset = 0;
    std::int32_t size = 0;
    // A spectator sends through the observer pawn; a player only while the pawn lives.
    pawn = entities.observerPawn != sdk::kInvalidEntityHandle
               ? world_.findEntity(entities.observerPawn)
               : nullptr;
    observer = pawn != nullptr;
    // Also reached when the observer handle is valid but its entity cannot be found. The life
    // state is checked only if the schema has the field; without it the pawn counts as alive.
    if (pawn == nullptr && entities.pawn != sdk::kInvalidEntityHandle) {
        pawn = world_.findEntity(entities.pawn);
        if (pawn != nullptr && world_.field("CBaseEntity", "m_lifeState", offset, size) &&
            ReadAt<std::uint8_t>(pawn, static_cast<std::size_t>(offset)) != kCommandLifeAlive) {
            pawn = nullptr;
        }
    }
    if (pawn == nullptr || !world_.field("CBasePlayerPawn", "m_pMovementServices", offset, size) ||
        size != sizeof(void*)) {
        return nullptr;
    }
    return ReadAt<void*>(pawn, static_cast<std::size_t>(offset));
}

void SimUserCommands::RunFrame() {
    const void* const* buttonStateTable = world_.table ? world_.table("CInButtonState") : nullptr;
    for (std::int32_t slot = 0; slot < kMaxSlots; ++slot) {
        bool observer = false;
        void* pawn = nullptr;
        void* services = SendingServices(slot, observer, pawn);
        // Stored even when null, so that SlotOfServices does not match services the slot no longer
        // sends through.
        lastServices_[static_cast<std::size_t>(slot)] = services;
        if (services == nullptr) {
            continue;
        }
        Client& client = ClientOf(slot);
        // A play replaces the regular command of the frame, even on an empty tick, and goes out
        // whatever the mode is.
        if (SendPlayedTick(slot, client, services, pawn, observer, buttonStateTable)) {
            continue;
        }
        if (client.mode == UserCmdMode::kNone) {
            continue;
        }
        // A press is held in this one command.
        const std::uint64_t held = client.held | client.pressed;
        client.pressed = 0;
        Send(slot, client, services, pawn, observer, held, nullptr, buttonStateTable);
    }
}

bool SimUserCommands::SendPlayedTick(std::int32_t slot, Client& client, void* services, void* pawn,
                                     bool observer, const void* const* button_state_table) {
    if (client.playTick >= client.play.size()) {
        // False tells RunFrame that no play is running and the regular command is due.
        return false;
    }
    // Taken out before any command runs: an observer may start another play, or end this one.
    const std::vector<PlayedUserCommand> tick = std::move(client.play[client.playTick++]);
    // Copied for the same reason as the tick: the member is cleared below after the last tick, and
    // the observer may replace or destroy the client that holds it.
    const PlayedCommandObserver told = client.playObserver;
    std::size_t index = client.playIndex;
    client.playIndex += tick.size();
    // The play is closed before its last commands go out. An observer can therefore start the next
    // play from inside the last command without this code wiping it afterwards.
    if (client.playTick == client.play.size()) {
        client.play.clear();
        client.playTick = 0;
        client.playObserver = nullptr;
    }
    for (std::size_t i = 0; i < tick.size(); ++i, ++index) {
        if (i > 0) {
            // What the last command's observer did may have taken the pawn or the client.
            services = SendingServices(slot, observer, pawn);
            lastServices_[static_cast<std::size_t>(slot)] = services;
            if (services == nullptr || !clients_[static_cast<std::size_t>(slot)]) {
                // The rest of the tick is dropped, but the frame still counts as served and no
                // regular command follows.
                return true;
            }
        }
        // Looked up anew for each command, because an observer may have had the slot forgotten and
        // created again, which leaves the client parameter dangling.
        Client& sender = *clients_[static_cast<std::size_t>(slot)];
        Send(slot, sender, services, pawn, observer, tick[i].buttons, &tick[i], button_state_table);
        if (told) {
            told(index);
        }
    }
    return true;
}

void SimUserCommands::Send(std::int32_t slot, Client& client, void* services, void* pawn,
                           bool observer, std::uint64_t held, const PlayedUserCommand* played,
                           const void* const* button_state_table) {
    std::int32_t number = 0;
    if (played == nullptr) {
        number = NextNumber(client);
    } else if (played->repeatsNumber && client.nextNumber > 1) {
        number = client.nextNumber - 1;
    } else {
        number = client.nextNumber++;
    }
    // Held, newly pressed since the last command sent, released since it.
    const std::array<std::uint64_t, 3> buttons = {held, held & ~client.sentHeld,
                                                  client.sentHeld & ~held};
    client.sentHeld = held;
    // Receive runs inside the virtual call below and takes the slot from here, so both members
    // must be set first.
    sending_ = slot;
    sendingPlayed_ = played != nullptr;
    if (played == nullptr && client.mode == UserCmdMode::kNull) {
        // The null command has already used up a number and updated the sent buttons, so the next
        // real command continues after it.
        sdk::CallVirtual<void>(services, kRunCommandSlot, static_cast<void*>(nullptr));
        sending_ = -1;
        return;
    }
    // A foreign header: an address of the simulator's own, outside every game image.
    const std::uint64_t header = played == nullptr && client.mode == UserCmdMode::kForeignHeader
                                     ? reinterpret_cast<std::uintptr_t>(&client)
                                     : reinterpret_cast<std::uintptr_t>(button_state_table);
    const std::optional<std::size_t> view = FieldOffset("CBasePlayerPawn", "v_angle", 12);
    CommandMove move;
    // Declared outside the branch because move keeps a pointer to it until the command object is
    // built.
    std::vector<PlayedSubtickMove> changedButtons;
    if (played != nullptr) {
        // The client aims where the command looks before it sends it.
        if (view && !observer) {
            WriteAt(pawn, *view, played->viewAngles);
        }
        move = {played->forwardMove, played->leftMove, played->viewAngles, &played->subtickMoves};
    } else {
        changedButtons = ChangedButtonMoves(buttons);
        move = {MoveAxis(held, kForward, kBack),
                MoveAxis(held, kMoveLeft, kMoveRight),
                {},
                &changedButtons};
        // Without the field the command looks along zero angles.
        if (view) {
            move.viewAngles = ReadAt<CommandVector>(pawn, *view);
        }
    }
    // Must follow the assignments to move above, which reset the attack starts to their default.
    // Played commands get theirs from the buttons in the same way.
    move.attackStarts = AttackStarts(buttons[1]);
    CommandObject command(number, header, buttons, move);
    sdk::CallVirtual<void>(services, kRunCommandSlot, command.Address());
    sending_ = -1;
    sendingPlayed_ = false;
}

RunCommandRecord SimUserCommands::Received(std::int32_t slot) const noexcept {
    return InRange(slot) && clients_[slot] ? clients_[slot]->received : RunCommandRecord{};
}

VORELIX_GAME_CALL void SimUserCommands::RunCommand(void* services, void* command) {
    if (SimUserCommands* live = LiveUserCommands()) {
        live->Receive(services, command, false);
    }
}

VORELIX_GAME_CALL void SimUserCommands::ObserverRunCommand(void* services, void* command) {
    if (SimUserCommands* live = LiveUserCommands()) {
        live->Receive(services, command, true);
    }
}

std::int32_t SimUserCommands::SlotOfServices(const void* services) const {
    // During a send the slot is known, so the services pointer is not compared at all.
    if (sending_ >= 0) {
        return sending_;
    }
    // A call from outside the frame (a test or benchmark calling the slot itself): whoever sent
    // through these services last.
    for (std::int32_t slot = 0; slot < kMaxSlots; ++slot) {
        if (services != nullptr && lastServices_[static_cast<std::size_t>(slot)] == services) {
            return slot;
        }
    }
    return -1;
}

void SimUserCommands::Receive(void* services, void* command, bool observer) {
    // Counts each call that arrives, including those no slot can be found for.
    ++receivedCount_;
    const std::int32_t slot = SlotOfServices(services);
    if (slot < 0) {
        return;
    }
    RunCommandRecord& record = ClientOf(slot).received;
    // The count is saved across the reset. Everything else is cleared, so a null command leaves no
    // buttons or angles of an earlier one behind.
    const std::uint64_t count = record.count + 1;
    record = {};
    record.count = count;
    record.services = services;
    record.observer = observer;
    record.nullCommand = command == nullptr;
    record.thread = std::this_thread::get_id();
    // The flag says something only during a send; a call from outside the frame is never marked as
    // played.
    record.played = sending_ >= 0 && sendingPlayed_;
    if (command == nullptr) {
        return;
    }
    // Read back from the object rather than taken from the sender, so changes made to the command
    // on its way here show in the record and in the movement.
    record.commandNumber = ReadAt<std::int32_t>(command, kCommandNumberOffset);
    record.buttonStateHeader = ReadAt<std::uint64_t>(command, kButtonStateOffset);
    for (std::size_t i = 0; i < 3; ++i) {
        record.buttons[i] = ReadAt<std::uint64_t>(command, kButtonWordsOffset + 8 * i);
    }
    // The message was created inside a byte array, so launder is needed to reach it through a
    // pointer made from the bytes.
    const auto* message = std::launder(reinterpret_cast<const CUserCmdMessage*>(
        static_cast<const std::byte*>(command) + kMessageOffset));
    const CUserCmdBase& base = message->base();
    const CUserCmdButtonState& words = base.buttons_pb();
    record.messageButtons = {words.buttonstate1(), words.buttonstate2(), words.buttonstate3()};
    record.forwardMove = base.forwardmove();
    record.leftMove = base.leftmove();
    record.upMove = base.upmove();
    record.attackStarts = {message->attack1_start_history_index(),
                           message->attack2_start_history_index()};
    record.viewAngles = {base.viewangles().x(), base.viewangles().y(), base.viewangles().z()};
    try {
        for (const CUserCmdSubtickMove& entry : base.subtick_moves()) {
            record.subtickMoves.push_back({entry.button(), entry.pressed(), entry.when(),
                                           entry.analog_forward_delta(),
                                           entry.analog_left_delta()});
        }
    } catch (...) {
        // Nothing is thrown into game code: the record goes without its sub-tick moves.
        record.subtickMoves.clear();
    }
    // Observer commands are recorded only: no input is kept, nothing moves or fires, and the
    // command observer is not told.
    if (observer) {
        return;
    }
    // The command observer comes last, so it sees the pawn and the weapon as this command left
    // them.
    KeepCommandInput(slot, services, record);
    MovePawn(slot, services, record);
    FireWeapon(slot, services, record.buttons[0]);
    if (commandObserver_) {
        try {
            // A copy: the observer may start a play or make the client forget its record.
            const RunCommandRecord ran = record;
            commandObserver_(slot, ran);
        } catch (...) {
            // Nothing is thrown into game code.
        }
    }
}

// Gives nothing for a field that is unknown, has a negative offset or is narrower than size, so a
// read or write of size bytes at the result stays within the field. A wider field is accepted.
std::optional<std::size_t> SimUserCommands::FieldOffset(std::string_view class_name,
                                                        std::string_view field_name,
                                                        std::size_t size) const {
    std::int32_t offset = -1;
    std::int32_t declared = 0;
    if (!world_.field || !world_.field(class_name, field_name, offset, declared) || offset < 0 ||
        declared < 0 || static_cast<std::size_t>(declared) < size) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(offset);
}

void* SimUserCommands::OwnPlayerServices(std::int32_t slot, const void* services) const {
    if (!world_.findEntity) {
        return nullptr;
    }
    const std::uint32_t handle = players_.Entities(slot).pawn;
    void* pawn = handle != sdk::kInvalidEntityHandle ? world_.findEntity(handle) : nullptr;
    const auto movement = FieldOffset("CBasePlayerPawn", "m_pMovementServices", sizeof(void*));
    // The services must belong to the slot's current player pawn. A call through other services,
    // such as those of a replaced pawn, is ignored.
    if (pawn == nullptr || !movement || ReadAt<const void*>(pawn, *movement) != services) {
        return nullptr;
    }
    return ReadAt<void*>(pawn, *movement);
}

void SimUserCommands::KeepCommandInput(std::int32_t slot, const void* services,
                                       const RunCommandRecord& record) const {
    void* movement = OwnPlayerServices(slot, services);
    if (movement == nullptr) {
        return;
    }
    constexpr std::string_view kInput = "CPlayer_MovementServices";
    const CommandVector moves{record.forwardMove, record.leftMove, record.upMove};
    const struct {
        std::string_view field;
        float value;
    } floats[] = {
        {"m_flCmdForwardMove", moves[0]}, {"m_flCmdLeftMove", moves[1]},
        {"m_flCmdUpMove", moves[2]},      {"m_flForwardMove", moves[0]},
        {"m_flLeftMove", moves[1]},       {"m_flUpMove", moves[2]},
    };
    // Each value goes to two fields, and a field the schema lacks is skipped without holding up
    // the others.
    for (const auto& row : floats) {
        if (const auto at = FieldOffset(kInput, row.field, sizeof(float))) {
            WriteAt(movement, *at, row.value);
        }
    }
    if (const auto at = FieldOffset(kInput, "m_vecLastMovementImpulses", sizeof(CommandVector))) {
        WriteAt(movement, *at, moves);
    }
    if (const auto at = FieldOffset(kInput, "m_vecOldViewAngles", sizeof(CommandVector))) {
        WriteAt(movement, *at, record.viewAngles);
    }
}

void SimUserCommands::MovePawn(std::int32_t slot, const void* services,
                               const RunCommandRecord& record) {
    if (!world_.findEntity) {
        return;
    }
    const std::uint32_t handle = players_.Entities(slot).pawn;
    void* pawn = handle != sdk::kInvalidEntityHandle ? world_.findEntity(handle) : nullptr;
    const auto movement = FieldOffset("CBasePlayerPawn", "m_pMovementServices", sizeof(void*));
    const auto moveType = FieldOffset("CBaseEntity", "m_MoveType", 1);
    const auto velocity = FieldOffset("CBaseEntity", "m_vecAbsVelocity", sizeof(CommandVector));
    const auto body = FieldOffset("CBaseEntity", "m_CBodyComponent", sizeof(void*));
    const auto node = FieldOffset("CBodyComponent", "m_pSceneNode", sizeof(void*));
    const auto origin = FieldOffset("CGameSceneNode", "m_vecAbsOrigin", sizeof(CommandVector));
    // All or nothing: a single missing field stops the move, as do foreign services and any move
    // type but walking. The duck, ground and walk fields then keep their values too.
    if (pawn == nullptr || !movement || !moveType || !velocity || !body || !node || !origin ||
        ReadAt<const void*>(pawn, *movement) != services ||
        ReadAt<std::uint8_t>(pawn, *moveType) != kCommandMoveTypeWalk) {
        return;
    }
    void* bodyComponent = ReadAt<void*>(pawn, *body);
    void* sceneNode = bodyComponent != nullptr ? ReadAt<void*>(bodyComponent, *node) : nullptr;
    if (sceneNode == nullptr) {
        return;
    }
    Client& client = ClientOf(slot);
    // The take-off height is the one part of the motion that the pawn's own fields do not hold, so
    // it travels from step to step in the client.
    const movement::WalkMotion before{ReadAt<CommandVector>(sceneNode, *origin),
                                      ReadAt<CommandVector>(pawn, *velocity), client.takeOffHeight};
    const movement::WalkInput input{record.forwardMove, record.leftMove, record.viewAngles[1],
                                    (record.messageButtons[0] & kJump) != 0};
    const movement::WalkMotion after =
        movement::WalkMove::Step(before, input, gameServer_.secondsPerTick);
    WriteAt(sceneNode, *origin, after.origin);
    WriteAt(pawn, *velocity, after.velocity);
    client.takeOffHeight = after.takeOffHeight;
    // No take-off height after the step means the pawn stands on the ground.
    KeepMovementFields(pawn, ReadAt<void*>(pawn, *movement), record.messageButtons[0],
                       !after.takeOffHeight);
}

void SimUserCommands::FireWeapon(std::int32_t slot, const void* services,
                                 std::uint64_t held) const {
    if ((held & kAttack) == 0 || !world_.findEntity) {
        return;
    }
    const std::uint32_t handle = players_.Entities(slot).pawn;
    void* pawn = handle != sdk::kInvalidEntityHandle ? world_.findEntity(handle) : nullptr;
    // The player's tick base is the clock for the fire interval; without one no shot is fired.
    const std::optional<std::uint32_t> tickBase = players_.TickBase(slot);
    const auto movement = FieldOffset("CBasePlayerPawn", "m_pMovementServices", sizeof(void*));
    const auto weapons = FieldOffset("CBasePlayerPawn", "m_pWeaponServices", sizeof(void*));
    const auto active = FieldOffset("CPlayer_WeaponServices", "m_hActiveWeapon", 4);
    const auto clip = FieldOffset("CBasePlayerWeapon", "m_iClip1", 4);
    const auto next = FieldOffset("CBasePlayerWeapon", "m_nNextPrimaryAttackTick", 4);
    if (pawn == nullptr || !tickBase || !movement || !weapons || !active || !clip || !next ||
        ReadAt<const void*>(pawn, *movement) != services) {
        return;
    }
    const void* weaponServices = ReadAt<const void*>(pawn, *weapons);
    const std::uint32_t inHand = weaponServices != nullptr
                                     ? ReadAt<std::uint32_t>(weaponServices, *active)
                                     : sdk::kInvalidEntityHandle;
    void* weapon = inHand != sdk::kInvalidEntityHandle ? world_.findEntity(inHand) : nullptr;
    if (weapon == nullptr) {
        return;
    }
    const auto tick = static_cast<std::int32_t>(*tickBase);
    const auto rounds = ReadAt<std::int32_t>(weapon, *clip);
    // An empty clip or a next-attack tick still ahead blocks the shot. The tick itself is allowed,
    // so a weapon that is due at 108 fires at 108.
    if (rounds <= 0 || ReadAt<std::int32_t>(weapon, *next) > tick) {
        return;
    }
    // Fired at tick 100 with 30 rounds, the weapon keeps 29 and is due again at 108. Holding
    // attack therefore fires at most once in eight ticks and not on every command.
    WriteAt(weapon, *clip, rounds - 1);
    WriteAt(weapon, *next, tick + kFireIntervalTicks);
}

void SimUserCommands::KeepMovementFields(void* pawn, void* movement, std::uint64_t buttons,
                                         bool on_ground) const {
    // A bot's own crouch flag holds duck for it, as its AI holds the button.
    bool botCrouches = false;
    const auto botObject = FieldOffset("CCSPlayerPawn", "m_pBot", sizeof(void*));
    const auto crouchFlag = FieldOffset("CBot", "m_isCrouching", 1);
    if (botObject && crouchFlag) {
        const void* bot = ReadAt<const void*>(pawn, *botObject);
        botCrouches = bot != nullptr && ReadAt<std::uint8_t>(bot, *crouchFlag) != 0;
    }
    // Stays false without a duck amount field, and the ducked flag below is then cleared.
    bool ducked = false;
    if (const auto amountAt = FieldOffset("CCSPlayer_MovementServices", "m_flDuckAmount", 4)) {
        float amount = ReadAt<float>(movement, *amountAt);
        // Whatever the field held is brought into 0 to 1 first; a NaN would otherwise pass through
        // the arithmetic and never recover.
        amount = std::isfinite(amount) ? std::clamp(amount, 0.0F, 1.0F) : 0.0F;
        amount = (buttons & kDuck) != 0 || botCrouches ? std::min(amount + kDuckPerTick, 1.0F)
                                                       : std::max(amount - kDuckPerTick, 0.0F);
        WriteAt(movement, *amountAt, amount);
        // The steps of 0.125 are exact in a float, so eight of them from 0 reach exactly 1. The
        // first tick after release gives 0.875, which is no longer ducked but counts as ducking.
        ducked = amount >= 1.0F;
        if (const auto at = FieldOffset("CCSPlayer_MovementServices", "m_bDucked", 1)) {
            WriteAt(movement, *at, static_cast<std::uint8_t>(ducked ? 1 : 0));
        }
        if (const auto at = FieldOffset("CCSPlayer_MovementServices", "m_bDucking", 1)) {
            WriteAt(movement, *at, static_cast<std::uint8_t>(amount > 0.0F && !ducked ? 1 : 0));
        }
        // The view offset's z entry is a networked float: the value comes first.
        const auto viewOffset = FieldOffset("CBaseModelEntity", "m_vecViewOffset", 12);
        const auto heightAt = FieldOffset("CNetworkViewOffsetVector", "z", sizeof(float));
        if (viewOffset && heightAt) {
            // The two offsets add up because z lies inside the view offset vector, which is itself
            // a field of the pawn.
            WriteAt(pawn, *viewOffset + *heightAt,
                    kStandingEyeHeight - (kStandingEyeHeight - kDuckedEyeHeight) * amount);
        }
    }
    if (const auto at = FieldOffset("CCSPlayerPawn", "m_bIsWalking", 1)) {
        WriteAt(pawn, *at, static_cast<std::uint8_t>((buttons & kSpeed) != 0 ? 1 : 0));
    }
    if (const auto at = FieldOffset("CBaseEntity", "m_fFlags", 4)) {
        // The other bits (frozen 0x20, ...) are not the movement's.
        const std::uint32_t flags =
            (ReadAt<std::uint32_t>(pawn, *at) & ~(kFlagOnGround | kFlagDucked)) |
            (on_ground ? kFlagOnGround : 0) | (ducked ? kFlagDucked : 0);
        WriteAt(pawn, *at, flags);
    }
    if (const auto at = FieldOffset("CBaseEntity", "m_hGroundEntity", 4)) {
        WriteAt(pawn, *at, on_ground ? kWorldGroundHandle : kNoGroundHandle);
    }
}

}  // namespace vorelix::sim::server
