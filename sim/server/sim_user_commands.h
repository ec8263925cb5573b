#pragma once
// SimUserCommands: the commands the simulated clients send, and the game's RunCommand that
// simulates them.
//
// Every frame, inside the game's GameFrame, each client whose player pawn is alive or who
// watches through an observer pawn sends one command, run through virtual slot 25 of that
// pawn's movement services (CCSPlayer_MovementServices for the player pawn,
// CCSObserver_MovementServices for the observer pawn), where a hook on the slot sees it as in
// the game. The command is laid out as the game's: its command number at byte 8 (counting up
// by one per command the client sends, from 1), its user-command message (the generated
// CUserCmdMessage) at byte 16, and its button-state block (CInButtonState) at byte 88: the
// virtual-table address of CInButtonState in server.dll, then the three button words (held,
// newly pressed since the client's last command, released since it), from the client's held
// buttons. The message's base carries the same three words, the move the held buttons make
// (forwardmove: forward 0x8 +1, back 0x10 −1; leftmove: moveleft 0x200 +1, moveright 0x400 −1;
// opposite buttons cancel), the view angles of the pawn it sends through (v_angle) and, as the
// game's clients send them, one sub-tick move for each button pressed or released since the
// client's last command (none when nothing changed), lowest bit first: the button, whether it was
// pressed, when 0 (the tick's start) and, for a movement button, its share of the move's change
// (pressing forward +1 forward, releasing it −1; back, move left and move right alike on their
// axes). The message's attack1_start_history_index and attack2_start_history_index are -1 unless
// the command newly presses attack (0x1) or attack2 (0x800), which starts at entry 0.
//
// What a client sends (its mode): a normal command; a normal command that carries no number (0,
// and the numbering waits for the next numbered command); a null command (RunCommand is given a
// null pointer); a command whose button-state header is an address outside server.dll; or
// nothing at all (a silent client: no command, its numbering and a pending press wait for the
// next one it sends). A client told to repeat its number sends its next N numbered commands with
// the number of the last one it sent (once it has sent one; a null command takes a number too),
// as a client whose command the game runs again. Held buttons, mode and repeats stay with the
// slot until changed or used, or until its client leaves.
//
// The game's RunCommand (the three slot-25 imports, bound by BindImports, serving the live
// object) records what it received per slot: how many commands and the last one, read while
// the command is alive. A call from outside the frame counts for the slot that last sent
// through the same movement services (none: only the total counts). The player movement
// services' RunCommand, when these are the slot's player pawn's movement services (a human's or
// a bot's, walking or not), first leaves the command's input in them as the game's does, from the
// message as it arrives (after any hook changed it): m_flCmdForwardMove, m_flCmdLeftMove and
// m_flCmdUpMove, and m_flForwardMove, m_flLeftMove and m_flUpMove, the command's forwardmove,
// leftmove and upmove; m_vecLastMovementImpulses those three as a vector (forward, left, up);
// m_vecOldViewAngles the command's view angles. It then moves the slot's player pawn when these are
// its movement services and it walks (m_MoveType 2): one tick of movement::WalkMove
// (engine/walk/walk_move.h) of the game server's time per tick, from the command's forwardmove,
// leftmove, view yaw and jump (button 0x2 in the message's first button word) as they arrive (after
// any hook changed them), on the pawn's m_vecAbsVelocity and its scene node's m_vecAbsOrigin. The
// height a pawn in the air left the floor at is the slot's, until it lands, its client leaves or
// PutOnFloor. The observer's RunCommand moves nothing.
//
// With each tick of walking the game keeps the pawn's movement fields, from the same command:
// - m_fFlags: on the ground (0x1) while the walk leaves the pawn on the floor (the walking rule's
//   floor is wherever the pawn stands; a jump or a vertical velocity takes it into the air until
//   it lands), fully ducked (0x2) as m_bDucked; its other bits are left as they are;
// - m_hGroundEntity: the world (handle 0) on the floor, none (0xFFFFFFFF) in the air;
// - the movement services' m_flDuckAmount: 0.125 a tick towards 1 while the command holds duck
//   (0x4) or the pawn's bot object has its crouch flag (CBot::m_isCrouching, as the bot's AI
//   holds duck), towards 0 otherwise: eight ticks each way (a value that is not finite counts
//   as 0, one outside 0..1 as the nearer end); m_bDucked while it is 1, m_bDucking while it
//   lies between 0 and 1;
// - the pawn's eye height (m_vecViewOffset's z): 64 standing, 46 fully ducked, in between along
//   the duck amount;
// - the pawn's m_bIsWalking while the command holds walk (IN_SPEED, 0x10000).
// A pawn that is not moved (an observer, one that does not walk) keeps its fields. A field the
// Schema table lacks is left alone.
//
// Weapons fire as the game's do: a player pawn whose command holds attack (0x1 in the held button
// word, as it arrives) fires the weapon in hand when it is ready: a clip above 0 and a next
// primary attack tick (m_nNextPrimaryAttackTick) not after the controller's tick base. Firing
// takes one round from m_iClip1 and sets the next primary attack tick to the tick base + 8; a
// weapon whose next attack lies ahead, or an empty one, does not fire. The pawn need not walk.
//
// A client can play a script of commands (Play) in place of its held buttons: from its next
// frame on, each frame sends the commands of one scripted tick, in order (two in one frame are
// a busy server's batch), each a normal command whatever the client's mode. A played command
// carries its own held button word (the newly pressed and released words follow from the
// command sent before it, as always), its sub-tick moves in the message's subtick_moves, its
// forward and left moves and its view angles; the client aims first (the pawn's v_angle becomes
// the command's view). A command that repeats its number carries the number of the command
// sent before it; the others count on. After each played command ran, the play's observer hears
// its index (from 0). Once the last tick is sent, the client goes back to its held buttons and
// mode. A frame in which the client sends nothing (no live pawn) keeps the play waiting.
//
// Whoever listens to the commands (SetCommandObserver) hears of each command the player movement
// services' RunCommand received for a slot once it ran (the pawn moved), with what the game read
// of it: not the observer's commands, nor a null one. One at a
// time; game thread only (the frame thread while the game thread waits for it). Nothing is thrown
// into game code.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sdk/game_abi.h"
#include "sim/game/game_import_table.h"
#include "sim/game/import_target.h"
#include "sim/server/sim_game_server.h"
#include "sim/server/sim_players.h"

namespace vorelix::sim::server {

enum class UserCmdMode : std::uint8_t {
    kNormal,
    kUnnumbered,  // a normal command numbered 0
    kNull,
    kForeignHeader,  // a button-state header outside server.dll
    kNone,           // no command at all
};

// One sub-tick move of a played command, as the message's subtick_moves carry it.
struct PlayedSubtickMove {
    std::uint64_t button = 0;
    bool pressed = false;
    float when = 0.0F;
    float forwardDelta = 0.0F;
    float leftDelta = 0.0F;
};

// One command of a client's play (SimUserCommands::Play).
struct PlayedUserCommand {
    std::uint64_t buttons = 0;  // held (the first button word)
    std::vector<PlayedSubtickMove> subtickMoves;
    float forwardMove = 0.0F;
    float leftMove = 0.0F;
    std::array<float, 3> viewAngles{};
    // Carries the number of the command sent before it.
    bool repeatsNumber = false;
};

// The commands of a play, one entry per tick (each sent in one frame).
using PlayedTicks = std::vector<std::vector<PlayedUserCommand>>;
// Told the index of each played command once the game ran it.
using PlayedCommandObserver = std::function<void(std::size_t index)>;

// What the game's RunCommand received last for one slot.
struct RunCommandRecord {
    std::uint64_t count = 0;  // commands received for this slot, every kind
    const void* services = nullptr;
    // The observer movement services' own RunCommand ran it (not the player one).
    bool observer = false;
    bool nullCommand = false;
    std::int32_t commandNumber = 0;
    std::uint64_t buttonStateHeader = 0;
    std::array<std::uint64_t, 3> buttons{};
    // The message's base buttons_pb words, as the game read them.
    std::array<std::uint64_t, 3> messageButtons{};
    // The message's base move, view angles and sub-tick moves, as the game read them.
    float forwardMove = 0.0F;
    float leftMove = 0.0F;
    float upMove = 0.0F;
    std::array<float, 3> viewAngles{};
    std::vector<PlayedSubtickMove> subtickMoves;
    // The message's attack1_start_history_index and attack2_start_history_index.
    std::array<std::int32_t, 2> attackStarts{};
    std::thread::id thread;
    // A command of a play (Play), not the client's own.
    bool played = false;
};

// Told of each command the player movement services' RunCommand ran for `slot`.
using RanCommandObserver = std::function<void(std::int32_t slot, const RunCommandRecord& record)>;

class SimUserCommands {
  public:
    static constexpr std::int32_t kMaxSlots = 64;
    static constexpr std::size_t kRunCommandSlot = 25;

    static void BindImports(game::GameImportTable& imports);

    // `players` is whose pawns send; `world` finds the pawns, their fields and server.dll's
    // tables; `game_server` gives the time per tick a command moves a pawn. `players` and
    // `game_server` must outlive this.
    SimUserCommands(const SimPlayers& players, PlayerWorld world, const SimGameServer& game_server);
    ~SimUserCommands();
    SimUserCommands(const SimUserCommands&) = delete;
    SimUserCommands& operator=(const SimUserCommands&) = delete;

    // The client's held buttons (the game's button numbering) and what it sends. False with a
    // sentence in `error` for a slot outside 0..63.
    bool SetHeldButtons(std::int32_t slot, std::uint64_t mask, std::string& error);
    // A press: the client also holds `mask` in the next command it sends, and releases it in
    // the command after (its held buttons stay as they are). Presses before that command merge.
    bool PressButtons(std::int32_t slot, std::uint64_t mask, std::string& error);
    bool SetMode(std::int32_t slot, UserCmdMode mode, std::string& error);
    // The next `commands` numbered commands keep the number of the last one sent (replacing
    // repeats not yet used; 0 cancels them).
    bool RepeatNumber(std::int32_t slot, std::uint32_t commands, std::string& error);
    // Repeats not yet used.
    std::uint32_t PendingRepeats(std::int32_t slot) const noexcept;
    // The client plays `ticks` (above), telling `observer` (may be empty) of each command run;
    // a play not finished is dropped. False with a sentence in `error` for a slot outside
    // 0..63 or a play without a command.
    bool Play(std::int32_t slot, PlayedTicks ticks, PlayedCommandObserver observer,
              std::string& error);
    // Who hears of each command the player movement services ran (above); empty: nobody.
    void SetCommandObserver(RanCommandObserver observer) { commandObserver_ = std::move(observer); }
    // Whether the client still has ticks of a play to send.
    bool Playing(std::int32_t slot) const noexcept;
    // The slot's pawn stands on the floor where it is: a flight it was in ends there.
    void PutOnFloor(std::int32_t slot) noexcept;
    std::uint64_t HeldButtons(std::int32_t slot) const noexcept;
    UserCmdMode Mode(std::int32_t slot) const noexcept;
    // Forgets the slot's buttons, mode and command numbering (its client left).
    void Forget(std::int32_t slot) noexcept;

    // One command for each client with a live or observer pawn (GameFrame's part).
    void RunFrame();

    // What the game's RunCommand received for `slot` (zero for a slot outside 0..63).
    RunCommandRecord Received(std::int32_t slot) const noexcept;
    // Every command RunCommand received, all slots.
    std::uint64_t ReceivedCount() const noexcept { return receivedCount_; }

  private:
    struct Client;

    static VORELIX_GAME_CALL void RunCommand(void* services, void* command);
    static VORELIX_GAME_CALL void ObserverRunCommand(void* services, void* command);

    Client& ClientOf(std::int32_t slot);
    // The movement services the client in `slot` sends through now, or null: the observer
    // pawn's while it has one, else the player pawn's while that lives. `pawn` is their pawn.
    void* SendingServices(std::int32_t slot, bool& observer, void*& pawn) const;
    std::int32_t SlotOfServices(const void* services) const;
    void Receive(void* services, void* command, bool observer);
    // `services` when they are the movement services of `slot`'s player pawn, else null.
    void* OwnPlayerServices(std::int32_t slot, const void* services) const;
    // The command's input left in the player pawn's movement services (above).
    void KeepCommandInput(std::int32_t slot, const void* services,
                          const RunCommandRecord& record) const;
    // One tick of walking for the player pawn of `slot` when `services` are its own.
    void MovePawn(std::int32_t slot, const void* services, const RunCommandRecord& record);
    // The fields of `pawn` and its `movement` services after a tick of `buttons` (the
    // message's first word) that ended `on_ground` or in the air.
    void KeepMovementFields(void* pawn, void* movement, std::uint64_t buttons,
                            bool on_ground) const;
    // The weapon in hand of `slot`'s player pawn fires when `held` holds attack and it is ready.
    void FireWeapon(std::int32_t slot, const void* services, std::uint64_t held) const;
    // The number of the client's next command: 0, a repeat, or the next of its count.
    static std::int32_t NextNumber(Client& client) noexcept;
    // Sends one command of `held` buttons through `services` of `pawn` for `slot`; `played`
    // gives its number, sub-tick moves, moves and view (null: the client's own).
    void Send(std::int32_t slot, Client& client, void* services, void* pawn, bool observer,
              std::uint64_t held, const PlayedUserCommand* played,
              const void* const* button_state_table);
    // Sends the next tick of the client's play; false when it has none.
    bool SendPlayedTick(std::int32_t slot, Client& client, void* services, void* pawn,
                        bool observer, const void* const* button_state_table);
    // A field's offset in `class_name` when it is at least `size` bytes wide.
    std::optional<std::size_t> FieldOffset(std::string_view class_name, std::string_view field_name,
                                           std::size_t size) const;

    const SimPlayers& players_;
    PlayerWorld world_;
    const SimGameServer& gameServer_;
    std::array<std::unique_ptr<Client>, kMaxSlots> clients_;
    std::uint64_t receivedCount_ = 0;
    std::int32_t sending_ = -1;   // the slot whose command RunFrame is running
    bool sendingPlayed_ = false;  // that command is one of a play
    RanCommandObserver commandObserver_;
    // The movement services each slot sent through in the last frame (null: none).
    std::array<const void*, kMaxSlots> lastServices_{};
    game::ImportTarget<SimUserCommands> imports_{*this,
                                                 "Another simulated command source is running."};
};

}  // namespace vorelix::sim::server
