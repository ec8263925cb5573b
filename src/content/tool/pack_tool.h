#pragma once
// vorelix_pack's two commands, apart from its main so that tests run them in one process:
//
//   build INPUT PACK KEYS  packs every file below the folder INPUT at its relative path (a
//                          content path, "scripts/ai/_v/..."), reusing the key pieces of the key
//                          file KEYS or creating it (content/tool/pack_key_file.h), and writes
//                          the pack to PACK and the pack's digest to KEYS; then one line per
//                          entry on `out`: "path=P key=0x%016x kind=K codec=C offset=O stored=S
//                          content=N". An input file that cannot be packed fails the build,
//                          naming the file; nothing is written then.
//   read PACK KEYS PATH    opens PACK with the pieces and digest of KEYS and writes the content
//                          of the entry MakeContentKey(PATH) names to `out`.
//
// A failure writes "vorelix_pack: " and a sentence (for the store, its status name) to `err`
// and returns 1; a usage error returns 2. No key piece is ever written to `out` or `err`.
// Linux only: the build runs the tool on the host.

#include <ostream>
#include <span>
#include <string_view>

namespace vorelix::content {

// `arguments` are the command line without the program's name.
int RunPackTool(std::span<const std::string_view> arguments, std::ostream& out,
                std::ostream& err) noexcept;

}  // namespace vorelix::content
