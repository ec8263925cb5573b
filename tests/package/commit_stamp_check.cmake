# The commit stamp (cmake/write_commit_stamp.cmake) of a folder inside a checkout that is not
# the checkout's top, as an unpacked source archive inside another repository would be: the
# commit is "unknown", not the enclosing repository's.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/sources)
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK_DIR}/sources
                        -DOUTPUT_DIR=${WORK_DIR}/stamp
                        -P ${SOURCE_DIR}/cmake/write_commit_stamp.cmake
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "write_commit_stamp.cmake failed: ${result}")
endif()
file(READ ${WORK_DIR}/stamp/commit.txt commit)
file(READ ${WORK_DIR}/stamp/vorelix_commit.h header)
if(NOT commit STREQUAL "unknown\n" OR NOT header MATCHES "#define VORELIX_COMMIT \"unknown\"")
  message(FATAL_ERROR "A folder that is not a checkout's top was stamped [${commit}].")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
