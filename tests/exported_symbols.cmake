# SPDX-License-Identifier: MIT
# Checks the dynamic symbol table of a built library: nothing defined lies
# outside namespace Vorn apart from what the toolchain adds, and the symbols
# listed in REQUIRED are there.
#   -DLIBRARY=<file> -DREQUIRED=<list name> -DCOMPILER=<CMAKE_CXX_COMPILER_ID>
#   [-DSTATIC=1]
# REQUIRED "library" is zezurir's own list; "probe" is the boundary probe's.
# With STATIC, LIBRARY is the static archive: it has no export boundary (the
# program it goes into decides what that exports), so only the public names
# that its sources define are required, the same as the shared library's.
find_program(NM nm REQUIRED)
if(STATIC)
  set(nm_table_option "")
else()
  set(nm_table_option -D)
endif()
execute_process(COMMAND ${NM} ${nm_table_option} -C --defined-only ${LIBRARY}
  OUTPUT_VARIABLE table RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()

if(REQUIRED STREQUAL "library")
  # Defined in the library's sources, so there on every compiler.
  set(required
    "Vorn::ObjectScoped::invalid(bool)"
    "Vorn::Signal_::in_connect()"
    "Vorn::vorn_major_version"
    "Vorn::vorn_minor_version"
    "Vorn::vorn_micro_version"
    "Vorn::ignore_(int)"
    "vtable for Vorn::Scopes::Extend"
    "typeinfo for Vorn::SlotData")
  # Defined inline in the headers: only GCC emits the out-of-line copies,
  # into the shared library.
  if(COMPILER STREQUAL "GNU" AND NOT STATIC)
    list(APPEND required
      "Vorn::ScopeIterator_::operator++()"
      "Vorn::ObjectReferenced::is_dynamic()"
      "Vorn::ScopeList::begin()"
      "Vorn::SlotIterator_::operator++()"
      "Vorn::SlotData::callback()"
      "Vorn::Marshal<void>::Marshal()")
  endif()
elseif(REQUIRED STREQUAL "probe")
  set(required "Vorn::probe_boundary(int)")
else()
  message(FATAL_ERROR "unknown REQUIRED list: ${REQUIRED}")
endif()

foreach(symbol IN LISTS required)
  string(FIND "${table}" " ${symbol}\n" at)
  if(at EQUAL -1)
    message(SEND_ERROR "missing export: ${symbol}")
  endif()
endforeach()

if(STATIC)
  return()
endif()

string(REPLACE "\n" ";" lines "${table}")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  # "<address> <type> <name>"
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  string(REGEX REPLACE "^(vtable for |VTT for |construction vtable for |typeinfo for |typeinfo name for |virtual thunk to |non-virtual thunk to |covariant return thunk to |guard variable for )+" "" name "${name}")
  if(name MATCHES "^Vorn::")
    continue()
  endif()
  # The linker's own markers, and the sanitizers' companions of exported data.
  if(name MATCHES "^(_init|_fini|_edata|_end|__bss_start|__odr_asan\\.)")
    continue()
  endif()
  message(SEND_ERROR "exported outside namespace Vorn: ${line}")
endforeach()
