# vorelix_add_desk_test(name SOURCES ... [DEPS ...])
# Windows build only: a GoogleTest program of the desktop link, run under the wine wrapper
# (CMAKE_CROSSCOMPILING_EMULATOR) against the Linux desk program over loopback, as one CTest
# entry labelled "windows". run_with_desk.sh starts the desks first; the desk program is the
# asan preset's (VORELIX_LINUX_DESK), which scripts/test builds before the Windows build, and the
# entry is skipped while it is not built.
include_guard(GLOBAL)

set(VORELIX_LINUX_DESK ${PROJECT_SOURCE_DIR}/build/asan/sim/vorelix_desk
    CACHE FILEPATH "The Linux desk program that the link's Windows tests connect to")

add_library(vorelix_desk_process STATIC ${CMAKE_CURRENT_LIST_DIR}/desk_process.cpp
                                        ${CMAKE_CURRENT_LIST_DIR}/websocket_dial.cpp)
target_include_directories(vorelix_desk_process PUBLIC ${PROJECT_SOURCE_DIR}
                           ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(vorelix_desk_process PUBLIC vorelix_os ws2_32)
vorelix_strict_warnings(vorelix_desk_process)

function(vorelix_add_desk_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} vorelix_desk_process GTest::gmock
                                        GTest::gtest_main)
  vorelix_strict_warnings(${name})
  add_test(NAME ${name}
           COMMAND ${PROJECT_SOURCE_DIR}/tests/unit/os/websocket/run_with_desk.sh
                   ${VORELIX_LINUX_DESK} ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES LABELS windows SKIP_RETURN_CODE 77 TIMEOUT 300)
endfunction()
