# SPDX-License-Identifier: MIT
# zezurir_export_boundary(target): what a shared library of this project
# exports: names of namespace Vorn and nothing else, whatever its sources
# include and whichever compiler builds it.
#
# Where the linker reads a version script (GNU ld, gold and lld do), one list
# decides what leaves the library, zezurir/zezurir.map, and hidden visibility
# stays on as well, so that only the classes marked VORN_API are candidates
# and the compiler binds calls to everything else directly. A linker that
# reads none (Apple's ld64, say) gets hidden visibility alone, which exports
# what VORN_API marks. On Windows a DLL exports what VORN_API marks
# __declspec(dllexport), which is namespace Vorn alone.
#
# GCC on ELF also emits the small operations that the headers define inline
# out of line, so a caller that does not inline them links against the
# library's copy. Clang has no such switch: its build carries only the
# operations defined in the sources, and callers inline the rest. (A DLL
# built by GCC exports the inline members of its exported classes anyway.)
include(CheckCXXSourceCompiles)

get_filename_component(ZEZURIR_VERSION_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/../zezurir/zezurir.map ABSOLUTE)

# zezurir_linker_accepts(<result variable> <option>...): true when a program
# links with the options, by the linker and flags this build uses.
function(zezurir_linker_accepts result)
  if(DEFINED ${result})
    return()
  endif()
  separate_arguments(shared_flags UNIX_COMMAND "${CMAKE_SHARED_LINKER_FLAGS}")
  set(CMAKE_REQUIRED_LINK_OPTIONS ${shared_flags} ${ARGN})
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles("int main() { return 0; }" ${result})
  if(${result})
    message(STATUS "zezurir: the linker takes ${ARGN}")
  else()
    message(STATUS "zezurir: the linker does not take ${ARGN}")
  endif()
endfunction()

if(WIN32)
  set(ZEZURIR_HAS_VERSION_SCRIPT OFF)
else()
  zezurir_linker_accepts(ZEZURIR_HAS_VERSION_SCRIPT "LINKER:--version-script=${ZEZURIR_VERSION_SCRIPT}")
endif()

function(zezurir_export_boundary target)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN OFF)
  if(ZEZURIR_HAS_VERSION_SCRIPT)
    target_link_options(${target} PRIVATE "LINKER:--version-script=${ZEZURIR_VERSION_SCRIPT}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ZEZURIR_VERSION_SCRIPT})
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT WIN32)
    target_compile_options(${target} PRIVATE -fkeep-inline-functions)
  endif()
endfunction()
