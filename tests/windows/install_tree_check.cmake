# Installs the deliverables (component "vorelix") of the Windows build in BUILD_DIR into a fresh
# PREFIX, which stands for the game's csgo/ folder, and checks the tree as the game meets it:
# the plug-in host's loader file names a plug-in DLL that is there, the native runtime lies
# beside it, and the config/ folder lies where the plug-in looks for vorelix-bridge.json (two
# folders above its DLL), and the repository's Panorama layouts and styles (SOURCE_DIR's
# content/panorama/) lie under addons/vorelix/panorama/. Fails with a sentence naming what is
# wrong.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --component vorelix
                        --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Installing the deliverables into ${PREFIX} failed: ${result}")
endif()

set(loader ${PREFIX}/addons/metamod/vorelix.vdf)
if(NOT EXISTS ${loader})
  message(FATAL_ERROR "The plug-in host's loader file ${loader} is missing.")
endif()
file(READ ${loader} text)
if(NOT text MATCHES "^\"Metamod Plugin\"[ \t\r\n]*{")
  message(FATAL_ERROR "${loader} does not open a \"Metamod Plugin\" block.")
endif()
if(NOT text MATCHES "\"file\"[ \t]+\"([^\"]+)\"")
  message(FATAL_ERROR "${loader} names no \"file\".")
endif()
# The host adds the platform's extension to a name that has none.
set(plugin ${PREFIX}/${CMAKE_MATCH_1}.dll)
if(NOT EXISTS ${plugin})
  message(FATAL_ERROR "${loader} names ${CMAKE_MATCH_1}, but ${plugin} is not installed.")
endif()

cmake_path(GET plugin PARENT_PATH bin)
if(NOT EXISTS ${bin}/vorelix_native_runtime.dll)
  message(FATAL_ERROR "The native runtime is not installed beside the plug-in in ${bin}.")
endif()
cmake_path(GET bin PARENT_PATH root)
cmake_path(GET root PARENT_PATH root)
if(NOT IS_DIRECTORY ${root}/config)
  message(FATAL_ERROR "The plug-in root's config folder ${root}/config is missing.")
endif()

file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT installed)
set(expected addons/metamod/vorelix.vdf addons/vorelix/bin/win64/vorelix_mm.dll
             addons/vorelix/bin/win64/vorelix_native_runtime.dll)
file(GLOB_RECURSE panorama RELATIVE ${SOURCE_DIR}/content ${SOURCE_DIR}/content/panorama/*)
foreach(file IN LISTS panorama)
  list(APPEND expected addons/vorelix/${file})
endforeach()
list(SORT expected)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "The install tree holds [${installed}], not [${expected}].")
endif()
file(REMOVE_RECURSE ${PREFIX})
