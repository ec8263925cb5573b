# The Windows build's vorelix/game_audit.h. The audited values come from the simulated game
# images, which only the Linux build generates (GNU as assembles their code into ELF objects
# that the generator reads), so a native build beside the Windows build
# (VORELIX_GAME_AUDIT_HOST_DIR) runs the generator and derives the header there, as the Linux
# build does; its vorelix_pack and vorelix_replay_generate build the content pack the Windows
# build embeds. That native build is the clang preset's, configured by the preset itself (the
# Windows preset names its folder, build/clang): the clang stage of scripts/test compiles these
# three programs as part of the system, so the Windows stage that follows finds them built
# instead of compiling them a second time with other flags. Its programs run once each at build
# time on small inputs; unoptimised, what they write is the same byte for byte.
include(ExternalProject)

set(VORELIX_GAME_AUDIT_HOST_DIR ${CMAKE_BINARY_DIR}/host CACHE PATH
    "Build folder of the native generator of the game audit header (the clang preset's build)")
set(host_dir ${VORELIX_GAME_AUDIT_HOST_DIR})
set(game_audit_header ${host_dir}/generated/vorelix/game_audit.h)
ExternalProject_Add(vorelix_game_audit_host
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${host_dir}
  # The clang preset's settings exactly, so that a folder the clang stage built stays as it is.
  CONFIGURE_COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${host_dir} --preset clang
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
