# SPDX-License-Identifier: MIT
# Compiles each snippet of tests/compile_fail and expects it to fail with the
# message its first line names ("// expect: <message>"; a licence line
# before it is passed over), and with that error
# alone: the typed layer's checks must speak in the user's terms, each at its
# own entry point, with nothing after them that the user would have to read.
file(GLOB snippets ${SNIPPETS}/*.cc)
if(NOT snippets)
  message(FATAL_ERROR "no snippets in ${SNIPPETS}")
endif()
# A snippet whose second line is "// flags: <flags>" is compiled with those
# flags too: a warning the typed layer must give is checked as the one error
# of a build with -Werror.
foreach(snippet IN LISTS snippets)
  file(STRINGS ${snippet} head LIMIT_COUNT 3)
  list(FILTER head EXCLUDE REGEX "SPDX-License-Identifier")
  list(GET head 0 first)
  string(REGEX REPLACE "^// expect: " "" expected "${first}")
  set(flags "")
  list(LENGTH head lines)
  if(lines GREATER 1)
    list(GET head 1 second)
    if(second MATCHES "^// flags: ")
      string(REGEX REPLACE "^// flags: " "" flags "${second}")
      separate_arguments(flags UNIX_COMMAND "${flags}")
    endif()
  endif()
  execute_process(
    COMMAND ${COMPILER} -std=c++17 -fsyntax-only ${flags} -I${SOURCE_DIR} -I${CONFIG_DIR} ${snippet}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  get_filename_component(name ${snippet} NAME)
  if(rc EQUAL 0)
    message(SEND_ERROR "${name}: compiled, but should fail with \"${expected}\"")
  else()
    string(FIND "${out}" "${expected}" at)
    string(REGEX MATCHALL "error:" errors "${out}")
    list(LENGTH errors count)
    if(at EQUAL -1)
      message(SEND_ERROR "${name}: failed without \"${expected}\":\n${out}")
    elseif(NOT count EQUAL 1)
      message(SEND_ERROR "${name}: ${count} errors, where \"${expected}\" should be the only one:\n${out}")
    endif()
  endif()
endforeach()
