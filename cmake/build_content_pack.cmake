# Builds the embedded content pack (src/content/embedded/CMakeLists.txt runs it):
#   cmake -DTOOL=vorelix_pack -DSOURCE_DIR=pack -DGENERATED_LIST=list -DINPUT_DIR=folder
#         -DPACK=file -DKEYS=file -DLISTING=file -DPIECES=header -P build_content_pack.cmake
# It gathers SOURCE_DIR's files (but rows/, the tables generators read) and the generated ones GENERATED_LIST names ("content path|file"
# per line) into INPUT_DIR, runs "vorelix_pack build INPUT_DIR PACK KEYS" (its listing goes to
# LISTING) and writes the digest and key pieces of KEYS into the header PIECES. Nothing here
# prints a key piece: failures name files and lines only.

file(REMOVE_RECURSE ${INPUT_DIR})
file(MAKE_DIRECTORY ${INPUT_DIR})
file(COPY ${SOURCE_DIR}/ DESTINATION ${INPUT_DIR} PATTERN rows EXCLUDE)
file(STRINGS ${GENERATED_LIST} generated)
foreach(row IN LISTS generated)
  if(row STREQUAL "")
    continue()
  endif()
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 content_path)
  list(GET row 1 file)
  if(EXISTS ${INPUT_DIR}/${content_path})
    message(FATAL_ERROR "Both pack/ and a generator give the content file ${content_path}.")
  endif()
  configure_file(${file} ${INPUT_DIR}/${content_path} COPYONLY)
endforeach()

get_filename_component(folder ${PACK} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
get_filename_component(folder ${KEYS} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
execute_process(COMMAND ${TOOL} build ${INPUT_DIR} ${PACK} ${KEYS}
                OUTPUT_FILE ${LISTING} ERROR_VARIABLE failure RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The content pack was not built: ${failure}")
endif()

# "name=value" lines; the values are checked by the tool, the shapes here again.
file(STRINGS ${KEYS} lines)
foreach(name digest material mask context)
  set(${name} "")
endforeach()
foreach(line IN LISTS lines)
  if(line MATCHES "^(digest|material|mask)=([0-9a-f]+)$")
    set(${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  elseif(line MATCHES "^context=([!-~]+)$")
    set(context "${CMAKE_MATCH_1}")
  endif()
endforeach()
foreach(name digest material mask)
  string(LENGTH "${${name}}" length)
  if(NOT length EQUAL 64)
    message(FATAL_ERROR "The key file ${KEYS} has no well-formed ${name} line.")
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," ${name} "${${name}}")
endforeach()
if(context STREQUAL "")
  message(FATAL_ERROR "The key file ${KEYS} has no well-formed context line.")
endif()
# A C++ string literal: the context is printable ASCII; quotes and backslashes are escaped.
string(REPLACE "\\" "\\\\" context "${context}")
string(REPLACE "\"" "\\\"" context "${context}")

file(CONFIGURE OUTPUT ${PIECES} @ONLY CONTENT [=[
#pragma once
// Written by the build beside the embedded content pack (cmake/build_content_pack.cmake); its
// digest and the key pieces that open it. Never copied into the source tree.

#include <cstdint>
#include <string_view>

namespace vorelix::content::embedded_pack {

inline constexpr std::uint8_t kDigest[32] = {@digest@};
inline constexpr std::uint8_t kKeyMaterial[32] = {@material@};
inline constexpr std::uint8_t kKeyMask[32] = {@mask@};
inline constexpr std::string_view kContext = "@context@";

}  // namespace vorelix::content::embedded_pack
]=])
