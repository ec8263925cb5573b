# Build helpers shared by every folder: one place for warnings, one way to add a
# library, a test, a benchmark or a fuzzer.

function(vorelix_strict_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Werror)
  # clang sees views and references that outlive what they point into; g++ 12 does not.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -Wdangling -Wdangling-gsl -Wreturn-stack-address)
  endif()
endfunction()

# vorelix_beast_sources(file...): sources that include Boost.Beast (and so Asio) compile without
# UndefinedBehaviorSanitizer's vptr check. That check instruments every member access and cast
# through a polymorphic type, and Beast's and Asio's templates are made of them; these files are
# the largest of the sanitizer builds (over four CPU-minutes each), the check about 7% of
# that. Our own code in them does no downcasts; every other UBSan check and AddressSanitizer stay
# on. Without -fsanitize=undefined the option does nothing. VORELIX_BEAST_OPTIMIZATION (the
# sanitizer builds' -O0) compiles them unoptimised as well: about a third less compile time, and
# what they do in the tests is wait for the network. The fuzz build compiles them at -O0 too: no
# fuzzer calls them (the fuzzers only link the library that holds them), and at -O2 with its
# sanitizers the WebSocket transport alone took a third of that build's compile time. Since no
# fuzzer reaches them, the fuzz build also leaves its sanitizers and coverage out of them
# (-fno-sanitize=all): half of what the transport still cost at -O0.
function(vorelix_beast_sources)
  set(options -fno-sanitize=vptr)
  if(VORELIX_BEAST_OPTIMIZATION)
    list(APPEND options ${VORELIX_BEAST_OPTIMIZATION})
  endif()
  if(VORELIX_FUZZ)
    list(APPEND options -fno-sanitize=all)
  endif()
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${options}")
endfunction()

# vorelix_folder_optimization(flags): the calling folder's C++ targets compile with `flags` after
# the build type's own, so the later -O wins. The presets give the test programs -O0 (they are
# compiled once per build and run briefly: optimising them only costs time, while the system
# they test keeps its build's level), and the AddressSanitizer build its simulator too.
function(vorelix_folder_optimization flags)
  if(flags)
    add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${flags}>")
  endif()
endfunction()

# vorelix_folder_sanitizer_exclusions(checks): the calling folder's C++ files compile without the
# sanitizer checks listed (-fno-sanitize=checks); nothing when the list is empty.
function(vorelix_folder_sanitizer_exclusions checks)
  if(checks)
    add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-fno-sanitize=${checks}>")
  endif()
endfunction()

# vorelix_add_library(name SOURCES ... [DEPS ...])
# A static library of the system. Code includes "runtime/...", "sdk/..." and "os/..." from the
# repository root and src/. DEPS name every library whose headers the folder includes (the
# layer check holds them to it); a folder of headers alone becomes an interface library.
# Without SOURCES the library is every .cpp file of the calling folder. Its files compile
# VORELIX_LIBRARY_UNITY_BATCH at a time (vorelix_unity_batches), so file-local names must not
# clash between them.
function(vorelix_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    vorelix_strict_warnings(${name})
    vorelix_unity_batches(${name} ${VORELIX_LIBRARY_UNITY_BATCH})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  vorelix_record_library(${name} DEPS ${ARG_DEPS})
endfunction()

# vorelix_record_library(name [DEPS ...]): notes the library's folder and direct dependencies
# for the layer check, which reads them from vorelix_link_graph.txt in the build folder.
function(vorelix_record_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  set(deps)
  foreach(dep IN LISTS ARG_DEPS)
    # Only the project's own libraries; a generator expression names one that may be absent.
    string(REGEX REPLACE "^\\$<TARGET_NAME_IF_EXISTS:(.*)>$" "\\1" dep "${dep}")
    if(dep MATCHES "^vorelix_")
      list(APPEND deps ${dep})
    endif()
  endforeach()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  list(JOIN deps "," deps)
  set_property(GLOBAL APPEND PROPERTY VORELIX_LINK_GRAPH "${name} ${folder} ${deps}")
endfunction()

# vorelix_write_link_graph(): after every folder is added, one line per recorded library:
# name, folder, direct dependencies separated by commas.
function(vorelix_write_link_graph)
  get_property(lines GLOBAL PROPERTY VORELIX_LINK_GRAPH)
  list(JOIN lines "\n" text)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/vorelix_link_graph.txt CONTENT "${text}\n" @ONLY)
endfunction()

# vorelix_unity_batches(target [size]): the target's C++ sources compile `size` at a time
# (VORELIX_TEST_UNITY_BATCH without it; 1 or less: each on its own), each batch one generated file
# that includes them by their path inside the source tree. (CMake's own unity build names them by
# absolute path, so the compiler cache could not reuse a batch compiled in another clone of the
# tree.) The sources stay in the target as listed files. A file with options or definitions of its
# own (vorelix_beast_sources), one marked by vorelix_unity_alone and a generated file compile
# alone; the files of a group (vorelix_unity_group) share batches only with their own group.
# File-local names (anonymous namespaces, statics, using-declarations) must not clash between the
# files of one target.
function(vorelix_unity_batches target)
  set(size ${VORELIX_TEST_UNITY_BATCH})
  if(ARGC GREATER 1)
    set(size ${ARGV1})
  endif()
  if(NOT size OR size LESS 2)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity)
  # One open batch per group ("_" the files of none): its text and its count.
  set(groups "")
  set(index 0)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE path)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${path}" NORMALIZE in_tree)
    get_source_file_property(options ${source} COMPILE_OPTIONS)
    get_source_file_property(definitions ${source} COMPILE_DEFINITIONS)
    get_source_file_property(alone ${source} VORELIX_UNITY_ALONE)
    if(NOT in_tree OR options OR definitions OR alone)
      continue()
    endif()
    get_source_file_property(group ${source} VORELIX_UNITY_GROUP)
    if(NOT group)
      set(group _)
    endif()
    if(NOT group IN_LIST groups)
      list(APPEND groups ${group})
      set(batch_${group} "")
      set(count_${group} 0)
    endif()
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
    set_source_files_properties(${source} PROPERTIES HEADER_FILE_ONLY ON)
    string(APPEND batch_${group} "#include \"${path}\"\n")
    math(EXPR count_${group} "${count_${group}} + 1")
    if(count_${group} EQUAL size)
      file(CONFIGURE OUTPUT ${folder}/batch_${index}.cpp CONTENT "${batch_${group}}")
      target_sources(${target} PRIVATE ${folder}/batch_${index}.cpp)
      math(EXPR index "${index} + 1")
      set(batch_${group} "")
      set(count_${group} 0)
    endif()
  endforeach()
  foreach(group IN LISTS groups)
    if(count_${group} GREATER 0)
      file(CONFIGURE OUTPUT ${folder}/batch_${index}.cpp CONTENT "${batch_${group}}")
      target_sources(${target} PRIVATE ${folder}/batch_${index}.cpp)
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
endfunction()

# vorelix_unity_group(name file...): files of the calling folder whose unity batches hold only
# files of the same group, for the target that is added after this call. A static library's
# objects are what a program pulls in: a group keeps a concern's system calls (and the DLLs they
# import) out of the objects a program takes for another.
function(vorelix_unity_group name)
  set_source_files_properties(${ARGN} PROPERTIES VORELIX_UNITY_GROUP ${name})
endfunction()

# vorelix_unity_alone(file...): files of the calling folder that compile on their own, outside
# the unity batches of the target that is added after this call. For a file that defines a
# class holding members of file-local types: g++ accepts that only in the file it compiles.
function(vorelix_unity_alone)
  set_source_files_properties(${ARGN} PROPERTIES VORELIX_UNITY_ALONE ON)
endfunction()

# vorelix_test_pch(): GoogleTest's and GoogleMock's headers, precompiled once for every test
# program of the calling folder and below (each reuses the one header, so they must compile with
# the folder's flags). Parsing the two took about half of a small test batch's compile time in
# the sanitizer builds.
function(vorelix_test_pch)
  add_library(vorelix_test_pch OBJECT ${PROJECT_SOURCE_DIR}/tests/test_pch.cpp)
  target_link_libraries(vorelix_test_pch PRIVATE GTest::gmock GTest::gtest Threads::Threads)
  target_precompile_headers(vorelix_test_pch PRIVATE <gmock/gmock.h> <gtest/gtest.h>)
  vorelix_strict_warnings(vorelix_test_pch)
  # Compiled as the programs are (position-independent executable code), or the compiler refuses
  # the header.
  if(NOT WIN32)
    set_target_properties(vorelix_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(vorelix_test_pch PRIVATE -fPIE)
  endif()
endfunction()

# vorelix_add_test(name SOURCES ... [DEPS ...] [LABELS ...] [WINDOWS])
# A GoogleTest binary registered with CTest, one CTest entry per test case; with
# VORELIX_TEST_PER_PROGRAM (the sanitizer builds, where each process starts slowly) one entry
# per program, which runs every case of it in one process.
# Without SOURCES the test binary is every .cpp file of the calling folder. Its files compile
# a few at a time in one translation unit (a unity build), so file-local names must not clash
# between the test files of one program.
# WINDOWS: the program also builds in the Windows build, where it is one CTest entry (wine
# starts slowly) labelled "windows", run under wine64; unmarked programs are not built there.
# COST and SHARDS, with one entry per program: the CTest cost that orders it (highest first),
# and a number of entries `<name>_shard_<i>` that each run one GoogleTest shard of its cases. A
# program far longer than the others is split and starts first, so that it does not run alone at
# the end of the run.
function(vorelix_add_test name)
  if(NOT VORELIX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "WINDOWS" "COST;SHARDS" "SOURCES;DEPS;LABELS" ${ARGN})
  if(WIN32 AND NOT ARG_WINDOWS)
    return()
  endif()
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src
                                             ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main Threads::Threads)
  vorelix_strict_warnings(${name})
  vorelix_unity_batches(${name})
  if(TARGET vorelix_test_pch)
    target_precompile_headers(${name} REUSE_FROM vorelix_test_pch)
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(WIN32)
    # The target's emulator (the wine wrapper) runs it.
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES LABELS "windows;${ARG_LABELS}")
    return()
  endif()
  # Discovered tests carry one label (a list does not survive discovery): "threads" wins,
  # since the ThreadSanitizer build selects by it.
  if("threads" IN_LIST ARG_LABELS)
    set(label threads)
    # The ThreadSanitizer build compiles only these: vorelix_thread_tests.
    if(NOT TARGET vorelix_thread_tests)
      add_custom_target(vorelix_thread_tests)
    endif()
    add_dependencies(vorelix_thread_tests ${name})
  else()
    list(GET ARG_LABELS 0 label)
  endif()
  if(VORELIX_TEST_PER_PROGRAM)
    if(NOT ARG_SHARDS)
      add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
      set_tests_properties(${name} PROPERTIES LABELS ${label})
      if(ARG_COST)
        set_tests_properties(${name} PROPERTIES COST ${ARG_COST})
      endif()
      return()
    endif()
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(shard RANGE ${last})
      set(entry ${name}_shard_${shard})
      add_test(NAME ${entry} COMMAND ${name} --gtest_brief=1)
      set_tests_properties(${entry} PROPERTIES LABELS ${label} ENVIRONMENT
        "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard}")
      if(ARG_COST)
        set_tests_properties(${entry} PROPERTIES COST ${ARG_COST})
      endif()
    endforeach()
    return()
  endif()
  # The cases are listed when CTest first runs the program, not at build time.
  gtest_discover_tests(${name} PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60
                       DISCOVERY_MODE PRE_TEST)
endfunction()

# vorelix_uses_native_runtime(target): the target loads the sibling runtime library as the
# plug-in does. The library is built first, and its path is VORELIX_NATIVE_RUNTIME_PATH. Does
# nothing when the target is not built (a benchmark in a build without them).
function(vorelix_uses_native_runtime target)
  if(TARGET ${target})
    add_dependencies(${target} vorelix_native_runtime)
    target_compile_definitions(${target} PRIVATE
      VORELIX_NATIVE_RUNTIME_PATH="$<TARGET_FILE:vorelix_native_runtime>")
  endif()
endfunction()

# vorelix_add_bench(name SOURCES ... [DEPS ...] [WINDOWS])
# A Google Benchmark program, built by the vorelix_benches target (benchmarks are not part of
# "all": cmake --build --preset default --target vorelix_benches).
# WINDOWS: the program also builds in the Windows build; unmarked programs are not built there.
function(vorelix_add_bench name)
  if(NOT VORELIX_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "WINDOWS" "" "SOURCES;DEPS" ${ARGN})
  if(WIN32 AND NOT ARG_WINDOWS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src
                                             ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark Threads::Threads)
  vorelix_strict_warnings(${name})
  if(NOT TARGET vorelix_benches)
    add_custom_target(vorelix_benches)
  endif()
  add_dependencies(vorelix_benches ${name})
endfunction()

# vorelix_add_fuzzer(name SOURCES ... [DEPS ...] [SEEDS folder/ or file ...] [SECONDS n])
# Only with VORELIX_FUZZ (clang): a libFuzzer binary plus a bounded CTest run of it.
function(vorelix_add_fuzzer name)
  if(NOT VORELIX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SECONDS" "SOURCES;DEPS;SEEDS" ${ARGN})
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS 3)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  # The fuzz build compiles only these: vorelix_fuzzers.
  if(NOT TARGET vorelix_fuzzers)
    add_custom_target(vorelix_fuzzers)
  endif()
  add_dependencies(vorelix_fuzzers ${name})
  vorelix_strict_warnings(${name})
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
                   $<TARGET_FILE:${name}> -max_total_time=${ARG_SECONDS} -rss_limit_mb=2048
                   -print_final_stats=0 ${corpus})
  set_tests_properties(${name} PROPERTIES LABELS fuzz)
  file(MAKE_DIRECTORY ${corpus})
  # The seeds (folders with a trailing slash copy their contents, files themselves).
  if(ARG_SEEDS)
    file(COPY ${ARG_SEEDS} DESTINATION ${corpus})
  endif()
endfunction()

# vorelix_no_undefined(target): a shared library must resolve every symbol it uses at link
# time. Not in the fuzz build, whose sanitizer runtimes resolve only in the final program; a
# Windows DLL always does.
function(vorelix_no_undefined target)
  if(NOT VORELIX_FUZZ AND NOT WIN32)
    target_link_options(${target} PRIVATE -Wl,-z,defs)
  endif()
endfunction()

# vorelix_add_system_target(name [PROGRAMS target...]): a target that builds the system alone:
# every compiled library recorded from sdk/, os/, hookkit/, native_runtime/ and src/ (the
# plug-in and the sibling runtime among them), and the PROGRAMS named (the crash helper, the
# build-time tools). Whatever they need to build comes along (the simulated game images from
# which the engine's audited values are derived, the embedded content pack); the simulator's
# programs, the tests and the benchmarks do not. The clang build compiles this.
function(vorelix_add_system_target name)
  cmake_parse_arguments(ARG "" "" "PROGRAMS" ${ARGN})
  add_custom_target(${name})
  get_property(lines GLOBAL PROPERTY VORELIX_LINK_GRAPH)
  foreach(line IN LISTS lines)
    string(REPLACE " " ";" fields "${line}")
    list(GET fields 0 library)
    list(GET fields 1 folder)
    if(NOT folder MATCHES "^(sdk|os|hookkit|native_runtime|src)(/|$)")
      continue()
    endif()
    get_target_property(type ${library} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      add_dependencies(${name} ${library})
    endif()
  endforeach()
  foreach(program IN LISTS ARG_PROGRAMS)
    if(TARGET ${program})
      add_dependencies(${name} ${program})
    endif()
  endforeach()
endfunction()
