# SPDX-License-Identifier: MIT
# Reads the warnings of the docs-check run of Doxygen (-DLOG=<file>) and fails
# when there is any, naming each public name that has no /// comment and where
# it is declared. -DSOURCE_DIR=<dir> is cut from the paths it prints.
cmake_policy(SET CMP0007 NEW)
if(NOT EXISTS "${LOG}")
  message(FATAL_ERROR "docs-check: Doxygen wrote no warning log (${LOG})")
endif()
file(STRINGS "${LOG}" lines)
set(found)
foreach(line IN LISTS lines)
  string(REPLACE "${SOURCE_DIR}/" "" line "${line}")
  if(line MATCHES "^([^:]+:[0-9]+): warning: Member (.+) \\(([a-z ]+)\\) of (class|struct|namespace|file) (.+) is not documented\\.$")
    set(line "${CMAKE_MATCH_1}: ${CMAKE_MATCH_5}::${CMAKE_MATCH_2} (${CMAKE_MATCH_3}) has no /// comment")
  elseif(line MATCHES "^([^:]+:[0-9]+): warning: Compound (.+) is not documented\\.$")
    set(line "${CMAKE_MATCH_1}: class ${CMAKE_MATCH_2} has no /// comment")
  endif()
  # Doxygen repeats a warning for each class that shows the member.
  list(FIND found "${line}" seen)
  if(seen EQUAL -1)
    list(APPEND found "${line}")
  endif()
endforeach()
list(LENGTH found count)
if(count EQUAL 0)
  message(STATUS "docs-check: every public name has a /// comment, and Doxygen has nothing to say")
  return()
endif()
string(REPLACE ";" "\n  " listing "${found}")
message(FATAL_ERROR "docs-check: ${count} warning(s) from Doxygen:\n  ${listing}\n"
  "Give each name listed a /// comment that states its contract (what it does, not how), "
  "or, if it belongs to the implementation, a name that ends in an underscore. "
  "The full log is ${LOG}.")
