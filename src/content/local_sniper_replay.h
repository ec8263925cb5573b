#pragma once
// Sniper replays an author records, stored under the local scene data directory R:
//   R/sniper/MAP/replays/NAME.json.gz   written by SaveLocalSniperReplay; read first
//   R/sniper/MAP/replays/NAME.json      plain text; read when no .json.gz exists
//   R/replays/sniper/MAP/NAME.json      read last, through LocalSceneStore
// MAP and NAME are 1 to 64 of A-Z a-z 0-9 _ -; the root is absolute. No level of
// R/sniper/MAP/replays is followed through a link, and no replay file is read or written
// through one. A file holds 1 byte to 64 MiB as stored; a saved document 1 byte to 64 MiB.
//
// A save first reads the document as the load of MAP/NAME would (replay_store_document.h: a
// replay document, recorded on MAP) and refuses, with that reader's sentence, one it would
// refuse. It then compresses the document into one gzip member, writes it to
// NAME.json.gz.pending beside the target (created exclusively, never through a link; a stale
// regular one is replaced), flushes it and moves it onto NAME.json.gz only when that name is
// still free: a save never replaces an earlier replay, and the target appears whole or not at
// all.
//
// Stateless; any thread. Failures are one English sentence in `error`; nothing throws.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorelix::content {

inline constexpr std::uint64_t kLocalSniperReplayMaxBytes = 67108864;

// The whole of `path`, a regular file (not a link) of 1 byte to 64 MiB.
bool ReadLocalSniperReplayFile(const std::filesystem::path& path, std::string& bytes,
                               std::string& error);

// The replay document of MAP/NAME under `root`, decompressed when it came from a .json.gz.
bool ResolveLocalSniperReplay(const std::filesystem::path& root, std::string_view map,
                              std::string_view name, std::string& document, std::string& error);

// Saves `document` as R/sniper/MAP/replays/NAME.json.gz, creating the folders it needs.
// `error` is cleared on success.
bool SaveLocalSniperReplay(const std::filesystem::path& root, std::string_view map,
                           std::string_view name, std::string_view document, std::string& error);

}  // namespace vorelix::content
