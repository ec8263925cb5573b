# Writes the commit SOURCE_DIR is checked out at into OUTPUT_DIR: vorelix_commit.h (for the
# version resources) and commit.txt (the same text alone). The commit is `git describe --always
# --dirty` (a tag and the distance from it once there are tags, the short hash before; "-dirty"
# when tracked files differ from it), or "unknown" when SOURCE_DIR is not the top of a git
# checkout: an unpacked source archive inside some other repository must not take that
# repository's commit. Files whose text does not change are left alone, so nothing that
# includes them builds again.
cmake_minimum_required(VERSION 3.25)

set(commit unknown)
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --show-toplevel
                  OUTPUT_VARIABLE top RESULT_VARIABLE top_result
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(top_result EQUAL 0)
    file(REAL_PATH ${top} top)
    file(REAL_PATH ${SOURCE_DIR} source)
    if(top STREQUAL source)
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} describe --always --dirty
                      OUTPUT_VARIABLE described RESULT_VARIABLE describe_result
                      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(describe_result EQUAL 0 AND described MATCHES "^[0-9A-Za-z._+-]+$")
        set(commit ${described})
      endif()
    endif()
  endif()
endif()

file(CONFIGURE OUTPUT ${OUTPUT_DIR}/commit.txt CONTENT "${commit}\n")
file(CONFIGURE OUTPUT ${OUTPUT_DIR}/vorelix_commit.h
     CONTENT "// Written by cmake/write_commit_stamp.cmake at each build.\n#define VORELIX_COMMIT \"${commit}\"\n")
