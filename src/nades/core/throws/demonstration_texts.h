/*
 * Holds the demonstration's player messages and error sentences as compile-time constants. A
 * NadesReplyText pairs a translation key with its English text, while a plain string_view is used
 * as it stands. RunStop sends kDemonstrationFailed and RestoreDemonstrationOwner sends
 * kRestoreFailed, both straight to the owner's chat.
 */
#pragma once
// The sentences of the professional demonstration: the start's refusals (translated, with their
// English text), and the fixed texts of its failures and its stop.

#include <cstdint>
#include <string_view>

#include "nades/core/nades_messages.h"

namespace vorelix::nades {
namespace demonstration_text {

// The first text is the lookup key and the second the English sentence; a changed key no longer
// finds its translations.
inline constexpr NadesReplyText kDataNotReady = {
    "nades.chat.proReplayDataNotReady",
    "[Nades] Lineups are still loading. Please try again shortly."};
inline constexpr NadesReplyText kMenuOpen = {
    "nades.chat.proReplayMenuOpen",
    "[Nades] Select a lineup and close the menu before pressing Ctrl twice or three times."};
inline constexpr NadesReplyText kSelectFirst = {
    "nades.chat.proReplaySelectFirst",
    "[Nades] Press E at a professional lineup to select it, then press Ctrl twice or three "
    "times."};
inline constexpr NadesReplyText kBusy = {
    "nades.chat.proReplayBusy",
    "[Nades] Finish the current recording or Replay before starting a demonstration."};
inline constexpr NadesReplyText kUnavailable = {
    "nades.chat.proReplayUnavailable",
    "[Nades] This lineup has no Replay. Select a professional lineup with E first."};
inline constexpr NadesReplyText kInputMissing = {
    "nades.chat.proReplayInputMissing", "[Nades] Bot game input was not received. Replay stopped."};

// From here on there is no key, so these sentences read the same in every locale.
inline constexpr std::string_view kNoProfessionalName =
    "[Nades] Replay has no valid professional player name.";
inline constexpr std::string_view kTimedOut =
    "[Nades] Replay demonstration timed out or no projectile was thrown.";
inline constexpr std::string_view kDemonstrationFailed =
    "[Nades] Replay demonstration failed. Returning to practice.";
// Sent when a restoration step fails or the owner is not back in his pawn by the deadline, unless
// the stop is quiet.
inline constexpr std::string_view kRestoreFailed =
    "[Nades] Failed to fully restore the player after Replay; restart training.";
// These three sentences carry no chat prefix, unlike the ones above.
inline constexpr std::string_view kStaleGate =
    "Replay source start rejected a stale generation or Bot identity.";
inline constexpr std::string_view kGateNotStaged =
    "Replay source start requires a staged pose and completed neutral command.";
inline constexpr std::string_view kCaptureExhausted =
    "Replay projectile capture exhausted its retry window.";
inline constexpr std::uint8_t kMoveTypeNoclip = 7;

}  // namespace demonstration_text
}  // namespace vorelix::nades
