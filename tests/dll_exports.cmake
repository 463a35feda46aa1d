# SPDX-License-Identifier: MIT
# Checks the export table of the Windows DLL: every name it exports is of
# namespace Vorn, and the names that the library's sources define are there.
#   -DLIBRARY=<zezurir.dll> -DOBJDUMP=<objdump for the target> [-DCXXFILT=<c++filt>]
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE table RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${LIBRARY}")
endif()
# The names follow "[Ordinal/Name Pointer] Table", one "[ n] name" a line.
string(FIND "${table}" "[Ordinal/Name Pointer] Table" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${LIBRARY} exports nothing")
endif()
string(SUBSTRING "${table}" ${at} -1 table)
# ... up to the blank line that ends the table.
string(FIND "${table}" "\n\n" end)
if(NOT end EQUAL -1)
  string(SUBSTRING "${table}" 0 ${end} table)
endif()
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" rows "${table}")
set(names "")
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${row}")
  list(APPEND names "${name}")
endforeach()
list(LENGTH names count)
if(count EQUAL 0)
  message(FATAL_ERROR "no exported names read from ${LIBRARY}")
endif()

# Mangled names of Vorn (as zezurir/zezurir.map spells them for ELF).
foreach(name IN LISTS names)
  if(NOT name MATCHES "^_Z(N|NK|NR|NO|NKR|NKO|TVN|TTN|TCN|TIN|TSN|ZN|ZNK|GVN|GVZN|GVZNK)4Vorn"
     AND NOT name MATCHES "^_ZT[hvc].*_N[K]?4Vorn")
    message(SEND_ERROR "exported outside namespace Vorn: ${name}")
  endif()
endforeach()

# Defined in the library's sources (mangled): ObjectScoped::invalid(bool),
# Signal_::in_connect(), the version values, ignore_(int), and the virtual
# table of Scopes::Extend.
foreach(required IN ITEMS _ZN4Vorn12ObjectScoped7invalidEb _ZN4Vorn7Signal_10in_connectEv
    _ZN4Vorn18vorn_major_versionE _ZN4Vorn18vorn_minor_versionE _ZN4Vorn18vorn_micro_versionE
    _ZN4Vorn7ignore_Ei _ZTVN4Vorn6Scopes6ExtendE)
  list(FIND names ${required} found)
  if(found EQUAL -1)
    message(SEND_ERROR "missing export: ${required}")
  endif()
endforeach()
message(STATUS "${LIBRARY}: ${count} exports, all of namespace Vorn")
