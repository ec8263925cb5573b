# The package test's fixture: packs the Windows build in BUILD_DIR with packaging/assemble into
# WORK_DIR, unpacks the package into WORK_DIR/unpacked and its symbols into WORK_DIR/symbols, and
# copies the commit the build stamped into WORK_DIR/commit.txt for the test to compare.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/unpacked ${WORK_DIR}/symbols)
set(zip ${WORK_DIR}/vorelix-win64.zip)
execute_process(COMMAND ${SOURCE_DIR}/packaging/assemble ${BUILD_DIR} ${zip}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "packaging/assemble failed: ${result}")
endif()
file(ARCHIVE_EXTRACT INPUT ${zip} DESTINATION ${WORK_DIR}/unpacked)
file(ARCHIVE_EXTRACT INPUT ${WORK_DIR}/vorelix-win64-symbols.zip DESTINATION ${WORK_DIR}/symbols)
file(COPY_FILE ${BUILD_DIR}/version/commit.txt ${WORK_DIR}/commit.txt)
