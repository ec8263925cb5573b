# Runs vorelix_throw on every generated throw kind, plain and batched: `generate` writes the
# document, `analyze` shows the labels each kind must show (a standing throw: standing, grounded,
# left button, no jump; a jump: jump and needJump; a crouch: crouched; and so on), and `check`
# writes it again byte for byte. A document changed by hand differs at its first changed byte,
# with exit status 1 exactly (a crash must not count as that).
# Usage: cmake -DTHROW=<vorelix_throw> -DWORK=<folder> -P run_throws.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

set(standing "movement=standing" "airAction=grounded" "posture=standing"
    "motionPattern=stationary" "needJump=false" "mouseButton=left" "stepCandidate=none")
set(crouching "movement=crouching" "airAction=grounded" "posture=crouched"
    "motionPattern=stationary" "needJump=false" "mouseButton=left")
set(jump "airAction=jump" "needJump=true" "posture=standing" "mouseButton=left")
set(w-tap "movement=w" "airAction=grounded" "motionPattern=directional-tap" "needJump=false"
    "mouseButton=left")
set(walk-step "movement=walking" "motionPattern=ground-runup" "mouseButton=left"
    "stepCandidate=one-step")
set(run-step "movement=running" "motionPattern=ground-runup" "mouseButton=left"
    "stepCandidate=one-step")
set(continuous-run "movement=running" "motionPattern=ground-runup" "mouseButton=left"
    "stepCandidate=continuous")
set(fall "movement=other" "airAction=fall" "needJump=false" "mouseButton=left")

foreach(kind standing crouching jump w-tap walk-step run-step continuous-run fall)
  foreach(variant plain batched)
    set(file ${WORK}/${kind}-${variant}.json)
    set(batched)
    if(variant STREQUAL "batched")
      set(batched batched)
    endif()
    execute_process(COMMAND ${THROW} generate ${kind} ${batched} OUTPUT_FILE ${file}
                    ERROR_VARIABLE errors RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
      message(FATAL_ERROR "generate ${kind} ${batched} exited with ${status}: ${errors}")
    endif()
    execute_process(COMMAND ${THROW} analyze ${file} OUTPUT_VARIABLE analysis
                    RESULT_VARIABLE status)
    message("${kind} ${variant}: ${analysis}")
    if(NOT status EQUAL 0 OR NOT analysis MATCHES "^\\[throw\\] analysis version=observed-action-v3 [^\n]*\n\\[throw\\] reasons [^\n]+\n$")
      message(FATAL_ERROR "analyze ${kind} ${variant} exited with ${status}")
    endif()
    foreach(label IN LISTS ${kind})
      if(NOT analysis MATCHES " ${label}[ \n]")
        message(FATAL_ERROR "${kind} ${variant} does not show ${label}")
      endif()
    endforeach()
    execute_process(COMMAND ${THROW} check ${file} OUTPUT_VARIABLE check RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT check STREQUAL "[throw] check same\n")
      message(FATAL_ERROR "check ${kind} ${variant} exited with ${status}: ${check}")
    endif()
  endforeach()
endforeach()

# The jump document with its analysis' needJump turned false.
file(READ ${WORK}/jump-plain.json document)
string(FIND "${document}" "\"needJump\":true" at)
string(REPLACE "\"needJump\":true" "\"needJump\":false" changed "${document}")
file(WRITE ${WORK}/changed.json "${changed}")
math(EXPR at "${at} + 11")
execute_process(COMMAND ${THROW} check ${WORK}/changed.json OUTPUT_VARIABLE check
                RESULT_VARIABLE status)
if(NOT status EQUAL 1 OR NOT check STREQUAL "[throw] check differs at byte ${at}\n")
  message(FATAL_ERROR "a changed document: exit ${status}, ${check}")
endif()
