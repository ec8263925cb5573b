#pragma once
// vorelix_replay: checks and rewrites replay documents, loads replays the way the Sniper and
// SprayControl modules' stores load them (from the content pack vorelix_mm embeds, the same bytes
// and key pieces, or a local scene folder) and saves a local Sniper replay.
//
//   check FILE [nades]             ok: N frames, map MAP (", sniperAi AIM/ATTACK" when marked)
//   rewrite FILE MODULE            the document written for MODULE (nades, spray, sniper), one line
//   load sniper|spray MAP NAME [--local ROOT] [--async]
//                                  ok: N frames, map MAP (as check)
//   save ROOT MAP NAME FILE        ok: saved MAP/NAME
//
// check, rewrite and save read FILE as gzip when it starts with the gzip magic, else as text;
// check reads with the store's options (the replay name is FILE's name without .json.gz or
// .json) or, with "nades", the Nades loader's. load starts a store as its module does: Sniper with
// the pack and a dispatcher, SprayControl with the pack alone and ROOT/replays as its local root;
// --async queues the load and drains the dispatcher on this thread until the callback has run.
// save opens ROOT's replay folders as a saver does (LocalSniperReplayFolder: the pending files
// killed saves left are removed) and hands FILE's document to SaveLocalSniperReplay, which
// refuses one the load would refuse.
//
// Success prints a line beginning "ok: " (rewrite: only the document), exit status 0. A refusal
// prints "error: " and the exact sentence, exit status 1. Wrong arguments print the usage, exit
// status 2. Sentences and names go out in the console-safe form.

#include <iosfwd>
#include <span>
#include <string_view>

#include "content/embedded/embedded_content_pack.h"

namespace vorelix::sim::replay {

inline constexpr int kReplayExitOk = 0;
inline constexpr int kReplayExitRefused = 1;
inline constexpr int kReplayExitUsage = 2;

// Runs one command (`arguments` without the program's name). Results go to `out`, the usage to
// `err`. The pack is opened only for load.
int RunReplayProgram(std::span<const std::string_view> arguments,
                     const content::EmbeddedContentPack& pack, std::ostream& out,
                     std::ostream& err);

}  // namespace vorelix::sim::replay
