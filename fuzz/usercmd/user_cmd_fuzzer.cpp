// Any bytes parsed as a user command, then through every operation that rewrites a command:
// nothing may crash, every result must agree with its sentence, and no list written may hold
// more than 128 entries. The first byte picks the replay options.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/usercmd/user_cmd.h"
#include "user_command.pb.h"

namespace {

using vorelix::movement::BotReplayUserCmd;
using vorelix::movement::ReplayApplyOptions;
using vorelix::movement::UserCmd;
using vorelix::movement::UserCmdSnapshot;

constexpr int kMax = static_cast<int>(UserCmd::kMaxListEntries);

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// A success leaves no sentence; a failure always leaves one.
void CheckResult(bool ok, const std::string& error) {
    Check(ok == error.empty());
}

std::uint64_t Words(const CUserCmdMessage& command, int word) {
    const CUserCmdButtonState& state = command.base().buttons_pb();
    return word == 0   ? state.buttonstate1()
           : word == 1 ? state.buttonstate2()
                       : state.buttonstate3();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint8_t choice = data[0];
    CUserCmdMessage original;
    if (!original.ParseFromArray(data + 1, static_cast<int>(size - 1))) {
        return 0;
    }
    const int subticks = original.base().subtick_moves_size();
    std::string error;

    BotReplayUserCmd read;
    CheckResult(UserCmd::ReadCommand(&original, read, error), error);
    Check(read.subtickMoves.size() <= UserCmd::kMaxListEntries);
    Check(read.inputHistory.size() <= UserCmd::kMaxListEntries);

    // The command replayed onto itself, as a bot replays a recording onto its own command.
    CUserCmdMessage replayed = original;
    ReplayApplyOptions options;
    options.applyView = (choice & 0x1) != 0;
    options.replayAttacks = (choice & 0x2) != 0;
    options.firstFrame = (choice & 0x4) != 0;
    options.mergeLiveButtons = (choice & 0x8) != 0;
    options.liveButtons = {choice * 0x0101010101010101ULL, choice, ~std::uint64_t{choice}};
    UserCmd::ButtonWords buttons{};
    const bool applied = UserCmd::ApplyReplayCommand(&replayed, read, options, buttons, error);
    CheckResult(applied, error);
    if (applied) {
        Check(replayed.base().subtick_moves_size() <= kMax);
        Check(replayed.input_history_size() <= std::max(original.input_history_size(), kMax));
        for (int word = 0; word < 3; ++word) {
            Check(Words(replayed, word) == buttons[static_cast<std::size_t>(word)]);
        }
    }

    CUserCmdMessage crouched = original;
    UserCmdSnapshot snapshot;
    snapshot.message = &crouched;
    snapshot.buttons = {choice, 0, 0};
    const bool overridden = UserCmd::OverrideButtons(snapshot, choice, error);
    CheckResult(overridden, error);
    Check(overridden == (subticks <= kMax));
    if (overridden) {
        Check((Words(crouched, 0) & UserCmd::kCrouchButton) != 0);
        Check((snapshot.buttons[0] & UserCmd::kCrouchButton) != 0);
        for (const CUserCmdSubtickMove& move : crouched.base().subtick_moves()) {
            Check((move.button() & UserCmd::kCrouchButton) == 0);
        }
    } else {
        Check(crouched.SerializeAsString() == original.SerializeAsString());
    }

    CUserCmdMessage suppressed = original;
    const bool stopped = UserCmd::SuppressMovement(&suppressed, error);
    CheckResult(stopped, error);
    Check(stopped == (subticks <= kMax));
    if (stopped) {
        for (int word = 0; word < 3; ++word) {
            Check((Words(suppressed, word) & UserCmd::kMovementButtons) == 0);
        }
        Check(suppressed.base().forwardmove() == 0.0f && suppressed.base().upmove() == 0.0f);
    } else {
        Check(suppressed.SerializeAsString() == original.SerializeAsString());
    }
    return 0;
}
