#pragma once
// Writes the simulated game libraries: one PE32+ x86-64 image per row of GameModules(), built
// from the tables of game_library_table.h and the code assembled from this folder's .S files.
//
// Each image holds: the assembled code, a 16-byte forwarding stub per used virtual slot and
// per export (jmp through the import of the same name), a trap stub per unused slot (it calls
// the simulator's UnusedVirtualSlot import with the class name and slot), MSVC-style RTTI
// records and virtual tables in .rdata, the globals in .data, one import descriptor for
// "vorelix_sim.dll", an export directory, base relocations for every absolute pointer, and on
// request a certificate table and a CodeView debug record.
//
// Deterministic: the same options give the same bytes, on every run and every machine. The
// failure variants change exactly what their name says and nothing else. Not thread-safe to
// share one GameImage; the functions themselves keep no state.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sim/game/game_library_table.h"

namespace vorelix::sim::game {

// The name of a scratch game folder starts with this, followed by "<pid>-<n>" (see
// sim/host/scratch_folders.h, which removes those of processes that are gone).
inline constexpr std::string_view kGameFolderPrefix = "vorelix-sim-engine-";

struct GameImageOptions {
    std::uint32_t timeDateStamp = 0x5F5E1000;
    std::uint32_t checksum = 0;
    std::uint8_t dosStubFill = 0;
    // Certificate table: appended when `certificate` is set.
    bool certificate = false;
    std::vector<std::uint8_t> certificatePayload = {0x30, 0x82, 0x01, 0x00, 0x06, 0x09};
    // CodeView (RSDS) debug record: written when `codeView` is set. An empty PDB path stands
    // for "<module stem>.pdb".
    bool codeView = false;
    std::array<std::uint8_t, 16> codeViewGuid{};
    std::uint32_t codeViewAge = 1;
    std::string pdbPath;
    // Failure variants, each naming an audited pattern id (empty: none): the pattern is
    // broken where it stands; it also occurs a second time in .text; it occurs only in .rdata.
    std::string missingPattern;
    std::string duplicatedPattern;
    std::string dataOnlyPattern;
    // A value stored in each image's .rdata: any other value changes every image's digest
    // without changing its code or layout.
    std::uint32_t buildSalt = 0;
    // A module ("server.dll") whose image alone stores another salt: its digest differs, its
    // code and layout do not. Empty: none.
    std::string unauditedModule;
    // A class (its code prefix, "CCvar") whose type descriptor carries another name, so that no
    // look-up by its name finds its virtual table; empty: none.
    std::string unnamedClass;
    // tier0.dll without its two decorated KV3 loader exports (their code stays).
    bool withoutKv3Exports = false;
};

// A global's address loaded by RIP-relative code: where the 32-bit displacement lies.
struct GlobalReference {
    std::string global;
    std::uint32_t displacementRva = 0;
};

struct GameImage {
    std::string name;          // "server.dll"
    std::string relativePath;  // below the game root
    std::vector<std::uint8_t> file;
    std::uint32_t sizeOfImage = 0;
    std::map<std::string, std::uint32_t> symbols;  // assembled global symbols
    std::map<std::string, std::uint32_t> vtables;  // class code prefix -> first entry
    std::map<std::string, std::vector<std::uint32_t>> vtableEntries;  // -> entry targets
    std::map<std::string, std::uint32_t> globals;
    std::map<std::string, std::uint32_t> exports;
    std::vector<GlobalReference> globalReferences;
    std::vector<std::string> imports;  // names, in import-table order

    // RVA of the function in slot `slot` of the class with code prefix `prefix`; 0 if none.
    std::uint32_t SlotRva(const std::string& prefix, std::uint32_t slot) const;
};

class GameImageGenerator {
  public:
    static bool Generate(const GameModule& module, const GameImageOptions& options, GameImage& out,
                         std::string& error);
    static bool GenerateAll(const GameImageOptions& options, std::vector<GameImage>& out,
                            std::string& error);
    // Writes every image under `root` at its relative path (folders created as needed).
    static bool WriteGameFolder(const std::filesystem::path& root, const GameImageOptions& options,
                                std::string& error);
};

}  // namespace vorelix::sim::game
