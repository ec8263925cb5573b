# The Windows build's vorelix/game_audit.h. The audited values come from the simulated game
# images, which only the Linux build generates (GNU as assembles their code into ELF objects
# that the generator reads), so a native build of the generator alone runs beside the Windows
# build (VORELIX_GAME_AUDIT_HOST_DIR) and derives the header there, as the Linux build does.
# Its three programs run once each at build time on small inputs, so it compiles them
# unoptimised and without debug information: a quarter of the optimised build's compile time
# (the largest file, the WebSocket transport that vorelix_os carries, alone two CPU-minutes at
# -O2), while what they write is the same byte for byte. NDEBUG as in the other builds: the
# same checks run in the generators.
include(ExternalProject)

set(VORELIX_GAME_AUDIT_HOST_DIR ${CMAKE_BINARY_DIR}/host CACHE PATH
    "Build folder of the native generator of the game audit header")
set(host_dir ${VORELIX_GAME_AUDIT_HOST_DIR})
set(game_audit_header ${host_dir}/generated/vorelix/game_audit.h)
ExternalProject_Add(vorelix_game_audit_host
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${host_dir}
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=cc -DCMAKE_CXX_COMPILER=c++
             "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O0 -DNDEBUG"
             "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0 -DNDEBUG"
             -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
             -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
             -DVORELIX_BUILD_TESTS=OFF -DVORELIX_BUILD_BENCH=OFF
  # vorelix_pack and vorelix_replay_generate too: they build the content pack the Windows build
  # embeds.
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${host_dir} --target vorelix_game_audit_generate
                vorelix_pack vorelix_replay_generate
  BUILD_BYPRODUCTS ${game_audit_header} ${host_dir}/src/content/tool/vorelix_pack
                   ${host_dir}/src/content/replay/generator/vorelix_replay_generate
  INSTALL_COMMAND ""
  # Its own dependency check (ninja) decides what to rebuild.
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD OFF)

# Link this to include "vorelix/game_audit.h", as in the Linux build.
add_library(vorelix_game_audit_header INTERFACE)
target_include_directories(vorelix_game_audit_header INTERFACE ${host_dir}/generated)
add_dependencies(vorelix_game_audit_header vorelix_game_audit_host)
