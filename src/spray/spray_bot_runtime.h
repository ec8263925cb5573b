#pragma once
// The Spray module's bot records: one managed bot of the running scenario (SprayBotRuntime), a
// bot whose team switch is being watched (SprayBotTeamCorrection), a name already given
// (SprayBotNameAssignment) and one target of the running wave (SprayPeekOrderEntry). The bot
// preparation fills the first three, the wave the last; the kills, the movement and the bot
// command override read them. Plain values; a copy of a SprayBotRuntime takes another share of
// its recording.

#include <cstdint>
#include <memory>
#include <string>

#include "content/replay/bot_replay_recording.h"
#include "players/player_identity.h"

namespace vorelix::spray {

struct SprayBotRuntime {
    players::PlayerRef bot;
    std::uint64_t scenarioBotIndex = 0;  // into the current scenario's bots
    std::string name;
    std::string replayWeapon;  // a replay bot's weapon class; empty for point bots
    // The weapon class its preparation gave it: a point bot's written or drawn one, a replay
    // bot's recorded one; its peek's movement carries it.
    std::string weapon;
    std::shared_ptr<const training::BotReplayRecording> recording;  // replay bots only
    const void* movementServices = nullptr;  // the bot pawn's MovementServices; null until bound
    bool prepared = false;                   // every preparation step succeeded
    bool reachedPeek = false;
    bool dead = false;
    bool shootPending = false;
    bool shootUnlocked = false;
};

struct SprayBotTeamCorrection {
    players::PlayerRef bot;
    players::PlayerTeam team = players::PlayerTeam::kUnassigned;  // the team it must reach
    std::uint64_t scenarioBotIndex = 0;
    std::uint64_t sessionGeneration = 0;  // when the switch was asked
    std::int32_t attempts = 0;            // switch requests, 1 after the first
    std::int64_t firstAttemptNs = 0;      // steady clock
};

struct SprayBotNameAssignment {
    players::PlayerRef bot;
    std::string name;
};

struct SprayPeekOrderEntry {
    players::PlayerRef bot;
    std::uint64_t scenarioBotIndex = 0;
    bool scheduled = false;       // a peek start is pending (timer or kill)
    bool started = false;         // never started twice in one wave
    bool startOnKill = false;     // a kill may trigger the pending start
    std::uint64_t killStamp = 0;  // the wave's kills when the start was scheduled
};

}  // namespace vorelix::spray
