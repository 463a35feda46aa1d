# zezurir_export_boundary(target): what a shared library of this project
# exports. One list decides what leaves it, the version script
# zezurir/zezurir.map: names of namespace Vorn and nothing else, whatever its
# sources include and whichever compiler builds it.
#
# Hidden visibility stays on as well, so that only the classes marked VORN_API
# are candidates and the compiler binds calls to everything else directly.
# GCC also emits the small operations that the headers define inline out of
# line, so a caller that does not inline them links against the library's
# copy. Clang has no such switch: its build carries only the operations
# defined in the sources, and callers inline the rest.
set(ZEZURIR_VERSION_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/../zezurir/zezurir.map)

function(zezurir_export_boundary target)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN OFF)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${ZEZURIR_VERSION_SCRIPT}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ZEZURIR_VERSION_SCRIPT})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -fkeep-inline-functions)
  endif()
endfunction()
