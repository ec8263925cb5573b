# The package test's fixture: packs the Windows build in BUILD_DIR with packaging/assemble into
# WORK_DIR, unpacks the package into WORK_DIR/unpacked and its symbols into WORK_DIR/symbols,
# copies the commit the build stamped into WORK_DIR/commit.txt and lists the repository's
# Panorama files (SOURCE_DIR/content/panorama) in WORK_DIR/panorama.txt, one "<SHA-256>  <path
# below panorama/>" line each, for the test to compare.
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

set(panorama ${SOURCE_DIR}/content/panorama)
file(GLOB_RECURSE files RELATIVE ${panorama} ${panorama}/*)
list(SORT files)
set(listing "")
foreach(file IN LISTS files)
  file(SHA256 ${panorama}/${file} digest)
  string(APPEND listing "${digest}  ${file}\n")
endforeach()
file(WRITE ${WORK_DIR}/panorama.txt "${listing}")
