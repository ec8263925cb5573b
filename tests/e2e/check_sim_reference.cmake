# Holds docs/vorelix_sim.md to what vorelix_sim prints of its options and command table: a new
# option or command row is a regeneration, and the page never falls behind the program.
# Usage: cmake -DSIM=<vorelix_sim> -DPAGE=<docs/vorelix_sim.md> -DOUT=<file> -P
#        check_sim_reference.cmake (OUT receives the program's page, for a diff)
execute_process(COMMAND ${SIM} --help-markdown OUTPUT_VARIABLE generated RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "vorelix_sim --help-markdown exited with ${status}")
endif()
set(page "")
if(EXISTS ${PAGE})
  file(READ ${PAGE} page)
endif()
if(NOT page STREQUAL generated)
  file(WRITE ${OUT} "${generated}")
  message(FATAL_ERROR "${PAGE} differs from what vorelix_sim prints (diff -u ${PAGE} ${OUT}); "
                      "regenerate it with:\n  ${SIM} --help-markdown > ${PAGE}")
endif()
