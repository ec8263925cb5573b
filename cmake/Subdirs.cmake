# vorelix_add_child_folders(): adds every direct child folder that has a CMakeLists.txt, in
# name order, so a new folder of tests, benchmarks or fuzzers joins the build by existing.
function(vorelix_add_child_folders)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
