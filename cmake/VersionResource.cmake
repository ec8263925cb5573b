# The Windows build's version resources: each deliverable carries the project's version and the
# commit it was built from, so that two builds of one version can be told apart (Explorer's file
# properties, or any reader of the resource). packaging/version.rc.in is the template; the commit
# is written at every build into a header the resources include, so a new commit needs no new
# configure run, and the resources compile again only when it changes.
enable_language(RC)

set(vorelix_version_dir ${CMAKE_BINARY_DIR}/version)
set(vorelix_commit_header ${vorelix_version_dir}/vorelix_commit.h)
add_custom_target(vorelix_commit_stamp
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT_DIR=${vorelix_version_dir}
          -P ${PROJECT_SOURCE_DIR}/cmake/write_commit_stamp.cmake
  BYPRODUCTS ${vorelix_commit_header} ${vorelix_version_dir}/commit.txt
  COMMENT "Stamping the commit into the version resources"
  VERBATIM)

# vorelix_version_resource(target DESCRIPTION text): the target's version resource, from the
# template. The file name and type (DLL or program) come from the target.
function(vorelix_version_resource target)
  cmake_parse_arguments(ARG "" "DESCRIPTION" "" ${ARGN})
  get_target_property(type ${target} TYPE)
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()
  if(type STREQUAL "EXECUTABLE")
    set(VORELIX_FILE_NAME ${output_name}.exe)
    set(VORELIX_FILE_TYPE "VFT_APP")
  else()
    set(VORELIX_FILE_NAME ${output_name}.dll)
    set(VORELIX_FILE_TYPE "VFT_DLL")
  endif()
  set(VORELIX_FILE_DESCRIPTION "${ARG_DESCRIPTION}")
  set(VORELIX_INTERNAL_NAME ${output_name})
  set(resource ${vorelix_version_dir}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/version.rc.in ${resource} @ONLY)
  # windres does not report what a resource includes: the commit header is named here.
  set_source_files_properties(${resource} PROPERTIES OBJECT_DEPENDS ${vorelix_commit_header})
  target_sources(${target} PRIVATE ${resource})
  add_dependencies(${target} vorelix_commit_stamp)
endfunction()
